#include "ui/window_parts.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "ui/fonts.h"
#include "ui/wrapped_label.h"

namespace window_parts {
namespace {

// Boxes up to this height hold one line.
constexpr int kOneLineTwips = 300;
constexpr int kNarrowestStretch = 75;
constexpr double kSmallestPointSize = 6.5;
constexpr double kPointStep = 0.25;
// Room a button's frame takes from its text.
constexpr int kButtonPaddingPx = 6;
const char* const kLayoutFont = "window_parts_layout_font";

bool label_fits(const QLabel* label) {
    return QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->contentsRect().width();
}

bool button_fits(const QPushButton* button) {
    // The style's least width of a button says nothing of its text.
    QString shown = button->text();
    shown.remove(u'&');
    return QFontMetrics(button->font()).horizontalAdvance(shown) + kButtonPaddingPx <= button->width();
}

bool fits(const QWidget* control) {
    if (const auto* wrapped = qobject_cast<const WrappedLabel*>(control))
        return wrapped->heightForWidth(wrapped->width()) <= wrapped->height();
    if (const auto* label = qobject_cast<const QLabel*>(control)) return label_fits(label);
    if (const auto* button = qobject_cast<const QPushButton*>(control)) return button_fits(button);
    // A check box or an option button: indicator, spacing and text.
    return control->sizeHint().width() <= control->width();
}

// The stretch at which a control's text would just fit, were its width in proportion to the
// stretch; 0 where that says nothing (a text of several lines).
int estimated_stretch(const QWidget* control, int stretch) {
    if (qobject_cast<const WrappedLabel*>(control) != nullptr) return 0;
    const QFontMetrics metrics(control->font());
    int room = 0;
    int text = 0;
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        room = label->contentsRect().width();
        text = metrics.horizontalAdvance(label->text());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        QString shown = button->text();
        shown.remove(u'&');
        text = metrics.horizontalAdvance(shown);
        // What is not text (a button's frame, a box's indicator) keeps its width.
        const int other = qobject_cast<const QPushButton*>(control) != nullptr
                              ? kButtonPaddingPx
                              : control->sizeHint().width() - text;
        room = control->width() - other;
    }
    if (text <= 0 || room <= 0) return 0;
    return qRound(double(stretch) * room / text);
}

// Gives the control the widest stretch narrower than its font's at which its text fits, the
// narrowest allowed where none does. Every stretch tried is a font of its own that Qt keeps,
// so the stretch is searched for rather than stepped down to, as the text's width shrinks
// with the stretch: a line of text starts where its measured width asks for and steps from
// there; a text of several lines is halved into.
void narrow_to_fit(QWidget* control, QFont& font) {
    const auto fits_at = [&](int stretch) {
        font.setStretch(stretch);
        control->setFont(font);
        return fits(control);
    };
    int fitting = kNarrowestStretch - 1;  // the widest known to fit; none yet
    int too_wide = font.stretch();        // the narrowest known not to
    if (const int guess = estimated_stretch(control, font.stretch()); guess > 0) {
        const int first = qBound(kNarrowestStretch, guess, too_wide - 1);
        if (fits_at(first)) {
            fitting = first;
            while (fitting + 1 < too_wide && fits_at(fitting + 1)) ++fitting;
        } else {
            too_wide = first;
            while (too_wide - 1 > fitting && !fits_at(too_wide - 1)) --too_wide;
            fitting = too_wide - 1;
        }
    } else {
        while (too_wide - fitting > 1) {
            const int middle = fitting + (too_wide - fitting) / 2;
            if (fits_at(middle))
                fitting = middle;
            else
                too_wide = middle;
        }
    }
    const int stretch = qMax(fitting, kNarrowestStretch);
    if (font.stretch() != stretch) fits_at(stretch);
}

// The window's labels and buttons; the parts Qt builds inside its own widgets have no names
// or names of their own.
bool is_own_text_control(const QWidget* control) {
    const QString name = control->objectName();
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) return false;
    return qobject_cast<const QLabel*>(control) != nullptr || qobject_cast<const QAbstractButton*>(control) != nullptr;
}

QFont layout_font(QWidget* control) {
    const QVariant kept = control->property(kLayoutFont);
    if (kept.isValid()) return kept.value<QFont>();
    control->setProperty(kLayoutFont, control->font());
    return control->font();
}

}  // namespace

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height) {
    if (height > kOneLineTwips) {
        auto* wrapped = place<WrappedLabel>(parent, name, left, top, width, height);
        wrapped->setText(text);
        return wrapped;
    }
    auto* made = place<QLabel>(parent, name, left, top, width, height);
    made->setTextFormat(Qt::PlainText);
    made->setText(text);
    made->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return made;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                    int height) {
    auto* made = place<QPushButton>(parent, name, left, top, width, height);
    made->setText(text);
    made->setAutoDefault(false);
    return made;
}

QGroupBox* frame(QWidget* parent, const char* name, int left, int top, int width, int height) {
    return place<QGroupBox>(parent, name, left, top, width, height);
}

QGroupBox* captioned_frame(QWidget* parent, const char* name, const QString& caption, int left, int top,
                           int width, int height) {
    QGroupBox* made = frame(parent, name, left, top, width, height);
    made->setTitle(caption);
    return made;
}

void set_text_colour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    widget->setPalette(palette);
}

void set_background_colour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void set_point_size(QWidget* widget, double point_size) {
    QFont font = widget->font();
    font.setPointSizeF(point_size);
    widget->setFont(font);
}

void fit_text(QWidget* control) {
    QFont font = layout_font(control);
    control->setFont(font);
    if (fits(control)) return;
    if (font.stretch() == QFont::AnyStretch) font.setStretch(QFont::Unstretched);
    if (font.stretch() > kNarrowestStretch) narrow_to_fit(control, font);
    while (!fits(control) && font.pointSizeF() > kSmallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - kPointStep);
        control->setFont(font);
    }
}

void fit_texts(QWidget* window) {
    for (QWidget* each : window->findChildren<QWidget*>()) {
        if (is_own_text_control(each)) fit_text(each);
    }
}

void centre_on_screen(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect box(QPoint(0, 0), window->size());
    box.moveCenter(screen->geometry().center());
    window->move(box.topLeft());
}

void make_fixed_dialog(QDialog* dialog, const QString& caption, int width_twips, int height_twips) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint);
    dialog->setModal(false);
    dialog->setWindowTitle(caption);
    dialog->setFont(proportional_font(9));
    dialog->setFixedSize(twips::to_px(width_twips), twips::to_px(height_twips));
    centre_on_screen(dialog);
}

}  // namespace window_parts
