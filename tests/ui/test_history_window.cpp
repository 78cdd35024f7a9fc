/*
 * Drives the history window of a running program as a user does, and checks its table, timeline
 * plot, summary line and CSV export against rows written to the database beforehand. The order
 * matters: the clock and the rows are set first, then the program starts, then a menu opens the
 * window, and a period button picks the rows that the table, the plot and the export show. Tests
 * of ordinary rows start from a shared fixture, while those that need an empty, unreadable or very
 * large history prepare a folder of their own.
 */
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QCheckBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "acquisition/acquisition.h"
#include "app/adrio_app.h"
#include "core/extended_settings_file.h"
#include "history/history_recorder.h"
#include "support/history_rows.h"
#include "support/running_app.h"
#include "ui/history/history_table_model.h"
#include "ui/history/history_window.h"
#include "ui/history/timeline_plot.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/tray_icon.h"

namespace {

// The program's clock, the history's rows a few days, weeks and months before it.
struct Fixture : RunningApp {
    Fixture() {
        // A fixed noon keeps the periods and the expected times the same on every run. It has to
        // be set before the rows below are dated from it.
        clock.set(QDateTime(QDate(2026, 12, 20), QTime(12, 0)));
        const QDateTime now = clock.now();
        // The ages are spread so that the periods give different counts: one row in the last day,
        // three in the week, four in the month, and all five in the year.
        write_history(folder(), {
            history_row(now.addMonths(-6), HistoryOutcome::Ok, QStringLiteral("198.51.100.1"), QStringLiteral("UGTOP"), 31),
            history_row(now.addDays(-20), HistoryOutcome::Ok, QStringLiteral("203.0.113.31"), QStringLiteral("診断くん"), 32),
            history_row(now.addDays(-3), HistoryOutcome::GaveUp, {}, QStringLiteral("診断くん"), 10000),
            history_row(now.addDays(-2), HistoryOutcome::Ok, QStringLiteral("203.0.113.31"), QStringLiteral("ipify"), 33),
            history_row(now.addSecs(-3600), HistoryOutcome::Ok, QStringLiteral("192.0.2.5"), QStringLiteral("<b>x</b>"), 34),
        });
    }
    HistoryWindow* open() {
        if (!start()) return nullptr;
        window().menu().menu_history->trigger();
        // A null from history_window() stays null through the cast, so a caller's one check of the
        // result covers both a failed start and a window that did not open.
        return static_cast<HistoryWindow*>(app->history_window());
    }
};

// Reads the texts through the model in its current row order, so it shows the sorting. It asks for
// every row, scrolled into view or not, which makes a paged model load them all.
QStringList column(QTableView* table, int col) {
    QStringList cells;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        cells.append(table->model()->index(row, col).data().toString());
    return cells;
}

// Looks the button up as a QAbstractButton, so the same helper serves the push buttons and the
// "enabled" switch. The name is the widget's object name, not its caption.
void click(QWidget* w, const char* name) {
    auto* button = w->findChild<QAbstractButton*>(QString::fromLatin1(name));
    QVERIFY2(button, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void both_menus_open_it_once() {
        Fixture f;
        HistoryWindow* w = f.open();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("履歴 - アドリオ"));
        // With the window already open, the tray's entry must lead to the same object rather than
        // a second window.
        f.window().tray_icon().tray_history()->trigger();
        QCOMPARE(f.app->history_window(), static_cast<ModelessDialog*>(w));
        w->close();
        // The program lets go of a closed window only once events have run, hence the wait. After
        // that the tray's entry has to open a new one.
        QTRY_VERIFY(!f.app->history_window());
        f.window().tray_icon().tray_history()->trigger();
        QVERIFY(f.app->history_window());
    }

    void the_period_buttons_choose_the_rows_newest_first() {
        Fixture f;
        HistoryWindow* w = f.open();
        QVERIFY(w);
        QTableView* table = w->table();
        // A week by default.
        QCOMPARE(column(table, 0), (QStringList{"2026/12/20 11:00:00", "2026/12/18 12:00:00", "2026/12/17 12:00:00"}));
        // The row that gave up has no address, so its cell is empty, yet it still takes its place
        // among the others by time.
        QCOMPARE(column(table, 1), (QStringList{"192.0.2.5", "203.0.113.31", ""}));
        QCOMPARE(column(table, 2), (QStringList{"<b>x</b>", "ipify", "診断くん"}));
        QCOMPARE(column(table, 3), (QStringList{"成功", "成功", "取得失敗"}));
        QCOMPARE(column(table, 4), (QStringList{"34", "33", "10000"}));
        click(w, "period_day");
        QCOMPARE(column(table, 1), QStringList{"192.0.2.5"});
        click(w, "period_month");
        QCOMPARE(table->model()->rowCount(), 4);
        click(w, "period_year");
        QCOMPARE(table->model()->rowCount(), 5);
        click(w, "period_all");
        QCOMPARE(table->model()->rowCount(), 5);
        QCOMPARE(w->plot()->data().bands.size(), 3);
        QCOMPARE(w->plot()->data().failures.size(), 1);
        QCOMPARE(w->summary_text(),
                 QStringLiteral("変化 2回　／　最も長く続いたアドレス 198.51.100.1 (163日0時間)　／　取得失敗 20.0% (5回中1回)"));

        // A click on a header sorts by that column.
        QTest::mouseClick(table->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(table->horizontalHeader()->sectionViewportPosition(4) + 5, 5));
        // The order is by number: compared as text, "10000" would come before "31".
        QCOMPARE(column(table, 4), (QStringList{"31", "32", "33", "34", "10000"}));

        // Hovering a band names it; what a service sent stays text.
        click(w, "period_day");
        TimelinePlot* plot = w->plot();
        // Near the right edge the plot shows the present, and in the day's view the newest address
        // holds the last hour up to it.
        const QString over_last = plot->text_at(QPoint(plot->width() - 14, 20));
        QCOMPARE(over_last, QStringLiteral("192.0.2.5\n2026/12/20 11:00:00 から 今まで\n<b>x</b>"));
    }

    // IPv6 rows get a lane of their own under the IPv4 one; the IPv4 lane, the summary and the
    // failures stay those of IPv4.
    void the_ipv6_addresses_have_a_lane_of_their_own() {
        Fixture f;
        const QDateTime now = f.clock.now();
        // history_row() makes IPv4 rows, so the lambda changes the family on its own copy and
        // returns that.
        const auto six = [](HistoryRow row) {
            row.family = 6;
            return row;
        };
        // These rows join the fixture's five in the same database, so the checks below see both
        // families side by side. They must be written before open() starts the program.
        QVERIFY(write_history(f.folder(), {six(history_row(now.addDays(-2), HistoryOutcome::Ok, QStringLiteral("2001:db8::1"), QStringLiteral("eth0"))),
                                           six(history_row(now.addSecs(-1800), HistoryOutcome::Ok, QStringLiteral("2001:db8::2"), QStringLiteral("eth0"))),
                                           six(history_row(now.addSecs(-900), HistoryOutcome::NoAddress, {}, QStringLiteral("eth0")))}));
        HistoryWindow* w = f.open();
        QVERIFY(w);
        TimelinePlot* plot = w->plot();
        QCOMPARE(plot->data().bands.size(), 2);  // the week's IPv4 addresses
        // The NoAddress row opens no band and adds no failure mark. It does not end the band of
        // 2001:db8::2 either, whose text below still runs until now.
        QCOMPARE(plot->data().bands6.size(), 2);
        QCOMPARE(plot->data().failures.size(), 1);
        // The lower lane is probed at a fixed height of 80, so the layout must first have given
        // the plot the height it asks for.
        QTRY_VERIFY(plot->height() >= plot->sizeHint().height());
        const int x = plot->width() - 14;
        QCOMPARE(plot->text_at(QPoint(x, 20)), QStringLiteral("192.0.2.5\n2026/12/20 11:00:00 から 今まで\n<b>x</b>"));
        QCOMPARE(plot->text_at(QPoint(x, 80)), QStringLiteral("2001:db8::2\n2026/12/20 11:30:00 から 今まで\neth0"));
        click(w, "period_all");
        QCOMPARE(w->summary_text(),
                 QStringLiteral("変化 2回　／　最も長く続いたアドレス 198.51.100.1 (163日0時間)　／　取得失敗 20.0% (5回中1回)"));
    }

    void a_written_row_shows_at_once() {
        Fixture f;
        HistoryWindow* w = f.open();
        QVERIFY(w);
        f.checker.set_mode(CheckerServer::Mode::Answer);
        f.checker.set_reply(checker_page_with(QStringLiteral("198.51.100.77")));
        f.app->acquisition().start_acquisition();
        // The newest row comes first, so the acquired address must arrive at index 0 without a
        // period button being pressed. value(0) gives an empty string instead of failing while the
        // table has no rows.
        QTRY_COMPARE(column(w->table(), 1).value(0), QStringLiteral("198.51.100.77"));
    }

    void the_keeping_is_saved_in_adrio_conf() {
        Fixture f;
        HistoryWindow* w = f.open();
        QVERIFY(w);
        auto* days = w->findChild<QSpinBox*>(QStringLiteral("keep_days"));
        QCOMPARE(days->value(), 1825);
        // Selecting the old number makes the typed digits replace it rather than be added to it.
        days->selectAll();
        QTest::keyClicks(days, QStringLiteral("400"));
        QTest::keyClick(days, Qt::Key_Enter);
        click(w, "enabled");
        // The click switched recording off. The setting is checked in memory, then as loaded back
        // from the file, then as the file's exact bytes, so that no other key or section may be
        // written along with these two.
        QCOMPARE(f.ctx().extended.history, (HistoryExtras{false, 400}));
        QCOMPARE(extended_settings_file::load(f.folder()).settings.history, (HistoryExtras{false, 400}));
        QFile conf(f.path(extended_settings_file::kFileName));
        QVERIFY(conf.open(QIODevice::ReadOnly));
        QCOMPARE(conf.readAll(), QByteArray("[history]\nkeep_days = 400\nenabled = 0\n"));
    }

    void export_writes_the_period_through_the_file_dialog() {
        Fixture f;
        HistoryWindow* w = f.open();
        QVERIFY(w);
        click(w, "period_month");
        click(w, "export");
        QFileDialog* dialog = nullptr;
        // The dialog is looked up again on each try until it exists and is visible. The names used
        // below for its parts are those of Qt's own file dialog, so a native one would not be
        // found this way.
        QTRY_VERIFY((dialog = w->findChild<QFileDialog*>(QStringLiteral("export_dialog"))) && dialog->isVisible());
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("history.csv"));
        // Typed letters would open the completer's popup, which takes the next click.
        name->setText(path);
        // The spy has to be in place before the click, or a quick export could signal before
        // anyone listens.
        QSignalSpy exported(w, &HistoryWindow::exported);
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        // The dialog's accepting button keeps its role, whatever its caption says.
        QAbstractButton* save = nullptr;
        for (QAbstractButton* b : buttons->buttons())
            if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) save = b;
        QVERIFY(save);
        QVERIFY(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE(exported.size(), 1);
        QCOMPARE(exported.at(0).at(1).toString(), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.startsWith("\xEF\xBB\xBFtime,family,service,outcome,address,ms,changed\n"));
        // The first three bytes are the UTF-8 byte order mark, which is skipped so that the header
        // line starts with its text.
        const QStringList lines = QString::fromUtf8(content.mid(3)).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);  // the header and the month's four rows, oldest first
        const HistoryRow oldest = history_row(f.clock.now().addDays(-20), HistoryOutcome::Ok);
        QCOMPARE(lines[1], QStringLiteral("%1,4,診断くん,ok,203.0.113.31,32,1").arg(oldest.local_time().toString(Qt::ISODate)));
    }

    // A file that holds no history: the window says why it shows none, and an export says so
    // too rather than write an empty file.
    void a_file_that_is_no_history_is_named_with_the_reason() {
        QFETCH(int, unreadable);
        // Declared before the program, the folder is destroyed after it, so the files last as long
        // as the program runs.
        QTemporaryDir dir;
        QVERIFY(write_unreadable_history(dir.path(), UnreadableHistory(unreadable)));
        // Kept as it is: no row is written, so the file is not moved aside.
        QFile conf(QDir(dir.path()).filePath(extended_settings_file::kFileName));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[history]\nenabled = 0\n");
        conf.close();
        RunningApp f(dir.path());
        QVERIFY(f.start());
        f.window().menu().menu_history->trigger();
        auto* w = static_cast<HistoryWindow*>(f.app->history_window());
        QVERIFY(w);
        click(w, "period_all");
        QCOMPARE(w->table()->model()->rowCount(), 0);
        QVERIFY2(w->summary_text().startsWith(QStringLiteral("履歴を読めません: ")), qPrintable(w->summary_text()));
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("history.csv"));
        QVERIFY(!export_history_csv(dir.path(), {}, path).isEmpty());
        QVERIFY(!QFile::exists(path));
        w->close();
    }
    // Qt Test finds this slot by its _data ending and calls it to fill the table from which the
    // test fetches "unreadable", running the test once for each row.
    void a_file_that_is_no_history_is_named_with_the_reason_data() { add_unreadable_history_rows(); }

    void without_a_history_the_window_says_there_is_none_yet() {
        QTemporaryDir dir;
        RunningApp f(dir.path());
        QFile conf(f.path(extended_settings_file::kFileName));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // Recording is off before start(), so the program adds no row of its own and the folder
        // stays without a history.
        conf.write("[history]\nenabled = 0\n");
        conf.close();
        QVERIFY(f.start());
        f.window().menu().menu_history->trigger();
        auto* w = static_cast<HistoryWindow*>(f.app->history_window());
        QVERIFY(w);
        QCOMPARE(w->summary_text(), QStringLiteral("まだ履歴がありません。"));
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("history.csv"));
        // No history at all is not an error: the returned reason is empty and the file holds only
        // the header. An unreadable history gives a reason and no file.
        QCOMPARE(export_history_csv(dir.path(), {}, path), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBFtime,family,service,outcome,address,ms,changed\n"));
    }

    void a_year_of_changes_in_the_plot() {
        QTemporaryDir dir;
        const QDateTime now(QDate(2026, 12, 20), QTime(12, 0));
        const QList<HistoryRow> rows = year_of_changes(now);
        QVERIFY(write_history(dir.path(), rows));
        RunningApp f(dir.path());
        f.clock.set(now);
        QVERIFY(f.start());
        f.window().menu().menu_history->trigger();
        auto* w = static_cast<HistoryWindow*>(f.app->history_window());
        QVERIFY(w);
        click(w, "period_year");
        int changes = 0;
        QString last;
        // Counts the expected changes independently of the window, passing over rows that are not
        // Ok. For example A, A, a failure, B, A gives two changes.
        for (const HistoryRow& row : rows) {
            if (row.outcome != HistoryOutcome::Ok) continue;
            if (!last.isEmpty() && row.address != last) ++changes;
            last = row.address;
        }
        // The first address opens a band without being a change, so there is one band more than
        // there are changes.
        QCOMPARE(w->plot()->data().bands.size(), changes + 1);
        // Makes sure the generated year has enough changes for the comparison above to mean
        // something.
        QVERIFY(changes >= 5);
        QVERIFY(!w->plot()->data().failures.isEmpty());
        // The picture, for looking at (set ADRIO_SCREENSHOT to a path to keep it).
        const QString shot = qEnvironmentVariable("ADRIO_SCREENSHOT");
        if (!shot.isEmpty()) {
            w->resize(820, 600);
            QTest::qWait(200);
            QVERIFY(w->grab().save(shot));
        }
    }

    void a_hundred_thousand_rows_page_from_the_database() {
        QTemporaryDir dir;
        QList<HistoryRow> rows;
        const QDateTime now(QDate(2026, 12, 20), QTime(12, 0));
        // One row each half hour, going back from now, reaches more than five years, so only the
        // whole period holds them all. Every seventh row, from the first on, is a failure without
        // an address, and the last number of the address rises every 5000 rows, from 0 to 19.
        for (int i = 0; i < 100000; ++i)
            rows.append(history_row(now.addSecs(-1800LL * i), i % 7 ? HistoryOutcome::Ok : HistoryOutcome::NoAnswer,
                                    i % 7 ? QStringLiteral("203.0.113.%1").arg(i / 5000) : QString()));
        QVERIFY(write_history(dir.path(), rows));
        RunningApp f(dir.path());
        f.clock.set(now.addSecs(60));
        QVERIFY(f.start());
        f.window().menu().menu_history->trigger();
        auto* w = static_cast<HistoryWindow*>(f.app->history_window());
        QVERIFY(w);
        click(w, "period_all");
        QCOMPARE(w->table()->model()->rowCount(), 100000);
        const int pages = w->model()->pages_read();
        // The full row count must be known after reading two pages at most, which shows that the
        // rows are not all loaded on opening.
        QVERIFY(pages <= 2);
        w->table()->verticalScrollBar()->setValue(w->table()->verticalScrollBar()->maximum());
        // Reading the first column of every row makes the model fetch the remaining pages, so the
        // page count has to rise.
        QCOMPARE(column(w->table(), 0).size(), 100000);
        QVERIFY(w->model()->pages_read() > pages);
        // The rows were appended newest first, as the table shows them, so the table's last row is
        // the list's last.
        QCOMPARE(w->table()->model()->index(99999, 0).data().toString(), rows.last().local_time().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    }
};

QTEST_MAIN(TestHistoryWindow)
#include "test_history_window.moc"
