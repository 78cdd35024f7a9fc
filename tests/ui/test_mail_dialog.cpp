// The mail settings dialog of the running program, driven through its controls, with mails
// going to the SMTP test server.

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTest>

#include "core/app_context.h"
#include "core/cp932.h"
#include "notify/templates.h"
#include "servers/smtp_recorder.h"
#include "support/clicking.h"
#include "support/layout_check.h"
#include "support/running_app.h"
#include "support/typing.h"
#include "ui/mail_dialog.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/reload_dialog.h"
#include "ui/settings_dialogs.h"

namespace {

const QString kProduct = QStringLiteral("アドリオ");
const QString kAskText = QStringLiteral("メール送信テストを行います。よろしいですか？");
const QString kFailedText = QStringLiteral("メール送信に失敗しました。設定に誤りがないか確認して下さい！");
const QString kMissingText = QStringLiteral("[BSMTP.DLL]のロードに失敗しました。\r"
                                            "アドリオが正しくインストールされていない可能性があります！");
// Same order as the list mail_texts() builds. The tests compare the two lists entry by entry, so a
// field added or moved in one must follow in the other.
const char* const kTextFields[] = {"mail_to", "mail_bcc", "mail_from", "mail_smtp", "mail_nick", "mail_tempfile"};

// The dialog mixes multi-line and single-line fields. Whatever is not a QPlainTextEdit is taken to
// be a QLineEdit without a check, so callers pass one of those two kinds.
QString field_text(const QWidget* field) {
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field)) return plain->toPlainText();
    return qobject_cast<const QLineEdit*>(field)->text();
}

// Tests change `settings` before start_and_open(), and afterwards read or change the running
// program's settings through s().
struct MailApp : RunningApp {
    SmtpRecorder smtp;

    MailApp() {
        // The server has to run before its address can go into the settings below. A QVERIFY here
        // would only return from the constructor and let the test go on, so a failure ends the run
        // instead.
        if (!smtp.start()) qFatal("SMTP test server did not start");
        settings.auto_reload = 1;
        settings.mail_smtp = smtp.address();
        settings.mail_from = QStringLiteral("adrio@example.jp");
        settings.mail_to = QStringLiteral("to@example.jp");
        settings.mail_bcc = QStringLiteral("bcc@example.jp");
        // Only a text for the field to show. Tests that read a template put a file under a.path()
        // and type its name.
        settings.mail_tempfile = QStringLiteral("/home/user/template.txt");
    }
    // Starts the program, then opens the mail dialog the way the user does.
    MailDialog* start_and_open() {
        if (!start()) qFatal("the program did not start");
        // Brings up the auto-reload dialog, whose set_2 button open() clicks next. The two steps
        // cannot change places.
        window().menu().reload->trigger();
        return open();
    }
    // Opens the mail dialog from the auto-reload dialog.
    MailDialog* open() {
        // Needs the auto-reload dialog to be there. Leaving the mail dialog brings that dialog
        // back, so a test can call open() a second time without going through the menu again.
        click(control<QPushButton>(dialogs().reload_dialog(), "set_2"));
        MailDialog* dialog = dialogs().mail_dialog();
        if (dialog == nullptr || !dialog->isVisible()) qFatal("the mail dialog did not open");
        return dialog;
    }
    template <typename W>
    W* in(MailDialog* dialog, const char* name) { return control<W>(dialog, name); }
    // Plain QWidget, because the caller need not know which of the two field kinds the name
    // belongs to; field_text() sorts that out.
    QWidget* field(MailDialog* dialog, const char* name) { return in<QWidget>(dialog, name); }
    Settings& s() { return ctx().settings; }
    // Returns values, not references: a list taken before typing stays a snapshot that later
    // settings can be compared with.
    QStringList mail_texts() {
        const Settings& x = s();
        return {x.mail_to, x.mail_bcc, x.mail_from, x.mail_smtp, x.mail_nick, x.mail_tempfile};
    }
    // Texts in the order the boxes came up, so entry 0 is the question wherever the test button
    // was the first to raise one.
    QStringList box_texts() const {
        QStringList texts;
        for (const TestPlatform::Box& box : platform.boxes) texts.append(box.text);
        return texts;
    }
};

}  // namespace

