// The notice mails of the running program, from the checker page to the SMTP server.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "app/adrio_app.h"
#include "core/app_context.h"
#include "notify/notice_mail.h"
#include "servers/smtp_recorder.h"
#include "support/private_bus.h"
#include "support/running_app.h"
#include "ui/main_window.h"

namespace {

const QString kAddress = QStringLiteral("192.0.2.7");
const QString kSentLine = QStringLiteral("13:15:12 メール送信に成功しました\uFF0E\uFF0E\uFF0E\r\n");

QString line(const QString& message) { return QStringLiteral("13:15:12 ") + message + QStringLiteral("\r\n"); }

// A program whose saved settings send a mail on every change, through the test server.
struct MailingApp : RunningApp {
    SmtpRecorder smtp;

    // Only prepares the settings; the program starts when a test calls start(), so a test can
    // still change them. The previous address is left to the tests, as it decides whether a found
    // address is mailed at all.
    explicit MailingApp(const SmtpRecorder::Options& options = {}) {
        if (!smtp.start(options)) qFatal("SMTP test server did not start");
        settings.auto_reload = 1;
        settings.on_mail = 1;
        settings.mail_smtp = smtp.address();
        settings.mail_from = QStringLiteral("adrio@example.jp");
        settings.mail_to = QStringLiteral("to@example.jp");
        checker.set_mode(CheckerServer::Mode::Answer);
        checker.set_reply(checker_page_with(kAddress));
        state.last_time = QStringLiteral("(11-11-2002 / 10:00:00)");
    }
    // The title shows the address once the acquisition is through; the mail may still be on its
    // way then.
    void wait_for_the_address() {
        QTRY_COMPARE(window().windowTitle(), kAddress + QStringLiteral(" - アドリオ"));
    }
};

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as failure, and the file is closed on return, so the program started
    // later reads it whole.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestMailInApp : public QObject {
    Q_OBJECT
    // The session bus of this process, for the program's keyring plugin.
    PrivateBus bus_;

private Q_SLOTS:
    // Runs once before the tests: the bus has to be in place before a program starts and looks for
    // the keyring.
    void initTestCase() {
        QVERIFY(bus_.start());
        bus_.become_session_bus_of_this_process();
        // No desktop of a known kind: the keyring library takes the Secret Service.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION"})
            qunsetenv(name);
    }

