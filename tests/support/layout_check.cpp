#include "support/layout_check.h"

#include <QWidget>

QStringList controls_outside(const QWidget* window) {
    QStringList outside;
    const QRect client = window->rect();
    for (const QWidget* control : window->findChildren<QWidget*>()) {
        if (control->objectName().isEmpty() || control->objectName().startsWith(QLatin1String("qt_"))) continue;
        const QRect box(control->mapTo(window, QPoint(0, 0)), control->size());
        if (!client.contains(box)) outside.append(control->objectName());
    }
    return outside;
}
