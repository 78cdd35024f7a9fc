/*
 * Draws the two overflow button icons itself and leaves the other standard icons to the base
 * style.
 */
#include "ui/program_style.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

// A double chevron pointing right, or down, in the given colour.
QIcon overflow_icon(bool horizontal, const QColor& colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.5));
    // Two strokes five pixels apart make the double chevron: pointing right, they span x 4 to 7
    // and 9 to 12 of the 16.
    for (int offset : {4, 9}) {
        if (horizontal)
            painter.drawPolyline(QPolygonF({QPointF(offset, 4), QPointF(offset + 3, 8), QPointF(offset, 12)}));
        else
            painter.drawPolyline(QPolygonF({QPointF(4, offset), QPointF(8, offset + 3), QPointF(12, offset)}));
    }
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

QIcon ProgramStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton) {
        // The asking widget's palette gives the colour, so the icon matches its button text;
        // without a widget it is black.
        const QColor colour = widget ? widget->palette().color(QPalette::ButtonText) : QColor(Qt::black);
        return overflow_icon(icon == SP_ToolBarHorizontalExtensionButton, colour);
    }
    return QProxyStyle::standardIcon(icon, option, widget);
}
