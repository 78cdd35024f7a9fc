// The FTP upload settings dialog driven through its own widgets, offscreen.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/app_context.h"
#include "core/cp932.h"
#include "notify/templates.h"
#include "notify/web_upload.h"
#include "support/clicking.h"
#include "support/controls.h"
#include "support/layout_check.h"
#include "support/test_platform.h"
#include "support/typing.h"
#include "ui/fonts.h"
#include "ui/ftp_dialog.h"
#include "ui/modeless.h"
#include "ui/twips.h"

namespace {

// One text serves the window title, the heading label and the group box. The wide spaces are
// written as escapes because they look like ordinary ones in the source.
const QString kTitle = QStringLiteral("自動再取得の設定\u3000-\u3000FTPアップロードの設定");

// What one test needs to run the dialog: a data folder, a clock, a platform that records message
// boxes, and an upload that only counts its calls. Members are built in the order written, and ctx
// takes dir and clock, so these two must stay above it. The lambdas hold a pointer to the fixture,
// so it must not be copied or moved.
struct Fixture {
    QTemporaryDir dir;
    ManualClock clock;
    AppContext ctx{dir.path(), clock};
    TestPlatform platform;
    // Turns null once the dialog is deleted, which is what the tests wait for after closing it.
    QPointer<FtpDialog> slot;
    int reload_sel_shown = 0;
    int uploads = 0;
    // A copy of the settings as they stood when the upload was called. It shows whether the typed
    // text had reached the settings before the upload began, which looking at ctx afterwards could
    // not tell.
    Settings seen_by_upload;
    QString upload_error;
    // Stands for an upload that starts, or fails to start when upload_error holds a text, since an
    // empty result means success. It never calls the function it is given for the end of the
    // upload. A test that wants another upload must assign it before open(), which hands it to the
    // dialog.
    FtpDialog::Upload upload = [this](const UploadFinished&) {
        ++uploads;
        seen_by_upload = ctx.settings;
        return upload_error;
    };

    // Starts from the defaults so that fields not named here are known too, then fills in values
    // that differ from one another, so that two fields swapped by mistake would show. The template
    // path is just text and no such file is created.
    Fixture() {
        Settings& s = ctx.settings;
        s = Settings::defaults();
        s.ftp_ip = QStringLiteral("ftp.example.jp");
        s.ftp_id = QStringLiteral("user1");
        s.ftp_pw = QStringLiteral("秘密pw");
        s.ftp_dir = QStringLiteral("./public_html");
        s.ftp_file = QStringLiteral("index.html");
        s.ftp_tempfile = QStringLiteral("/home/user/page.txt");
    }

    // The dialog goes with the fixture: an upload still being watched must not call back into a
    // dialog whose platform and context are gone.
    ~Fixture() { delete slot.data(); }

    // Shows the dialog through open_once() and waits until it is on screen, since the tests send
    // it clicks and keys. Settings and upload have to be prepared before this call. A dialog that
    // never appears ends the run, because the checks that follow would mean nothing.
    FtpDialog* open() {
        FtpDialog* dialog = open_once(slot, [this] {
            return new FtpDialog(ctx, platform, upload, [this] { ++reload_sel_shown; });
        });
        if (!QTest::qWaitForWindowExposed(dialog)) qFatal("the dialog was not shown");
        return dialog;
    }
    // Looks in whatever dialog slot points to at the moment, so after closing and reopening it
    // finds the controls of the newer one. It needs an open dialog.
    template <typename W>
    W* child(const char* name) const { return control<W>(slot, name); }
    QLineEdit* field(const char* name) const { return child<QLineEdit>(name); }
    // The leading colons are needed: inside the fixture a plain click would mean this member,
    // which takes a name and not a button. Looking for a QAbstractButton lets it serve the check
    // box as well as the push buttons.
    void click(const char* button) const { ::click(child<QAbstractButton>(button)); }
};

}  // namespace

