// The page 通知 of the extended settings window through its widgets, in the running program:
// it shows adrio.conf's [notify] keys and OK writes the user's choices back.

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "core/extended_settings_file.h"
#include "support/clicking.h"
#include "support/controls.h"
#include "support/running_app.h"
#include "ui/extended/extended_settings_window.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/settings_dialogs.h"

namespace {

// A file that cannot be opened reads as empty, so this cannot tell a missing file from an empty
// one.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts the program in the constructor, so a test has it running from its first line. Failures
// here use qFatal because QVERIFY would merely return from the helper and let the test carry on.
struct App : RunningApp {
    App() {
        if (!start()) qFatal("the program did not start");
    }
    QString conf() const { return path(extended_settings_file::kFileName); }
    // The window opened from the menu, on the page 通知.
    QWidget* open_page() {
        window().menu().menu_extended->trigger();
        ExtendedSettingsWindow* w = dialogs().extended_settings();
        if (w == nullptr) qFatal("the extended settings window did not open");
        w->show_page(QStringLiteral("notify_page"));
        QWidget* page = control<QWidget>(w, "notify_page");
        if (w->tabs()->currentWidget() != page) qFatal("the page 通知 did not come forward");
        return page;
    }
    // Gives null once the window has gone, which the tests wait for after OK or Cancel.
    ExtendedSettingsWindow* window_open() { return dialogs().extended_settings(); }
};

}  // namespace

class TestNotifyPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_page_shows_the_record_and_ok_writes_the_choices_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("failures_shown");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("failures_chosen");
        QTest::addColumn<QByteArray>("written");
        // With no file the page starts from window and no failures, and OK creates the file with
        // both keys.
        QTest::newRow("from nothing to the desktop")
            << QByteArray() << "window" << false << "desktop" << true
            << QByteArray("[notify]\nmethod = desktop\nfailures = 1\n");
        // The comment line above the section must survive the rewrite, with just the two values
        // changed.
        QTest::newRow("from both back to the window")
            << QByteArray("# mine\n[notify]\nmethod = both\nfailures = 1\n") << "both" << true << "window" << false
            << QByteArray("# mine\n[notify]\nmethod = window\nfailures = 0\n");
        // A missing failures key shows as unchecked. Checking it adds the key after method, whose
        // value stays as it was.
        QTest::newRow("failures alone") << QByteArray("[notify]\nmethod = desktop\n") << "desktop" << false
                                        << "desktop" << true
                                        << QByteArray("[notify]\nmethod = desktop\nfailures = 1\n");
    }
    void the_page_shows_the_record_and_ok_writes_the_choices() {
        QFETCH(QByteArray, file);
        QFETCH(QString, shown);
        QFETCH(bool, failures_shown);
        QFETCH(QString, chosen);
        QFETCH(bool, failures_chosen);
        QFETCH(QByteArray, written);
        App a;
        // An empty row leaves the file absent rather than creating an empty one.
        if (!file.isEmpty()) {
            QFile out(a.conf());
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
            out.close();
            // The program started before this file was written, so the settings are loaded into
            // the context by hand. The file is closed first so that its content is on disk for the
            // load.
            a.ctx().extended = extended_settings_file::load(a.folder()).settings;
        }
        QWidget* page = a.open_page();
        // Checks all three buttons, so the expected one must be on and the other two off.
        for (const char* name : {"window", "desktop", "both"})
            QCOMPARE(control<QRadioButton>(page, name)->isChecked(), shown == QLatin1String(name));
        QCheckBox* failures = control<QCheckBox>(page, "failures");
        QCOMPARE(failures->isChecked(), failures_shown);

        click(control<QRadioButton>(page, qPrintable(chosen)));
        // A click toggles the box, so it is clicked just when its state differs from the wanted
        // one.
        if (failures->isChecked() != failures_chosen) click(failures);
        click(control<QPushButton>(a.window_open(), "ok"));
        QTRY_VERIFY(a.window_open() == nullptr);

        // Turns the row's button name into the enum value, with window as the remaining case.
        const NotifyExtras expected{chosen == QLatin1String("desktop") ? NoticeMethod::Desktop
                                    : chosen == QLatin1String("both")  ? NoticeMethod::Both
                                                                       : NoticeMethod::Window,
                                    failures_chosen};
        // OK has to update both the settings in memory and the file, byte for byte.
        QCOMPARE(a.ctx().extended.notify, expected);
        QCOMPARE(read_file(a.conf()), written);
    }

    void cancel_keeps_the_record_and_the_file() {
        App a;
        QWidget* page = a.open_page();
        // The label belongs to the tab widget, so it is looked up through the page's index.
        QCOMPARE(control<QTabWidget>(a.window_open(), "pages")->tabText(
                     control<QTabWidget>(a.window_open(), "pages")->indexOf(page)),
                 QStringLiteral("通知"));
        click(control<QRadioButton>(page, "both"));
        click(control<QCheckBox>(page, "failures"));
        click(control<QPushButton>(a.window_open(), "cancel"));
        QTRY_VERIFY(a.window_open() == nullptr);
        // No file was loaded, so the record must still equal the defaults although both controls
        // were clicked.
        QCOMPARE(a.ctx().extended.notify, NotifyExtras());
        // Asks for existence directly, because read_file would also give an empty result for a
        // file that was created empty.
        QVERIFY(!QFile::exists(a.conf()));
    }
};

QTEST_MAIN(TestNotifyPage)
#include "test_notify_page.moc"
