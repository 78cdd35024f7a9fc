#pragma once

#include <QColor>
#include <QString>

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

// Building blocks of the program's small fixed windows. Positions and sizes are in twips,
// relative to the parent.
namespace dialog_parts {

// A frame without a caption.
QFrame* frame(QWidget* parent, const char* name, int left, int top, int width, int height);
// A frame with a caption.
QGroupBox* captioned_frame(QWidget* parent, const char* name, const QString& caption, int left, int top,
                           int width, int height);
// A label that shows its text as plain text, never as markup.
QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height);
QPushButton* button(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                    int height);
void set_text_colour(QWidget* widget, const QColor& colour);
void centre_on_screen(QWidget* window);

}  // namespace dialog_parts
