/*
 * Creates frames, labels and buttons as children of a given parent, with the twips geometry
 * converted by twips::rect, and offers helpers for text colour and window position. The parent
 * owns what is created here, so callers do not delete the returned pointers themselves.
 */
#include "ui/dialog_parts.h"

#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "ui/twips.h"

namespace dialog_parts {

QFrame* frame(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(twips::rect(left, top, width, height));
    return frame;
}

QGroupBox* captioned_frame(QWidget* parent, const char* name, const QString& caption, int left, int top,
                           int width, int height) {
    auto* frame = new QGroupBox(caption, parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setGeometry(twips::rect(left, top, width, height));
    return frame;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Set before the text, so that markup in it is never interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(twips::rect(left, top, width, height));
    return label;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                    int height) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Keeps Return in a dialog from pressing this button merely because it has the focus.
    button->setAutoDefault(false);
    button->setGeometry(twips::rect(left, top, width, height));
    return button;
}

void set_text_colour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    // Without a colour group this covers the disabled state as well, so a disabled label keeps the
    // colour.
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

void centre_on_screen(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // The window needs its final size by now. A 400 by 300 window on a 1920 by 1080 screen at the
    // origin goes to 760, 390.
    QRect box(QPoint(0, 0), window->size());
    box.moveCenter(screen->geometry().center());
    window->move(box.topLeft());
}

}  // namespace dialog_parts
