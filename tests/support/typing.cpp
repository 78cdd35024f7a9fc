/*
 * Enters text through the events a user's typing would cause, so the widget's own input handling
 * runs.
 */
#include "support/typing.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QStringList>
#include <QTest>
#include <QWidget>

void type_text(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(widget, QString(c));
        } else {
            // Characters beyond ASCII go in as committed input method text, since keyClicks()
            // works with plain key codes.
            QInputMethodEvent event;
            event.setCommitString(QString(c));
            QCoreApplication::sendEvent(widget, &event);
        }
    }
}

void retype(QWidget* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Return goes between lines only: "a\nb" presses it once.
        if (i > 0) QTest::keyClick(field, Qt::Key_Return);
        type_text(field, lines[i]);
    }
}
