// The notice mail against a real MTA: a Postfix instance of the test's own, with Cyrus SASL
// and TLS, in a network namespace of its own (tests/servers/postfix_instance.sh). The mail
// goes out from a worker thread started inside that namespace.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "core/app_context.h"
#include "notify/notice_mail.h"
#include "secrets/secret_store.h"
#include "servers/python_server.h"
#include "support/recording_view.h"
#include "support/test_platform.h"
#include "support/unshare.h"

namespace {

// Runs each data row of submission() as one notice mail over loopback into a single Postfix
// instance that initTestCase() starts for the whole class. When something needed is absent, a
// reason is stored instead and the rows skip. Sending finds the instance's network namespace
// through the master's pid; the result is then read from the view's log and from the maildir on
// disk. The rows share that maildir, so deliveries are counted relative to the start of a row.
const QString kPassword = QStringLiteral("pw-Submission-1");

class FixedSecrets : public SecretStore {
public:
    explicit FixedSecrets(QString password) : password_(std::move(password)) {}
    // Calls done before returning. An answer given later from the event loop would reach the mail
    // code after send_inside() had already left the instance's namespace.
    void prefetch(const QString&, std::function<void()> done) override { done(); }
    QString value(const QString& key) const override {
        return key == QStringLiteral("mail/password") ? password_ : QString();
    }

private:
    QString password_;
};

// Returns the first unmet requirement as the skip text, or an empty string when the instance can
// be started.
QString missing_requirement() {
    if (::geteuid() != 0) return QStringLiteral("Postfix needs root to start");
    for (const char* program : {"postfix", "saslpasswd2", "ip"}) {
        // With an explicit directory list PATH is not searched; the sbin directories are often
        // absent from it.
        if (QStandardPaths::findExecutable(QString::fromLatin1(program), {"/usr/sbin", "/usr/bin", "/sbin"}).isEmpty())
            return QStringLiteral("%1 is not installed").arg(QLatin1String(program));
    }
    if (!unshare_works({QStringLiteral("-n")})) return QStringLiteral("no network namespace here");
    return QString();
}

}  // namespace

