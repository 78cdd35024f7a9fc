/*
 * Records separator lines in twips and draws them again from that list whenever the widget is
 * painted. Adding a line only stores it and asks for a repaint, so the drawing itself happens
 * later in paintEvent.
 */
#include "ui/etched_background.h"

#include <QPainter>
#include <QPalette>

#include "ui/twips.h"

EtchedBackground::EtchedBackground(QWidget* parent) : QWidget(parent) {}

void EtchedBackground::draw_etched_line(int x_twips, int y_twips, int width_twips) {
    lines_.append({x_twips, y_twips, width_twips});
    update();
}

void EtchedBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Colours are read from the palette at each paint, so a changed palette shows at the next
    // repaint.
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor highlight = palette().color(QPalette::Light);
    for (const EtchedLine& line : lines_) {
        const int x1 = twips::to_px(line.x_twips);
        const int x2 = twips::to_px(line.x_twips + line.width_twips);
        const int y_shadow = twips::to_px(line.y_twips);
        const int y_highlight = twips::to_px(line.y_twips + 20);
        painter.setPen(shadow);
        painter.drawLine(x1, y_shadow, x2, y_shadow);
        painter.setPen(highlight);
        painter.drawLine(x1, y_highlight, x2, y_highlight);
    }
}
