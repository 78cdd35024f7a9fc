#pragma once

#include <QString>

class QWidget;

// Types as the user does: plain keys for ASCII, an input method's commit for Japanese.
void type_text(QWidget* widget, const QString& text);
// Replaces a field's text as the user does: select everything, delete it, then type; "\n" is
// Return.
void retype(QWidget* field, const QString& text);