// Each test builds a Fixture of its own, so settings, recorded boxes and counters never carry over
// from one test or data row to the next.
class TestFtpDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts_data();
    void texts();
    void look();
    void opening_fills_the_fields_data();
    void opening_fills_the_fields();
    void template_switch_writes_at_once();
    void ways_out_data();
    void ways_out();
    void clear_buttons_empty_their_field_only();
    void test_upload_data();
    void test_upload();
    void test_with_unreadable_template_falls_back_to_the_built_in_page();
    void reopened_dialog_keeps_the_template_hook();
    void test_with_a_page_name_outside_the_data_folder_warns();
};

void TestFtpDialog::texts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("Label2") << "Label2" << kTitle;
    QTest::newRow("Label1") << "Label1" << "接続先ＦＴＰサーバーのアドレス";
    QTest::newRow("Label4") << "Label4" << "（例） ftp.example.jp 等";
    QTest::newRow("Label3") << "Label3" << "アップロード先ディレクトリパス";
    QTest::newRow("Label7") << "Label7" << "（例） ./public_html 等";
    QTest::newRow("Label9") << "Label9" << "アップロード先ファイル名";
    QTest::newRow("Label10") << "Label10" << "（例） ip.html 等";
    QTest::newRow("Label5") << "Label5" << "ログインＩＤ";
    QTest::newRow("Label8") << "Label8" << "ログインパスワード";
    QTest::newRow("Label6") << "Label6" << "ニックネーム";
    QTest::newRow("Label11") << "Label11"
                             << "出力ファイル内に、ニックネームを登録することができます。これによりユーザー識別が容易になります。未設定でも構いません。";
    QTest::newRow("Label15") << "Label15" << "テンプレートを使用する";
    QTest::newRow("Label16") << "Label16"
                             << "ユーザーテンプレートを使用する場合、ここにファイル名を入力して下さい。テンプレートファイルを使用しない場合はデフォルトテンプレートが適用されます。";
    QTest::newRow("Label12") << "Label12" << "※ファイル名は必ずフルパスで！";
    QTest::newRow("Command2") << "Command2" << "クリア";
    QTest::newRow("Command5") << "Command5" << "クリア";
    QTest::newRow("Command1") << "Command1" << "FTPアップロードテスト";
    QTest::newRow("Command3") << "Command3" << "OK(&O)";
    QTest::newRow("Command4") << "Command4" << "キャンセル(&C)";
}

// Opens a new dialog for each row and takes the control by name. A row may name a label or a push
// button, and the type found decides which check is made. Button texts are compared with their
// "&", which marks the shortcut key, as in "OK(&O)".
void TestFtpDialog::texts() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    Fixture f;
    FtpDialog* dialog = f.open();
    QWidget* control = dialog->findChild<QWidget*>(name);
    QVERIFY(control);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        QCOMPARE(label->text(), text);
        // Plain text keeps Qt from guessing at markup, so characters such as "<" in a label would
        // be shown as they are.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    } else {
        QCOMPARE(qobject_cast<QPushButton*>(control)->text(), text);
    }
}

