/*
 * Picks the point of a simulated left click by the kind of button, as the centre of a wide check
 * box can lie beyond its text, where a click may do nothing.
 */
#include "support/clicking.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>

void click(QAbstractButton* button) {
    const bool choice = qobject_cast<QCheckBox*>(button) != nullptr || qobject_cast<QRadioButton*>(button) != nullptr;
    const QPoint at = choice ? QPoint(6, button->height() / 2) : button->rect().center();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}
