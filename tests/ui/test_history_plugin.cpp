// The history window as the program ships it: its code comes from plugins/adrio-history.so,
// which binds to the code of the program that loads it. This test program stands where the
// window's program does (tests/CMakeLists.txt): it holds all of the program's code, exports it,
// and holds none of the history window's.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QTableView>
#include <QTest>

#include "app/adrio_app.h"
#include "support/history_rows.h"
#include "support/running_app.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/modeless_dialog.h"

class TestHistoryPlugin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Opened from the plugin beside the program, the window reads the database through the
    // program's SQLite; without the plugin the log says why it cannot open.
    void the_program_loads_the_window_from_its_plugin() {
        RunningApp f;
        f.clock.set(QDateTime(QDate(2026, 12, 20), QTime(12, 0)));
        const QDateTime now = f.clock.now();
        write_history(f.folder(), {
            history_row(now.addDays(-20), HistoryOutcome::Ok, QStringLiteral("203.0.113.31"), QStringLiteral("診断くん"), 32),
            history_row(now.addDays(-2), HistoryOutcome::Ok, QStringLiteral("203.0.113.31"), QStringLiteral("ipify"), 33),
            history_row(now.addSecs(-3600), HistoryOutcome::Ok, QStringLiteral("192.0.2.5"), QStringLiteral("UGTOP"), 34),
        });
        QVERIFY(f.start());
        f.window().menu().menu_history->trigger();
        QVERIFY(!f.app->history_window());
        QVERIFY2(f.window().log_text().contains(QStringLiteral("履歴ウィンドウを開けません: ")), qPrintable(f.window().log_text()));

        QVERIFY(QDir(f.folder()).mkpath(QStringLiteral("plugins")));
        QVERIFY(QFile::copy(QStringLiteral(ADRIO_PROGRAM_DIR "/plugins/adrio-history.so"),
                            f.path(QStringLiteral("plugins/adrio-history.so"))));
        f.window().menu().menu_history->trigger();
        ModelessDialog* w = f.app->history_window();
        QVERIFY2(w, qPrintable(f.window().log_text()));
        QTRY_VERIFY(w->isVisible());
        auto* table = w->findChild<QTableView*>();
        QVERIFY(table);
        QCOMPARE(table->model()->rowCount(), 2);  // the week's
        w->close();
        QTRY_VERIFY(!f.app->history_window());
    }
};

QTEST_MAIN(TestHistoryPlugin)
#include "test_history_plugin.moc"
