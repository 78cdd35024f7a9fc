#include "ui/line_control.h"

#include <QPainter>

#include "ui/twips.h"

LineControl::LineControl(QWidget* parent, const char* name, int x1_twips, int x2_twips, int y_twips)
    : QWidget(parent) {
    setObjectName(QString::fromLatin1(name));
    const int x1 = twips::to_px(x1_twips);
    setGeometry(x1, twips::to_px(y_twips), twips::to_px(x2_twips) - x1 + 1, 1);
    // The line is drawn; clicks go through to what lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawLine(0, 0, width() - 1, 0);
}
