#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "core/clock.h"
#include "ddns/ddns_updater.h"
#include "support/ddns_stand_in.h"
#include "support/test_certificates.h"
#include "support/test_secrets.h"

namespace {

const QString kIp = QStringLiteral("203.0.113.5");
const QString kOtherIp = QStringLiteral("198.51.100.77");
const QString kPassword = QStringLiteral("s3cret-Pa55");

// An updater on a folder of its own against one stand-in that plays every provider.
struct Rig {
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0))};
    TestSecrets secrets;
    DdnsStandIn server;
    DdnsEndpoints endpoints;
    std::unique_ptr<DdnsUpdater> updater;
    QStringList log;
    QList<DdnsReport> reports;

    explicit Rig(const TestCertificates& certificates, const QString& certificates_dir) {
        server.set_certificate(certificates.valid.certificate, certificates.valid.key);
        if (!server.listen_on_loopback()) qFatal("no port for the stand-in");
        endpoints.ca_file = certificates_dir + QStringLiteral("/ca.pem");
        endpoints.duckdns = endpoints.dynv6 = endpoints.cloudflare = server.origin();
        make_updater();
    }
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
        entry.section = QStringLiteral("ddns.%1").arg(updater->entries().size() + 1);
        entry.provider = provider;
        entry.name = QStringLiteral("No-IP");
        entry.hosts = hosts;
        entry.user = QStringLiteral("alice");
        entry.server = server.host_port();
        if (edit) edit(entry);
        secrets.set(entry.secret_key(), kPassword);
        QList<DdnsEntry> entries = updater->entries();
        entries.append(entry);
        updater->set_entries(entries);
        return entry;
    }
    void change(const std::function<void(DdnsEntry&)>& edit) {
        QList<DdnsEntry> entries = updater->entries();
        edit(entries.first());
        updater->set_entries(entries);
    }
    // One acquisition of `ip`, until every update it started is over.
    bool acquire(const QString& ip = kIp) {
        updater->address_acquired(ip);
        return QTest::qWaitFor([this] { return updater->is_idle(); }, kWaitMs);
    }
    DdnsEntryState state() const { return DdnsStateStore(dir.path()).entry(QStringLiteral("ddns.1")); }
    qsizetype requests() const { return server.requests().size(); }
};

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QJsonObject api_success(const QJsonValue& result) {
    return {{"success", true}, {"errors", QJsonArray()}, {"result", result}};
}

}  // namespace

