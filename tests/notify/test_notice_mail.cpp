// The notice mail with the mail component replaced: what it is handed, what is logged and
// kept, and what the user is told when the component cannot be called.

#include <QCursor>
#include <QElapsedTimer>
#include <QTimer>
#include <QTcpServer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <stdexcept>

#include "core/app_context.h"
#include "notify/mail_component.h"
#include "notify/notice_mail.h"
#include "secrets/secret_store.h"
#include "support/test_secrets.h"
#include "servers/smtp_recorder.h"
#include "support/recording_view.h"
#include "support/test_platform.h"

namespace {

// Sends notice mails through send_notice_mail() and compares the texts handed over, the log, the
// message boxes and the wait cursor. With the replaced send hook the mail ends inside the call, so
// results are checked right after it. Tests that set the hook to null use the program's own
// component against a loopback server, where a result that needs the server or a late password
// arrives through the event loop and is waited for. Fixture holds the state they share, and its
// log starts with an earlier line so that a comparison also shows nothing before it was lost.
const QString kEarlierLog = QStringLiteral("13:00:00 127.0.0.1への接続に失敗しました...\r\n");
const QString kSentLine = QStringLiteral("13:15:12 メール送信に成功しました\uFF0E\uFF0E\uFF0E\r\n");
const QString kFailedLine = QStringLiteral("13:15:12 メール送信に失敗しました\uFF0E\uFF0E\uFF0E\r\n");

// Members are built in declaration order and the later ones use the earlier: the context takes the
// directory and clock, the outbox and view take the context. Keep that order when adding a member.
struct Fixture {
    struct Call {
        QStringList texts;  // the six texts in call order
        // Taken while the hook runs, so 1 means the wait cursor was up during the call itself.
        int busy_cursor_depth;
    };

    QTemporaryDir dir;
    // Fixes the expected texts: log lines start with 13:15:12, and mail bodies write the date
    // month first, as 11-12-2002.
    ManualClock clock{QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))};
    AppContext ctx{dir.path(), clock};
    // Held by pointer so that a test can destroy the outbox early, with a mail still under way,
    // and go on using the rest of the fixture.
    std::unique_ptr<MailOutbox> outbox = std::make_unique<MailOutbox>(ctx);
    RecordingView view{ctx};
    TestPlatform platform;
    QList<Call> calls;
    // An empty answer counts as accepted, any other text as a refusal.
    QString result;  // what the component answers
    std::optional<MailOutcome> outcome;  // of the last mail sent; none while it is on its way

    Fixture() {
        ctx.mail_hooks.can_start = [] { return true; };
        // The tests pick texts by index: 0 server, 1 recipients, 2 sender, 3 subject, 4 body, 5
        // extra.
        ctx.mail_hooks.send = [this](const QString& server, const QString& recipients, const QString& sender,
                                     const QString& subject, const QString& body, const QString& extra) {
            calls.append({{server, recipients, sender, subject, body, extra}, platform.busy_cursor_depth});
            return result;
        };
        Settings& s = ctx.settings;
        s.mail_smtp = QStringLiteral("smtp.example.jp");
        s.mail_from = QStringLiteral("adrio@example.jp");
        s.mail_to = QStringLiteral("to@example.jp");
        ctx.state.current_ip = QStringLiteral("192.0.2.7");
        ctx.state.last_ip = QStringLiteral("198.51.100.3");
        // The stored text carries its own round brackets; the body is expected to show the same
        // time in square ones, [11-11-2002 / 10:00:00].
        ctx.state.last_time = QStringLiteral("(11-11-2002 / 10:00:00)");
        view.log = kEarlierLog;
    }
    void send() {
        // Cleared before the call, because with the replaced hook the new outcome is set before
        // send_notice_mail() returns. A value seen afterwards therefore belongs to this mail.
        outcome.reset();
        send_notice_mail(*outbox, view, platform, false, [this](const MailOutcome& ended) { outcome = ended; });
    }
    // One mail the component accepted or refused, then a fresh log.
    void after_a_mail_that(bool failed) {
        result = failed ? QStringLiteral("550 5.1.1 mailbox unavailable") : QString();
        send();
        // Wipes only what the fixture recorded. The success or failure the program kept from that
        // mail stays, and is the starting point for the next send.
        calls.clear();
        result.clear();
        view.log = kEarlierLog;
        platform.busy_cursors_shown = 0;
    }
};

