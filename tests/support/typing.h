#pragma once

#include <QString>

class QWidget;

// Types as the user does: plain keys for ASCII, an input method's commit for Japanese.
void type_text(QWidget* widget, const QString& text);