class TestDdnsUpdates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(certificates_.make(certificates_dir_.path()), qPrintable(certificates_.error)); }

    void dyndns2_answers_and_what_follows_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("kind");
        // Requests in all after each later acquisition: at once with the same address, then
        // 29, 31 and 37 minutes after the first with a new address each time.
        QTest::addColumn<QList<int>>("requests");

        const QList<int> success{1, 2, 3, 4};
        const QList<int> stopped{1, 1, 1, 1};
        const QList<int> waiting{1, 1, 2, 2};
        const QList<int> paced{1, 2, 2, 3};
        QTest::newRow("good") << 200 << QByteArray("good 203.0.113.5\n") << "updated" << success;
        QTest::newRow("nochg") << 200 << QByteArray("nochg 203.0.113.5") << "unchanged" << success;
        for (const char* refusal : {"badauth", "!donator", "notfqdn", "nohost", "numhost", "abuse", "badagent"})
            QTest::newRow(refusal) << 200 << QByteArray(refusal) << "stop" << stopped;
        QTest::newRow("badauth with 401") << 401 << QByteArray("badauth") << "stop" << stopped;
        QTest::newRow("401 without a word") << 401 << QByteArray() << "stop" << stopped;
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
        rig.server.set_reply(answer, status);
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
        QVERIFY(rig.acquire());
        seen.append(int(rig.requests()));
        const QStringList addresses{kOtherIp, QStringLiteral("192.0.2.31"), QStringLiteral("192.0.2.37")};
        const QList<int> minutes{29, 2, 6};
        for (int i = 0; i < 3; ++i) {
            rig.clock.advance_seconds(minutes[i] * 60);
            QVERIFY(rig.acquire(addresses[i]));
            seen.append(int(rig.requests()));
        }
        QCOMPARE(seen, requests);
        // A restart keeps all of it: the rules read the file.
        rig.make_updater();
        QVERIFY(rig.acquire(addresses.last()));
        QCOMPARE(int(rig.requests()), requests.last());
    }

    void a_stop_lasts_until_the_settings_change_or_the_user_updates() {
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"));
        rig.server.set_reply("badauth");
        QVERIFY(rig.acquire());
        QVERIFY(rig.updater->summary(QStringLiteral("ddns.1")).stopped);
        rig.clock.advance_seconds(3 * 24 * 3600);
        QVERIFY(rig.acquire(kOtherIp));
        QCOMPARE(rig.requests(), 1);

        // The user's own update goes out, and its success ends the stop.
        rig.server.set_reply("good 198.51.100.77");
        QVERIFY(rig.updater->update_now(QStringLiteral("ddns.1"), kOtherIp));
        QVERIFY(!rig.updater->update_now(QStringLiteral("ddns.1"), kOtherIp));  // under way already
        QTRY_VERIFY(rig.updater->is_idle());
        QCOMPARE(rig.requests(), 2);
        const DdnsSummary summary = rig.updater->summary(QStringLiteral("ddns.1"));
        QVERIFY(!summary.stopped);
        QCOMPARE(summary.kind, QStringLiteral("updated"));
        QCOMPARE(summary.answer, QStringLiteral("good 198.51.100.77"));
        QCOMPARE(summary.time, rig.clock.now());
        QCOMPARE(summary.sent_ip, kOtherIp);

        // Refused again; a new user name is new settings.
        rig.server.set_reply("badauth");
        QVERIFY(rig.acquire(kIp));
        QCOMPARE(rig.requests(), 3);
        QVERIFY(rig.acquire(QStringLiteral("192.0.2.1")));
        QCOMPARE(rig.requests(), 3);
        rig.change([](DdnsEntry& e) { e.user = QStringLiteral("alice2"); });
        QVERIFY(rig.acquire(QStringLiteral("192.0.2.1")));
        QCOMPARE(rig.requests(), 4);
    }

    void several_host_names_go_in_one_request_with_a_line_each() {
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"), {QStringLiteral("a.example.net"), QStringLiteral("b.example.net")});
        rig.server.set_reply("good 203.0.113.5\nnohost\n");
        QVERIFY(rig.acquire());
        QCOMPARE(rig.server.requests().first().query(QStringLiteral("hostname")), QStringLiteral("a.example.net,b.example.net"));
        QCOMPARE(rig.log.size(), 2);
        QCOMPARE(rig.log[0], QStringLiteral("[No-IP] a.example.net を 203.0.113.5 に更新しました．．．"));
        QVERIFY2(rig.log[1].startsWith(QStringLiteral("[No-IP] b.example.net を 203.0.113.5 に更新出来ませんでした．．．nohost")),
                 qPrintable(rig.log[1]));
        QCOMPARE(rig.state().result_kind, QStringLiteral("stop"));
    }

    void the_address_is_sent_again_after_25_days() {
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"));
        rig.server.set_reply("good 203.0.113.5");
        QVERIFY(rig.acquire());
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
        QCOMPARE(rig.log.size(), 2);
        for (const QString& line : rig.log) QVERIFY2(!line.contains(kPassword), qPrintable(line));
        QVERIFY(!rig.state().result.contains(kPassword));
    }

    void dynv6_status_decides_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");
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
            QCOMPARE(r.headers.value("authorization"), "Bearer " + kPassword.toUtf8());
        }
        QCOMPARE(seen, calls);
        QCOMPARE(rig.state().result_kind, kind);
        const QJsonObject sent = QJsonDocument::fromJson(rig.server.requests().last().body).object();
        if (calls.last().startsWith("PATCH")) QCOMPARE(sent, (QJsonObject{{"content", kIp}}));
        if (calls.last().startsWith("POST")) {
            QCOMPARE(sent.value("type").toString(), QStringLiteral("A"));
            QCOMPARE(sent.value("name").toString(), QStringLiteral("home.example.net"));
            QCOMPARE(sent.value("content").toString(), kIp);
        }
    }

    void cloudflare_success_false_is_a_failure_with_its_message_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");
        QTest::newRow("403") << 403 << "stop";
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
        rig.add(QStringLiteral("url"), {QStringLiteral("a b&c=d.example.net")},
                [&](DdnsEntry& e) { e.url = rig.server.origin() + QStringLiteral("/set?host={HOST}&ip={IP}"); });
        rig.server.set_reply("done", 204);
        QVERIFY(rig.acquire());
        const DdnsStandIn::Request& request = rig.server.requests().first();
        QCOMPARE(request.target, QByteArray("/set?host=a%20b%26c%3Dd.example.net&ip=203.0.113.5"));
        QCOMPARE(request.headers.value("authorization"), "Basic " + QByteArray("alice:s3cret-Pa55").toBase64());
        QCOMPARE(rig.state().result_kind, QStringLiteral("updated"));
    }

    void redirects_stay_on_their_scheme_and_host() {
        Rig rig(certificates_, certificates_dir_.path());
        DdnsStandIn elsewhere;
        elsewhere.set_certificate(certificates_.valid.certificate, certificates_.valid.key);
        QVERIFY(elsewhere.listen_on_loopback());
        elsewhere.set_reply("good 203.0.113.5");
        rig.add(QStringLiteral("url"), {}, [&](DdnsEntry& e) { e.url = rig.server.origin() + QStringLiteral("/first"); });
        rig.server.set_handler([&](const DdnsStandIn::Request& r) -> DdnsStandIn::Reply {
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
        QTest::newRow("after the request") << int(DdnsStandIn::Mode::Silent);
        QTest::newRow("before the handshake") << int(DdnsStandIn::Mode::Mute);
    }

    void a_server_that_stops_answering_is_given_up_in_time() {
        QFETCH(int, mode);
        Rig rig(certificates_, certificates_dir_.path());
        rig.endpoints.time_limit_ms = 400;
        rig.make_updater();
        rig.add(QStringLiteral("cloudflare"), {QStringLiteral("home.example.net")},
                [](DdnsEntry& e) { e.zone = QStringLiteral("example.net"); });
        rig.server.set_mode(static_cast<DdnsStandIn::Mode>(mode));
        QElapsedTimer taken;
        taken.start();
        rig.updater->address_acquired(kIp);
        QVERIFY(taken.elapsed() < 400);  // the caller's thread never waits for the server
        QTRY_VERIFY(rig.updater->is_idle());
        QCOMPARE(rig.server.connection_count(), 1);
        QCOMPARE(rig.state().result_kind, QStringLiteral("retry"));
        QVERIFY2(rig.log.first().contains(QStringLiteral("時間内に応答がありません")), qPrintable(rig.log.first()));
    }

    void a_certificate_that_does_not_verify_gets_nothing_data() {
        QTest::addColumn<bool>("expired");
        QTest::newRow("unknown authority") << false;
        QTest::newRow("expired") << true;
    }

    void a_certificate_that_does_not_verify_gets_nothing() {
        QFETCH(bool, expired);
        Rig rig(certificates_, certificates_dir_.path());
        const auto& certificate = expired ? certificates_.expired : certificates_.foreign;
        rig.server.set_certificate(certificate.certificate, certificate.key);
        rig.add(QStringLiteral("dyndns2"));
        QVERIFY(rig.acquire());
        QCOMPARE(rig.server.connection_count(), 1);
        QCOMPARE(rig.requests(), 0);
        QCOMPARE(rig.state().result_kind, QStringLiteral("retry"));
    }

    void an_answer_is_read_to_64_KiB() {
        Rig rig(certificates_, certificates_dir_.path());
        rig.add(QStringLiteral("dyndns2"));
        rig.server.set_reply("good 203.0.113.5\n" + QByteArray(8 * 1024 * 1024, 'x'));
        QVERIFY(rig.acquire());
        QCOMPARE(rig.state().result_kind, QStringLiteral("updated"));
        QVERIFY(rig.state().result.size() <= 200);
    }

    void the_secret_is_awaited_and_its_absence_sends_nothing() {
        Rig rig(certificates_, certificates_dir_.path());
        const DdnsEntry entry = rig.add(QStringLiteral("dyndns2"));
        rig.secrets.set(entry.secret_key(), QString());
        QVERIFY(rig.acquire());
        QCOMPARE(rig.secrets.prefetch_count(QStringLiteral("ddns.1/password")), 1);
        QCOMPARE(rig.requests(), 0);
        QCOMPARE(rig.state().result_kind, QStringLiteral("retry"));
        QVERIFY2(rig.log.first().contains(QStringLiteral("パスワード（トークン）が設定されていません")), qPrintable(rig.log.first()));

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
        QVERIFY(rig.acquire());
        QCOMPARE(rig.requests(), 0);
        QVERIFY(rig.reports.isEmpty());
        rig.change([](DdnsEntry& e) { e.enabled = true; });
        QVERIFY(rig.acquire(QStringLiteral("203.0.113.5&x=1")));
        QVERIFY(!rig.updater->update_now(QStringLiteral("ddns.1"), QStringLiteral("1.2.3")));
        QCOMPARE(rig.requests(), 0);
    }

private:
    QTemporaryDir certificates_dir_;
    TestCertificates certificates_;
};

QTEST_GUILESS_MAIN(TestDdnsUpdates)
#include "test_ddns_updates.moc"