// Checks the fixed look in one go: size, places, fonts and colours. Positions are pixel values, so
// a change to the layout must be made here as well.
void TestFtpDialog::look() {
    Fixture f;
    f.ctx.settings.ftp_pw = QStringLiteral("秘密pw");
    FtpDialog* dialog = f.open();
    QCOMPARE(dialog->objectName(), QStringLiteral("ftp"));
    QCOMPARE(dialog->windowTitle(), kTitle);
    QCOMPARE(dialog->size(), QSize(502, 495));
    QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(!dialog->isModal());
    // Both helpers return a list of strings. Comparing with an empty list, and not merely checking
    // for one, makes a failure print what was found.
    QCOMPARE(controls_outside(dialog), QStringList());
    QCOMPARE(texts_cut_off(dialog), QStringList());
    QCOMPARE(f.child<QGroupBox>("ftp_set")->title(), kTitle);
    QCOMPARE(f.child<QGroupBox>("Frame2")->title(), QString());
    // A twip is 1/1440 inch, which makes fifteen to a pixel at 96 dpi. There the box starts at 8,
    // 64 and is 489 by 393 pixels, since 120/15 = 8, 960/15 = 64, 7335/15 = 489 and 5895/15 = 393.
    QCOMPARE(f.child<QGroupBox>("ftp_set")->geometry(), twips::rect(120, 960, 7335, 5895));
    QCOMPARE(f.field("ftp_ip")->geometry(), QRect(192, 32, 281, 18));
    QCOMPARE(f.child<QCheckBox>("ftp_tempfile_on")->geometry(), QRect(168, 304, 17, 20));
    QCOMPARE(f.child<QPushButton>("Command4")->geometry(), QRect(240, 464, 193, 25));

    // The password shows one "*" per character and gives its text to no clipboard.
    QCOMPARE(f.field("ftp_pw")->displayText(), QStringLiteral("****"));
    QCOMPARE(f.field("ftp_pw")->echoMode(), QLineEdit::Password);

    QCOMPARE(f.child<QLabel>("Label2")->font().pointSizeF(), 12.0);
    QCOMPARE(f.child<QLabel>("Label2")->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QCOMPARE(f.child<QLabel>("Label11")->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QCOMPARE(f.child<QLabel>("Label16")->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QCOMPARE(f.child<QLabel>("Label12")->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(f.child<QLabel>("Label1")->font().pointSizeF(), 9.75);
    // Families are compared with what the font helpers return and not with a fixed name, so the
    // test does not depend on which Japanese font is installed.
    QCOMPARE(f.child<QLabel>("Label4")->font().families(), fixed_pitch_font(9).families());
    QCOMPARE(f.field("ftp_ip")->font().families(), fixed_pitch_font(9.75).families());
    QCOMPARE(f.field("ftp_ip")->font().pointSizeF(), 9.75);
    QCOMPARE(f.field("ftp_pw")->font().families(), proportional_font(9.75).families());
    QCOMPARE(f.child<QPushButton>("Command2")->font().pointSizeF(), 8.25);
    dialog->close();
}

void TestFtpDialog::opening_fills_the_fields_data() {
    QTest::addColumn<double>("template_on");
    QTest::newRow("template off") << 0.0;
    QTest::newRow("template on") << 1.0;
}

// Puts values into the settings before opening and reads them back from the fields. The switch is
// kept as a number, so the rows give 0.0 and 1.0 while the box shows true or false.
void TestFtpDialog::opening_fills_the_fields() {
    QFETCH(double, template_on);
    Fixture f;
    f.ctx.settings.ftp_nick = QStringLiteral("Host 2号機");
    f.ctx.settings.ftp_tempfile_on = template_on;
    f.open();
    QCOMPARE(f.field("ftp_ip")->text(), QStringLiteral("ftp.example.jp"));
    QCOMPARE(f.field("ftp_dir")->text(), QStringLiteral("./public_html"));
    QCOMPARE(f.field("ftp_file")->text(), QStringLiteral("index.html"));
    QCOMPARE(f.field("ftp_id")->text(), QStringLiteral("user1"));
    QCOMPARE(f.field("ftp_pw")->text(), QStringLiteral("秘密pw"));
    QCOMPARE(f.field("ftp_nick")->text(), QStringLiteral("Host 2号機"));
    QCOMPARE(f.field("ftp_tempfile")->text(), QStringLiteral("/home/user/page.txt"));
    QCOMPARE(f.child<QCheckBox>("ftp_tempfile_on")->isChecked(), template_on == 1);
    QCOMPARE(f.field("ftp_tempfile")->isEnabled(), template_on == 1);
    // Setting the check box while the dialog fills itself must not write another value back, so
    // the setting is compared with what was put in.
    QCOMPARE(f.ctx.settings.ftp_tempfile_on, template_on);
}

// The template switch works differently from the text fields: it reaches the settings on the
// click, without waiting for OK, and Cancel does not take it back.
void TestFtpDialog::template_switch_writes_at_once() {
    Fixture f;
    f.open();
    auto* box = f.child<QCheckBox>("ftp_tempfile_on");
    ::click(box);
    QCOMPARE(f.ctx.settings.ftp_tempfile_on, 1.0);
    QVERIFY(f.field("ftp_tempfile")->isEnabled());
    retype(f.field("ftp_ip"), QStringLiteral("changed.example.jp"));

    // Cancel drops the typed text and keeps the switch.
    f.click("Command4");
    // The closed dialog is deleted later from the event loop, so the test has to wait for the
    // pointer to turn null.
    QTRY_VERIFY(f.slot.isNull());
    QCOMPARE(f.ctx.settings.ftp_tempfile_on, 1.0);
    QCOMPARE(f.ctx.settings.ftp_ip, QStringLiteral("ftp.example.jp"));

    f.open();
    // One click here gives 0.0, which also proves that the second dialog came up with the box
    // ticked. Had it started empty, the click would have stored 1.0.
    f.click("ftp_tempfile_on");
    QCOMPARE(f.ctx.settings.ftp_tempfile_on, 0.0);
    QVERIFY(!f.field("ftp_tempfile")->isEnabled());
}

// A way is either the object name of a button or one of the words "close" and "escape", which
// ways_out() handles itself. Only OK stores the typed text.
void TestFtpDialog::ways_out_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("stores");
    QTest::newRow("OK") << "Command3" << true;
    QTest::newRow("Cancel") << "Command4" << false;
    QTest::newRow("close box") << "close" << false;
    QTest::newRow("Escape") << "escape" << false;
}

// Changes every field, leaves the dialog in one of four ways, and compares the complete settings
// with a copy taken before. What holds for all four is that the callback runs once, nothing is
// uploaded and the template hook is gone.
void TestFtpDialog::ways_out() {
    QFETCH(QString, way);
    QFETCH(bool, stores);
    Fixture f;
    FtpDialog* dialog = f.open();
    const Settings before = f.ctx.settings;
    retype(f.field("ftp_ip"), QStringLiteral("192.0.2.21 2121"));
    retype(f.field("ftp_dir"), QStringLiteral("/公開"));
    retype(f.field("ftp_file"), QStringLiteral("sub/ip.html"));
    retype(f.field("ftp_id"), QStringLiteral("user2"));
    retype(f.field("ftp_pw"), QStringLiteral("new pw"));
    retype(f.field("ftp_nick"), QStringLiteral("ニック"));
    // Must come before typing the template path: the field is disabled while the box is off, and a
    // disabled field takes no keys.
    f.click("ftp_tempfile_on");
    retype(f.field("ftp_tempfile"), QStringLiteral("/tmp/t.txt"));

    if (way == QLatin1String("close")) dialog->close();
    else if (way == QLatin1String("escape")) QTest::keyClick(dialog, Qt::Key_Escape);
    else f.click(way.toLatin1().constData());
    QTRY_VERIFY(f.slot.isNull());
    QCOMPARE(f.reload_sel_shown, 1);
    QCOMPARE(f.uploads, 0);
    QVERIFY(!f.ctx.template_hooks.page_template_switched_off);

    Settings expected = before;
    // Expected on all four ways, Cancel included, because the switch is stored at the click.
    expected.ftp_tempfile_on = 1;
    if (stores) {
        expected.ftp_ip = QStringLiteral("192.0.2.21 2121");
        expected.ftp_dir = QStringLiteral("/公開");
        expected.ftp_file = QStringLiteral("sub/ip.html");
        expected.ftp_id = QStringLiteral("user2");
        expected.ftp_pw = QStringLiteral("new pw");
        expected.ftp_nick = QStringLiteral("ニック");
        expected.ftp_tempfile = QStringLiteral("/tmp/t.txt");
    }
    // Comparing whole Settings objects also catches a way out that changes something the dialog
    // has no business with.
    QVERIFY(f.ctx.settings == expected);
}

// The two buttons empty the fields on screen and nothing more. The settings keep their old texts
// because OK has not been pressed, and the dialog stays open.
void TestFtpDialog::clear_buttons_empty_their_field_only() {
    Fixture f;
    f.ctx.settings.ftp_nick = QStringLiteral("Host 1号機");
    f.ctx.settings.ftp_tempfile_on = 1;
    f.open();
    f.click("Command2");
    f.click("Command5");
    QCOMPARE(f.field("ftp_nick")->text(), QString());
    QCOMPARE(f.field("ftp_tempfile")->text(), QString());
    QCOMPARE(f.ctx.settings.ftp_nick, QStringLiteral("Host 1号機"));
    QCOMPARE(f.ctx.settings.ftp_tempfile, QStringLiteral("/home/user/page.txt"));
    QVERIFY(f.slot);
}

void TestFtpDialog::test_upload_data() {
    QTest::addColumn<Platform::Answer>("answer");
    QTest::addColumn<QString>("upload_error");
    QTest::newRow("No") << Platform::Answer::No << QString();
    QTest::newRow("Yes, started") << Platform::Answer::Yes << QString();
    QTest::newRow("Yes, files not written") << Platform::Answer::Yes << QStringLiteral("ファイル[/x/ip.html]に書き込めませんでした（No space left on device）");
}

// Types a password, presses the test button and answers the question from the queue. With No,
// nothing is copied or uploaded. With Yes, the fields are copied into the settings first, then the
// upload is called, and an error text from it brings up a second box.
void TestFtpDialog::test_upload() {
    QFETCH(Platform::Answer, answer);
    QFETCH(QString, upload_error);
    Fixture f;
    f.upload_error = upload_error;
    f.platform.next_answers = {answer};
    f.open();
    retype(f.field("ftp_pw"), QStringLiteral("typed"));
    f.click("Command1");

    const bool yes = answer == Platform::Answer::Yes;
    // The question is always there. The warning follows just in the row with an error text, which
    // gives two boxes.
    QCOMPARE(f.platform.boxes.size(), upload_error.isEmpty() ? 1 : 2);
    const TestPlatform::Box question = f.platform.boxes.first();
    QCOMPARE(question.icon, Platform::Icon::None);
    QCOMPARE(question.buttons, Platform::Buttons::YesNo);
    QCOMPARE(question.title, QStringLiteral("アドリオ"));
    QCOMPARE(question.text, QStringLiteral("FTPアップロードテストを行います。よろしいですか？"));
    QCOMPARE(f.uploads, yes ? 1 : 0);
    if (yes) QCOMPARE(f.seen_by_upload.ftp_pw, QStringLiteral("typed"));
    if (!upload_error.isEmpty()) {
        const TestPlatform::Box warning = f.platform.boxes.last();
        QCOMPARE(warning.icon, Platform::Icon::Warning);
        QCOMPARE(warning.buttons, Platform::Buttons::Ok);
        QCOMPARE(warning.text, QStringLiteral("FTPアップロードを開始できませんでした。\r") + upload_error);
    }

    // The dialog stays open; Cancel afterwards keeps what the test copied.
    QVERIFY(f.slot && f.slot->isVisible());
    f.click("Command4");
    QTRY_VERIFY(f.slot.isNull());
    // Cancel does not undo the copy made for the test. After Yes the stored password is "typed",
    // after No it is still the one from the fixture.
    QCOMPARE(f.ctx.settings.ftp_pw, yes ? QStringLiteral("typed") : QStringLiteral("秘密pw"));
}

// Runs the real upload_web_page() with a template path that does not exist. The upload has to go
// on with the built-in page, turn the template setting off and, through the hook, bring the open
// dialog into line with it.
void TestFtpDialog::test_with_unreadable_template_falls_back_to_the_built_in_page() {
    Fixture f;
    // A helper that does nothing, so that the real upload can start.
    const QString helper = QDir(f.ctx.program_dir).filePath(QStringLiteral("adrio-ftp"));
    QFile file(helper);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // The helper must carry the execute permission, or the system would refuse to start it and a
    // warning would follow.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // Replaces the counting upload before the dialog is opened. Holding f by reference is fine
    // here, because the fixture deletes the dialog before its own members go.
    f.upload = [&f](const UploadFinished& finished) { return upload_web_page(f.ctx, finished); };
    f.ctx.settings.ftp_tempfile_on = 1;
    f.ctx.settings.ftp_tempfile = QDir(f.dir.path()).filePath(QStringLiteral("no-such-template.txt"));
    f.ctx.state.current_ip = QStringLiteral("192.0.2.7");
    f.open();
    QVERIFY(f.field("ftp_tempfile")->isEnabled());

    f.click("Command1");
    // The one box is the question. No answer was queued, so the platform's own default lets the
    // upload proceed, and a second box would mean that it could not start.
    QCOMPARE(f.platform.boxes.size(), 1);
    QVERIFY(!f.child<QCheckBox>("ftp_tempfile_on")->isChecked());
    QVERIFY(!f.field("ftp_tempfile")->isEnabled());
    QCOMPARE(f.ctx.settings.ftp_tempfile_on, 0.0);
    QFile page(QDir(f.ctx.data_dir).filePath(QStringLiteral("index.html")));
    QVERIFY(page.open(QIODevice::ReadOnly));
    // The page is written in CP932 and has to be decoded before comparing. The first 20 characters
    // are enough to recognise the built-in page.
    QVERIFY(cp932::decode(page.readAll()).startsWith(templates::builtin_web_page(QString()).left(20)));
}

void TestFtpDialog::reopened_dialog_keeps_the_template_hook() {
    // A dialog closed and opened again in the same turn of the event loop: the old one,
    // deleted later, must not take the hook from the new one.
    Fixture f;
    f.ctx.settings.ftp_tempfile_on = 1;
    f.open();
    f.click("Command4");
    FtpDialog* reopened = f.open();
    // Carries out a deletion that is still pending, so the old dialog's destructor has surely run
    // before the hook is looked at.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(f.ctx.template_hooks.page_template_switched_off);
    // Having a hook is not enough: calling it through the templates code must change the controls
    // of the new dialog, not those of the deleted one.
    templates::switch_off_page_template(f.ctx);
    QVERIFY(!reopened->findChild<QCheckBox*>(QStringLiteral("ftp_tempfile_on"))->isChecked());
    QVERIFY(!reopened->findChild<QLineEdit*>(QStringLiteral("ftp_tempfile"))->isEnabled());
    reopened->close();
}

void TestFtpDialog::test_with_a_page_name_outside_the_data_folder_warns() {
    Fixture f;
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("data")));
    // The data folder is put one level down so that "../notes.txt" leads from it to the file made
    // below, which still lies inside the temporary folder.
    f.ctx.data_dir = QDir(f.dir.path()).filePath(QStringLiteral("data"));
    const QString victim = QDir(f.dir.path()).filePath(QStringLiteral("notes.txt"));
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep\n");
    file.close();
    f.upload = [&f](const UploadFinished& finished) { return upload_web_page(f.ctx, finished); };
    f.open();
    retype(f.field("ftp_file"), QStringLiteral("../notes.txt"));

    f.click("Command1");
    QStringList shown;
    for (const TestPlatform::Box& box : f.platform.boxes) shown.append(box.text);
    // Expects the question and then the warning. The texts of the boxes are joined for the failure
    // message, since a bare count would not tell which box was missing or extra.
    QVERIFY2(f.platform.boxes.size() == 2, qPrintable(shown.join(QStringLiteral(" | "))));
    const TestPlatform::Box warning = f.platform.boxes.last();
    QCOMPARE(warning.icon, Platform::Icon::Warning);
    QVERIFY2(warning.text.startsWith(QStringLiteral("FTPアップロードを開始できませんでした。\r")), qPrintable(warning.text));
    QVERIFY(warning.text.contains(QStringLiteral("../notes.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The upload must have refused the name before writing: the file beside the data folder still
    // holds exactly what was put there.
    QCOMPARE(file.readAll(), QByteArray("keep\n"));
}

QTEST_MAIN(TestFtpDialog)
#include "test_ftp_dialog.moc"