// Answers from a fixed map, with an empty string for an absent key. prefetch() reports completion
// before it returns, so no event loop is needed to get the password.
class FixedSecrets : public SecretStore {
public:
    explicit FixedSecrets(QMap<QString, QString> values) : values_(std::move(values)) {}
    void prefetch(const QString&, std::function<void()> done) override { done(); }
    QString value(const QString& key) const override { return values_.value(key); }

private:
    QMap<QString, QString> values_;
};

}  // namespace

class TestNoticeMail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recipient_list_data() {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("bcc");
        QTest::addColumn<QString>("list");
        // The expected list is separated by tabs, and an entry reading bcc marks where the BCC
        // addresses begin: a with BCC c becomes a, bcc, c.
        QTest::newRow("two TO, no BCC") << "a@example.jp,b@example.jp" << "" << "a@example.jp\tb@example.jp";
        QTest::newRow("one BCC") << "a@example.jp" << "c@example.jp" << "a@example.jp\tbcc\tc@example.jp";
        QTest::newRow("two BCC") << "a@example.jp" << "c@example.jp,d@example.jp"
                                 << "a@example.jp\tbcc\tc@example.jp\td@example.jp";
        // Nothing is trimmed: the blank after a comma and the line break at the end of TO reach
        // the component as typed.
        QTest::newRow("blanks and line breaks stay") << "a@example.jp, b@example.jp\r\n" << " c@example.jp"
                                                     << "a@example.jp\t b@example.jp\r\n\tbcc\t c@example.jp";
        QTest::newRow("full-width commas separate as the dialog asks")
            << "a@example.jp\uFF0C b@example.jp" << "c@example.jp\uFF0Cd@example.jp,e@example.jp"
            << "a@example.jp\t b@example.jp\tbcc\tc@example.jp\td@example.jp\te@example.jp";
        QTest::newRow("empty TO is handed over") << "" << "" << "";
        // The empty TO still takes its place, so the list begins with a tab before bcc.
        QTest::newRow("only BCC") << "" << "c@example.jp" << "\tbcc\tc@example.jp";
    }
    void recipient_list() {
        QFETCH(QString, to);
        QFETCH(QString, bcc);
        QFETCH(QString, list);
        Fixture f;
        f.ctx.settings.mail_to = to;
        f.ctx.settings.mail_bcc = bcc;
        f.send();
        // A failed comparison returns from the test, so the index below stays within the list.
        QCOMPARE(f.calls.size(), 1);
        QCOMPARE(f.calls[0].texts[1], list);
    }

    void change_mail_outcome_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("failed_before");
        QTest::addColumn<int>("failed_after");
        QTest::addColumn<QString>("line");
        // Each row starts from the opposite state, 1 to 0 and 0 to 1, so a failure flag merely
        // carried over from the earlier mail would not pass.
        QTest::newRow("accepted after a failure") << "" << 1 << 0 << kSentLine;
        // Only the failure line is expected here. The reply line that the program's own component
        // adds to the log does not appear for a text returned by the hook.
        QTest::newRow("refused") << "550 5.1.1 mailbox unavailable" << 0 << 1 << kFailedLine;
    }
    void change_mail_outcome() {
        QFETCH(QString, result);
        QFETCH(int, failed_before);
        QFETCH(int, failed_after);
        QFETCH(QString, line);
        Fixture f;
        f.after_a_mail_that(failed_before == 1);
        f.result = result;
        f.send();

        QCOMPARE(f.calls.size(), 1);
        const QStringList& texts = f.calls[0].texts;
        QCOMPARE(texts[0], QStringLiteral("smtp.example.jp"));
        QCOMPARE(texts[2], QStringLiteral("adrio@example.jp"));
        QCOMPARE(texts[3], QStringLiteral("IPアドレス変更のお知らせ - アドリオ自動送信"));
        QCOMPARE(texts[4], QStringLiteral("IPアドレスが変更されました\uFF61\r\n") + QString(41, u'-') +
                               QStringLiteral("\r\n新しいIPアドレスは [192.0.2.7] 取得日時:[11-12-2002 / 13:15:12] です\r\n"
                                              "以前のIPアドレスは [198.51.100.3] 取得日時:[11-11-2002 / 10:00:00] です\r\n"));
        QCOMPARE(texts[5], QString());
        // The cursor is up during the call and taken down after it; the two depths together show
        // that showing and restoring are paired.
        QCOMPARE(f.calls[0].busy_cursor_depth, 1);
        QCOMPARE(f.platform.busy_cursor_depth, 0);
        QVERIFY(f.outcome);
        QCOMPARE(f.outcome->failed, failed_after == 1);
        QCOMPARE(f.view.log, kEarlierLog + line);
        // A refused mail is reported in the log alone; a box is kept for a component that cannot
        // be called.
        QVERIFY(f.platform.boxes.isEmpty());
    }

    void error_mail_carries_the_whole_log_data() {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("first_line");
        QTest::newRow("no nickname") << "" << "IPアドレスの取得に失敗しました。";
        QTest::newRow("nickname") << "Host 1号機" << "[Host 1号機]のIPアドレスの取得に失敗しました。";
    }
    void error_mail_carries_the_whole_log() {
        QFETCH(QString, nick);
        QFETCH(QString, first_line);
        Fixture f;
        // The marker in place of an address makes this an error mail, which goes out only with
        // mail_err_chk set.
        f.ctx.state.current_ip = kFailureMarker;
        f.ctx.settings.mail_err_chk = 1;
        f.ctx.settings.mail_nick = nick;
        f.ctx.settings.mail_tempfile_on = 1;  // a template plays no part in the error mail
        f.ctx.settings.mail_tempfile = f.dir.filePath(QStringLiteral("missing.txt"));
        f.send();

        QCOMPARE(f.calls.size(), 1);
        QCOMPARE(f.calls[0].texts[3], QStringLiteral("IPアドレス取得エラー - アドリオ自動送信"));
        // The body holds the log as it stood before this mail. The success line is written after
        // sending, so it shows up in the view's log below but not here.
        QCOMPARE(f.calls[0].texts[4], first_line + QStringLiteral("\r\n") + QString(41, u'-') +
                                          QStringLiteral("\r\n[通信ログ]\r\n11-12-2002\r\n") + kEarlierLog);
        // The template setting is still on: the missing file was not even a reason to switch it
        // off.
        QCOMPARE(f.ctx.settings.mail_tempfile_on, 1.0);
        QCOMPARE(f.view.log, kEarlierLog + kSentLine);
    }

    void error_mail_switched_off_leaves_no_trace() {
        Fixture f;
        f.after_a_mail_that(true);
        f.ctx.state.current_ip = kFailureMarker;
        f.ctx.settings.mail_err_chk = 0;
        f.send();
        QVERIFY(f.calls.isEmpty());
        QCOMPARE(f.view.log, kEarlierLog);
        // send() cleared the outcome, so the callback did run although nothing was sent, and it
        // passed on the failure kept from the earlier mail.
        QVERIFY(f.outcome && f.outcome->failed);
        QVERIFY(f.platform.boxes.isEmpty());
        QCOMPARE(f.platform.busy_cursors_shown, 0);
    }

    void component_that_cannot_be_called_data() {
        QTest::addColumn<bool>("starts");
        QTest::addColumn<int>("failed_before");
        QTest::newRow("cannot start") << false << 0;
        QTest::newRow("call raises an error") << true << 1;
    }
    void component_that_cannot_be_called() {
        QFETCH(bool, starts);
        QFETCH(int, failed_before);
        Fixture f;
        f.after_a_mail_that(failed_before == 1);
        // Replaced only now, since the preparing mail above needs a component that works.
        f.ctx.mail_hooks.can_start = [starts] { return starts; };
        // A component that cannot start is never called: the call would have succeeded.
        int calls = 0;
        f.ctx.mail_hooks.send = [&calls, starts](const QString&, const QString&, const QString&, const QString&,
                                                 const QString&, const QString&) -> QString {
            ++calls;
            // The exception must be caught by the mail code: the loop goes on to a second send,
            // and the checks after it are reached.
            if (starts) throw std::runtime_error("no component");
            return QString();
        };
        // Every mail that is due meets the same answer.
        for (int i = 0; i < 2; ++i) f.send();

        QCOMPARE(calls, starts ? 2 : 0);
        // The wait cursor belongs to the call, so a component that cannot start never shows it.
        QCOMPARE(f.platform.busy_cursors_shown, starts ? 2 : 0);
        QCOMPARE(f.view.log, kEarlierLog + kFailedLine + kFailedLine);
        QVERIFY(f.outcome);
        // The log says failed, yet the kept state is unchanged: the row starting at 0 stays at 0
        // and the row starting at 1 stays at 1.
        QCOMPARE(f.outcome->failed, failed_before == 1);
        // One box for each mail, not just for the first.
        QCOMPARE(f.platform.boxes.size(), 2);
        const TestPlatform::Box& box = f.platform.boxes[0];
        QCOMPARE(box.icon, Platform::Icon::Critical);
        QCOMPARE(box.title, QStringLiteral("アドリオ"));
        QCOMPARE(box.text, QStringLiteral("[BSMTP.DLL]のロードに失敗しました。\r"
                                          "アドリオが正しくインストールされていない可能性があります！"));
        QCOMPARE(box.buttons, Platform::Buttons::Ok);
        // Holds for the throwing row as well: the cursor is restored when the call ends by an
        // exception.
        QCOMPARE(f.platform.busy_cursor_depth, 0);
    }

    void desktop_shows_the_wait_cursor_while_the_component_runs() {
        Fixture f;
        DesktopPlatform desktop;
        // Starts as the arrow, so the test also fails if the hook never runs or finds no override
        // cursor.
        Qt::CursorShape during = Qt::ArrowCursor;
        f.ctx.mail_hooks.send = [&during](const QString&, const QString&, const QString&, const QString&,
                                          const QString&, const QString&) {
            if (const QCursor* cursor = QGuiApplication::overrideCursor()) during = cursor->shape();
            return QString();
        };
        send_notice_mail(*f.outbox, f.view, desktop);
        QCOMPARE(during, Qt::WaitCursor);
        // Qt keeps override cursors on a stack; null means that it is empty again.
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    // The real component, with the mail settings of adrio.conf and the password of the store.
    void submission_with_the_stored_password_data() {
        QTest::addColumn<bool>("store");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("log_after");
        QTest::newRow("right password") << true << "pw-1" << kSentLine;
        const QString refused = kFailedLine + QStringLiteral("サーバーの応答: 535 5.7.8 Authentication credentials invalid\r\n");
        QTest::newRow("wrong password") << true << "pw-2" << refused;
        // Without a store the mail is still attempted and the server turns it down, unlike a store
        // that reports it could not read the password, where nothing is sent.
        QTest::newRow("no secret store") << false << "" << refused;
    }
    void submission_with_the_stored_password() {
        QFETCH(bool, store);
        QFETCH(QString, password);
        SmtpRecorder server;
        SmtpRecorder::Options options;
        options.tls = SmtpRecorder::Tls::StartTls;
        options.auth = QStringLiteral("adrio:pw-1");
        QVERIFY(server.start(options));
        Fixture f;
        // With no hook the program's own component sends the mail.
        f.ctx.mail_hooks.send = nullptr;
        f.ctx.settings.mail_smtp = server.address();
        f.ctx.extended.mail = {MailSecurity::StartTls, 0, QStringLiteral("adrio"), server.cert_file()};
        FixedSecrets secrets({{QStringLiteral("mail/password"), password}});
        if (store) f.ctx.secrets = &secrets;

        f.send();
        // The real session ends while the event loop runs, so the outcome has to be waited for
        // here.
        QTRY_VERIFY(f.outcome);
        QTEST(f.view.log.mid(kEarlierLog.size()), "log_after");
        const bool sent = password == QStringLiteral("pw-1");
        QCOMPARE(server.count(), sent ? 1 : 0);
        QCOMPARE(f.outcome->failed, !sent);
        // The detail is the second log line without its line break, and it is empty after a
        // success.
        QCOMPARE(f.outcome->failure_detail, sent ? QString() : QStringLiteral("サーバーの応答: 535 5.7.8 Authentication credentials invalid"));
        QCOMPARE(f.platform.busy_cursors_shown, 1);
        QCOMPARE(f.platform.busy_cursor_depth, 0);
    }

    void user_name_with_plain_smtp_sends_nothing() {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        Fixture f;
        f.ctx.mail_hooks.send = nullptr;
        f.ctx.settings.mail_smtp = QStringLiteral("127.0.0.1:%1").arg(listener.serverPort());
        f.ctx.extended.mail.security = MailSecurity::None;
        f.ctx.extended.mail.user = QStringLiteral("adrio");

        f.send();
        // Compared without waiting: the refusal is decided and logged inside the call, before a
        // connection is tried.
        QCOMPARE(f.view.log, kEarlierLog + QStringLiteral("13:15:12 メールを送信しませんでした: ユーザー名があるときは暗号化なし "
                                                          "(security = none) では送信しません\r\n"));
        QVERIFY(f.outcome && f.outcome->failed);
        // A timeout of 0 only looks. The system queues incoming connections for a listening
        // socket, so one made earlier would still be found.
        QVERIFY(!listener.waitForNewConnection(0));
    }

    // A password the store could not read (a locked keyring, an unreadable adrio.secrets) is
    // never replaced by an empty one: nothing goes to the server, and the log says why.
    void a_password_that_could_not_be_read_sends_nothing() {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        Fixture f;
        f.ctx.mail_hooks.send = nullptr;
        f.ctx.settings.mail_smtp = QStringLiteral("127.0.0.1:%1").arg(listener.serverPort());
        f.ctx.extended.mail = {MailSecurity::StartTls, 0, QStringLiteral("adrio"), {}};
        TestSecrets secrets;
        // The store reports this reason in place of a value, and the same text is expected in the
        // log.
        secrets.set_missing(QStringLiteral("mail/password"), QStringLiteral("キーリング「Login」がロックされています"));
        f.ctx.secrets = &secrets;
        f.send();
        QVERIFY(!f.outcome);  // the store answers from the event loop
        QTRY_VERIFY(f.outcome);
        const QString refused = QStringLiteral("メールを送信しませんでした: キーリング「Login」がロックされています");
        QCOMPARE(f.view.log, kEarlierLog + QStringLiteral("13:15:12 ") + refused + QStringLiteral("\r\n"));
        QVERIFY(f.outcome->failed);
        // The detail is the log line without the leading time and the line break: 13:15:12 appears
        // in the log only.
        QCOMPARE(f.outcome->failure_detail, refused);
        QVERIFY(!listener.waitForNewConnection(0));
    }

    // A server that takes the connection and never answers: the window's thread goes on, a
    // second mail waits for the first instead of going out beside it, and the mail's owner
    // goes within its bound.
    void the_window_goes_on_while_a_mail_waits_for_its_server() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        Fixture f;
        f.ctx.mail_hooks.send = nullptr;
        f.ctx.settings.mail_smtp = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
        // The timer runs on this thread, so a growing count shows that its event loop is not
        // blocked by the mail.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(1);

        f.send();
        QVERIFY(!f.outcome);
        QTRY_VERIFY(silent.hasPendingConnections());
        // Counted from the moment the connection exists, so the five further ticks fall in the
        // time spent waiting for the server.
        const int ticks_at_connect = ticks;
        QTRY_VERIFY(ticks >= ticks_at_connect + 5);
        QCOMPARE(f.platform.busy_cursor_depth, 1);
        QCOMPARE(f.view.log, kEarlierLog);

        bool second_ended = false;
        // Called directly, since send() would clear the outcome watched for the first mail and
        // replace it with the second one's.
        send_notice_mail(*f.outbox, f.view, f.platform, false, [&second_ended](const MailOutcome&) { second_ended = true; });
        QTRY_VERIFY(ticks >= ticks_at_connect + 10);
        QVERIFY(!second_ended);
        // Takes the first mail's connection out of the queue; with none left after it, the second
        // mail has not connected.
        QVERIFY(silent.nextPendingConnection() != nullptr);
        QVERIFY(!silent.hasPendingConnections());

        QElapsedTimer clock;
        clock.start();
        // Destroys the outbox with one mail waiting on the server and another behind it. This must
        // end within ten seconds and call neither callback.
        f.outbox.reset();
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!f.outcome && !second_ended);
    }

    // Two mails asked for at once go out in that order, the second once the first has ended,
    // and each is followed by its own log line before the next begins.
    void mails_go_out_one_at_a_time_in_order() {
        SmtpRecorder server;
        SmtpRecorder::Options options;
        options.tls = SmtpRecorder::Tls::StartTls;
        options.starttls_delay = 0.3;  // each session takes a while
        QVERIFY(server.start(options));
        Fixture f;
        f.ctx.mail_hooks.send = nullptr;
        f.ctx.settings.mail_smtp = server.address();
        f.ctx.settings.mail_err_chk = 1;
        // An empty user name, so these sessions are not expected to log in.
        f.ctx.extended.mail = {MailSecurity::StartTls, 0, QString(), server.cert_file()};
        QStringList ended;

        send_notice_mail(*f.outbox, f.view, f.platform, false, [&](const MailOutcome& outcome) {
            // Records the number of mails received at the moment of the callback: "change 0 1"
            // means no failure and one mail so far. An "error 0 2" after it shows the second mail
            // arriving later.
            ended << QStringLiteral("change %1 %2").arg(outcome.failed).arg(server.count());
        });
        // Changed while the first mail is still under way. That mail keeps its change subject
        // below, so its kind was settled when it was asked for.
        f.ctx.state.current_ip = kFailureMarker;
        send_notice_mail(*f.outbox, f.view, f.platform, false, [&](const MailOutcome& outcome) {
            ended << QStringLiteral("error %1 %2").arg(outcome.failed).arg(server.count());
        });
        QVERIFY(ended.isEmpty());
        QTRY_COMPARE(ended.size(), 2);

        QCOMPARE(ended, (QStringList{QStringLiteral("change 0 1"), QStringLiteral("error 0 2")}));
        const QList<SmtpRecorder::Mail> mails = server.mails();
        QCOMPARE(mails.size(), 2);
        QCOMPARE(mails[0].subject, QStringLiteral("IPアドレス変更のお知らせ - アドリオ自動送信"));
        QCOMPARE(mails[1].subject, QStringLiteral("IPアドレス取得エラー - アドリオ自動送信"));
        QCOMPARE(f.view.log, kEarlierLog + kSentLine + kSentLine);
        const QByteArray seen = server.transcript();
        // Each session greets twice, before STARTTLS and after it: the first ends before the second begins.
        QVERIFY2(seen.left(seen.indexOf("QUIT")).count("EHLO") == 2, seen.constData());
        // Each mail shows and removes the wait cursor for itself, giving two showings and a depth
        // of 0 at the end.
        QCOMPARE(f.platform.busy_cursors_shown, 2);
        QCOMPARE(f.platform.busy_cursor_depth, 0);
    }

    void smtp_support_is_looked_for_by_name() {
        const char* const none[] = {nullptr};
        // The whole name must match: smtps begins with smtp but does not count as it. The lists
        // end with a null pointer, and a null list is accepted as having no entries.
        const char* const secure_only[] = {"imap", "smtps", nullptr};
        const char* const with_smtp[] = {"http", "smtp", "smtps", nullptr};
        QVERIFY(!protocols_include_smtp(nullptr));
        QVERIFY(!protocols_include_smtp(none));
        QVERIFY(!protocols_include_smtp(secure_only));
        QVERIFY(protocols_include_smtp(with_smtp));
        // The curl of this system speaks SMTP: the program's own check agrees.
        QVERIFY(mail_component_can_start());
    }
};

// The wait cursor test reads QGuiApplication's override cursor, so this class needs a GUI
// application rather than the guiless main.
QTEST_MAIN(TestNoticeMail)
#include "test_notice_mail.moc"
