/*
 * Creates labels and buttons at positions given in twips, styles them and shrinks texts that are
 * too wide for their boxes. A dialog is first sized by make_fixed_dialog and filled through label
 * and button; fit_texts then measures what is there. It therefore has to run after the texts,
 * fonts and sizes are set, since a later change is not measured again.
 */
#include "ui/dialog_controls.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "ui/fonts.h"
#include "ui/wrapped_label.h"

namespace dialog_controls {
namespace {

constexpr int kNarrowestStretch = 75;
constexpr double kSmallestPointSize = 6.5;
constexpr int kButtonPaddingPx = 6;

bool fits(const QWidget* control) {
    // A WrappedLabel is also a QLabel, so it is tested first; the one-line test below would ignore
    // its wrapping.
    if (const auto* wrapped = qobject_cast<const WrappedLabel*>(control))
        return wrapped->heightForWidth(wrapped->width()) <= wrapped->height();
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width();
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        // The style's least width of a button says nothing of its text.
        QString shown = button->text();
        // The ampersand that marks a shortcut key is not drawn, so it must not count towards the
        // width.
        shown.remove(u'&');
        return QFontMetrics(button->font()).horizontalAdvance(shown) + kButtonPaddingPx <= button->width();
    }
    return control->sizeHint().width() <= control->width();
}

void fit(QWidget* control) {
    QFont font = control->font();
    // AnyStretch is 0, which would end the narrowing loop before its first step. From 100 the loop
    // goes down by 5 to 75 at the lowest, five steps at most.
    if (font.stretch() == QFont::AnyStretch) font.setStretch(QFont::Unstretched);
    while (!fits(control) && font.stretch() > kNarrowestStretch) {
        font.setStretch(font.stretch() - 5);
        control->setFont(font);
    }
    // Reached with the text still too wide at the narrowest stretch. A 9 point font can lose ten
    // quarter points before it stops at 6.5, even if the text still does not fit.
    while (!fits(control) && font.pointSizeF() > kSmallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - 0.25);
        control->setFont(font);
    }
}

}  // namespace

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height) {
    // A box taller than one line was meant for two.
    if (height > 300) {
        auto* wrapped = place<WrappedLabel>(parent, name, left, top, width, height);
        wrapped->setText(text);
        return wrapped;
    }
    auto* made = place<QLabel>(parent, name, left, top, width, height);
    made->setTextFormat(Qt::PlainText);
    made->setText(text);
    // Centred in its box, the line keeps its glyphs inside however much room the font
    // reserves above and below them.
    made->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return made;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height) {
    auto* made = place<QPushButton>(parent, name, left, top, width, height);
    made->setText(text);
    made->setAutoDefault(false);
    return made;
}

// Sets the active and inactive groups one by one, because setColor without a group would colour
// the disabled state too.
void set_text_colour(QWidget* widget, const QColor& colour) {
    // A disabled label keeps the greyed look of the style.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    widget->setPalette(palette);
}

void set_point_size(QWidget* widget, double point_size) {
    QFont font = widget->font();
    font.setPointSizeF(point_size);
    widget->setFont(font);
}

void fit_texts(QWidget* window) {
    for (QLabel* each : window->findChildren<QLabel*>()) fit(each);
    for (QAbstractButton* each : window->findChildren<QAbstractButton*>()) fit(each);
}

void make_fixed_dialog(QDialog* dialog, const QString& caption, int width_twips, int height_twips) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint);
    dialog->setModal(false);
    dialog->setWindowTitle(caption);
    dialog->setFont(proportional_font(9));
    // The size is fixed before the centring below, which reads it back through dialog->size().
    dialog->setFixedSize(twips::to_px(width_twips), twips::to_px(height_twips));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect box(QPoint(0, 0), dialog->size());
        box.moveCenter(screen->geometry().center());
        dialog->move(box.topLeft());
    }
}

}  // namespace dialog_controls