class TestMailSubmissionMta : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QProcess instance_;
    QString skipped_;

    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
    // Read afresh at each call, and empty while the file cannot be opened, so it can be polled
    // before Postfix has created it.
    QString maillog() const {
        QFile file(path(QStringLiteral("postfix/maillog")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Gives 0 when the file cannot be opened or holds no number; callers therefore test for a pid
    // above 0.
    qint64 master_pid() const {
        QFile file(path(QStringLiteral("postfix/queue/pid/master.pid")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }
    // A maildir message is moved into new/ once it is completely written, so a listed file can be
    // read at once. Before the first delivery the list is empty.
    QStringList delivered() const {
        return QDir(path(QStringLiteral("postfix/mail/example.jp/to/new"))).entryList(QDir::Files);
    }

    // Asks for the notice mail from inside the instance's network namespace: the mail's worker
    // thread starts there and stays there, while this thread goes back to its own at once.
    void send_inside(MailOutbox& outbox, RecordingView& view, TestPlatform& platform, MailOutcome& outcome) {
        const QByteArray ns = "/proc/" + QByteArray::number(master_pid()) + "/ns/net";
        // setns() moves the calling thread alone, so its own namespace is opened first: this
        // descriptor is the way back.
        const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int fd = ::open(ns.constData(), O_RDONLY | O_CLOEXEC);
        const bool joined = own >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        bool ended = false;
        // A new thread inherits the network namespace of the thread that creates it, which is why
        // this call sits between the two setns() calls.
        if (joined)
            send_notice_mail(outbox, view, platform, false, [&](const MailOutcome& told) {
                outcome = told;
                ended = true;
            });
        // Going back comes before the checks: a failed QVERIFY returns at once and would leave
        // this thread in the instance's namespace.
        const bool back = own >= 0 && ::setns(own, CLONE_NEWNET) == 0;
        if (fd >= 0) ::close(fd);
        if (own >= 0) ::close(own);
        QVERIFY2(joined, ns.constData());
        QVERIFY(back);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 40000);
    }

private Q_SLOTS:
    void initTestCase() {
        skipped_ = missing_requirement();
        if (!skipped_.isEmpty()) return;
        QVERIFY(dir_.isValid());
        // Postfix's own processes run as its user and must reach their files in here.
        QVERIFY(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                       QFile::ExeOther));
        // The same cert.pem serves Postfix here and is handed to the mail client in submission().
        QVERIFY(make_loopback_certificate(dir_.path()));
        instance_.setProgram(QStringLiteral("unshare"));
        // The user name and password given to the script are the ones the successful rows log in
        // with.
        instance_.setArguments({QStringLiteral("-n"), QStringLiteral("/bin/sh"),
                                QStringLiteral(ADRIO_TEST_SERVERS_DIR "/postfix_instance.sh"), path(QStringLiteral("postfix")),
                                path(QStringLiteral("cert.pem")), path(QStringLiteral("key.pem")), QStringLiteral("adrio"),
                                kPassword});
        instance_.setProcessChannelMode(QProcess::ForwardedChannels);
        instance_.start();
        QVERIFY(instance_.waitForStarted());
        // The master has bound its listeners by the time it says so.
        QTRY_VERIFY_WITH_TIMEOUT(maillog().contains(QStringLiteral("daemon started")) && master_pid() > 0, 60000);
    }

    void cleanupTestCase() {
        // Read before the signal, so the wait at the end still knows which process to look for.
        // After a skipped start it is 0 and nothing is signalled.
        const qint64 master = master_pid();
        if (master > 0) ::kill(static_cast<pid_t>(master), SIGTERM);
        if (instance_.state() != QProcess::NotRunning) {
            instance_.kill();
            instance_.waitForFinished();
        }
        if (master > 0) QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(master)), 30000);
    }

    void submission_data() {
        QTest::addColumn<int>("security");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("password");
        // The first two rows give no port in the address, so it has to follow from the security
        // mode; the Auto row names 587 itself.
        QTest::newRow("587, STARTTLS and AUTH") << int(MailSecurity::StartTls) << "127.0.0.1" << kPassword;
        QTest::newRow("465, TLS and AUTH") << int(MailSecurity::Tls) << "127.0.0.1" << kPassword;
        QTest::newRow("auto with a user name takes STARTTLS") << int(MailSecurity::Auto) << "127.0.0.1:587" << kPassword;
        QTest::newRow("587, wrong password") << int(MailSecurity::StartTls) << "127.0.0.1" << "wrong";
        QTest::newRow("465, wrong password") << int(MailSecurity::Tls) << "127.0.0.1" << "wrong";
    }

    void submission() {
        if (!skipped_.isEmpty()) QSKIP(qPrintable(skipped_));
        QFETCH(int, security);
        QFETCH(QString, server);
        QFETCH(QString, password);
        ManualClock clock;
        AppContext ctx(dir_.path(), clock);
        RecordingView view(ctx);
        TestPlatform platform;
        FixedSecrets secrets(password);
        ctx.secrets = &secrets;
        ctx.settings.mail_smtp = server;
        ctx.settings.mail_from = QStringLiteral("adrio@example.jp");
        ctx.settings.mail_to = QStringLiteral("to@example.jp");
        ctx.state.current_ip = QStringLiteral("192.0.2.7");
        ctx.state.last_ip = QStringLiteral("198.51.100.3");
        ctx.extended.mail = {MailSecurity(security), 0, QStringLiteral("adrio"), path(QStringLiteral("cert.pem"))};
        const qsizetype before = delivered().size();

        // Declared before the outbox, as the secrets are, so both still exist while the outbox is
        // being destroyed.
        MailOutcome outcome;
        MailOutbox outbox(ctx);
        send_inside(outbox, view, platform, outcome);
        // A failed check inside send_inside() returns from that helper only, so the row has to be
        // ended here.
        if (QTest::currentTestFailed()) return;

        if (password == kPassword) {
            QCOMPARE(view.log, QStringLiteral("13:15:12 メール送信に成功しました\uFF0E\uFF0E\uFF0E\r\n"));
            // Postfix accepts a mail into its queue and delivers it afterwards, so the file may
            // appear later than the success line.
            QTRY_COMPARE_WITH_TIMEOUT(delivered().size(), before + 1, 30000);
            QFile mail(path(QStringLiteral("postfix/mail/example.jp/to/new/")) + delivered().last());
            QVERIFY(mail.open(QIODevice::ReadOnly));
            const QByteArray text = mail.readAll();
            // Both texts come from the Received header Postfix adds. In ESMTPSA the S stands for
            // TLS and the A for authentication, so the server itself confirms both.
            QVERIFY2(text.contains("(Authenticated sender: adrio@example.jp)"), text.constData());
            QVERIFY2(text.contains("with ESMTPSA"), text.constData());
        } else {
            const QStringList lines = view.log.split(QStringLiteral("\r\n"));
            QCOMPARE(lines.value(0), QStringLiteral("13:15:12 メール送信に失敗しました\uFF0E\uFF0E\uFF0E"));
            QVERIFY2(lines.value(1).startsWith(QStringLiteral("サーバーの応答: 535 5.7.8 ")), qPrintable(view.log));
            // Two lines that each end in a line break split into three parts, the last one empty;
            // a further log line would make it four.
            QCOMPARE(lines.size(), 3);
            QVERIFY(outcome.failed);
            QCOMPARE(delivered().size(), before);
        }
    }
};

QTEST_GUILESS_MAIN(TestMailSubmissionMta)
#include "test_mail_submission_mta.moc"
