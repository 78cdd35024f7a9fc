// The auto-reload settings dialog of the running program, driven through its controls.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "acquisition/scheduler.h"
#include "core/app_context.h"
#include "support/clicking.h"
#include "support/layout_check.h"
#include "support/running_app.h"
#include "ui/ftp_dialog.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/reload_dialog.h"
#include "ui/settings_dialogs.h"
#include "ui/tray_icon.h"

namespace {

// Compared with the whole text of the log, so the time stamp, the three full-width stops and the
// closing CR LF have to match as well.
const QString kStartedLine = QStringLiteral("13:15:12 自動再取得を開始しました\uFF0E\uFF0E\uFF0E\r\n");
const QString kStoppedLine = QStringLiteral("13:15:12 自動再取得を解除しました\uFF0E\uFF0E\uFF0E\r\n");
// The order is that of the three-number lists in opening_shows_the_settings, which uses one index
// for both.
const char* const kBoxes[] = {"on_crt", "on_mail", "on_web"};
// Enabled and disabled together with the enable choice.
const char* const kGroup[] = {"Label3", "on_crt", "set_2", "on_mail", "set_3", "on_web", "Label2"};

// Reaches the dialog the way a user does, by triggering the main menu's action, and then asks
// dialogs() for it. A missing or hidden dialog ends the run through qFatal, because the bare
// return inside QVERIFY does not fit a function that returns a pointer. The control names passed
// to in() are object names.
struct ReloadApp : RunningApp {
    ReloadDialog* open() {
        window().menu().reload->trigger();
        ReloadDialog* dialog = dialogs().reload_dialog();
        if (dialog == nullptr || !dialog->isVisible()) qFatal("the auto-reload dialog did not open");
        return dialog;
    }
    template <typename W>
    W* in(ReloadDialog* dialog, const char* name) { return control<W>(dialog, name); }
    bool enabled(ReloadDialog* dialog, const char* name) { return in<QWidget>(dialog, name)->isEnabled(); }
    bool marked(ReloadDialog* dialog, const char* name) { return in<QCheckBox>(dialog, name)->isChecked(); }
    Settings& s() { return ctx().settings; }
};

}  // namespace

class TestReloadDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The tray's menu item has to give the very dialog that the main menu opened, not a second
    // one. Only after that one is closed and destroyed does open() ask for a fresh one.
    void opens_once_from_both_menus() {
        ReloadApp a;
        QVERIFY(a.start());
        QVERIFY(a.window().menu().reload->isEnabled());
        ReloadDialog* dialog = a.open();
        QCOMPARE(dialog->objectName(), QStringLiteral("reload_sel"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("アドリオ - 自動再取得の設定"));
        QCOMPARE(dialog->size(), QSize(398, 323));
        QCOMPARE(controls_outside(dialog), QStringList());
        QCOMPARE(texts_cut_off(dialog), QStringList());
        QVERIFY(a.in<QRadioButton>(dialog, "autoreload_dis")->isChecked());

        a.window().tray_icon().tray_auto()->trigger();
        QCOMPARE(a.dialogs().reload_dialog(), dialog);
        // Choosing the menu item leaves its mark to the setting.
        QVERIFY(!a.window().menu().reload->isChecked());

        // QPointer turns null when the object is destroyed. The check polls while events run, so a
        // deletion that is put off until the event loop still counts.
        QPointer<ReloadDialog> closed = dialog;
        dialog->close();
        QTRY_VERIFY(closed.isNull());
        QVERIFY(a.open() != nullptr);
    }

    // The columns ending in _after, and scheduler, hold what is expected once the dialog is open.
    // In the row "off, mail set" auto_reload is 0 going in and 1 coming out, although nobody has
    // clicked.
    void opening_shows_the_settings_data() {
        QTest::addColumn<int>("auto_reload");
        QTest::addColumn<QList<int>>("boxes");  // on_crt, on_mail, on_web
        QTest::addColumn<bool>("group_enabled");
        QTest::addColumn<QList<bool>>("boxes_enabled");
        QTest::addColumn<int>("auto_reload_after");
        QTest::addColumn<bool>("scheduler");
        QTest::newRow("off") << 0 << QList<int>{0, 0, 0} << false << QList<bool>{false, false, false} << 0 << false;
        QTest::newRow("on, page only") << 1 << QList<int>{0, 0, 1} << true << QList<bool>{true, true, true} << 1
                                       << true;
        // A marked box is enabled alone, and its click turns automatic re-acquisition on
        // without starting the scheduler.
        QTest::newRow("off, mail set") << 0 << QList<int>{0, 1, 0} << false << QList<bool>{false, true, false} << 1
                                       << false;
    }
    // Opening is not a mere display here: it can change auto_reload, the menu's mark, the
    // scheduler and the log, so those are checked beside the controls.
    void opening_shows_the_settings() {
        QFETCH(int, auto_reload);
        QFETCH(QList<int>, boxes);
        QFETCH(bool, group_enabled);
        QFETCH(QList<bool>, boxes_enabled);
        QFETCH(int, auto_reload_after);
        QFETCH(bool, scheduler);
        ReloadApp a;
        // Written before start(), so that the program comes up with these values.
        a.settings.auto_reload = std::uint8_t(auto_reload);
        a.settings.on_crt = boxes[0];
        a.settings.on_mail = boxes[1];
        a.settings.on_web = boxes[2];
        QVERIFY(a.start());
        // Switched off after the start, so that an enabled scheduler further down can only be the
        // work of opening the dialog.
        a.app->scheduler().set_enabled(false);
        const QString log_before = a.window().log_text();
        ReloadDialog* dialog = a.open();

        // The radio buttons follow the value the program started with, not the one left behind:
        // with 0 and on_mail 1, "autoreload_dis" stays marked while the setting ends as 1.
        QCOMPARE(a.in<QRadioButton>(dialog, "autoreload_ena")->isChecked(), auto_reload == 1);
        QCOMPARE(a.in<QRadioButton>(dialog, "autoreload_dis")->isChecked(), auto_reload != 1);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(a.marked(dialog, kBoxes[i]), boxes[i] == 1);
            QCOMPARE(a.enabled(dialog, kBoxes[i]), boxes_enabled[i]);
        }
        QCOMPARE(a.enabled(dialog, "set_2"), group_enabled);
        QCOMPARE(a.enabled(dialog, "Label2"), group_enabled);
        QCOMPARE(a.enabled(dialog, "set_3"), group_enabled);
        QCOMPARE(a.s().auto_reload, std::uint8_t(auto_reload_after));
        // The menu's mark goes with the setting, so in the mail row it is on although the
        // scheduler is off.
        QCOMPARE(a.window().menu().reload->isChecked(), auto_reload_after == 1);
        QCOMPARE(a.app->scheduler().enabled(), scheduler);
        // With auto_reload 1 the started line is the whole log. Otherwise opening leaves the log
        // as it was, even in the row that turns the setting on.
        QCOMPARE(a.window().log_text(), auto_reload == 1 ? kStartedLine : log_before);
    }

    // One pass through on, the three boxes, off and on again. The later steps depend on what the
    // earlier ones left, so their order matters.
    void enable_and_disable() {
        ReloadApp a;
        QVERIFY(a.start());
        ReloadDialog* dialog = a.open();
        // A recognisable count: if enabling or a box's click restarted it, the two later checks
        // for 1000 would fail.
        a.ctx().reload_elapsed = 1000;

        click(a.in<QRadioButton>(dialog, "autoreload_ena"));
        QCOMPARE(a.s().auto_reload, std::uint8_t(1));
        for (const char* name : kGroup) QVERIFY2(a.enabled(dialog, name), name);
        QVERIFY(a.window().menu().reload->isChecked());
        QVERIFY(a.app->scheduler().enabled());
        QCOMPARE(a.ctx().reload_elapsed, std::int16_t(1000));
        QCOMPARE(a.window().log_text(), kStartedLine);

        // A box's click changes its setting only; the count goes on.
        for (const char* name : kBoxes) click(a.in<QCheckBox>(dialog, name));
        // The settings are doubles holding 0 or 1, so a sum of 3.0 means that the three clicks
        // have marked three boxes.
        QCOMPARE(a.s().on_crt + a.s().on_mail + a.s().on_web, 3.0);
        click(a.in<QCheckBox>(dialog, "on_mail"));
        QCOMPARE(a.s().on_mail, 0.0);
        QCOMPARE(a.s().auto_reload, std::uint8_t(1));
        QCOMPARE(a.ctx().reload_elapsed, std::int16_t(1000));
        QVERIFY(a.app->scheduler().enabled());

        // Put there by hand so that there is something to clear; disabling has to leave this
        // caption empty.
        a.window().set_reload_time_caption(QStringLiteral("(次回再取得  13分後）"));
        click(a.in<QRadioButton>(dialog, "autoreload_dis"));
        for (const char* name : kGroup) QVERIFY2(!a.enabled(dialog, name), name);
        QCOMPARE(a.s().auto_reload, std::uint8_t(0));
        // Disabling also clears the three choices in the settings, not just their marks on the
        // dialog, which is why enabling again brings none of them back.
        QCOMPARE(a.s().on_crt + a.s().on_mail + a.s().on_web, 0.0);
        for (const char* name : kBoxes) QVERIFY2(!a.marked(dialog, name), name);
        QVERIFY(!a.app->scheduler().enabled());
        // The whole log is the stopped line now: the started line from before has been replaced,
        // not added to.
        QCOMPARE(a.window().log_text(), kStoppedLine);
        QVERIFY(!a.window().menu().reload->isChecked());
        QCOMPARE(control<QLabel>(&a.window(), "reload_time_cap")->text(), QString());

        // Enabled again, the boxes show what is set: nothing.
        click(a.in<QRadioButton>(dialog, "autoreload_ena"));
        for (const char* name : kBoxes) QVERIFY2(!a.marked(dialog, name), name);
    }

    // Three ways of closing times two tray modes gives six rows. The row name takes the bytes of
    // way as they are, while the column needs fromUtf8 because one way is Japanese.
    void closing_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("tray_mode");
        for (const char* way : {"閉じる", "close box", "Escape"}) {
            QTest::addRow("%s, on screen", way) << QString::fromUtf8(way) << 0;
            QTest::addRow("%s, in the tray", way) << QString::fromUtf8(way) << 1;
        }
    }
    // The result must not depend on how the dialog is closed: reload_elapsed becomes 1801, and the
    // main window returns unless the program is in the tray.
    void closing() {
        QFETCH(QString, way);
        QFETCH(int, tray_mode);
        ReloadApp a;
        a.settings.tray_mode = std::uint8_t(tray_mode);
        QVERIFY(a.start());
        // Hidden beforehand, so that a visible window at the end shows that closing the dialog
        // brought it back. With tray_mode 1 it has to stay hidden.
        a.window().hide();
        QPointer<ReloadDialog> dialog = a.open();

        if (way == QStringLiteral("閉じる"))
            click(a.in<QPushButton>(dialog, "Command3"));
        else if (way == QStringLiteral("close box"))
            dialog->close();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);

        QCOMPARE(a.ctx().reload_elapsed, std::int16_t(1801));
        QCOMPARE(a.window().isVisible(), tray_mode == 0);
        // dialogs() has to let go of the dialog at once, while the object itself may be destroyed
        // a little later, hence the polling in the next check.
        QVERIFY(a.dialogs().reload_dialog() == nullptr);
        QTRY_VERIFY(dialog.isNull());
    }

    void closing_with_auto_reload_on_starts_a_cycle_and_the_choices_are_saved() {
        ReloadApp a;
        QVERIFY(a.start());
        // The connection made after the start has to be counted first. Otherwise it could be taken
        // for the one that closing the dialog sets off.
        QTRY_COMPARE(a.checker.connection_count(), 1);
        ReloadDialog* dialog = a.open();
        click(a.in<QRadioButton>(dialog, "autoreload_ena"));
        click(a.in<QCheckBox>(dialog, "on_mail"));
        click(a.in<QPushButton>(dialog, "Command3"));

        // The scheduler's next tick, a second away, starts the cycle.
        QTRY_COMPARE(a.checker.connection_count(), 2);
        // Closing the main window ends the program, and the settings are read back after that.
        // on_crt was not clicked and shows that an untouched choice is saved as 0.
        a.window().close();
        const Settings saved = a.saved_settings();
        QCOMPARE(saved.auto_reload, std::uint8_t(1));
        QCOMPARE(saved.on_mail, 1.0);
        QCOMPARE(saved.on_crt, 0.0);
    }

    // Each button is tried with the auto-reload dialog still open and with it closed in the
    // meantime, four rows in all.
    void set_3_opens_the_ftp_dialog_which_comes_back_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("reload_closed_meanwhile");
        for (const char* way : {"OK", "Cancel"}) {
            QTest::addRow("%s", way) << QString::fromLatin1(way) << false;
            QTest::addRow("%s after the auto-reload dialog was closed", way) << QString::fromLatin1(way) << true;
        }
    }
    void set_3_opens_the_ftp_dialog_which_comes_back() {
        QFETCH(QString, way);
        QFETCH(bool, reload_closed_meanwhile);
        ReloadApp a;
        // The "set_3" button is enabled while automatic re-acquisition is on, so the test starts
        // with it on to be able to click.
        a.settings.auto_reload = 1;
        QVERIFY(a.start());
        QPointer<ReloadDialog> reload = a.open();
        click(a.in<QPushButton>(reload, "set_3"));
        QPointer<FtpDialog> ftp = a.dialogs().ftp_dialog();
        QVERIFY(ftp != nullptr && ftp->isVisible());
        QCOMPARE(ftp->objectName(), QStringLiteral("ftp"));
        // A second click while the FTP dialog is open must give the same dialog again.
        click(a.in<QPushButton>(reload, "set_3"));
        QCOMPARE(a.dialogs().ftp_dialog(), ftp.data());
        // Waiting for the destruction makes sure that the dialog found at the end is a new one and
        // not the old one on its way out.
        if (reload_closed_meanwhile) {
            reload->close();
            QTRY_VERIFY(reload.isNull());
        }
        click(control<QPushButton>(ftp, way == QStringLiteral("OK") ? "Command3" : "Command4"));
        QTRY_VERIFY(ftp.isNull());
        ReloadDialog* back = a.dialogs().reload_dialog();
        QVERIFY(back != nullptr && back->isVisible());
        // If it stayed open, the same dialog must come back. In the other case reload is null by
        // now and there is nothing to compare with.
        if (!reload_closed_meanwhile) QCOMPARE(back, reload.data());
    }

    // Closing the main window takes the dialog along, whether it is destroyed or just hidden. The
    // count staying at 0 instead of 1801 tells this apart from the dialog's own closing.
    void the_dialog_vanishes_with_the_program() {
        ReloadApp a;
        QVERIFY(a.start());
        QPointer<ReloadDialog> dialog = a.open();
        a.window().close();
        QVERIFY(!dialog || !dialog->isVisible());
        // Gone without its closing steps.
        QCOMPARE(a.ctx().reload_elapsed, std::int16_t(0));
    }
};

// The test class is declared in a .cpp file, so the code moc makes for its Q_OBJECT has to be
// included here, after the class.
QTEST_MAIN(TestReloadDialog)
#include "test_reload_dialog.moc"
