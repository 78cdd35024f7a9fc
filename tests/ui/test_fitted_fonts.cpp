// The font every label and button of the program's fixed windows ends with once its text is
// fitted to its box, against tests/data/fitted_fonts.txt: the list was written by a fit that
// tried each narrower stretch in turn, so that a faster search must find the very same fonts.
// Offscreen, with the installed Japanese fonts.

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "core/app_context.h"
#include "support/running_app.h"
#include "support/test_platform.h"
#include "ui/ftp_dialog.h"
#include "ui/mail_dialog.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/notice_window.h"
#include "ui/reload_dialog.h"
#include "ui/settings_dialogs.h"
#include "ui/startup_dialog.h"
#include "ui/version_checker.h"

namespace {

// "window/control stretch point-size" for each named label and button; a stretch of 0 is the
// font's own width.
QStringList fonts_of(const QWidget* window, const QString& name) {
    QStringList lines;
    for (const QWidget* each : window->findChildren<QWidget*>()) {
        const QString control = each->objectName();
        // Widgets without an object name could not be told apart in the list, and the "qt_" prefix
        // marks parts that Qt itself makes inside a control. Neither gets a line.
        if (control.isEmpty() || control.startsWith(QLatin1String("qt_"))) continue;
        if (qobject_cast<const QLabel*>(each) == nullptr && qobject_cast<const QAbstractButton*>(each) == nullptr)
            continue;
        // Name and control go in through a single arg() call, so a percent sign in one of them
        // cannot be taken for a later place marker. A label with its own width at 9.75 points
        // gives a line such as "reload/Label1 0 9.75".
        lines.append(QStringLiteral("%1/%2 %3 %4")
                         .arg(name, control)
                         .arg(each->font().stretch())
                         .arg(each->font().pointSizeF()));
    }
    return lines;
}

QString font_of(const QWidget* control, const QString& name) {
    // Same line format as fonts_of(), but the caller gives the whole name. That lets one label be
    // listed several times under different texts, as "main/reload_time_cap[-5]" and
    // "main/reload_time_cap[-59]".
    return QStringLiteral("%1 %2 %3").arg(name).arg(control->font().stretch()).arg(control->font().pointSizeF());
}

// Reads the reference list as it stands, without sorting it. The file therefore has to be in the
// order that QStringList::sort() gives, or the final comparison fails even when the fonts agree.
// Empty lines are dropped, so the newline at the end of the file adds no entry. A missing file
// ends the whole run.
QStringList expected_fonts() {
    QFile file(QStringLiteral(ADRIO_TEST_DATA_DIR "/fitted_fonts.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) qFatal("no fitted_fonts.txt");
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return lines;
}

}  // namespace

class TestFittedFonts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Collects lines from one window after another into a single list and compares it once at the
    // end, so a failure shows the state of all the windows together. A window added here needs its
    // lines added to the reference file too.
    void every_window_keeps_the_fonts_of_the_stepwise_fit() {
        QStringList found;

        RunningApp a;
        QVERIFY(a.start());
        a.window().set_layout(MainWindow::Layout::Detailed);
        found += fonts_of(&a.window(), QStringLiteral("main"));
        auto* countdown = a.child<QLabel>("reload_time_cap");
        // The caption changes while the program runs and the fit depends on its text, so captions
        // of several lengths are tried. The font is read straight after each call, with no event
        // loop between, so the fit has to be done by the time the setter returns.
        for (const char* minutes : {" 1", " 9", " 10", " 30", "-5", "-59"}) {
            a.window().set_reload_time_caption(QStringLiteral("(次回再取得 ") + QLatin1String(minutes) +
                                               QStringLiteral("分後）"));
            found.append(font_of(countdown, QStringLiteral("main/reload_time_cap[%1]").arg(QLatin1String(minutes))));
        }
        a.window().menu().reload->trigger();
        found += fonts_of(static_cast<QWidget*>(a.dialogs().reload_dialog()), QStringLiteral("reload"));
        a.dialogs().open_mail_dialog();
        found += fonts_of(static_cast<QWidget*>(a.dialogs().mail_dialog()), QStringLiteral("mail"));
        a.dialogs().open_ftp_dialog();
        found += fonts_of(static_cast<QWidget*>(a.dialogs().ftp_dialog()), QStringLiteral("ftp"));

        // The log-on entry of the startup dialog is pointed at a folder that goes away with the
        // test, not at the user's own autostart folder.
        QTemporaryDir autostart;
        // QPointer turns null if the dialog deletes itself, so the delete below can never free it
        // twice.
        QPointer<StartupDialog> startup = new StartupDialog(
            a.ctx(), a.platform, AutostartEntry(QStringLiteral("/opt/adrio/adrio"), autostart.path()), [] {});
        startup->show();
        found += fonts_of(startup, QStringLiteral("startup"));
        delete startup.data();

        // Fixed addresses and a fixed time keep the texts in the notice, and with them the fitted
        // fonts, the same on each run. They are set before the window is built from the context.
        a.ctx().state.current_ip = QStringLiteral("192.0.2.7");
        a.ctx().state.last_ip = QStringLiteral("198.51.100.3");
        a.ctx().state.last_time = QStringLiteral("(11-11-2002 / 08:00:01)");
        QPointer<NoticeWindow> notice = new NoticeWindow(a.ctx(), a.platform, [] {});
        notice->show();
        found += fonts_of(notice, QStringLiteral("notice"));
        auto* remaining = notice->findChild<QLabel*>(QStringLiteral("Label6"));
        // Each round moves the clock one second and then calls the tick by hand, so 55 seconds of
        // countdown pass without waiting. The label is sampled at the first second and twice near
        // the end. The number in brackets keeps these lines apart from the plain "notice/Label6"
        // that fonts_of() has already added.
        for (int second = 1; second <= 55; ++second) {
            a.clock.advance_seconds(1);
            a.ctx().reload_elapsed = 0;  // the window stays open while it counts down
            notice->timer_osi_tick();
            if (second == 1 || second == 50 || second == 55)
                found.append(font_of(remaining, QStringLiteral("notice/Label6[%1]").arg(second)));
        }
        delete notice.data();

        QPointer<VersionChecker> version = new VersionChecker(a.platform, VersionSite{}, [] {});
        version->show();
        found += fonts_of(version, QStringLiteral("version"));
        delete version.data();

        // Sorting takes away the order in which windows were opened and children found. Duplicates
        // stay in, so a control that appears twice or goes missing is noticed as well.
        found.sort();
        const QStringList expected = expected_fonts();
        // QCOMPARE reports just the first difference between two lists, so the full list is
        // printed first, one entry to a line as in the reference file.
        if (found != expected) qInfo().noquote() << "fonts found:\n" + found.join(u'\n');
        QCOMPARE(found, expected);
    }
};

QTEST_MAIN(TestFittedFonts)
#include "test_fitted_fonts.moc"
