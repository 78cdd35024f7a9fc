// Every use of libcurl against a name server that takes the question and never answers, as
// the resolver is told to wait for it: 20 s a try, 3 tries. Each ends within its own bound,
// not the resolver's minute.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>

#include <sched.h>
#include <sys/mount.h>

#include "acquisition/http_exchange.h"
#include "core/clock.h"
#include "core/cp932.h"
#include "ddns/ddns_updater.h"
#include "notify/send_mail.h"
#include "support/network_namespace.h"

namespace {

const QString kIp = QStringLiteral("203.0.113.5");
// What the resolver waits for an unanswered name, as this test's resolv.conf has it.
constexpr qint64 kResolverMs = 60000;

QString setup_error;

// The whole program sees a resolv.conf of its own: the name server is 127.0.0.1, in each
// test's network namespace.
bool use_own_resolver_configuration(const QString& folder) {
    const QString path = folder + QStringLiteral("/resolv.conf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("nameserver 127.0.0.1\noptions timeout:20 attempts:3\n") < 0) {
        setup_error = QStringLiteral("cannot write resolv.conf");
        return false;
    }
    file.close();
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(QFile::encodeName(path).constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        setup_error = QStringLiteral("no mount namespace for resolv.conf");
        return false;
    }
    return true;
}

// An updater with one entry of the user's own URL on a name the name server never answers.
struct DdnsRig {
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0))};
    QList<DdnsReport> reports;
    std::unique_ptr<DdnsUpdater> updater;

    explicit DdnsRig(int time_limit_ms) {
        DdnsEndpoints endpoints;
        endpoints.time_limit_ms = time_limit_ms;
        DdnsEntry entry;
        entry.section = QStringLiteral("ddns.1");
        entry.provider = QStringLiteral("url");
        entry.name = QStringLiteral("own");
        entry.url = QStringLiteral("https://ddns.example.com/update?ip={IP}");
        updater = std::make_unique<DdnsUpdater>(clock, dir.path(), nullptr, endpoints);
        QObject::connect(updater.get(), &DdnsUpdater::entry_done, [this](const DdnsReport& r) { reports.append(r); });
        updater->set_entries({entry});
    }
};

}  // namespace

class TestUnansweredNameServer : public QObject {
    Q_OBJECT
    std::unique_ptr<QUdpSocket> name_server_;
    int questions_ = 0;

    // A fresh network namespace whose name server on 127.0.0.1:53 reads every question and
    // answers none.
    bool silent_name_server(QString* why) {
        if (!setup_error.isEmpty()) {
            *why = setup_error;
            return false;
        }
        if (!network_namespace::fresh(why) || !network_namespace::run({QStringLiteral("ip link set lo up")}, why))
            return false;
        questions_ = 0;
        name_server_ = std::make_unique<QUdpSocket>();
        if (!name_server_->bind(QHostAddress::LocalHost, 53)) {
            *why = QStringLiteral("no port 53: ") + name_server_->errorString();
            return false;
        }
        connect(name_server_.get(), &QUdpSocket::readyRead, this, &TestUnansweredNameServer::questions);
        return true;
    }
    // The questions asked so far.
    int questions() {
        while (name_server_->hasPendingDatagrams()) {
            name_server_->receiveDatagram();
            ++questions_;
        }
        return questions_;
    }

private Q_SLOTS:
    void init() {
        QString why;
        if (!silent_name_server(&why)) QSKIP(qPrintable(why));
    }
    void cleanup() { name_server_.reset(); }

