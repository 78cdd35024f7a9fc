#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "ui/twips.h"

class QDialog;
class QGroupBox;
class QLabel;
class QPushButton;

// Building blocks of the program's fixed windows: controls placed in twips, relative to their
// parent, and named after their place in the window.
namespace window_parts {

template <typename W>
W* place(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(twips::rect(left, top, width, height));
    return widget;
}

// A label that shows its text as plain text, never as markup. A box of one line centres its
// line between top and bottom, so that the glyphs stay inside however much room the font
// reserves above and below them; a taller box is a WrappedLabel, its lines from the top.
QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height);
// A button that Return does not press unless it is made the default one.
QPushButton* button(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                    int height);
// A check box or an option button with its caption.
template <typename Box>
Box* choice(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height) {
    auto* box = place<Box>(parent, name, left, top, width, height);
    box->setText(text);
    return box;
}
// A frame with no caption, and one with a caption.
QGroupBox* frame(QWidget* parent, const char* name, int left, int top, int width, int height);
QGroupBox* captioned_frame(QWidget* parent, const char* name, const QString& caption, int left, int top,
                           int width, int height);

// The colour of a control's text; a disabled control keeps the greyed text of the style.
void set_text_colour(QWidget* widget, const QColor& colour);
void set_background_colour(QWidget* widget, const QColor& colour);
void set_point_size(QWidget* widget, double point_size);

// The installed Japanese fonts run wider and taller than the ones the windows were laid out
// for. A label or button whose text does not fit its box is drawn narrower, down to three
// quarters of its width, and only then smaller. The first fit keeps the font the control was
// laid out with; a fit after the text has changed starts from that font again.
void fit_text(QWidget* control);
// Every label and button of the window.
void fit_texts(QWidget* window);

void centre_on_screen(QWidget* window);
// Fixed single border, no minimize or maximize box, modeless, client size in twips, centred
// on the screen. The client size is the whole size of the layout, so that the bottom row of
// controls stays inside whatever frame the window manager adds.
void make_fixed_dialog(QDialog* dialog, const QString& caption, int width_twips, int height_twips);

}  // namespace window_parts
