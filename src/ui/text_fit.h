#pragma once

class QAbstractButton;
class QLabel;

// The windows keep their fixed boxes; where the installed fonts run wider than the ones the
// boxes were drawn for, a control's font shrinks until its text fits its box.
void fit_label_text(QLabel* label);
void fit_button_text(QAbstractButton* button, int reserved_width);
