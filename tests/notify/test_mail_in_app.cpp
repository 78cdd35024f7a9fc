// The notice mails of the running program, from the checker page to the SMTP server.

#include <QTest>

#include "app/adrio_app.h"
#include "core/app_context.h"
#include "servers/smtp_recorder.h"
#include "support/running_app.h"
#include "ui/main_window.h"

namespace {

// Starts the whole program against a local checker page and a local SMTP recorder, then compares
// the mail that arrives with the window log and the saved state. MailingApp's constructor fills in
// settings, checker reply and state; each test adjusts them before start(). A test then waits for
// a visible sign that the fetch is over, the address in the window title or a mail in the
// recorder, and compares the rest at once.
const QString kAddress = QStringLiteral("192.0.2.7");
const QString kSentLine = QStringLiteral("13:15:12 メール送信に成功しました\uFF0E\uFF0E\uFF0E\r\n");

// Each expected line carries the same time, so the comparisons hold only while the program's clock
// stands still.
QString line(const QString& message) { return QStringLiteral("13:15:12 ") + message + QStringLiteral("\r\n"); }

// A program whose saved settings send a mail on every change, through the test server.
struct MailingApp : RunningApp {
    SmtpRecorder smtp;

    MailingApp() {
        // QVERIFY would only return from the constructor and let the test run on without a server,
        // so a failed start ends the whole test program.
        if (!smtp.start()) qFatal("SMTP test server did not start");
        settings.auto_reload = 1;
        settings.on_mail = 1;
        settings.mail_smtp = smtp.address();
        settings.mail_from = QStringLiteral("adrio@example.jp");
        settings.mail_to = QStringLiteral("to@example.jp");
        checker.set_mode(CheckerServer::Mode::Answer);
        checker.set_reply(checker_page_with(kAddress));
        // Kept with parentheses in the state; the mail prints the same time in square brackets
        // without them.
        state.last_time = QStringLiteral("(11-11-2002 / 10:00:00)");
    }
    void wait_for_the_address() {
        QTRY_COMPARE(window().windowTitle(), kAddress + QStringLiteral(" - アドリオ"));
    }
};

}  // namespace

class TestMailInApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_new_address_is_mailed() {
        MailingApp a;
        a.state.current_ip = QStringLiteral("198.51.100.3");  // read back as the previous address
        QVERIFY(a.start());
        a.wait_for_the_address();

        // Read without another wait: the mail must have gone out by the time the title shows the
        // new address.
        const QList<SmtpRecorder::Mail> mails = a.smtp.mails();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails[0].rcpt_tos, QStringList{QStringLiteral("to@example.jp")});
        QCOMPARE(mails[0].mail_from, QStringLiteral("adrio@example.jp"));
        QCOMPARE(mails[0].subject, QStringLiteral("IPアドレス変更のお知らせ - アドリオ自動送信"));
        QCOMPARE(mails[0].body,
                 QStringLiteral("[Host 1号機]のIPアドレスが変更されました\uFF61\r\n") + QString(41, u'-') +
                     QStringLiteral("\r\n新しいIPアドレスは [192.0.2.7] 取得日時:[11-12-2002 / 13:15:12] です\r\n"
                                    "以前のIPアドレスは [198.51.100.3] 取得日時:[11-11-2002 / 10:00:00] です\r\n"));
        // Only the end is compared, since the lines about the connection come first. The mail line
        // has to follow the line about the fetched address.
        QVERIFY(a.window().log_text().endsWith(line(QStringLiteral("IPアドレスの取得に成功！")) + kSentLine));
        QCOMPARE(a.ctx().mail_send_failed, std::uint8_t(0));

        // The state is read back after closing. The address that was new is now the last one, and
        // its time is in parentheses again.
        a.window().close();
        QCOMPARE(a.saved_state().last_ip, kAddress);
        QCOMPARE(a.saved_state().last_time, QStringLiteral("(11-12-2002 / 13:15:12)"));
    }

    void the_same_address_sends_nothing() {
        MailingApp a;
        // The checker answers with this same address, so nothing has changed and on_mail alone
        // must not cause a mail.
        a.state.current_ip = kAddress;
        QVERIFY(a.start());
        a.wait_for_the_address();
        QCOMPARE(a.smtp.count(), 0);
        // The count alone would miss a failed attempt, which leaves no mail but does write a log
        // line with these words.
        QVERIFY(!a.window().log_text().contains(QStringLiteral("メール送信")));
    }

    void an_unreachable_checker_is_reported_with_the_log() {
        MailingApp a;
        a.settings.mail_err_chk = 1;
        a.settings.mail_nick.clear();
        a.checker.close();  // connections are refused
        QVERIFY(a.start());
        // The title cannot serve as the signal here, because no address ever arrives.
        QTRY_COMPARE(a.smtp.count(), 1);

        const QString host = QStringLiteral("127.0.0.1");
        QString log = line(host + QStringLiteral("に対してコネクションを要求しました..."));
        // Each retry logs the failure before it and then its own request. With the first request
        // and the last failure that makes 5 requests and 5 failures, followed by one closing line.
        for (int retry = 1; retry <= 4; ++retry) {
            log += line(host + QStringLiteral("への接続に失敗しました..."));
            log += line(host + QStringLiteral("に対してコネクションを要求しました...[リトライ%1]").arg(retry));
        }
        log += line(host + QStringLiteral("への接続に失敗しました..."));
        log += QStringLiteral("13:15:12 IPアドレスを取得出来ませんでした。次回再取得時に接続先ＷＥＢサイトを変更します。\r\n");

        const SmtpRecorder::Mail mail = a.smtp.mails().value(0);
        QCOMPARE(mail.subject, QStringLiteral("IPアドレス取得エラー - アドリオ自動送信"));
        QCOMPARE(mail.body, QStringLiteral("IPアドレスの取得に失敗しました。\r\n") + QString(41, u'-') +
                                QStringLiteral("\r\n[通信ログ]\r\n11-12-2002\r\n") + log);
        // The mail holds the log as it stood before sending; the line about the sent mail is in
        // the window alone.
        QCOMPARE(a.window().log_text(), log + kSentLine);
    }
};

QTEST_MAIN(TestMailInApp)
#include "test_mail_in_app.moc"