    // The password is in the keyring, which takes its time to answer while the checker answers
    // at once: the first change's mail waits for it, and never logs in without it.
    void the_first_mail_waits_for_the_keyring() {
        SmtpRecorder::Options options;
        options.tls = SmtpRecorder::Tls::StartTls;
        options.auth = QStringLiteral("adrio:pw-in-keyring");
        MailingApp a(options);
        a.state.current_ip = QStringLiteral("198.51.100.3");
        // The configuration is on disk before the program starts. ca_file names the recorder's own
        // certificate, which the client needs to accept the server when STARTTLS begins.
        QVERIFY(write_file(a.path(QStringLiteral("adrio.conf")),
                           "[mail]\nsecurity = starttls\nuser = adrio\nca_file = " + a.smtp.cert_file().toUtf8() + "\n"));
        QVERIFY(QDir(a.folder()).mkdir(QStringLiteral("plugins")));
        QVERIFY(QFile::copy(QStringLiteral(ADRIO_PROGRAM_DIR "/plugins/adrio-keyring.so"),
                            a.path(QStringLiteral("plugins/adrio-keyring.so"))));
        const QString keyring = bus_.file_path(QStringLiteral("keyring.json"));
        // The attributes are what the entry is looked up by, and the secret matches the one the
        // recorder expects in options.auth.
        QVERIFY(write_file(keyring, R"([{"attributes": {"server": "adrio", "user": "mail/password", "type": "plaintext",
                                         "xdg:schema": "org.qt.keychain"}, "secret": "pw-in-keyring"}])"));
        BusService secret_service;
        // The service starts with --hold and gives no answer until RELEASE is sent, so the state
        // between the found address and the mail can be checked.
        QVERIFY(secret_service.start(bus_, QStringLiteral("secret_service.py"), {keyring, QStringLiteral("--hold")}));

        QVERIFY(a.start());
        a.wait_for_the_address();
        // The address is in, yet there is neither a log line about a mail nor a mail at the
        // server: the mail waits and has not failed.
        QVERIFY(!a.window().log_text().contains(QStringLiteral("メール送信")));
        QCOMPARE(a.smtp.count(), 0);

        QVERIFY(secret_service.command("RELEASE"));
        QTRY_COMPARE(a.smtp.count(), 1);
        QCOMPARE(a.smtp.mails()[0].auth_user, QStringLiteral("adrio"));
        QTRY_VERIFY(a.window().log_text().endsWith(kSentLine));
    }

    void a_new_address_is_mailed() {
        MailingApp a;
        a.state.current_ip = QStringLiteral("198.51.100.3");  // read back as the previous address
        QVERIFY(a.start());
        a.wait_for_the_address();
        // Once the outbox is idle the send is over, so the list read next and the log are final.
        QTRY_VERIFY(!a.app->mail_outbox().pending());

        const QList<SmtpRecorder::Mail> mails = a.smtp.mails();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails[0].rcpt_tos, QStringList{QStringLiteral("to@example.jp")});
        QCOMPARE(mails[0].mail_from, QStringLiteral("adrio@example.jp"));
        QCOMPARE(mails[0].subject, QStringLiteral("IPアドレス変更のお知らせ - アドリオ自動送信"));
        QCOMPARE(mails[0].body,
                 QStringLiteral("[Host 1号機]のIPアドレスが変更されました\uFF61\r\n") + QString(41, u'-') +
                     QStringLiteral("\r\n新しいIPアドレスは [192.0.2.7] 取得日時:[11-12-2002 / 13:15:12] です\r\n"
                                    "以前のIPアドレスは [198.51.100.3] 取得日時:[11-11-2002 / 10:00:00] です\r\n"));
        QVERIFY(a.window().log_text().endsWith(line(QStringLiteral("IPアドレスの取得に成功！")) + kSentLine));

        // Closing the window makes the program save its state; the new address and its time will
        // be the previous ones at the next start.
        a.window().close();
        QCOMPARE(a.saved_state().last_ip, kAddress);
        QCOMPARE(a.saved_state().last_time, QStringLiteral("(11-12-2002 / 13:15:12)"));
    }

    // A server that takes the connection and never answers: the window's thread goes on under
    // the busy cursor, and the program still ends within a moment.
    void a_silent_server_holds_neither_the_window_nor_the_end() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        MailingApp a;
        a.settings.mail_smtp = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
        a.state.current_ip = QStringLiteral("198.51.100.3");
        QVERIFY(a.start());
        a.wait_for_the_address();
        // A pending connection means the client got through. An SMTP server speaks first, so from
        // here the client waits for a greeting that never comes.
        QTRY_VERIFY(silent.hasPendingConnections());

        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(1);
        // The ticks need the event loop of this thread, which is also the window's; the outbox
        // still pending after them shows that the wait for the server does not block it.
        QTRY_VERIFY(ticks >= 5);
        QVERIFY(a.app->mail_outbox().pending());
        QCOMPARE(a.platform.busy_cursor_depth, 1);
        QVERIFY(!a.window().log_text().contains(QStringLiteral("メール送信")));

        a.window().close();
        QTRY_COMPARE(a.finished->count(), 1);
        QElapsedTimer clock;
        clock.start();
        // Only the destruction is timed, after the program has reported its end; it has to give up
        // the unanswered connection within ten seconds.
        a.app.reset();
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    void the_same_address_sends_nothing() {
        MailingApp a;
        a.state.current_ip = kAddress;
        QVERIFY(a.start());
        a.wait_for_the_address();
        // A mail under way would show in pending(), a finished one in the count and the log, so
        // the three checks together rule out both.
        QVERIFY(!a.app->mail_outbox().pending());
        QCOMPARE(a.smtp.count(), 0);
        QVERIFY(!a.window().log_text().contains(QStringLiteral("メール送信")));
    }

    void an_unreachable_checker_is_reported_with_the_log() {
        MailingApp a;
        a.settings.mail_err_chk = 1;
        a.settings.mail_nick.clear();
        a.checker.close();  // connections are refused
        QVERIFY(a.start());
        QTRY_COMPARE(a.smtp.count(), 1);

        const QString host = QStringLiteral("127.0.0.1");
        QString log = line(host + QStringLiteral("に対してコネクションを要求しました..."));
        // One request and four retries make five requests and five failures; with the closing line
        // that gives eleven lines.
        for (int retry = 1; retry <= 4; ++retry) {
            log += line(host + QStringLiteral("への接続に失敗しました..."));
            log += line(host + QStringLiteral("に対してコネクションを要求しました...[リトライ%1]").arg(retry));
        }
        log += line(host + QStringLiteral("への接続に失敗しました..."));
        log += QStringLiteral("13:15:12 IPアドレスを取得出来ませんでした。次回再取得時に接続先ＷＥＢサイトを変更します。\r\n");

        const SmtpRecorder::Mail mail = a.smtp.mails().value(0);
        QCOMPARE(mail.subject, QStringLiteral("IPアドレス取得エラー - アドリオ自動送信"));
        // The mail is composed before it is sent, so its log stops at the give-up line, and only
        // the window's log gains the line on the sending.
        QCOMPARE(mail.body, QStringLiteral("IPアドレスの取得に失敗しました。\r\n") + QString(41, u'-') +
                                QStringLiteral("\r\n[通信ログ]\r\n11-12-2002\r\n") + log);
        QTRY_COMPARE(a.window().log_text(), log + kSentLine);  // once the server's last reply is in
    }
};

QTEST_MAIN(TestMailInApp)
#include "test_mail_in_app.moc"