    // The update gives up at its time limit, and says so.
    void a_ddns_update_ends_within_its_time_limit() {
        DdnsRig rig(2000);
        QElapsedTimer taken;
        taken.start();
        rig.updater->address_acquired(kIp);
        QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 1, kResolverMs + kWaitMs);
        QVERIFY2(taken.elapsed() < 2000 + 3000, qPrintable(QString::number(taken.elapsed())));
        QVERIFY(questions() > 0);
        QCOMPARE(rig.reports.first().outcome, DdnsReport::Outcome::Failed);
        QVERIFY2(rig.reports.first().reason.contains(QStringLiteral("時間内に応答がありません")),
                 qPrintable(rig.reports.first().reason));
    }

    // An updater that goes while its update waits for the name goes within a second or two,
    // and records nothing of it: the update is due again at the next start.
    void an_updater_that_goes_stops_its_update_at_once() {
        DdnsRig rig(10000);
        rig.updater->update_now(QStringLiteral("ddns.1"), kIp);
        QTRY_VERIFY(questions() > 0);
        QElapsedTimer taken;
        taken.start();
        rig.updater.reset();
        QVERIFY2(taken.elapsed() < 2000, qPrintable(QString::number(taken.elapsed())));
        QCoreApplication::processEvents();
        QVERIFY(rig.reports.isEmpty());
        QVERIFY(!QFile::exists(rig.dir.filePath(QStringLiteral("ddns.state"))));
    }

    // An attempt of a text service ends at its limit, the lookup abandoned.
    void a_text_service_attempt_ends_at_its_limit() {
        HttpExchange exchange(QByteArray(), 2000);
        QStringList causes;
        connect(&exchange, &ServiceExchange::failed, this, [&causes](const QString& cause) { causes.append(cause); });
        ServiceProfile profile;
        profile.kind = ServiceKind::Text;
        profile.url = QUrl(QStringLiteral("https://ip.example.com/"));
        QElapsedTimer taken;
        taken.start();
        exchange.start(profile);
        QTRY_COMPARE_WITH_TIMEOUT(causes.size(), 1, kResolverMs + kWaitMs);
        QVERIFY2(taken.elapsed() < 2000 + 3000, qPrintable(QString::number(taken.elapsed())));
        QVERIFY(questions() > 0);
        QCOMPARE(causes.first(), failure_cause::kNoAnswer);
    }

    // The connection, name lookup included, has 10 s of the mail's time.
    void a_mail_gives_up_connecting_after_ten_seconds() {
        SendMailOptions options;
        options.time_limit = std::chrono::seconds(50);
        options.machine_name = QStringLiteral("pc.example.jp");
        QElapsedTimer taken;
        taken.start();
        const MailResult result = send_mail(QStringLiteral("mail.example.com"), QStringLiteral("bob@example.jp"),
                                            QStringLiteral("alice@example.jp"), QStringLiteral("件名"),
                                            QStringLiteral("本文"), MailAccount{}, options);
        const qint64 elapsed = taken.elapsed();
        QVERIFY(!result.failure.isEmpty());
        QVERIFY(questions() > 0);
        QVERIFY2(elapsed >= 9000 && elapsed < 20000, qPrintable(QString::number(elapsed)));
    }

    // The upload helper gives up connecting after its 15 s.
    void an_upload_gives_up_connecting_in_its_time() {
        QTemporaryDir dir;
        QFile page(dir.filePath(QStringLiteral("ip.html")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html>192.0.2.1</html>\r\n");
        page.close();
        QFile script(dir.filePath(QStringLiteral("work.scp")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(cp932::encode(QStringLiteral("open ftp.example.com:21\r\nadrio\r\npw\r\nType ascii\r\ncd ./\r\n"
                                                  "put ip.html\r\nbye \r\n")));
        script.close();
        QProcess helper;
        helper.setWorkingDirectory(dir.path());
        QElapsedTimer taken;
        taken.start();
        helper.start(QStringLiteral(ADRIO_PROGRAM_DIR "/adrio-ftp"), {QStringLiteral("-s:") + script.fileName()});
        QVERIFY(helper.waitForFinished(int(kResolverMs + kWaitMs)));
        const qint64 elapsed = taken.elapsed();
        QVERIFY(questions() > 0);
        QVERIFY(helper.exitCode() != 0);
        QVERIFY2(elapsed < 30000, qPrintable(QString::number(elapsed)));
    }
};

int main(int argc, char** argv) {
    // Before any thread exists.
    network_namespace::prepare();
    QTemporaryDir folder;
    if (folder.isValid()) use_own_resolver_configuration(folder.path());
    QCoreApplication application(argc, argv);
    TestUnansweredNameServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_unanswered_name_server.moc"
