#pragma once

class QAbstractButton;

// Clicks as the user does: a check box or an option button on its indicator, any other button
// in its middle. The control must be visible.
void click(QAbstractButton* button);
