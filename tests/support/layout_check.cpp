#include "support/layout_check.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include "ui/wrapped_label.h"

namespace {

// Qt gives names starting with qt_ to its own inner widgets, which the tests do not check.
bool is_named(const QWidget* control) {
    return !control->objectName().isEmpty() && !control->objectName().startsWith(QLatin1String("qt_"));
}

bool readable(const QFont& font) {
    // AnyStretch has the value 0 and would fail the limit of 75, so it counts as the normal 100. A
    // font sized in pixels has a point size of -1 and is reported as unreadable.
    const int stretch = font.stretch() == QFont::AnyStretch ? QFont::Unstretched : font.stretch();
    return font.pointSizeF() >= 6.5 && stretch >= 75;
}

// Where the style draws a button's text.
int text_room(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // The style reserves room for the indicator of a check box or option button, so each kind has
    // its own rectangle for the text.
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(button)) element = QStyle::SE_CheckBoxContents;
    if (qobject_cast<const QRadioButton*>(button)) element = QStyle::SE_RadioButtonContents;
    return button->style()->subElementRect(element, &option, button).width();
}

// A line's glyphs, placed in the box as the label's alignment places the line, stay inside it.
bool glyphs_inside_vertically(const QLabel* label) {
    const QFontMetricsF metrics(label->font());
    const QRect box = label->contentsRect();
    // Top alignment starts at 0. In a box 20 high with a line of 16, centring starts at 2 and
    // bottom alignment at 4.
    double line_top = 0;
    if (label->alignment() & Qt::AlignVCenter) line_top = (box.height() - metrics.height()) / 2;
    if (label->alignment() & Qt::AlignBottom) line_top = box.height() - metrics.height();
    const double baseline = line_top + metrics.ascent();
    // The outlines, not the font's rounded glyph boxes.
    QPainterPath outlines;
    // addText() places the text by its baseline, so the outlines land in the box's own
    // coordinates, from 0 to its height.
    outlines.addText(0, baseline, label->font(), label->text());
    const QRectF ink = outlines.boundingRect();
    // A text without ink, such as spaces, has nothing to cut off.
    return ink.isEmpty() || (ink.top() >= 0 && ink.bottom() <= box.height());
}

// Every line drawn ends a pixel short of the box's edge: the same text measures a pixel wider
// or narrower on another display or through another of Qt's measures, and a line that fills its
// box to the last pixel loses its last character there.
bool lines_leave_a_pixel(const WrappedLabel* label) {
    const QFontMetricsF metrics(label->font());
    for (QString line : label->lines()) {
        while (!line.isEmpty() && (line.back() == u' ' || line.back() == QChar(0x3000))) line.chop(1);
        if (metrics.horizontalAdvance(line) > label->width() - 1) return false;
    }
    return true;
}

bool text_fits(const QWidget* control) {
    if (const auto* wrapped = qobject_cast<const WrappedLabel*>(control))
        return wrapped->heightForWidth(wrapped->width()) <= wrapped->height() && lines_leave_a_pixel(wrapped);
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->contentsRect().width() &&
               glyphs_inside_vertically(label);
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    QString shown = button->text();
    shown.remove(u'&');
    if (shown.isEmpty()) return true;
    return QFontMetrics(button->font()).horizontalAdvance(shown) <= text_room(button);
}

}  // namespace

QStringList controls_outside(const QWidget* window) {
    QStringList outside;
    const QRect client = window->rect();
    for (const QWidget* control : window->findChildren<QWidget*>()) {
        if (!is_named(control)) continue;
        // A nested control's position counts from its parent: at (10, 10) in a group at (200, 0)
        // it lies at (210, 10) in the window.
        const QRect box(control->mapTo(window, QPoint(0, 0)), control->size());
        // A control may touch the edge; one pixel beyond it is reported.
        if (!client.contains(box)) outside.append(control->objectName());
    }
    return outside;
}

QStringList texts_cut_off(const QWidget* window) {
    QStringList cut_off;
    for (const QWidget* control : window->findChildren<QWidget*>()) {
        if (!is_named(control)) continue;
        if (!qobject_cast<const QLabel*>(control) && !qobject_cast<const QAbstractButton*>(control)) continue;
        // Size alone is not enough: text squeezed in by a tiny or narrowed font is reported as
        // well.
        if (!text_fits(control) || !readable(control->font())) cut_off.append(control->objectName());
    }
    return cut_off;
}