// Qt Test runs the private slots; a slot ending in _data fills the rows for the slot of the same
// name. Every test builds its own MailApp, so settings, recorded boxes and received mails start
// fresh in each row.
class TestMailDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One box is on while the other is off in each row, so two check boxes wired to each other's
    // setting would fail.
    void opens_from_set_2_with_the_settings_data() {
        QTest::addColumn<int>("tempfile_on");
        QTest::addColumn<int>("err_chk");
        QTest::newRow("template on") << 1 << 0;
        QTest::newRow("error mails on") << 0 << 1;
    }
    void opens_from_set_2_with_the_settings() {
        QFETCH(int, tempfile_on);
        QFETCH(int, err_chk);
        MailApp a;
        a.settings.mail_tempfile_on = tempfile_on;
        a.settings.mail_err_chk = std::uint8_t(err_chk);
        MailDialog* dialog = a.start_and_open();

        QCOMPARE(dialog->objectName(), QStringLiteral("mail"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("自動再取得の設定 - メールアドレスの設定"));
        QCOMPARE(dialog->size(), QSize(697, 495));
        // Comparing with an empty list rather than testing a flag makes a failure print the
        // entries found.
        QCOMPARE(controls_outside(dialog), QStringList());
        QCOMPARE(texts_cut_off(dialog), QStringList());
        QStringList shown;
        for (const char* name : kTextFields) shown.append(field_text(a.field(dialog, name)));
        QCOMPARE(shown, a.mail_texts());
        QCOMPARE(a.in<QCheckBox>(dialog, "mail_tempfile_on")->isChecked(), tempfile_on == 1);
        // The path field can be edited only while its check box is on.
        QCOMPARE(a.field(dialog, "mail_tempfile")->isEnabled(), tempfile_on == 1);
        QCOMPARE(a.in<QCheckBox>(dialog, "mail_err_chk")->isChecked(), err_chk == 1);

        // A second click on set_2 with the mail dialog still open must lead to the same object,
        // not to a second dialog.
        click(control<QPushButton>(a.dialogs().reload_dialog(), "set_2"));
        QCOMPARE(a.dialogs().mail_dialog(), dialog);
    }

    // The dialog stores its controls in two ways: check boxes go into the settings with the click,
    // text fields wait for OK. Cancelling therefore drops the typed address but keeps both check
    // box changes.
    void check_boxes_write_at_once_and_cancel_drops_the_fields() {
        MailApp a;
        MailDialog* dialog = a.start_and_open();
        ReloadDialog* reload = a.dialogs().reload_dialog();
        retype(a.field(dialog, "mail_to"), QStringLiteral("other@example.jp"));

        click(a.in<QCheckBox>(dialog, "mail_err_chk"));
        QCOMPARE(a.s().mail_err_chk, std::uint8_t(1));
        click(a.in<QCheckBox>(dialog, "mail_tempfile_on"));
        // Compared as 1.0 because this setting is a floating-point number, while mail_err_chk is a
        // single byte.
        QCOMPARE(a.s().mail_tempfile_on, 1.0);
        QVERIFY(a.field(dialog, "mail_tempfile")->isEnabled());
        click(a.in<QCheckBox>(dialog, "mail_tempfile_on"));
        QCOMPARE(a.s().mail_tempfile_on, 0.0);
        QVERIFY(!a.field(dialog, "mail_tempfile")->isEnabled());
        // The three clicks give 1, 0 and 1 again. Ending on 1 lets the check after cancelling tell
        // a kept value from one put back to its state at opening.
        click(a.in<QCheckBox>(dialog, "mail_tempfile_on"));

        // Command2 is the cancel button; Command3 is OK and Command1 sends the test mail.
        click(a.in<QPushButton>(dialog, "Command2"));
        QCOMPARE(a.s().mail_err_chk, std::uint8_t(1));
        QCOMPARE(a.s().mail_tempfile_on, 1.0);
        QCOMPARE(a.s().mail_to, QStringLiteral("to@example.jp"));
        QCOMPARE(a.dialogs().reload_dialog(), reload);
        QVERIFY(a.dialogs().mail_dialog() == nullptr);
    }

    // Four ways out, each with the auto-reload dialog still open and with it closed, give eight
    // rows. Only OK copies the fields to the settings.
    void every_way_out_brings_the_auto_reload_dialog_back_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("reload_closed_meanwhile");
        QTest::addColumn<bool>("copied");
        for (const char* way : {"OK", "キャンセル", "close box", "Escape"}) {
            // Wrapped in QByteArray to compare the characters; == on two char pointers would
            // compare addresses.
            const bool ok = QByteArray(way) == "OK";
            QTest::addRow("%s", way) << QString::fromUtf8(way) << false << ok;
            QTest::addRow("%s after the auto-reload dialog was closed", way) << QString::fromUtf8(way) << true << ok;
        }
    }
    void every_way_out_brings_the_auto_reload_dialog_back() {
        QFETCH(QString, way);
        QFETCH(bool, reload_closed_meanwhile);
        QFETCH(bool, copied);
        MailApp a;
        a.settings.mail_tempfile_on = 1;  // the path field takes typing
        // QPointer turns null when the dialog is destroyed, which lets the test watch for the
        // deletion without holding a dangling pointer.
        QPointer<MailDialog> dialog = a.start_and_open();
        QPointer<ReloadDialog> reload = a.dialogs().reload_dialog();
        if (reload_closed_meanwhile) {
            reload->close();
            // Waits until the closed dialog is really gone, so that the way back has to create a
            // new one instead of finding the old.
            QTRY_VERIFY(reload.isNull());
        }
        const QStringList before = a.mail_texts();
        QStringList typed;
        for (const char* name : kTextFields) {
            typed.append(QStringLiteral("%1@example.jp").arg(QString::fromLatin1(name)));
            retype(a.field(dialog, name), typed.last());
        }

        if (way == QStringLiteral("OK"))
            click(a.in<QPushButton>(dialog, "Command3"));
        else if (way == QStringLiteral("キャンセル"))
            click(a.in<QPushButton>(dialog, "Command2"));
        else if (way == QStringLiteral("close box"))
            dialog->close();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);

        QCOMPARE(a.mail_texts(), copied ? typed : before);
        // The program lets go of the dialog at once, but the object itself is deleted only when
        // the event loop runs, hence the waiting check that follows.
        QVERIFY(a.dialogs().mail_dialog() == nullptr);
        QTRY_VERIFY(dialog.isNull());
        ReloadDialog* back = a.dialogs().reload_dialog();
        QVERIFY(back != nullptr && back->isVisible());
        // An auto-reload dialog left open must come back as the same object. In the other rows
        // `reload` is already null and there is nothing to compare.
        if (!reload_closed_meanwhile) QCOMPARE(back, reload.data());
        // Opened afresh, the auto-reload dialog ran its opening steps again.
        QVERIFY(control<QRadioButton>(back, "autoreload_ena")->isChecked());
    }

    // The buttons empty what the dialog shows, not what is stored: without OK the settings still
    // hold the old texts at the end.
    void clear_buttons_empty_their_field_only() {
        MailApp a;
        MailDialog* dialog = a.start_and_open();
        const QStringList before = a.mail_texts();
        const std::pair<const char*, const char*> pairs[] = {
            {"mail_clr1", "mail_to"}, {"mail_clr2", "mail_bcc"}, {"mail_clr3", "mail_nick"}, {"mail_clr4", "mail_tempfile"}};
        for (const auto& [button, field] : pairs) {
            click(a.in<QPushButton>(dialog, button));
            QCOMPARE(field_text(a.field(dialog, field)), QString());
        }
        // The sender and server fields have no button in the table above and must come through all
        // four clicks unchanged.
        QCOMPARE(field_text(a.field(dialog, "mail_from")), QStringLiteral("adrio@example.jp"));
        QCOMPARE(field_text(a.field(dialog, "mail_smtp")), a.smtp.address());
        QCOMPARE(a.mail_texts(), before);
    }

    void test_button_data() {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("mails");
        QTest::addColumn<QStringList>("boxes_after_the_question");
        QTest::newRow("no") << false << "typed@example.jp" << 0 << QStringList();
        QTest::newRow("yes") << true << "typed@example.jp" << 1 << QStringList();
        QTest::newRow("refused by the server")
            << true << "refused@example.jp" << 0
            << QStringList{kFailedText + QStringLiteral("\r\rサーバーの応答: 550 5.1.1 mailbox unavailable")};
    }
    void test_button() {
        QFETCH(bool, yes);
        QFETCH(QString, to);
        QFETCH(int, mails);
        QFETCH(QStringList, boxes_after_the_question);
        MailApp a;
        a.state.current_ip = QStringLiteral("192.0.2.7");
        QPointer<MailDialog> dialog = a.start_and_open();
        a.ctx().state.current_ip = QStringLiteral("192.0.2.7");  // as after a normal acquisition
        a.ctx().state.last_ip = QStringLiteral("192.0.2.7");
        retype(a.field(dialog, "mail_to"), to);
        // Has to be queued before the click, because the question comes up and is answered while
        // the click is being handled.
        a.platform.next_answers = {yes ? Platform::Answer::Yes : Platform::Answer::No};
        const QString log_before = a.window().log_text();

        click(a.in<QPushButton>(dialog, "Command1"));
        // Sending goes on after the click returns. Counting mails or boxes before the outbox is
        // idle would look too early; after a No the condition holds at once.
        QTRY_VERIFY(!a.app->mail_outbox().pending());

        // value(0) gives an empty box when none was shown, so a missing question fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(a.platform.boxes.value(0).text, kAskText);
        QCOMPARE(a.platform.boxes.value(0).icon, Platform::Icon::None);
        QCOMPARE(a.platform.boxes.value(0).title, kProduct);
        QCOMPARE(a.platform.boxes.value(0).buttons, Platform::Buttons::YesNo);
        QCOMPARE(a.box_texts().mid(1), boxes_after_the_question);
        // The entry exists here: had the second box been missing, the comparison above would
        // already have ended the test.
        if (!boxes_after_the_question.isEmpty()) QCOMPARE(a.platform.boxes[1].icon, Platform::Icon::Critical);
        // Yes stores the typed address before sending, so it stays in the settings even when the
        // server refuses the mail. No leaves the old address.
        QCOMPARE(a.s().mail_to, yes ? to : QStringLiteral("to@example.jp"));
        QCOMPARE(a.smtp.count(), mails);
        if (mails == 1) {
            const SmtpRecorder::Mail mail = a.smtp.mails()[0];
            // The envelope lists the TO address first, then the BCC address.
            QCOMPARE(mail.rcpt_tos, (QStringList{to, QStringLiteral("bcc@example.jp")}));
            QCOMPARE(mail.subject, QStringLiteral("IPアドレス変更のお知らせ - アドリオ自動送信"));
            QVERIFY(mail.body.contains(QStringLiteral("新しいIPアドレスは [192.0.2.7]")));
            QVERIFY(mail.body.contains(QStringLiteral("以前のIPアドレスは [192.0.2.7]")));
        }
        // The log grows exactly when sending was tried, refused or not; answering No adds no line.
        QCOMPARE(a.window().log_text().size() > log_before.size(), yes);
        // Zero means that whatever raised the busy cursor also took it back, in the refused row
        // too.
        QCOMPARE(a.platform.busy_cursor_depth, 0);
        QVERIFY(dialog && dialog->isVisible());
    }

    // A server that takes the connection and never answers: the dialog goes on answering while
    // its test mail waits, its fields take typing, and closing it leaves the mail to end alone.
    void a_test_mail_that_waits_leaves_the_dialog_answering() {
        // The test never writes to the accepted connection, so the mail client waits for a
        // greeting that does not come.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        MailApp a;
        QPointer<MailDialog> dialog = a.start_and_open();
        // listen() without a port lets the system pick a free one, so the number is known only
        // now.
        retype(a.field(dialog, "mail_smtp"), QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
        a.platform.next_answers = {Platform::Answer::Yes};

        click(a.in<QPushButton>(dialog, "Command1"));
        QTRY_VERIFY(silent.hasPendingConnections());
        QVERIFY(a.app->mail_outbox().pending());
        // The counterpart of the 0 after a finished mail in test_button(): the cursor stays busy
        // for as long as the mail waits.
        QCOMPARE(a.platform.busy_cursor_depth, 1);
        retype(a.field(dialog, "mail_nick"), QStringLiteral("typed while waiting"));
        QCOMPARE(field_text(a.field(dialog, "mail_nick")), QStringLiteral("typed while waiting"));
        QCOMPARE(a.box_texts(), QStringList{kAskText});

        dialog->close();
        QTRY_VERIFY(dialog.isNull());
        // Closing with the mail under way must not bring up a failure box; the question is still
        // the only one.
        QCOMPARE(a.box_texts(), QStringList{kAskText});
    }

    void test_with_a_component_that_cannot_be_called_data() {
        QTest::addColumn<int>("failed_before");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("last send went through") << 0 << QStringList{kAskText, kMissingText};
        // The server's words of the last failure go with it.
        QTest::newRow("last send had failed")
            << 1 << QStringList{kAskText, kMissingText, kFailedText + QStringLiteral("\r\rサーバーの応答: 550 5.1.1 mailbox unavailable")};
    }
    void test_with_a_component_that_cannot_be_called() {
        QFETCH(int, failed_before);
        QFETCH(QStringList, boxes);
        MailApp a;
        MailDialog* dialog = a.start_and_open();
        // The second row needs a failure the outbox remembers, so a mail is really sent to an
        // address the server refuses.
        if (failed_before == 1) {
            // A change mail the server refused.
            a.s().mail_to = QStringLiteral("refused@example.jp");
            send_notice_mail(a.app->mail_outbox(), a.window(), a.platform);
            QTRY_VERIFY(!a.app->mail_outbox().pending());
            // Drops the boxes of this first failure, leaving only those that the button brings up
            // to be compared.
            a.platform.boxes.clear();
        }
        // Set only now, because the refused mail above still had to go out.
        a.ctx().mail_hooks.can_start = [] { return false; };
        click(a.in<QPushButton>(dialog, "Command1"));
        // Compared without waiting: when the component cannot start, the boxes are up by the time
        // the click returns.
        QCOMPARE(a.box_texts(), boxes);
        // Holds for the second row as well, since the recorder does not count a mail it refused.
        QCOMPARE(a.smtp.count(), 0);
        QVERIFY(a.window().log_text().endsWith(QStringLiteral("13:15:12 メール送信に失敗しました\uFF0E\uFF0E\uFF0E\r\n")));
    }

    void template_field_is_read_while_the_dialog_is_open() {
        MailApp a;
        a.settings.mail_tempfile_on = 1;
        // The stored path names a file that does not exist, so a subject from the template can
        // only have come through the dialog's field.
        a.settings.mail_tempfile = a.path(QStringLiteral("missing.txt"));
        QFile file(a.path(QStringLiteral("template.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(cp932::encode(QStringLiteral("ignored\r\n新しいアドレス {a_ip}\r\n本文\r\n")));
        file.close();
        QPointer<MailDialog> dialog = a.start_and_open();
        a.ctx().state.current_ip = QStringLiteral("192.0.2.7");

        retype(a.field(dialog, "mail_tempfile"), file.fileName());
        QCOMPARE(templates::compose_change_mail(a.ctx()).subject, QStringLiteral("新しいアドレス 192.0.2.7"));
        QCOMPARE(a.s().mail_tempfile_on, 1.0);

        retype(a.field(dialog, "mail_tempfile"), a.path(QStringLiteral("gone.txt")));
        // Composing a mail has a side effect: when the template cannot be read it falls back to
        // the built-in subject and switches the option off, in the settings and in the open dialog
        // alike.
        QCOMPARE(templates::compose_change_mail(a.ctx()).subject, templates::builtin_mail_subject());
        QCOMPARE(a.s().mail_tempfile_on, 0.0);
        QVERIFY(!a.in<QCheckBox>(dialog, "mail_tempfile_on")->isChecked());
        QVERIFY(!a.field(dialog, "mail_tempfile")->isEnabled());

        // Closed, the dialog lends nothing any more: the settings' path counts again.
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
        // Needed again because the unreadable file above switched the option off.
        a.s().mail_tempfile_on = 1;
        a.s().mail_tempfile = file.fileName();
        QCOMPARE(templates::compose_change_mail(a.ctx()).subject, QStringLiteral("新しいアドレス 192.0.2.7"));
    }

    void reopened_dialog_keeps_the_template_hooks() {
        // A dialog closed and opened again in the same turn of the event loop: the old one,
        // deleted later, must not take the hooks from the new one.
        MailApp a;
        a.settings.mail_tempfile_on = 1;
        QFile file(a.path(QStringLiteral("template.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(cp932::encode(QStringLiteral("ignored\r\n新しいアドレス {a_ip}\r\n本文\r\n")));
        file.close();
        QPointer<MailDialog> closed = a.start_and_open();
        click(a.in<QPushButton>(closed, "Command2"));
        // Opened before the event loop has had a chance to delete the first dialog, so for a
        // moment both objects exist.
        MailDialog* reopened = a.open();
        // Carries out the postponed deletion now. The first dialog's destructor thus runs after
        // the second has set its hooks, which is the order this test is about.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(closed.isNull());
        a.ctx().state.current_ip = QStringLiteral("192.0.2.7");

        // The new dialog's field names the template, and one that cannot be read switches
        // the new dialog's check box off.
        retype(a.field(reopened, "mail_tempfile"), file.fileName());
        QCOMPARE(templates::compose_change_mail(a.ctx()).subject, QStringLiteral("新しいアドレス 192.0.2.7"));
        retype(a.field(reopened, "mail_tempfile"), a.path(QStringLiteral("gone.txt")));
        QCOMPARE(templates::compose_change_mail(a.ctx()).subject, templates::builtin_mail_subject());
        QVERIFY(!a.in<QCheckBox>(reopened, "mail_tempfile_on")->isChecked());
        QVERIFY(!a.field(reopened, "mail_tempfile")->isEnabled());
    }

    void envelope_from_the_address_fields_data() {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("bcc");
        QTest::addColumn<QStringList>("envelope");  // empty: nothing may be sent
        QTest::addColumn<QString>("to_header");
        QTest::newRow("two TO, two BCC")
            << "a@example.jp,b@example.jp" << "c@example.jp,d@example.jp"
            << QStringList{"a@example.jp", "b@example.jp", "c@example.jp", "d@example.jp"}
            << "a@example.jp, b@example.jp";
        QTest::newRow("blanks, empty entries and a line break after a comma")
            << " a@example.jp ,,\nb@example.jp" << ", c@example.jp ,"
            << QStringList{"a@example.jp", "b@example.jp", "c@example.jp"} << "a@example.jp, b@example.jp";
        // The dialog's own label asks for "，" between addresses.
        QTest::newRow("full-width commas separate")
            << "a@example.jp\uFF0C b@example.jp" << "c@example.jp\uFF0C" << QStringList{"a@example.jp", "b@example.jp", "c@example.jp"}
            << "a@example.jp, b@example.jp";
        // One such entry stops the whole mail, not just that address, so the expected envelope is
        // empty.
        QTest::newRow("a line break inside an entry could add a command")
            << "a@example.jp\nRCPT TO:<evil@example.jp>" << "" << QStringList() << "";
        // BCC addresses do not make a mail by themselves; at least one TO address is needed.
        QTest::newRow("BCC alone") << "" << "c@example.jp" << QStringList() << "";
    }
    void envelope_from_the_address_fields() {
        QFETCH(QString, to);
        QFETCH(QString, bcc);
        QFETCH(QStringList, envelope);
        QFETCH(QString, to_header);
        MailApp a;
        MailDialog* dialog = a.start_and_open();
        retype(a.field(dialog, "mail_to"), to);
        retype(a.field(dialog, "mail_bcc"), bcc);
        // No answer is queued here. The stored address checked below shows that the platform's
        // default answer to the question counts as Yes.
        click(a.in<QPushButton>(dialog, "Command1"));
        QTRY_VERIFY(!a.app->mail_outbox().pending());

        // The settings keep the text exactly as typed, blanks and empty entries included; only the
        // envelope and the header use the split addresses.
        QCOMPARE(a.s().mail_to, to);
        if (envelope.isEmpty()) {
            QCOMPARE(a.smtp.count(), 0);
            // The failure text stands alone, without a server reply, as no server was asked.
            QCOMPARE(a.box_texts(), (QStringList{kAskText, kFailedText}));
            return;
        }
        const QList<SmtpRecorder::Mail> mails = a.smtp.mails();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails[0].rcpt_tos, envelope);
        QCOMPARE(mails[0].to, to_header);
        // The BCC addresses belong in the envelope only; a Bcc header would show them to the other
        // recipients.
        QVERIFY(!mails[0].header_names.contains(QStringLiteral("Bcc"), Qt::CaseInsensitive));
    }
};

// The test class is defined in this source file, so the moc output has to be included below it for
// its Q_OBJECT parts to be compiled.
QTEST_MAIN(TestMailDialog)
#include "test_mail_dialog.moc"
