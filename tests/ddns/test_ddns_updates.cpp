/*
 * Drives DdnsUpdater end to end over TLS against a local server that answers for the providers,
 * and checks the requests sent, the log lines, the reports and the records on disk. A test builds
 * a Rig, adds entries, sets the server's answer and calls acquire, which announces an address and
 * waits until the updater is idle. Time for the pacing rules comes from a manual clock that the
 * tests push forward, while network limits and lock waits run in real time. Records are read back
 * through a fresh store on the rig's folder, so they show what reached the file. Endpoints have to
 * be set before the updater is built, since they are handed over at construction.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/clock.h"
#include "ddns/ddns_updater.h"
#include "support/ddns_stand_in.h"
#include "support/test_certificates.h"
#include "support/test_secrets.h"

namespace {

const QString kIp = QStringLiteral("203.0.113.5");
// Differs from kIp, so an acquisition with it counts as a change of address for an entry that has
// sent kIp.
const QString kOtherIp = QStringLiteral("198.51.100.77");
const QString kPassword = QStringLiteral("s3cret-Pa55");

// An updater on a folder of its own against one stand-in that plays every provider.
struct Rig {
    QTemporaryDir dir;
    // The updater is given the clock by name and the secrets by pointer, so both are declared
    // before it: members are destroyed in reverse order, and the updater goes first.
    ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0))};
    TestSecrets secrets;
    DdnsStandIn server;
    DdnsEndpoints endpoints;
    // A pointer, so that a test can replace the updater for a restart, or destroy it, while the
    // folder, clock, secrets and server stay.
    std::unique_ptr<DdnsUpdater> updater;
    // Lines and reports gather over the whole life of the rig, across updaters too; tests index
    // into them or take the last one.
    QStringList log;
    QList<DdnsReport> reports;

    // The server needs its certificate and port before the endpoints can name its origin, and the
    // updater comes last because it receives the endpoints. The given CA file is what lets the
    // server's certificate verify. Three providers have a fixed address and are pointed here;
    // entries with a server of their own get it in add(). A constructor can't use QVERIFY, so a
    // missing port ends the program.
    explicit Rig(const TestCertificates& certificates, const QString& certificates_dir) {
        server.set_certificate(certificates.valid.certificate, certificates.valid.key);
        if (!server.listen_on_loopback()) qFatal("no port for the stand-in");
        endpoints.ca_file = certificates_dir + QStringLiteral("/ca.pem");
        endpoints.duckdns = endpoints.dynv6 = endpoints.cloudflare = server.origin();
        make_updater();
    }
    // Stands for a restart of the program: the entries are carried over by hand, and what else the
    // new updater knows has to come from the folder. The new one is built before the assignment
    // destroys the old one. Endpoints changed since the constructor take effect through this call.
    void make_updater() {
        const QList<DdnsEntry> entries = updater ? updater->entries() : QList<DdnsEntry>{};
        updater = std::make_unique<DdnsUpdater>(clock, dir.path(), &secrets, endpoints);
        updater->set_entries(entries);
        updater->set_log([this](const QString& line) { log.append(line); });
        QObject::connect(updater.get(), &DdnsUpdater::entry_done, [this](const DdnsReport& r) { reports.append(r); });
    }
    // A new entry named No-IP for alice with her password, changed by `edit` before it is added.
    DdnsEntry add(const QString& provider, const QStringList& hosts = {QStringLiteral("home.example.net")},
                  const std::function<void(DdnsEntry&)>& edit = {}) {
        DdnsEntry entry;
        // Numbered by position: the first entry added is ddns.1, the second ddns.2. state() reads
        // the first.
        entry.section = QStringLiteral("ddns.%1").arg(updater->entries().size() + 1);
        entry.provider = provider;
        entry.name = QStringLiteral("No-IP");
        entry.hosts = hosts;
        entry.user = QStringLiteral("alice");
        entry.server = server.host_port();
        // The edit runs before the secret is stored, so the password lands under the key of the
        // entry as finally configured. It may override any default set above.
        if (edit) edit(entry);
        secrets.set(entry.secret_key(), kPassword);
        QList<DdnsEntry> entries = updater->entries();
        entries.append(entry);
        // The updater gets the whole list again, not the one new entry.
        updater->set_entries(entries);
        return entry;
    }
    // Works on the first entry and hands the list back through set_entries, as a change of
    // settings would. At least one entry must have been added, because first() needs a list that
    // isn't empty.
    void change(const std::function<void(DdnsEntry&)>& edit) {
        QList<DdnsEntry> entries = updater->entries();
        edit(entries.first());
        updater->set_entries(entries);
    }
    // One acquisition of `ip`, until every update it started is over.
    bool acquire(const QString& ip = kIp) { return acquire(DdnsAddresses{ip}); }
    // One with IPv6 monitored; an empty `ip6` is none.
    bool acquire(const QString& ip, const QString& ip6) { return acquire(DdnsAddresses{ip, false, true, ip6}); }
    // Gives false if the updater is still busy after kWaitMs. qWaitFor keeps the event loop
    // running meanwhile, which queued work in this thread depends on. True means only that nothing
    // is under way: an acquisition that sent no request also ends here.
    bool acquire(const DdnsAddresses& addresses) {
        updater->address_acquired(addresses);
        return QTest::qWaitFor([this] { return updater->is_idle(); }, kWaitMs);
    }
    // Opens a store of its own for the call, so a record that the updater merely holds in memory
    // would not show up here. The family picks between the entry's two records, IPv4 by default.
    DdnsEntryState state(IpFamily family = IpFamily::V4) const {
        return DdnsStateStore(dir.path()).entry(ddns_state::record_of(QStringLiteral("ddns.1"), family));
    }
    qsizetype requests() const { return server.requests().size(); }
};

// From the range reserved for documentation, like the IPv4 addresses of these tests. It is in the
// shortest spelling, which is also how the expected log lines and requests show it.
const QString kIp6 = QStringLiteral("2001:db8:5::25");
const QString kOtherIp6 = QStringLiteral("2001:db8:5::26");

// Compact form, and QJsonObject keeps its keys sorted, so equal objects give equal bytes.
QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QJsonObject api_success(const QJsonValue& result) {
    return {{"success", true}, {"errors", QJsonArray()}, {"result", result}};
}

// Every provider's success, as each says it. Cloudflare's zone is z123; its A record r4 holds
// `a`, its AAAA record r6 holds `aaaa`; an empty content: the zone has no such record.
DdnsStandIn::Handler every_provider(const QString& a = QStringLiteral("192.0.2.1"),
                                    const QString& aaaa = QStringLiteral("2001:db8::dead")) {
    // The contents are captured by value because the handler outlives this call. Paths decide the
    // answer: for instance a GET with type=AAAA finds r6 with `aaaa`, one with type=A finds r4
    // with `a`, and an empty content gives an empty list.
    return [a, aaaa](const DdnsStandIn::Request& r) -> DdnsStandIn::Reply {
        const QByteArray path = r.path();
        // "good" without an address, so this answer suits whatever address was asked for.
        if (path == "/nic/update") return {200, "good", {}};
        if (path == "/update") return {200, "OK", {}};
        if (path == "/api/update") return {200, "addresses updated", {}};
        if (path == "/client/v4/zones") return {200, json(api_success(QJsonArray{QJsonObject{{"id", "z123"}}})), {}};
        if (path.startsWith("/client/v4/") && r.method == "GET") {
            const bool v6 = r.query(QStringLiteral("type")) == u"AAAA";
            const QString content = v6 ? aaaa : a;
            QJsonArray found;
            if (!content.isEmpty()) found.append(QJsonObject{{"id", v6 ? "r6" : "r4"}, {"content", content}});
            return {200, json(api_success(found)), {}};
        }
        // Reached by what is not a GET, so changing and creating a record get the same success.
        if (path.startsWith("/client/v4/")) return {200, json(api_success(QJsonObject{{"id", "r9"}})), {}};
        // Any other path, such as the /set of an entry with its own URL, gets a success without a
        // body.
        return {204, {}, {}};
    };
}

// How many of this process's descriptors are open on `path`.
int descriptors_open_on(const QString& path) {
    // Each entry of /proc/self/fd is a link to what the descriptor has open, so comparing link
    // targets finds descriptors opened anywhere in the process, the updater's included. System
    // entries are listed as well because links to sockets or pipes have no regular file behind
    // them.
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(fd)) == path) ++count;
    return count;
}

// One text per request, in the order they came: method, target and, if there is one, the body
// after a further space. A GET therefore compares as "GET /path?query", a PATCH with its JSON at
// the end.
QByteArrayList calls_of(const DdnsStandIn& server) {
    QByteArrayList calls;
    for (const DdnsStandIn::Request& r : server.requests()) {
        calls.append(r.method + ' ' + r.target);
        if (!r.body.isEmpty()) calls.last() += ' ' + r.body;
    }
    return calls;
}

}  // namespace

// Qt runs a slot whose name has a _data partner once per row of that table, and the others once.
// The rigs are local to the slots, so no row sees another's folder, clock or requests; only the
// certificates are shared.
class TestDdnsUpdates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before the tests, and QtTest skips them all if it fails, so the rigs can rely on the
    // certificates being there.
    void initTestCase() { QVERIFY2(certificates_.make(certificates_dir_.path()), qPrintable(certificates_.error)); }

    void dyndns2_answers_and_what_follows_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("kind");
        // Requests in all after each later acquisition: at once with the same address, then
        // 29, 31 and 37 minutes after the first with a new address each time.
        QTest::addColumn<QList<int>>("requests");

        // The repeat with the same address adds nothing, then each new address goes out at once:
        // 1, 2, 3, 4.
        const QList<int> success{1, 2, 3, 4};
        // A refusal ignores time and new addresses alike, so the first request stays the only one.
        const QList<int> stopped{1, 1, 1, 1};
        // Wait lasts 30 minutes. At 29 nothing goes out, at 31 the second request does and is told
        // to wait again, and at 37 only 6 minutes of that new wait have passed.
        const QList<int> waiting{1, 1, 2, 2};
        // Retry paces by 5 minutes, counted from the last attempt. The request at 29 minutes goes
        // out, the one at 31 comes 2 minutes after it and is held back, and the one at 37 comes 8
        // minutes after it and goes out.
        const QList<int> paced{1, 2, 2, 3};
        QTest::newRow("good") << 200 << QByteArray("good 203.0.113.5\n") << "updated" << success;
        QTest::newRow("nochg") << 200 << QByteArray("nochg 203.0.113.5") << "unchanged" << success;
        for (const char* refusal : {"badauth", "!donator", "notfqdn", "nohost", "numhost", "abuse", "badagent"})
            QTest::newRow(refusal) << 200 << QByteArray(refusal) << "stop" << stopped;
        QTest::newRow("badauth with 401") << 401 << QByteArray("badauth") << "stop" << stopped;
        QTest::newRow("401 without a word") << 401 << QByteArray() << "stop" << stopped;
        // An answer that can't be read stops the entry instead of being tried again.
        QTest::newRow("an answer nobody knows") << 200 << QByteArray("<html>hello</html>") << "stop" << stopped;
        QTest::newRow("dnserr") << 200 << QByteArray("dnserr") << "wait" << waiting;
        QTest::newRow("911") << 200 << QByteArray("911") << "wait" << waiting;
        QTest::newRow("500") << 500 << QByteArray("oops") << "retry" << paced;
        QTest::newRow("503 without body") << 503 << QByteArray() << "retry" << paced;
        QTest::newRow("429") << 429 << QByteArray() << "retry" << paced;
    }

    // Each answer's verdict and the rules that follow from it, across a restart too.
    void dyndns2_answers_and_what_follows() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, kind);
        QFETCH(QList<int>, requests);

        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"));
        // An address in the answer is the one asked for.
        rig.server.set_handler([&](const DdnsStandIn::Request& r) -> DdnsStandIn::Reply {
            return {status, QByteArray(answer).replace("203.0.113.5", r.query(QStringLiteral("myip")).toUtf8()), {}};
        });
        QVERIFY(rig.acquire());
        QCOMPARE(rig.requests(), 1);
        const DdnsStandIn::Request& request = rig.server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path(), QByteArray("/nic/update"));
        QCOMPARE(request.query(QStringLiteral("hostname")), QStringLiteral("home.example.net"));
        QCOMPARE(request.query(QStringLiteral("myip")), kIp);
        QCOMPARE(request.headers.value("authorization"), "Basic " + QByteArray("alice:s3cret-Pa55").toBase64());
        QCOMPARE(request.headers.value("user-agent"), QByteArray("adrio/2.84"));
        QCOMPARE(rig.state().result_kind, kind);
        QCOMPARE(rig.log.size(), 1);
        const QString line = rig.log.first();
        if (kind == u"updated")
            QCOMPARE(line, QStringLiteral("[No-IP] home.example.net を 203.0.113.5 に更新しました．．．"));
        else if (kind == u"unchanged")
            QCOMPARE(line, QStringLiteral("[No-IP] home.example.net は既に 203.0.113.5 です．．．"));
        else
            QVERIFY2(line.startsWith(QStringLiteral("[No-IP] home.example.net を 203.0.113.5 に更新出来ませんでした．．．")) &&
                         line.contains(QString::fromUtf8(answer.trimmed())),
                     qPrintable(line));

        QList<int> seen;
        // Same address, same moment: a success is already sent, and a failure is still stopped,
        // waiting or paced, so the count stays at 1 for every row.
        QVERIFY(rig.acquire());
        seen.append(int(rig.requests()));
        const QStringList addresses{kOtherIp, QStringLiteral("192.0.2.31"), QStringLiteral("192.0.2.37")};
        // Steps, not times of day: 29, then 29 + 2 = 31, then 31 + 6 = 37 minutes after the first
        // request.
        const QList<int> minutes{29, 2, 6};
        for (int i = 0; i < 3; ++i) {
            rig.clock.advance_seconds(minutes[i] * 60);
            QVERIFY(rig.acquire(addresses[i]));
            seen.append(int(rig.requests()));
        }
        QCOMPARE(seen, requests);
        // A restart keeps all of it: the rules read the file.
        rig.make_updater();
        // The clock hasn't moved since the last round and the address is the same, so a new
        // updater that has read the records sends nothing more. One that had lost them would send
        // at once.
        QVERIFY(rig.acquire(addresses.last()));
        QCOMPARE(int(rig.requests()), requests.last());
    }

    void a_stop_lasts_until_the_settings_change_or_the_user_updates() {
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"));
        rig.server.set_reply("badauth");
        QVERIFY(rig.acquire());
        QVERIFY(rig.updater->summary(QStringLiteral("ddns.1")).stopped);
        // Three days is far beyond the 30 minutes of a wait, and the address is new as well, so
        // only the stop can be what holds the request back.
        rig.clock.advance_seconds(3 * 24 * 3600);
        QVERIFY(rig.acquire(kOtherIp));
        QCOMPARE(rig.requests(), 1);

        // The user's own update goes out, and its success ends the stop.
        rig.server.set_reply("good 198.51.100.77");
        // Asking by hand skips the stop that held back the acquisition with this same address just
        // before. The return value tells whether an update was started, so the second call, made
        // before the event loop runs again, gets false.
        QVERIFY(rig.updater->update_now(QStringLiteral("ddns.1"), kOtherIp));
        QVERIFY(!rig.updater->update_now(QStringLiteral("ddns.1"), kOtherIp));  // under way already
        QTRY_VERIFY(rig.updater->is_idle());
        QCOMPARE(rig.requests(), 2);
        const DdnsSummary summary = rig.updater->summary(QStringLiteral("ddns.1"));
        QVERIFY(!summary.stopped);
        QCOMPARE(summary.kind, QStringLiteral("updated"));
        QCOMPARE(summary.answer, QStringLiteral("good 198.51.100.77"));
        // The manual clock has not been moved since the update, so the recorded time can be
        // compared exactly.
        QCOMPARE(summary.time, rig.clock.now());
        QCOMPARE(summary.sent_ip, kOtherIp);

        // Refused again; a new user name is new settings.
        rig.server.set_reply("badauth");
        // kIp differs from the address just sent, so it is due and earns the third request and a
        // new refusal. The next address is then held back, until the changed user name gives the
        // settings another fingerprint and the fourth request goes out.
        QVERIFY(rig.acquire(kIp));
        QCOMPARE(rig.requests(), 3);
        QVERIFY(rig.acquire(QStringLiteral("192.0.2.1")));
        QCOMPARE(rig.requests(), 3);
        rig.change([](DdnsEntry& e) { e.user = QStringLiteral("alice2"); });
        QVERIFY(rig.acquire(QStringLiteral("192.0.2.1")));
        QCOMPARE(rig.requests(), 4);
    }

    void what_is_due_holds_when_the_file_cannot_be_written_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");
        // One row for each kind of outcome that holds back later requests: already sent, paced and
        // stopped.
        QTest::newRow("a success") << QByteArray("good 203.0.113.5") << 200 << "updated";
        QTest::newRow("a server error") << QByteArray("oops") << 500 << "retry";
        QTest::newRow("a refusal") << QByteArray("badauth") << 200 << "stop";
    }

    // A full disk, the route flapping: acquisitions come every few seconds, and the outcome of
    // the first update decides them all the same.
    void what_is_due_holds_when_the_file_cannot_be_written() {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, kind);
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"));
        rig.server.set_reply(answer, status);
        // Neither replaced nor written in place, nor read.
        QVERIFY(QDir(rig.dir.path()).mkdir(QString::fromLatin1(DdnsStateStore::kFileName)));
        const bool success = kind == u"updated";
        for (int i = 0; i < 13; ++i) {
            // After a success only the same address may be held back, so the address stays kIp.
            // After a failure the addresses alternate, since a stop and a pace must hold for a new
            // one too. The 13 rounds are 5 seconds apart and the last comes after 60 seconds, well
            // inside the 5 minutes of a retry.
            QVERIFY(rig.acquire(success || i % 2 == 0 ? kIp : kOtherIp));
            rig.clock.advance_seconds(5);
        }
        QCOMPARE(rig.requests(), 1);
        // The failed save is logged once, not in each of the 13 rounds. The summary below still
        // shows the outcome, though no file could be written.
        QCOMPARE(rig.log.filter(QStringLiteral("更新の記録を保存出来ませんでした")).size(), 1);
        const DdnsSummary summary = rig.updater->summary(QStringLiteral("ddns.1"));
        QCOMPARE(summary.kind, kind);
        QCOMPARE(summary.stopped, kind == u"stop");
    }

    // The provider may echo what it was sent: no form of the secret reaches the file or the log.
    void an_echoed_secret_is_masked_data() {
        const QString user = QStringLiteral("alice");
        // The umlaut, space, slash, at sign and equals sign make the typed, base64 and
        // percent-encoded forms differ from one another, so masking just one of them would not
        // pass the other rows.
        const QString secret = QStringLiteral("pä ss/w@rd=1");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QByteArray>("echo");
        QTest::newRow("as typed") << secret << secret.toUtf8();
        QTest::newRow("the Basic credential") << secret << "Basic " + (user + u':' + secret).toUtf8().toBase64();
        QTest::newRow("the Basic credential unpadded")
            << secret << (user + u':' + secret).toUtf8().toBase64(QByteArray::OmitTrailingEquals);
        QTest::newRow("the secret in base64") << secret << secret.toUtf8().toBase64();
        QTest::newRow("percent-encoded") << secret << QUrl::toPercentEncoding(secret);
        // Lower-casing also changes the hex digits of the escapes, for instance %C3 to %c3, which
        // are equally valid spellings.
        QTest::newRow("percent-encoded, lower case") << secret << QUrl::toPercentEncoding(secret).toLower();
        QTest::newRow("the item's own") << QStringLiteral("s3cretPW") << QByteArray("Basic YWxpY2U6czNjcmV0UFc=");
    }

    void an_echoed_secret_is_masked() {
        QFETCH(QString, secret);
        QFETCH(QByteArray, echo);
        Rig rig(certificates_, certificates_dir_.path());
        const DdnsEntry entry = rig.add(QStringLiteral("dyndns2"));
        // Replaces the password that add() stored under the same key, before any update has asked
        // for it.
        rig.secrets.set(entry.secret_key(), secret);
        rig.server.set_reply("badauth you sent " + echo + " here");
        QVERIFY(rig.acquire());
        QCOMPARE(rig.requests(), 1);
        QFile file(rig.dir.filePath(QString::fromLatin1(DdnsStateStore::kFileName)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString stored = QString::fromUtf8(file.readAll());
        // Joins the places where an answer ends up: the file's raw text, the log and the report's
        // reason. "*** here" shows that the words after the echo survived and that only the secret
        // was replaced, so the second check can't pass merely because the answer was dropped.
        const QString seen = stored + rig.log.join(u'\n') + rig.reports.first().reason;
        QVERIFY2(seen.contains(QStringLiteral("*** here")), qPrintable(seen));
        QVERIFY2(!seen.contains(QString::fromUtf8(echo)), qPrintable(seen));
    }

    // The server names the address it set: another than the one sent is no success.
    void dyndns2_setting_another_address_is_not_a_success_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("good") << QByteArray("good 9.9.9.9");
        QTest::newRow("nochg") << QByteArray("nochg 9.9.9.9");
    }

    void dyndns2_setting_another_address_is_not_a_success() {
        QFETCH(QByteArray, answer);
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"));
        rig.server.set_reply(answer);
        QVERIFY(rig.acquire());
        QCOMPARE(rig.requests(), 1);
        // Left empty, since kIp was never set: a recorded address would make the next acquisition
        // count it as already sent.
        QVERIFY(rig.state().sent_ip.isEmpty());
        QVERIFY(rig.state().result_kind != u"updated" && rig.state().result_kind != u"unchanged");
        QCOMPARE(rig.reports.first().outcome, DdnsReport::Outcome::Failed);
        QCOMPARE(rig.log.size(), 1);
        // The log names both addresses, the one asked for and the one the server chose, and must
        // not also hold the wording of a success.
        QVERIFY2(rig.log.first().contains(QStringLiteral("203.0.113.5 ではなく 9.9.9.9 を設定しました")), qPrintable(rig.log.first()));
        QVERIFY(!rig.log.first().contains(QStringLiteral("更新しました．．．")));
    }

    // Names outside ASCII go out in their ASCII form and are shown as typed.
    void host_names_go_out_in_their_ascii_form_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("sent");  // the value of `key` in each request
        // Besides the conversion of the first label, the ideographic and full-width dots of the
        // input become plain ones and the upper case of the second name becomes lower.
        const QString both = QStringLiteral("xn--ydkk7f.example.jp,*.example.net");
        QTest::newRow("dyndns2") << "dyndns2" << "hostname" << QStringList{both};
        QTest::newRow("duckdns") << "duckdns" << "domains" << QStringList{both};
        // dyndns2 and DuckDNS take the names joined by a comma in one request, while dynv6 and an
        // own URL get one request per name.
        QTest::newRow("dynv6") << "dynv6" << "hostname" << QStringList{"xn--ydkk7f.example.jp", "*.example.net"};
        QTest::newRow("url") << "url" << "host" << QStringList{"xn--ydkk7f.example.jp", "*.example.net"};
        // Cloudflare's zone lookup uses the same key and comes first, so the zone's name leads the
        // list. One zone lookup serves both host names.
        QTest::newRow("cloudflare") << "cloudflare" << "name" << QStringList{"example.jp", "xn--ydkk7f.example.jp", "*.example.net"};
    }

    void host_names_go_out_in_their_ascii_form() {
        QFETCH(QString, provider);
        QFETCH(QString, key);
        QFETCH(QStringList, sent);
        Rig rig(certificates_, certificates_dir_.path());
        // URL and zone are set for every provider of the table; each uses those that concern it.
        rig.add(provider, {QStringLiteral("ホーム。example．jp"), QStringLiteral("*.Example.NET")}, [&](DdnsEntry& e) {
            e.url = rig.server.origin() + QStringLiteral("/set?host={HOST}&ip={IP}");
            e.zone = QStringLiteral("example.jp");
        });
        rig.server.set_handler(every_provider());
        QVERIFY(rig.acquire());
        QStringList seen;
        for (const DdnsStandIn::Request& r : rig.server.requests())
            if (r.method == "GET") seen.append(r.query(key));
        QCOMPARE(seen, sent);
        QVERIFY2(rig.log.first().startsWith(QStringLiteral("[No-IP] ホーム。example．jp を 203.0.113.5 に更新しました")),
                 qPrintable(rig.log.first()));
    }

    void several_host_names_go_in_one_request_with_a_line_each() {
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"), {QStringLiteral("a.example.net"), QStringLiteral("b.example.net")});
        // Line by line, the first answer belongs to a.example.net and the second to b.example.net.
        rig.server.set_reply("good 203.0.113.5\nnohost\n");
        QVERIFY(rig.acquire());
        QCOMPARE(rig.server.requests().first().query(QStringLiteral("hostname")), QStringLiteral("a.example.net,b.example.net"));
        QCOMPARE(rig.log.size(), 2);
        QCOMPARE(rig.log[0], QStringLiteral("[No-IP] a.example.net を 203.0.113.5 に更新しました．．．"));
        QVERIFY2(rig.log[1].startsWith(QStringLiteral("[No-IP] b.example.net を 203.0.113.5 に更新出来ませんでした．．．nohost")),
                 qPrintable(rig.log[1]));
        // The entry has one record for both names, and the refusal of one outweighs the success of
        // the other, so the whole entry stops.
        QCOMPARE(rig.state().result_kind, QStringLiteral("stop"));
    }

    void the_address_is_sent_again_after_25_days() {
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"));
        rig.server.set_reply("good 203.0.113.5");
        QVERIFY(rig.acquire());
        // One minute short of 25 days nothing goes out, and at exactly 25 days the same address is
        // sent again. The count then starts anew from that request, which is why the last
        // acquisition adds none.
        rig.clock.advance_seconds(25 * 24 * 3600 - 60);
        QVERIFY(rig.acquire());
        QCOMPARE(rig.requests(), 1);
        rig.clock.advance_seconds(60);
        QVERIFY(rig.acquire());
        QCOMPARE(rig.requests(), 2);
        QVERIFY(rig.acquire());
        QCOMPARE(rig.requests(), 2);
    }

    void duckdns_ok_and_ko_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("kind");
        QTest::newRow("OK") << QByteArray("OK") << "updated";
        QTest::newRow("KO") << QByteArray("KO") << "stop";
        // An answer that begins with KO is a refusal whatever follows it, and the token in it must
        // not reach the log or the record.
        QTest::newRow("KO echoing the token") << QByteArray("KO s3cret-Pa55") << "stop";
    }

    void duckdns_ok_and_ko() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, kind);
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("duckdns"), {QStringLiteral("myhome"), QStringLiteral("cabin")});
        rig.server.set_reply(answer);
        QVERIFY(rig.acquire());
        const DdnsStandIn::Request& request = rig.server.requests().first();
        QCOMPARE(request.path(), QByteArray("/update"));
        QCOMPARE(request.query(QStringLiteral("domains")), QStringLiteral("myhome,cabin"));
        QCOMPARE(request.query(QStringLiteral("token")), kPassword);
        QCOMPARE(request.query(QStringLiteral("ip")), kIp);
        QCOMPARE(rig.state().result_kind, kind);
        // One line for each of the two names, although they went out in a single request with a
        // single answer.
        QCOMPARE(rig.log.size(), 2);
        for (const QString& line : rig.log) QVERIFY2(!line.contains(kPassword), qPrintable(line));
        QVERIFY(!rig.state().result.contains(kPassword));
    }

    void dynv6_status_decides_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");
        // The body is "addresses updated" in every row, even for the errors, so the kind can only
        // come from the status.
        QTest::newRow("200") << 200 << "updated";
        QTest::newRow("401") << 401 << "stop";
        QTest::newRow("403") << 403 << "stop";
        QTest::newRow("404") << 404 << "stop";
        QTest::newRow("429") << 429 << "retry";
        QTest::newRow("502") << 502 << "retry";
    }

    void dynv6_status_decides() {
        QFETCH(int, status);
        QFETCH(QString, kind);
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dynv6"), {QStringLiteral("a.dynv6.net"), QStringLiteral("b.dynv6.net")});
        rig.server.set_reply("addresses updated", status);
        QVERIFY(rig.acquire());
        const DdnsStandIn::Request& request = rig.server.requests().first();
        QCOMPARE(request.path(), QByteArray("/api/update"));
        QCOMPARE(request.query(QStringLiteral("hostname")), QStringLiteral("a.dynv6.net"));
        QCOMPARE(request.query(QStringLiteral("token")), kPassword);
        QCOMPARE(request.query(QStringLiteral("ipv4")), kIp);
        // One request per host name, none after a failure.
        QCOMPARE(rig.requests(), kind == u"updated" ? 2 : 1);
        QCOMPARE(rig.state().result_kind, kind);
    }

    void cloudflare_looks_up_and_patches_data() {
        QTest::addColumn<QString>("content");  // the A record's; empty: there is none
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArrayList>("calls");
        const QByteArray zones = "GET /client/v4/zones?name=example.net";
        const QByteArray records = "GET /client/v4/zones/z123/dns_records?type=A&name=home.example.net";
        // The rows follow the lookup: a different address is patched, an equal one needs no change
        // and counts as unchanged, and a missing record is created only if the entry allows it.
        // Without that permission the entry stops after the two lookups.
        QTest::newRow("another address") << "192.0.2.1" << false << "updated"
                                         << QByteArrayList{zones, records, "PATCH /client/v4/zones/z123/dns_records/r456"};
        QTest::newRow("the same address") << "203.0.113.5" << false << "unchanged" << QByteArrayList{zones, records};
        QTest::newRow("no record, not to create") << "" << false << "stop" << QByteArrayList{zones, records};
        QTest::newRow("no record, to create") << "" << true << "updated"
                                              << QByteArrayList{zones, records, "POST /client/v4/zones/z123/dns_records"};
    }

    void cloudflare_looks_up_and_patches() {
        QFETCH(QString, content);
        QFETCH(bool, create);
        QFETCH(QString, kind);
        QFETCH(QByteArrayList, calls);
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("cloudflare"), {QStringLiteral("home.example.net")}, [&](DdnsEntry& e) {
            e.zone = QStringLiteral("example.net");
            e.create = create;
        });
        // The handler captures the row's content by reference, which holds because the rig's
        // requests all happen before this function returns.
        rig.server.set_handler([&](const DdnsStandIn::Request& r) -> DdnsStandIn::Reply {
            if (r.path() == "/client/v4/zones") return {200, json(api_success(QJsonArray{QJsonObject{{"id", "z123"}}})), {}};
            if (r.method == "GET") {
                QJsonArray found;
                if (!content.isEmpty()) found.append(QJsonObject{{"id", "r456"}, {"content", content}});
                return {200, json(api_success(found)), {}};
            }
            return {200, json(api_success(QJsonObject{{"id", "r456"}})), {}};
        });
        QVERIFY(rig.acquire());
        QByteArrayList seen;
        for (const DdnsStandIn::Request& r : rig.server.requests()) {
            seen.append(r.method + ' ' + r.target);
            // Checked for every request, lookups as well as changes: the password travels as a
            // bearer token, not as the Basic credential used with dyndns2.
            QCOMPARE(r.headers.value("authorization"), "Bearer " + kPassword.toUtf8());
        }
        QCOMPARE(seen, calls);
        QCOMPARE(rig.state().result_kind, kind);
        const QJsonObject sent = QJsonDocument::fromJson(rig.server.requests().last().body).object();
        // Only the content goes out, so the PATCH carries no value for the record's other
        // settings, such as its TTL or proxying.
        if (calls.last().startsWith("PATCH")) QCOMPARE(sent, (QJsonObject{{"content", kIp}}));
        if (calls.last().startsWith("POST")) {
            QCOMPARE(sent.value("type").toString(), QStringLiteral("A"));
            QCOMPARE(sent.value("name").toString(), QStringLiteral("home.example.net"));
            QCOMPARE(sent.value("content").toString(), kIp);
        }
    }

    // Only an empty list says there is no record: anything else found is never created anew.
    void cloudflare_creates_a_record_only_where_the_list_is_empty_data() {
        QTest::addColumn<QJsonValue>("result");
        // Answers that say success but don't hold the expected list of records with a usable id.
        // Taking one of them for "no record" would create a duplicate beside the one that exists.
        QTest::newRow("an object") << QJsonValue(QJsonObject{{"id", "r456"}, {"content", "192.0.2.1"}});
        QTest::newRow("a list of a text") << QJsonValue(QJsonArray{"r456"});
        QTest::newRow("a list of a number") << QJsonValue(QJsonArray{456});
        QTest::newRow("a record without an id") << QJsonValue(QJsonArray{QJsonObject{{"content", "192.0.2.1"}}});
        QTest::newRow("a record with a path for an id") << QJsonValue(QJsonArray{QJsonObject{{"id", "r4/../x"}}});
        QTest::newRow("null") << QJsonValue();
    }

    void cloudflare_creates_a_record_only_where_the_list_is_empty() {
        QFETCH(QJsonValue, result);
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("cloudflare"), {QStringLiteral("home.example.net")}, [](DdnsEntry& e) {
            e.zone = QStringLiteral("example.net");
            // Creation is allowed here, so the absence of a POST in the calls below comes from the
            // unreadable answer and not from the setting.
            e.create = true;
        });
        rig.server.set_handler([&](const DdnsStandIn::Request& r) -> DdnsStandIn::Reply {
            if (r.path() == "/client/v4/zones") return {200, json(api_success(QJsonArray{QJsonObject{{"id", "z123"}}})), {}};
            if (r.method == "GET") return {200, json(api_success(result)), {}};
            // A creation would be answered with success, so a wrong POST would show up as an extra
            // call and as an updated record.
            return {200, json(api_success(QJsonObject{{"id", "r9"}})), {}};
        });
        QVERIFY(rig.acquire());
        QCOMPARE(calls_of(rig.server), (QByteArrayList{"GET /client/v4/zones?name=example.net",
                                                        "GET /client/v4/zones/z123/dns_records?type=A&name=home.example.net"}));
        QCOMPARE(rig.state().result_kind, QStringLiteral("stop"));
        QCOMPARE(rig.log.size(), 1);
        QVERIFY2(rig.log.first().contains(QStringLiteral("A レコードを探した答えが読めません")), qPrintable(rig.log.first()));
    }

    // An identifier from the answer goes into the next request's path only as it is plain.
    void cloudflare_takes_only_a_plain_zone_id_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("a path") << "z1/../x";
        // In many regular expression dialects "$" also matches before a final line break, so a
        // pattern ending in it would let this one through.
        QTest::newRow("a line break at its end") << "z123\n";
        QTest::newRow("a query") << "z1?a=b";
        QTest::newRow("empty") << "";
        // The characters are plain; at 65 of them the length alone makes this one unacceptable.
        QTest::newRow("too long") << QString(65, u'a');
    }

    void cloudflare_takes_only_a_plain_zone_id() {
        QFETCH(QString, id);
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("cloudflare"), {QStringLiteral("home.example.net")},
                [](DdnsEntry& e) { e.zone = QStringLiteral("example.net"); });
        // The same answer for any request. A second request would mean that the id had been used
        // in a path, so the count of 1 is the point of the test.
        rig.server.set_reply(json(api_success(QJsonArray{QJsonObject{{"id", id}}})), 200);
        QVERIFY(rig.acquire());
        QCOMPARE(rig.requests(), 1);
        QCOMPARE(rig.state().result_kind, QStringLiteral("stop"));
        QVERIFY2(rig.log.first().contains(QStringLiteral("ゾーン example.net が見つかりません")), qPrintable(rig.log.first()));
    }

    void cloudflare_success_false_is_a_failure_with_its_message_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");
        QTest::newRow("403") << 403 << "stop";
        // The HTTP status alone would read as success here; "success": false in the body turns it
        // into a refusal. With 500 the status still decides for a retry.
        QTest::newRow("200") << 200 << "stop";
        QTest::newRow("500") << 500 << "retry";
    }

    void cloudflare_success_false_is_a_failure_with_its_message() {
        QFETCH(int, status);
        QFETCH(QString, kind);
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("cloudflare"), {QStringLiteral("home.example.net")},
                [](DdnsEntry& e) { e.zone = QStringLiteral("example.net"); });
        const QJsonObject refusal{{"success", false},
                                  {"errors", QJsonArray{QJsonObject{{"code", 9109}, {"message", "Invalid access token\r\n[x]"}},
                                                        QJsonObject{{"code", 1}, {"message", "second"}}}},
                                  {"result", QJsonValue()}};
        rig.server.set_reply(json(refusal), status);
        QVERIFY(rig.acquire());
        QCOMPARE(rig.requests(), 1);
        QCOMPARE(rig.state().result_kind, kind);
        QCOMPARE(rig.log.size(), 1);
        QVERIFY2(rig.log.first().contains(QStringLiteral("HTTP %1 Invalid access token [x]").arg(status)), qPrintable(rig.log.first()));
        QVERIFY(!rig.log.first().contains(QStringLiteral("second")));
    }

    void own_url_fills_its_placeholders() {
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("url"), {QStringLiteral("*.a_b.example.net")},
                [&](DdnsEntry& e) { e.url = rig.server.origin() + QStringLiteral("/set?host={HOST}&ip={IP}"); });
        // A 204 counts as success like a 200, though a body is set with it.
        rig.server.set_reply("done", 204);
        QVERIFY(rig.acquire());
        const DdnsStandIn::Request& request = rig.server.requests().first();
        // The asterisk is percent-encoded while the underscore and the dots stay as they are. An
        // own URL also gets the entry's user and password as a Basic credential.
        QCOMPARE(request.target, QByteArray("/set?host=%2A.a_b.example.net&ip=203.0.113.5"));
        QCOMPARE(request.headers.value("authorization"), "Basic " + QByteArray("alice:s3cret-Pa55").toBase64());
        QCOMPARE(rig.state().result_kind, QStringLiteral("updated"));
    }

    void each_provider_sends_each_family_its_own_way_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<int>("families");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("aaaa");  // the AAAA record's content; empty: there is none
        QTest::addColumn<QByteArrayList>("calls");
        QTest::addColumn<QStringList>("kinds");  // of the IPv4 and the IPv6 record; empty: none kept
        QTest::addColumn<QStringList>("log");
        const int v6 = int(DdnsFamilies::Ipv6);
        const int both = int(DdnsFamilies::Both);
        // One line naming both addresses belongs to providers that take them in one request;
        // Cloudflare changes two records and so logs two lines.
        const QString sent_both = QStringLiteral("[No-IP] home.example.net を 203.0.113.5 と 2001:db8:5::25 に更新しました．．．");
        const QString sent_v4 = QStringLiteral("[No-IP] home.example.net を 203.0.113.5 に更新しました．．．");
        const QString sent_v6 = QStringLiteral("[No-IP] home.example.net を 2001:db8:5::25 に更新しました．．．");
        // An entry set to IPv6 alone keeps no IPv4 record, even when its request carried the IPv4
        // address.
        const QStringList only_v6{QString(), "updated"};
        const QStringList two{"updated", "updated"};
        const QByteArray dyndns2 = "GET /nic/update?hostname=home.example.net&myip=203.0.113.5&myipv6=2001:db8:5::25";
        const QByteArray duckdns = "GET /update?domains=home.example.net&token=s3cret-Pa55&ip=203.0.113.5&ipv6=2001:db8:5::25";
        const QByteArray zones = "GET /client/v4/zones?name=example.net";
        const QByteArray get_a = "GET /client/v4/zones/z123/dns_records?type=A&name=home.example.net";
        const QByteArray patch_a = "PATCH /client/v4/zones/z123/dns_records/r4 {\"content\":\"203.0.113.5\"}";
        const QByteArray get_aaaa = "GET /client/v4/zones/z123/dns_records?type=AAAA&name=home.example.net";
        const QByteArray patch_aaaa = "PATCH /client/v4/zones/z123/dns_records/r6 {\"content\":\"2001:db8:5::25\"}";
        const QString old_aaaa = QStringLiteral("2001:db8::dead");

        // With 6, the IPv4 address goes beside where the server would take the source for it.
        QTest::newRow("dyndns2 6") << "dyndns2" << v6 << false << old_aaaa << QByteArrayList{dyndns2} << only_v6 << QStringList{sent_v6};
        // The same request as in the row before; only the families whose outcome is recorded and
        // logged differ.
        QTest::newRow("dyndns2 both") << "dyndns2" << both << false << old_aaaa << QByteArrayList{dyndns2} << two << QStringList{sent_both};
        QTest::newRow("duckdns 6") << "duckdns" << v6 << false << old_aaaa << QByteArrayList{duckdns} << only_v6 << QStringList{sent_v6};
        QTest::newRow("duckdns both") << "duckdns" << both << false << old_aaaa << QByteArrayList{duckdns} << two << QStringList{sent_both};
        QTest::newRow("dynv6 6") << "dynv6" << v6 << false << old_aaaa
                                 << QByteArrayList{"GET /api/update?hostname=home.example.net&token=s3cret-Pa55&ipv6=2001:db8:5::25"}
                                 << only_v6 << QStringList{sent_v6};
        QTest::newRow("dynv6 both")
            << "dynv6" << both << false << old_aaaa
            << QByteArrayList{"GET /api/update?hostname=home.example.net&token=s3cret-Pa55&ipv4=203.0.113.5&ipv6=2001:db8:5::25"} << two
            << QStringList{sent_both};
        QTest::newRow("cloudflare 6") << "cloudflare" << v6 << false << old_aaaa << QByteArrayList{zones, get_aaaa, patch_aaaa}
                                      << only_v6 << QStringList{sent_v6};
        // The zone is looked up once, then each family has its own lookup and change, A before
        // AAAA.
        QTest::newRow("cloudflare both") << "cloudflare" << both << false << old_aaaa
                                         << QByteArrayList{zones, get_a, patch_a, get_aaaa, patch_aaaa} << two
                                         << QStringList{sent_v4, sent_v6};
        // The A record is patched before the AAAA one turns out to be missing, so this one update
        // ends with "updated" for IPv4 and "stop" for IPv6.
        QTest::newRow("cloudflare both, no AAAA, not to create")
            << "cloudflare" << both << false << QString() << QByteArrayList{zones, get_a, patch_a, get_aaaa}
            << QStringList{"updated", "stop"}
            << QStringList{sent_v4, QStringLiteral("[No-IP] home.example.net を 2001:db8:5::25 に更新出来ませんでした．．．"
                                                   "AAAA レコードがありません (create = 0)（設定を変えるまで更新しません）")};
        // The whole body is compared as text, which works because QJsonObject writes its keys in
        // sorted order.
        QTest::newRow("cloudflare 6, no AAAA, to create")
            << "cloudflare" << v6 << true << QString()
            << QByteArrayList{zones, get_aaaa,
                              "POST /client/v4/zones/z123/dns_records {\"content\":\"2001:db8:5::25\",\"name\":\"home.example.net\","
                              "\"proxied\":false,\"ttl\":1,\"type\":\"AAAA\"}"}
            << only_v6 << QStringList{sent_v6};
        // 2001:0DB8:0005:0:0::25 and 2001:db8:5::25 are the same address in two spellings. A
        // comparison as text would send a PATCH; the expected calls end with the lookup.
        QTest::newRow("cloudflare both, AAAA written another way")
            << "cloudflare" << both << false << "2001:0DB8:0005:0:0::25" << QByteArrayList{zones, get_a, patch_a, get_aaaa}
            << QStringList{"updated", "unchanged"}
            << QStringList{sent_v4, QStringLiteral("[No-IP] home.example.net は既に 2001:db8:5::25 です．．．")};
        // The address fills a query value of the user's own URL, so its colons are percent-encoded
        // as %3A, unlike in the requests of the built-in providers.
        QTest::newRow("url 6") << "url" << v6 << false << old_aaaa
                               << QByteArrayList{"GET /set?h=home.example.net&a=203.0.113.5&aaaa=2001%3Adb8%3A5%3A%3A25"} << only_v6
                               << QStringList{sent_v6};
        QTest::newRow("url both") << "url" << both << false << old_aaaa
                                  << QByteArrayList{"GET /set?h=home.example.net&a=203.0.113.5&aaaa=2001%3Adb8%3A5%3A%3A25"} << two
                                  << QStringList{sent_both};
    }

    void each_provider_sends_each_family_its_own_way() {
        QFETCH(QString, provider);
        QFETCH(int, families);
        QFETCH(bool, create);
        QFETCH(QString, aaaa);
        QFETCH(QByteArrayList, calls);
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, log);
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(provider, {QStringLiteral("home.example.net")}, [&](DdnsEntry& e) {
            e.families = static_cast<DdnsFamilies>(families);
            e.zone = QStringLiteral("example.net");
            e.create = create;
            e.url = rig.server.origin() + QStringLiteral("/set?h={HOST}&a={IP}&aaaa={IP6}");
        });
        rig.server.set_handler(every_provider(QStringLiteral("192.0.2.1"), aaaa));
        QVERIFY(rig.acquire(kIp, kIp6));
        QCOMPARE(calls_of(rig.server), calls);
        QCOMPARE(rig.log, log);
        QCOMPARE((QStringList{rig.state(IpFamily::V4).result_kind, rig.state(IpFamily::V6).result_kind}), kinds);
        // A stopped family has sent nothing, so its address stays empty; in all other rows the
        // address is recorded, also where it was found unchanged.
        QCOMPARE(rig.state(IpFamily::V6).sent_ip, kinds[1] == u"stop" ? QString() : kIp6);
        // One report for the entry even when both families took part, and a failure of either
        // makes the whole report Failed.
        QCOMPARE(rig.reports.size(), 1);
        QCOMPARE(rig.reports.first().outcome, kinds.contains(QStringLiteral("stop")) ? DdnsReport::Outcome::Failed
                                                                                     : DdnsReport::Outcome::Updated);

        // Nothing is due again for the same addresses.
        QVERIFY(rig.acquire(kIp, kIp6));
        // A repeat adds no request in any row: the updated and unchanged families are already
        // sent, and the stopped one stays stopped.
        QCOMPARE(rig.server.requests().size(), calls.size());
    }

    void an_ipv6_refusal_or_pause_holds_the_ipv6_record_alone_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("again_after_31_minutes");
        // The last column says what time does to the failure: a stop outlasts the 31 minutes,
        // while a wait of 30 and a retry of 5 are over by then.
        QTest::newRow("badauth") << 200 << QByteArray("badauth") << "stop" << false;
        QTest::newRow("badagent") << 200 << QByteArray("badagent") << "stop" << false;
        QTest::newRow("911") << 200 << QByteArray("911") << "wait" << true;
        QTest::newRow("500") << 500 << QByteArray("oops") << "retry" << true;
    }

    // The server refuses the requests that carry myipv6 and takes the others.
    void an_ipv6_refusal_or_pause_holds_the_ipv6_record_alone() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, kind);
        QFETCH(bool, again_after_31_minutes);
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"), {QStringLiteral("home.example.net")}, [](DdnsEntry& e) { e.families = DdnsFamilies::Both; });
        rig.server.set_handler([&](const DdnsStandIn::Request& r) -> DdnsStandIn::Reply {
            // The answer depends on the request alone, so the same IPv4 address succeeds by itself
            // and fails when it travels beside an IPv6 one.
            if (!r.query(QStringLiteral("myipv6")).isEmpty()) return {status, answer, {}};
            return {200, "good " + r.query(QStringLiteral("myip")).toUtf8(), {}};
        });
        const auto sent_v6 = [&](int i) { return rig.server.requests()[i].query(QStringLiteral("myipv6")); };
        const auto sent_v4 = [&](int i) { return rig.server.requests()[i].query(QStringLiteral("myip")); };

        // IPv6 not monitored: IPv4 alone, and the log says so once.
        QVERIFY(rig.acquire(kIp));
        // The repeat shows two things: the address isn't sent again, and the note that IPv6 isn't
        // monitored isn't logged again.
        QVERIFY(rig.acquire(kIp));
        QCOMPARE(rig.requests(), 1);
        QCOMPARE(sent_v6(0), QString());
        QCOMPARE(rig.log, (QStringList{QStringLiteral("[No-IP] IPv6 を監視していません．．．IPv6アドレスは更新しません．．．"),
                                       QStringLiteral("[No-IP] home.example.net を 203.0.113.5 に更新しました．．．")}));
        // Kept for a comparison of all fields after the IPv6 failure, not only of the address.
        const DdnsEntryState v4_sent = rig.state(IpFamily::V4);

        // The IPv6 address: its request carries the IPv4 one beside it, which it leaves as it was.
        rig.clock.advance_seconds(60);
        QVERIFY(rig.acquire(kIp, kIp6));
        QCOMPARE(rig.requests(), 2);
        QCOMPARE(sent_v4(1), kIp);
        QCOMPARE(sent_v6(1), kIp6);
        QCOMPARE(rig.state(IpFamily::V6).result_kind, kind);
        // The failed request carried the IPv4 address too, but only as a companion: the outcome
        // belongs to IPv6, which was the family due. Booking it under IPv4 would stop or pause a
        // record that works.
        QCOMPARE(rig.state(IpFamily::V4), v4_sent);
        QCOMPARE(rig.reports.last().outcome, DdnsReport::Outcome::Failed);
        QVERIFY2(rig.reports.last().reason.startsWith(QStringLiteral("IPv6: ")), qPrintable(rig.reports.last().reason));

        // A new IPv4 address goes out alone, past the IPv6 record's refusal or pause.
        rig.clock.advance_seconds(60);
        QVERIFY(rig.acquire(kOtherIp, kIp6));
        QCOMPARE(rig.requests(), 3);
        QCOMPARE(sent_v4(2), kOtherIp);
        // IPv6 failed only 60 seconds ago and is held back in every row, so its address is left
        // out. With it, the server would refuse the IPv4 change as well.
        QCOMPARE(sent_v6(2), QString());
        QCOMPARE(rig.state(IpFamily::V4).sent_ip, kOtherIp);
        QCOMPARE(rig.state(IpFamily::V6).result_kind, kind);

        // A refusal lasts; a pause ends.
        rig.clock.advance_seconds(31 * 60);
        QVERIFY(rig.acquire(kOtherIp, kIp6));
        QCOMPARE(rig.requests(), again_after_31_minutes ? 4 : 3);
        if (again_after_31_minutes) QCOMPARE(sent_v6(3), kIp6);
    }

    void a_change_of_one_family_sends_that_family() {
        Rig rig(certificates_, certificates_dir_.path());
        // Two entries with different families, so that a change can concern one of them or both.
        rig.add(QStringLiteral("duckdns"), {QStringLiteral("myhome")}, [](DdnsEntry& e) { e.families = DdnsFamilies::Both; });
        rig.add(QStringLiteral("dynv6"), {QStringLiteral("a.dynv6.net")});  // IPv4 alone
        rig.server.set_handler(every_provider());
        const auto sent = [&](const char* key) { return rig.server.requests().last().query(QString::fromLatin1(key)); };
        QVERIFY(rig.acquire(kIp, kIp6));
        QCOMPARE(rig.requests(), 2);
        const DdnsEntryState v4_sent = rig.state(IpFamily::V4);

        rig.clock.advance_seconds(600);
        QVERIFY(rig.acquire(kIp, kOtherIp6));
        // Only the DuckDNS entry has IPv6, so its request is the only new one; the dynv6 entry's
        // IPv4 address has not changed.
        QCOMPARE(rig.requests(), 3);
        QCOMPARE(rig.server.requests().last().path(), QByteArray("/update"));
        QCOMPARE(sent("ipv6"), kOtherIp6);
        QCOMPARE(sent("ip"), kIp);  // beside it, or DuckDNS would take the request's source
        QCOMPARE(rig.state(IpFamily::V4), v4_sent);
        QCOMPARE(rig.state(IpFamily::V6).sent_ip, kOtherIp6);

        rig.clock.advance_seconds(600);
        QVERIFY(rig.acquire(kOtherIp, kOtherIp6));
        // Both entries send IPv4 now: 3 + 2 = 5.
        QCOMPARE(rig.requests(), 5);
        // The two entries' requests in whichever order they came.
        const auto of_path = [&](const QByteArray& path) {
            // Skips the three earlier requests. If no new one has the path, the empty request
            // returned makes the comparisons below fail instead of reading past the list.
            for (const DdnsStandIn::Request& r : rig.server.requests().mid(3))
                if (r.path() == path) return r;
            return DdnsStandIn::Request{};
        };
        QCOMPARE(of_path("/update").query(QStringLiteral("ip")), kOtherIp);
        QVERIFY(!of_path("/update").target.contains("ipv6"));
        QCOMPARE(of_path("/api/update").query(QStringLiteral("ipv4")), kOtherIp);

        // An IPv6 change while the IPv4 side fails: IPv6 alone, with the last IPv4 address beside
        // (one that was never sent, here), and nothing for the entry of IPv4.
        rig.clock.advance_seconds(600);
        // The second value marks the IPv4 side as failing. kIp differs from the address last sent,
        // yet it isn't due as a change, so the IPv4-only entry sends nothing.
        QVERIFY(rig.acquire(DdnsAddresses{kIp, true, true, kIp6}));
        QCOMPARE(rig.requests(), 6);
        QCOMPARE(sent("ipv6"), kIp6);
        QCOMPARE(sent("ip"), kIp);
        // The request carried kIp, but the record still names the address sent for IPv4 600
        // seconds ago, with its time. The companion address leaves no trace there.
        QCOMPARE(rig.state(IpFamily::V4).sent_ip, kOtherIp);
        QCOMPARE(rig.state(IpFamily::V4).sent_at, rig.clock.now().addSecs(-600));
    }

    void an_entry_of_ipv6_without_an_address_sends_nothing_and_says_so_once() {
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"), {QStringLiteral("home.example.net")}, [](DdnsEntry& e) { e.families = DdnsFamilies::Ipv6; });
        rig.server.set_handler(every_provider());
        const QString none = QStringLiteral("[No-IP] IPv6アドレスがありません．．．IPv6アドレスは更新しません．．．");
        const QString off = QStringLiteral("[No-IP] IPv6 を監視していません．．．IPv6アドレスは更新しません．．．");
        // Monitored but without an address, which is logged in other words than IPv6 not being
        // monitored at all.
        QVERIFY(rig.acquire(kIp, QString()));
        QVERIFY(rig.acquire(kIp, QString()));
        QCOMPARE(rig.requests(), 0);
        QCOMPARE(rig.log, QStringList{none});
        QCOMPARE(rig.reports.last().outcome, DdnsReport::Outcome::Failed);
        // Nothing could be sent, so no update starts and the call says so at once.
        QVERIFY(!rig.updater->update_now(QStringLiteral("ddns.1"), DdnsAddresses{kIp, false, true, QString()}));

        QVERIFY(rig.acquire(kIp, kIp6));
        QCOMPARE(rig.requests(), 1);
        // The success in between makes the note due again. The log is now: none, the update, none,
        // off. The last acquisition repeats "off" and adds no line, so what follows the first two
        // is exactly one of each.
        QVERIFY(rig.acquire(kIp, QString()));
        QVERIFY(rig.acquire(kIp));
        QVERIFY(rig.acquire(kIp));
        QCOMPARE(rig.requests(), 1);
        QCOMPARE(rig.log.mid(2), (QStringList{none, off}));
        // Nothing of IPv4 is kept for it.
        QCOMPARE(rig.state(IpFamily::V4), DdnsEntryState());
    }

    // A record of an IPv4 entry is what it was before there were families; one kept before
    // them counts as sent, and switching IPv6 on adds a record beside it.
    void the_records_of_ipv4_stay_as_they_were() {
        Rig rig(certificates_, certificates_dir_.path());
        // Has no sent_for, as written before the settings were kept with the record. It names the
        // address that is acquired first below.
        const QByteArray earlier = "# adrio: what each dynamic DNS entry last sent. Written by the program.\n\n"
                                   "[ddns.1]\nresult = good 203.0.113.5\nresult_at = 2024-05-01T11:00:00Z\nresult_kind = updated\n"
                                   "sent_at = 2024-05-01T11:00:00Z\nsent_ip = 203.0.113.5\n";
        {
            QFile file(rig.dir.filePath(QStringLiteral("ddns.state")));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
        }
        rig.add(QStringLiteral("dyndns2"));
        rig.server.set_handler(every_provider());
        QVERIFY(rig.acquire(kIp, kIp6));
        QCOMPARE(rig.requests(), 0);
        rig.clock.advance_seconds(60);
        QVERIFY(rig.acquire(kOtherIp, kIp6));
        QCOMPARE(rig.requests(), 1);
        // The whole target is compared: an IPv4 entry sends no myipv6, although the acquisition
        // brought an IPv6 address.
        QCOMPARE(rig.server.requests().last().target,
                 QByteArray("/nic/update?hostname=home.example.net&myip=198.51.100.77"));
        const auto file_text = [&] {
            QFile file(rig.dir.filePath(QStringLiteral("ddns.state")));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // Compares the file byte for byte. The header stays, the section has its old name without
        // a family, and sent_for has joined the keys in sorted order with the entry's current
        // fingerprint.
        QCOMPARE(file_text(), "# adrio: what each dynamic DNS entry last sent. Written by the program.\n\n"
                              "[ddns.1]\nresult = good\nresult_at = 2024-05-01T12:01:00Z\nresult_kind = updated\n"
                              "sent_at = 2024-05-01T12:01:00Z\nsent_for = " + rig.updater->entries().first().fingerprint().toUtf8() +
                                  "\nsent_ip = 198.51.100.77\n");

        // Adding a family must leave the fingerprint that IPv4 is checked against as it is, or the
        // address would count as unsent and go out anew.
        rig.change([](DdnsEntry& e) { e.families = DdnsFamilies::Both; });
        rig.clock.advance_seconds(60);
        QVERIFY(rig.acquire(kOtherIp, kIp6));
        QCOMPARE(rig.requests(), 2);
        QCOMPARE(rig.server.requests().last().query(QStringLiteral("myipv6")), kIp6);
        // The same settings for IPv4: still sent, and not sent again.
        QCOMPARE(rig.state(IpFamily::V4).sent_at, rig.clock.now().addSecs(-60));
        QCOMPARE(rig.state(IpFamily::V4).result_at, rig.clock.now().addSecs(-60));
        QCOMPARE(rig.state(IpFamily::V6).sent_ip, kIp6);
        QVERIFY(file_text().contains("\n[ddns.1/ipv6]\n"));
    }

    void redirects_stay_on_their_scheme_and_host() {
        Rig rig(certificates_, certificates_dir_.path());
        DdnsStandIn elsewhere;
        // The other server has a certificate that verifies and an answer that would count as
        // success. If the redirect were followed, nothing but the count of its requests would give
        // that away.
        elsewhere.set_certificate(certificates_.valid.certificate, certificates_.valid.key);
        QVERIFY(elsewhere.listen_on_loopback());
        elsewhere.set_reply("good 203.0.113.5");
        rig.add(QStringLiteral("url"), {}, [&](DdnsEntry& e) { e.url = rig.server.origin() + QStringLiteral("/first"); });
        rig.server.set_handler([&](const DdnsStandIn::Request& r) -> DdnsStandIn::Reply {
            // /first leads to /second on the same origin, which is followed with the credential
            // still attached. /second leads to the other server, which has another port, and there
            // the chain ends as a refusal.
            if (r.path() == "/first") return {302, {}, {"Location: /second"}};
            return {302, {}, {"Location: " + elsewhere.origin().toUtf8() + "/third"}};
        });
        QVERIFY(rig.acquire());
        QCOMPARE(rig.requests(), 2);
        QCOMPARE(rig.server.requests().last().path(), QByteArray("/second"));
        QCOMPARE(rig.server.requests().last().headers.value("authorization").isEmpty(), false);
        QCOMPARE(elsewhere.requests().size(), 0);
        QCOMPARE(rig.state().result_kind, QStringLiteral("stop"));
    }

    void a_server_that_stops_answering_is_given_up_in_time_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("from_connection");  // the A record's lookup and change come before the AAAA's
        // Connections are numbered from 1 and each request opens its own: zone lookup, A lookup, A
        // change, AAAA lookup, AAAA change. So 4 and 5 are the AAAA steps, while at 1 the zone
        // lookup is already left hanging.
        QTest::newRow("after the request") << int(DdnsStandIn::Mode::Silent) << 1;
        QTest::newRow("before the handshake") << int(DdnsStandIn::Mode::Mute) << 1;
        QTest::newRow("after the AAAA lookup's request") << int(DdnsStandIn::Mode::Silent) << 4;
        QTest::newRow("before the AAAA lookup's handshake") << int(DdnsStandIn::Mode::Mute) << 4;
        QTest::newRow("after the AAAA change's request") << int(DdnsStandIn::Mode::Silent) << 5;
    }

    void a_server_that_stops_answering_is_given_up_in_time() {
        QFETCH(int, mode);
        QFETCH(int, from_connection);
        const bool at_aaaa = from_connection > 1;
        Rig rig(certificates_, certificates_dir_.path());
        // The whole update, every family in it, has the one limit: room for the A record's steps.
        rig.endpoints.time_limit_ms = at_aaaa ? 3000 : 400;
        rig.make_updater();
        rig.add(QStringLiteral("cloudflare"), {QStringLiteral("home.example.net")}, [&](DdnsEntry& e) {
            e.zone = QStringLiteral("example.net");
            if (at_aaaa) e.families = DdnsFamilies::Both;
        });
        rig.server.set_handler(every_provider());
        rig.server.set_mode(static_cast<DdnsStandIn::Mode>(mode), from_connection);
        QElapsedTimer taken;
        taken.start();
        rig.updater->address_acquired(DdnsAddresses{kIp, false, true, kIp6});
        // 400 ms is the shortest limit in the table, so a call that waited for the hanging server
        // would take at least this long.
        QVERIFY(taken.elapsed() < 400);  // the caller's thread never waits for the server
        QTRY_VERIFY_WITH_TIMEOUT(rig.updater->is_idle(), rig.endpoints.time_limit_ms + kWaitMs);
        QVERIFY(taken.elapsed() < rig.endpoints.time_limit_ms + 2000);
        // The update ends with the connection that hung: after the limit no further step is tried.
        QCOMPARE(rig.server.connection_count(), from_connection);
        // The A record's change was complete before the AAAA steps hung and is kept as a success;
        // the time-out is booked to IPv6 alone.
        QCOMPARE(rig.state().result_kind, at_aaaa ? QStringLiteral("updated") : QStringLiteral("retry"));
        if (at_aaaa) QCOMPARE(rig.state(IpFamily::V6).result_kind, QStringLiteral("retry"));
        QVERIFY2(rig.log.last().contains(QStringLiteral("時間内に応答がありません")), qPrintable(rig.log.last()));
    }

    // The updater goes while its worker waits for the last-sent store's lock, which another
    // program holds: it waits for the worker no longer than its bound, and the worker, left to
    // end on its own, still records what it sent once the lock is free, and reports nothing.
    void going_waits_for_a_worker_no_longer_than_its_bound() {
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"));
        rig.server.set_handler(every_provider());
        const QString lock_path = DdnsStateStore(rig.dir.path()).lock_path();
        // The test plays the other program: its own open of the lock file conflicts with the
        // store's, as flock counts per open file description. O_CLOEXEC keeps a started process
        // from inheriting the descriptor and holding the lock on.
        const int other_program = ::open(QFile::encodeName(lock_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(other_program >= 0 && ::flock(other_program, LOCK_EX) == 0);

        rig.updater->address_acquired(DdnsAddresses{kIp});
        QTRY_COMPARE(rig.requests(), qsizetype(1));
        // One descriptor is the test's, the second the worker's. Waiting for it makes sure that
        // the worker has its answer and has reached the lock, or the destruction below would test
        // a different moment.
        QTRY_COMPARE(descriptors_open_on(lock_path), 2);  // the worker's own, waiting
        QElapsedTimer taken;
        taken.start();
        rig.updater.reset();
        // The lock is still held, so an updater that waited for its worker to finish would be
        // stuck for about the store's whole lock wait. Staying below that shows the shorter bound.
        QVERIFY2(taken.elapsed() < DdnsStateStore::kLockWaitMs, qPrintable(QString::number(taken.elapsed())));
        QVERIFY(rig.state().sent_ip.isEmpty());

        ::close(other_program);
        // The worker outlives the updater and finishes the record by itself, so it can't depend on
        // the updater's members from here on.
        QTRY_COMPARE(rig.state().sent_ip, kIp);
        QVERIFY(rig.reports.isEmpty());
    }

    void a_certificate_that_does_not_verify_gets_nothing_data() {
        QTest::addColumn<bool>("expired");
        QTest::newRow("unknown authority") << false;
        // Rules out two different checks: a chain that ends at an authority not in the CA file,
        // and a certificate outside its period of validity.
        QTest::newRow("expired") << true;
    }

    void a_certificate_that_does_not_verify_gets_nothing() {
        QFETCH(bool, expired);
        Rig rig(certificates_, certificates_dir_.path());
        const auto& certificate = expired ? certificates_.expired : certificates_.foreign;
        // Replaces the valid certificate set by the rig's constructor; the client still trusts
        // only the rig's CA file.
        rig.server.set_certificate(certificate.certificate, certificate.key);
        rig.add(QStringLiteral("dyndns2"));
        QVERIFY(rig.acquire());
        QCOMPARE(rig.server.connection_count(), 1);
        // A connection without a request: verification fails during the handshake, before the
        // password or the host name in the query could go out. It counts as a retry, so the entry
        // tries again later without a change of settings.
        QCOMPARE(rig.requests(), 0);
        QCOMPARE(rig.state().result_kind, QStringLiteral("retry"));
    }

    void an_answer_is_read_to_64_KiB() {
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"));
        // 8 MiB against a bound of 64 KiB. The verdict stands in the first line, so cutting the
        // rest doesn't change it, and of the text itself at most 200 characters are recorded.
        rig.server.set_reply("good 203.0.113.5\n" + QByteArray(8 * 1024 * 1024, 'x'));
        QVERIFY(rig.acquire());
        QCOMPARE(rig.state().result_kind, QStringLiteral("updated"));
        QVERIFY(rig.state().result.size() <= 200);
        // Read to the bound and not a byte further.
        HttpAnswer answer;
        // perform hands back a finished answer, so it occupies its thread until then; in a thread
        // of its own it leaves the test's event loop running through QTRY_VERIFY. The answer is
        // written there and read only after the thread has finished.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            DdnsHttp http(rig.endpoints, QDeadlineTimer(kWaitMs));
            HttpCall call;
            call.url = QUrl(rig.server.origin() + QStringLiteral("/nic/update"));
            answer = http.perform(call);
        }));
        worker->start();
        QTRY_VERIFY(worker->isFinished());
        QVERIFY2(answer.answered, qPrintable(answer.error));
        // Equality, not "at most": reading must use the whole bound and then stop.
        QCOMPARE(answer.body.size(), 64 * 1024);
    }

    void the_secret_is_awaited_and_its_absence_sends_nothing() {
        Rig rig(certificates_, certificates_dir_.path());
        const DdnsEntry entry = rig.add(QStringLiteral("dyndns2"));
        // Empties the password that add() stored. The updater still asks the store for it once, as
        // the prefetch count shows, and only then gives up without contacting the server.
        rig.secrets.set(entry.secret_key(), QString());
        QVERIFY(rig.acquire());
        QCOMPARE(rig.secrets.prefetch_count(QStringLiteral("ddns.1/password")), 1);
        QCOMPARE(rig.requests(), 0);
        QCOMPARE(rig.state().result_kind, QStringLiteral("retry"));
        QVERIFY2(rig.log.first().contains(QStringLiteral("パスワード（トークン）が設定されていません")), qPrintable(rig.log.first()));

        // One that the store could not read is failed for the store's reason.
        rig.secrets.set_missing(entry.secret_key(), QStringLiteral("adrio.secrets を読めません（256 KiB を超えています）"));
        // The missing password was recorded as a retry, which paces by 5 minutes; 301 seconds is
        // just past that, so the next acquisition really tries again.
        rig.clock.advance_seconds(301);
        QVERIFY(rig.acquire());
        QCOMPARE(rig.requests(), 0);
        QVERIFY2(rig.log.last().contains(QStringLiteral("adrio.secrets を読めません（256 KiB を超えています）")), qPrintable(rig.log.last()));

        // Without any store there is no secret either.
        rig.updater = std::make_unique<DdnsUpdater>(rig.clock, rig.dir.path(), nullptr, rig.endpoints);
        rig.updater->set_entries({entry});
        rig.clock.advance_seconds(301);
        QVERIFY(rig.acquire());
        QCOMPARE(rig.requests(), 0);
    }

    void switched_off_entries_and_wrong_addresses_send_nothing() {
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"), {QStringLiteral("home.example.net")}, [](DdnsEntry& e) { e.enabled = false; });
        rig.server.set_reply("good 203.0.113.5");
        // A switched-off entry is passed over completely: no request, and no report of a failure
        // either.
        QVERIFY(rig.acquire());
        QCOMPARE(rig.requests(), 0);
        QVERIFY(rig.reports.isEmpty());
        rig.change([](DdnsEntry& e) { e.enabled = true; });
        // The entry is on again, so only the address can be what prevents the request. Put into a
        // query unchecked, "&x=1" would add a parameter of its own.
        QVERIFY(rig.acquire(QStringLiteral("203.0.113.5&x=1")));
        QVERIFY(!rig.updater->update_now(QStringLiteral("ddns.1"), QStringLiteral("1.2.3")));
        QCOMPARE(rig.requests(), 0);
    }

private:
    // A member of the test object, so the CA file stays in place for all the rigs that refer to
    // it.
    QTemporaryDir certificates_dir_;
    TestCertificates certificates_;
};

// Runs without a GUI application, so no display is needed; the event loop that the waits rely on
// comes from the core application object.
QTEST_GUILESS_MAIN(TestDdnsUpdates)
#include "test_ddns_updates.moc"
