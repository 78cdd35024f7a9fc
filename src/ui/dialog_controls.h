#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "ui/twips.h"

class QDialog;
class QLabel;
class QPushButton;

// Building blocks of the settings dialogs: controls placed in twips and named after their
// place in the dialog, labels in plain text and colour.
namespace dialog_controls {

template <typename W>
W* place(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(twips::rect(left, top, width, height));
    return widget;
}

// A label of the program's own text; several lines when it does not fit on one.
QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height);
// A button that Return does not press unless it is made the default one.
QPushButton* button(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height);
void set_text_colour(QWidget* widget, const QColor& colour);
void set_point_size(QWidget* widget, double point_size);

// The installed Japanese fonts run wider and taller than the ones the dialogs were laid out
// for: a label or button whose text would not fit its box is drawn narrower and, if need be,
// smaller.
void fit_texts(QWidget* window);

// Fixed single border, no minimize or maximize box, client size in pixels, centred on the
// screen. The client size is the whole size of the layout, so that the bottom row of
// controls stays inside whatever frame the window manager adds.
void make_fixed_dialog(QDialog* dialog, const QString& caption, int width_twips, int height_twips);

}  // namespace dialog_controls
