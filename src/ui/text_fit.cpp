/*
 * Shrinks a control's font step by step until its text fits. Labels are measured in width and
 * height, buttons in width alone, both through the same loop.
 */
#include "ui/text_fit.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>

namespace {

constexpr double kSmallestPointSize = 6;
constexpr double kStep = 0.25;

template <typename Fits>
void shrink_until(QWidget* widget, Fits&& fits) {
    QFont font = widget->font();
    // Each turn takes off a quarter point, such as 9 to 8.75. At 6 points the loop stops even if
    // the text is still too wide.
    while (font.pointSizeF() > kSmallestPointSize && !fits(QFontMetrics(font)))
        font.setPointSizeF(font.pointSizeF() - kStep);
    widget->setFont(font);
}

}  // namespace

void fit_label_text(QLabel* label) {
    const QRect room(QPoint(0, 0), label->size());
    const int flags = label->wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine;
    shrink_until(label, [&](const QFontMetrics& metrics) {
        const QRect needed = metrics.boundingRect(room, flags, label->text());
        return needed.width() <= room.width() && needed.height() <= room.height();
    });
}

void fit_button_text(QAbstractButton* button, int reserved_width) {
    QString text = button->text();
    // The ampersands mark shortcut keys and take up no width on the button.
    text.remove(u'&');
    const int room = button->width() - reserved_width;
    shrink_until(button, [&](const QFontMetrics& metrics) { return metrics.horizontalAdvance(text) <= room; });
}
