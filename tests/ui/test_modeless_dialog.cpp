// The lifecycle every window beside the main window shares.

#include <QPointer>
#include <QTest>

#include "ui/modeless_dialog.h"

namespace {

// Counts its closing steps in a public field, so a test can tell whether closing an already closed
// dialog runs them again.
class CountingDialog final : public ModelessDialog {
public:
    int closing_steps_run = 0;

protected:
    void closing_steps() override { ++closing_steps_run; }
};

}  // namespace

class TestModelessDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closing_runs_its_steps_once_and_deletes_the_window_data() {
        QTest::addColumn<QStringList>("ways");
        QTest::newRow("close box") << QStringList{"close"};
        QTest::newRow("Escape") << QStringList{"Escape"};
        QTest::newRow("closed twice") << QStringList{"close", "close"};
        QTest::newRow("Escape, then closed") << QStringList{"Escape", "close"};
    }
    void closing_runs_its_steps_once_and_deletes_the_window() {
        QFETCH(QStringList, ways);
        QPointer<CountingDialog> dialog = new CountingDialog;
        dialog->show();
        QVERIFY(!dialog->is_closing());
        for (const QString& way : ways) {
            if (way == QLatin1String("Escape"))
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
            // The dialog still exists straight after closing because its deletion waits for the
            // event loop. That is what makes the counter readable here, and in the two-step rows
            // it must still be 1 after the second way.
            QVERIFY(dialog);
            QVERIFY(dialog->is_closing());
            QVERIFY(!dialog->isVisible());
            QCOMPARE(dialog->closing_steps_run, 1);
        }
        // Runs the event loop until the pending deletion has been carried out and the QPointer has
        // cleared itself.
        QTRY_VERIFY(dialog.isNull());
    }

    void hidden_without_closing_it_is_not_closing() {
        QPointer<CountingDialog> dialog = new CountingDialog;
        dialog->show();
        dialog->hide();
        // Delivers pending deletions at once, so a deletion scheduled by hide() would show as a
        // null pointer on the next line.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dialog);
        QVERIFY(!dialog->is_closing());
        QCOMPARE(dialog->closing_steps_run, 0);
        // Hiding does not delete the dialog, so the test has to.
        delete dialog.data();
    }
};

QTEST_MAIN(TestModelessDialog)
#include "test_modeless_dialog.moc"
