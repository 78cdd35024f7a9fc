#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstring>

#include "app/once_update.h"
#include "core/clock.h"
#include "core/settings_file.h"
#include "support/ddns_stand_in.h"
#include "support/program_copy.h"
#include "support/test_certificates.h"
#include "support/test_secrets.h"
#include "support/text_service_server.h"
#include "support/unshare.h"

namespace {

// The expected requests and the handlers spell this address out again as a literal, so a change
// here has to be made there too.
const QByteArray kAddress = "203.0.113.5";
// Tells the inner run from the outer one. Without it the inner process would start yet another
// copy of itself; set by hand, it would make the test work on the caller's own network and mounts.
const char* kInside = "ADRIO_TEST_INSIDE_NAMESPACE";

// The service is the URL of a local server. A failure ends the whole process, because a QVERIFY in
// a helper would only return from the helper and let the test go on.
void save_service(const QString& folder, const QString& service) {
    Settings settings = Settings::defaults();
    settings.service_name = service;
    settings.poll_interval = QStringLiteral("100");
    if (!settings_file::save_settings(folder, settings, {}).isEmpty()) qFatal("could not prepare the settings");
}

// Opening with WriteOnly truncates, so a second call replaces the file. It is closed on return,
// before the code under test reads it.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("could not write %s", qPrintable(path));
}

// Hidden files are listed so that a leftover temporary file with a leading dot shows up in the
// comparison. Folders such as the program's plugins are left out.
QStringList names_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Brings an expected list, built by appending names, into the order that names_in gives.
QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

bool bring_loopback_up() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq request{};
    // The request is zeroed and the copy stops one byte short, so the name always ends in a null
    // byte.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    // The flags just read are kept and only IFF_UP is added; if the read failed, the next line
    // does not write them back.
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    ::close(s);
    return up;
}

// With xcb chosen and no display to connect to, a run that started the graphical side would fail,
// so a passing run shows that none is needed. The bus address leads nowhere, which keeps the
// tester's own keyring out of it.
QProcessEnvironment without_display() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/adrio-test-bus"));
    return env;
}

}  // namespace

class TestOnceUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once in each process, so the inner process of a namespace test makes its own authority
    // in its own temporary folder.
    void initTestCase() { QVERIFY2(certificates_.make(certificates_dir_.path()), qPrintable(certificates_.error)); }

    // Four entries, three lines: two are sent, the unknown provider fails, and the disabled one is
    // passed over in silence. The one failure is enough for exit code 1.
    void every_due_entry_gets_a_line() {
        TextServiceServer checker;
        DdnsStandIn provider;
        QVERIFY(listen(checker, provider));
        provider.set_handler([](const DdnsStandIn::Request& r) -> DdnsStandIn::Reply {
            if (r.path() == "/nic/update") return {200, "good 203.0.113.5", {}};
            // Any other address in the query gets a 400, which would turn the expected success
            // line into a failure.
            return {r.query(QStringLiteral("ip")) == QStringLiteral("203.0.113.5") ? 200 : 400, "ok", {}};
        });

        QTemporaryDir folder;
        save_service(folder.path(), checker.url(QStringLiteral("/ip")).toString());
        // The third section has no name, so its line has to fall back on the section's own,
        // ddns.3.
        write_file(folder.filePath(QStringLiteral("adrio.conf")),
                   "[ddns.1]\nprovider = dyndns2\nname = No-IP\nhosts = home.example.net\nuser = alice\nserver = " +
                       provider.host_port().toUtf8() +
                       "\n\n[ddns.2]\nprovider = url\nname = Mine\nurl = " + provider.origin().toUtf8() +
                       "/u?ip={IP}\n\n[ddns.3]\nprovider = nosuch\n\n[ddns.4]\nprovider = duckdns\nhosts = x\nenabled = 0\n");
        // Taken after the settings and adrio.conf are written, so what is new at the end was left
        // by the updates.
        const QStringList before = names_in(folder.path());
        TestSecrets secrets;
        secrets.set(QStringLiteral("ddns.1/password"), QStringLiteral("pw"));
        DdnsEndpoints endpoints;
        // The provider shows a certificate made for the test, which the updates can only verify
        // against this authority.
        endpoints.ca_file = certificates_dir_.filePath(QStringLiteral("ca.pem"));
        ManualClock clock;

        OnceUpdate::Outcome outcome = OnceUpdate(folder.path(), clock, QString(), &secrets, {}, endpoints).run();
        QCOMPARE(outcome.output, QStringLiteral("No-IP: 更新しました\nMine: 更新しました\nddns.3: 失敗: provider nosuch は使えません\n"));
        QCOMPARE(outcome.exit_code, 1);
        QCOMPARE(provider.requests().size(), 2);

        // The lines keep the order of the file, whatever the sections' names.
        write_file(folder.filePath(QStringLiteral("adrio.conf")),
                   "[ddns.2]\nprovider = url\nname = Mine\nurl = " + provider.origin().toUtf8() +
                       "/u?ip={IP}\n[ddns.1]\nprovider = dyndns2\nname = No-IP\nhosts = home.example.net\nuser = alice\nserver = " +
                       provider.host_port().toUtf8() + "\n");
        // The sections have changed places but kept their numbers, and both are still known as
        // sent: the request count stays at 2. With the failing entry gone, the exit code is 0.
        outcome = OnceUpdate(folder.path(), clock, QString(), &secrets, {}, endpoints).run();
        QCOMPARE(outcome.output, QStringLiteral("Mine: 変更なし\nNo-IP: 変更なし\n"));
        QCOMPARE(outcome.exit_code, 0);
        QCOMPARE(provider.requests().size(), 2);
        QCOMPARE(names_in(folder.path()), sorted(before + QStringList{"ddns.state", "ddns.state.lock"}));
    }

    // A cron job must not look healthy when nothing could be read, so nothing was sent.
    void an_unreadable_adrio_conf_fails_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("over the size limit") << "large";
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a folder") << "folder";
    }

    void an_unreadable_adrio_conf_fails() {
        QFETCH(QString, kind);
        TextServiceServer checker;
        DdnsStandIn provider;
        QVERIFY(listen(checker, provider));
        QTemporaryDir folder;
        save_service(folder.path(), checker.url(QStringLiteral("/ip")).toString());
        const QString conf = folder.filePath(QStringLiteral("adrio.conf"));
        // A valid entry, so that only the state of the file can explain why nothing is sent.
        const QByteArray entry = "[ddns.1]\nprovider = url\nurl = " + provider.origin().toUtf8() + "/u?ip={IP}\n";
        // The entry stands before 307200 bytes of comment, so code that read just the start of the
        // file would find it and send.
        if (kind == u"large") write_file(conf, entry + "# " + QByteArray(300 * 1024, 'x') + '\n');
        // Nothing ever writes to this FIFO: a plain blocking open for reading would hang here
        // instead of failing.
        if (kind == u"fifo") QCOMPARE(::mkfifo(QFile::encodeName(conf).constData(), 0600), 0);
        if (kind == u"folder") QVERIFY(QDir().mkdir(conf));
        ManualClock clock;
        const OnceUpdate::Outcome outcome = OnceUpdate(folder.path(), clock, QString()).run();
        QCOMPARE(outcome.exit_code, 1);
        QCOMPARE(outcome.output, QString());
        QCOMPARE(outcome.errors, QStringLiteral("adrio.conf を読めないため、DDNS を更新しません\n"));
        QCOMPARE(provider.requests().size(), 0);
        // Not even the address is asked for: a cron job hears of the file at once, offline too.
        QCOMPARE(checker.connection_count(), 0);
    }

    // Two on the same folder at once: the second waits for the first and finds the address sent.
    void two_at_once_send_once() {
        TextServiceServer checker;
        DdnsStandIn provider;
        QVERIFY(listen(checker, provider));
        QTemporaryDir folder;
        save_service(folder.path(), checker.url(QStringLiteral("/ip")).toString());
        write_file(folder.filePath(QStringLiteral("adrio.conf")),
                   "[ddns.1]\nprovider = url\nname = Mine\nurl = " + provider.origin().toUtf8() + "/u?ip={IP}\n");
        DdnsEndpoints endpoints;
        endpoints.ca_file = certificates_dir_.filePath(QStringLiteral("ca.pem"));
        ManualClock clock;
        // Each thread writes only its own element, and the test reads them after both threads have
        // finished.
        OnceUpdate::Outcome outcomes[2];
        const auto run = [&](int i) {
            // The index is captured by value because the thread runs after this call has returned.
            // QThread::create does not start the thread; the caller does.
            return QThread::create([&, i] { outcomes[i] = OnceUpdate(folder.path(), clock, QString(), nullptr, {}, endpoints).run(); });
        };
        std::unique_ptr<QThread> first(run(0));
        std::unique_ptr<QThread> second;
        provider.set_handler([&](const DdnsStandIn::Request&) -> DdnsStandIn::Reply {
            // Only the first request starts the second update. A wrongly sent second request is
            // simply answered, and the count below catches it.
            if (!second) {
                // The second starts while the first is sending, and has every chance to send too.
                second.reset(run(1));
                second->start();
                // Running out of time is the expected course: the second update is waiting for the
                // first, which is waiting for this reply. The wait ends early only if the second
                // sends or finishes. It goes on processing events, so a second request can still
                // come in.
                QTest::qWaitFor([&] { return provider.requests().size() > 1 || second->isFinished(); }, 3000);
            }
            return {200, "ok", {}};
        });
        first->start();
        // The second thread does not exist until the first request arrives, hence the null check.
        // The macro keeps this thread's event loop turning while it polls.
        QTRY_VERIFY(first->isFinished() && second && second->isFinished());
        QCOMPARE(provider.requests().size(), 1);
        QCOMPARE(outcomes[0].output, QStringLiteral("Mine: 更新しました\n"));
        QCOMPARE(outcomes[1].output, QStringLiteral("Mine: 変更なし\n"));
        // Finding nothing to change counts as success, so both must give 0.
        QCOMPARE(outcomes[0].exit_code + outcomes[1].exit_code, 0);
    }

    void no_address_no_update() {
        TextServiceServer checker;
        QVERIFY(checker.listen_on_loopback());
        const QString url = checker.url().toString();
        // Listening and then closing yields a loopback URL whose port no longer answers, so the
        // address lookup fails.
        checker.close();
        QTemporaryDir folder;
        save_service(folder.path(), url);
        write_file(folder.filePath(QStringLiteral("adrio.conf")), "[ddns.1]\nprovider = duckdns\nhosts = x\n");
        ManualClock clock;
        const OnceUpdate::Outcome outcome = OnceUpdate(folder.path(), clock, QString()).run();
        QCOMPARE(outcome.exit_code, 1);
        QCOMPARE(outcome.output, QString());
        QVERIFY(outcome.errors.contains(QStringLiteral("接続に失敗しました")));
        // The run has to stop before it records anything about the entry.
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("ddns.state"))));
    }

    // The built program, in a network and a file system view of its own where the test
    // authority is the system's and the stand-ins are the only peers.
    void program_updates_in_a_network_of_its_own() {
        // The outer call must return here, or it would go on to mount and listen outside the
        // namespaces.
        if (qEnvironmentVariableIsEmpty(kInside)) {
            run_inside("program_updates_in_a_network_of_its_own");
            return;
        }
        enter_own_network();

        TextServiceServer checker;  // plain HTTP: the checker is not what is tested here
        DdnsStandIn provider;
        QVERIFY(listen(checker, provider));
        // The handler holds this by reference, so the test can later turn one entry's reply into a
        // failure.
        DdnsStandIn::Reply own_url_reply{200, "ok", {}};
        provider.set_handler([&](const DdnsStandIn::Request& r) -> DdnsStandIn::Reply {
            if (r.path() == "/nic/update") return {200, "good " + r.query(QStringLiteral("myip")).toUtf8(), {}};
            return own_url_reply;
        });

        ProgramCopy program(without_display());
        // The keyring plugin beside it, with no session bus to reach: adrio.secrets answers.
        QVERIFY(QDir().mkpath(program.path(QStringLiteral("plugins"))));
        QVERIFY(QFile::copy(QStringLiteral(ADRIO_PROGRAM_DIR "/plugins/adrio-keyring.so"),
                            program.path(QStringLiteral("plugins/adrio-keyring.so"))));
        save_service(program.folder(), checker.url(QStringLiteral("/ip")).toString());
        write_file(program.path(QStringLiteral("adrio.conf")),
                   "[ddns.1]\nprovider = url\nname = Home\nurl = " + provider.origin().toUtf8() +
                       "/update?ip={IP}\n[ddns.2]\nprovider = dyndns2\nname = No-IP\nhosts = home.example.net\nuser = alice\n"
                       "server = " + provider.host_port().toUtf8() + "\n");
        write_file(program.path(QStringLiteral("adrio.secrets")), "[ddns.2]\npassword = pw-in-file\n");
        const QStringList before = names_in(program.folder());

        QVERIFY(program.run({QStringLiteral("--once"), QStringLiteral("--update")}));
        QCOMPARE(program.output(), QStringLiteral("Home: 更新しました\nNo-IP: 更新しました\n"));
        QCOMPARE(program.process.exitCode(), 0);
        QCOMPARE(provider.requests().size(), 2);
        // Requests are told apart by path, so either entry may arrive first. The expected header
        // shows that the password came from adrio.secrets.
        for (const DdnsStandIn::Request& r : provider.requests()) {
            if (r.path() == "/nic/update")
                QCOMPARE(r.headers.value("authorization"), "Basic " + QByteArray("alice:pw-in-file").toBase64());
            else
                QCOMPARE(r.target, QByteArray("/update?ip=203.0.113.5"));
        }

        QVERIFY(program.run({QStringLiteral("--once"), QStringLiteral("--update")}));
        QCOMPARE(program.output(), QStringLiteral("Home: 変更なし\nNo-IP: 変更なし\n"));
        QCOMPARE(program.process.exitCode(), 0);
        QCOMPARE(provider.requests().size(), 2);

        // A new address makes both entries due again; one is then refused while the other goes
        // through.
        checker.set_reply("192.0.2.44\n");
        // The line break in the reply must come out as a single space, since each entry is given
        // one line of output.
        own_url_reply = {503, "down\r\nfor maintenance", {}};
        QVERIFY(program.run({QStringLiteral("--once"), QStringLiteral("--update")}));
        QCOMPARE(program.output(), QStringLiteral("Home: 失敗: HTTP 503 down for maintenance（次回の取得時に再試行します）\n"
                                                  "No-IP: 更新しました\n"));
        QCOMPARE(program.process.exitCode(), 1);
        // The failed update, too, leaves nothing behind but the state and its lock.
        QCOMPARE(names_in(program.folder()), sorted(before + QStringList{"ddns.state", "ddns.state.lock"}));
    }

    // An entry of both families and one of IPv6, the IPv6 address read from the interface
    // as --once -6 reads it.
    void program_updates_both_families() {
        if (qEnvironmentVariableIsEmpty(kInside)) {
            run_inside("program_updates_both_families");
            return;
        }
        enter_own_network();
        // Both ends of the pair are brought up, as a veth end has no carrier while its peer is
        // down. With nodad the addresses can be used at once, without waiting for duplicate
        // address detection. The fd00 address is a decoy: it is not global and must never be sent.
        QVERIFY(run_ip({"link add veth0 type veth peer name veth1", "link set veth0 up", "link set veth1 up",
                        "-6 addr add 2001:db8:5::25/64 dev veth0 nodad", "-6 addr add fd00:5::25/64 dev veth0 nodad",
                        "-6 route add default via 2001:db8:5::1 dev veth0"}));

        TextServiceServer checker;
        DdnsStandIn provider;
        QVERIFY(listen(checker, provider));
        provider.set_handler([](const DdnsStandIn::Request& r) -> DdnsStandIn::Reply {
            if (r.path() == "/nic/update") return {200, "good", {}};
            return {200, "ok", {}};
        });
        ProgramCopy program(without_display());
        save_service(program.folder(), checker.url(QStringLiteral("/ip")).toString());
        write_file(program.path(QStringLiteral("adrio.conf")),
                   "[ddns.1]\nprovider = dyndns2\nname = No-IP\nhosts = home.example.net\nuser = alice\nfamily = both\nserver = " +
                       provider.host_port().toUtf8() + "\n[ddns.2]\nprovider = url\nname = Mine\nfamily = 6\nurl = " +
                       provider.origin().toUtf8() + "/v6?a={IP6}\n");
        write_file(program.path(QStringLiteral("adrio.secrets")), "[ddns.1]\npassword = pw\n");
        // The targets of the requests from the one numbered `from` on, in order of their text.
        const auto targets = [&](qsizetype from = 0) {
            QByteArrayList seen;
            for (const DdnsStandIn::Request& r : provider.requests().mid(from)) seen.append(r.target);
            // Sorting frees the comparison from the order of arrival: "/nic" always comes before
            // "/v6".
            std::sort(seen.begin(), seen.end());
            return seen;
        };

        QVERIFY(program.run({QStringLiteral("--once"), QStringLiteral("--update")}));
        QCOMPARE(program.output(), QStringLiteral("No-IP: 更新しました\nMine: 更新しました\n"));
        QCOMPARE(program.process.exitCode(), 0);
        // The two providers write the address differently: dyndns2 keeps the colons, while the URL
        // entry encodes each as %3A, so 2001:db8:5::25 becomes 2001%3Adb8%3A5%3A%3A25.
        QCOMPARE(targets(), (QByteArrayList{"/nic/update?hostname=home.example.net&myip=203.0.113.5&myipv6=2001:db8:5::25",
                                            "/v6?a=2001%3Adb8%3A5%3A%3A25"}));

        QVERIFY(program.run({QStringLiteral("--once"), QStringLiteral("--update")}));
        QCOMPARE(program.output(), QStringLiteral("No-IP: 変更なし\nMine: 変更なし\n"));
        QCOMPARE(provider.requests().size(), 2);

        // A new IPv6 address alone: the IPv4 one goes beside it to the server that would take
        // the request's source for it.
        QVERIFY(run_ip({"-6 addr del 2001:db8:5::25/64 dev veth0", "-6 addr add 2001:db8:5::26/64 dev veth0 nodad"}));
        QVERIFY(program.run({QStringLiteral("--once"), QStringLiteral("--update")}));
        QCOMPARE(program.output(), QStringLiteral("No-IP: 更新しました\nMine: 更新しました\n"));
        // Skips the two requests of the first run; the second run sent none. The total is now 4.
        QCOMPARE(targets(2), (QByteArrayList{"/nic/update?hostname=home.example.net&myip=203.0.113.5&myipv6=2001:db8:5::26",
                                                   "/v6?a=2001%3Adb8%3A5%3A%3A26"}));

        // No global IPv6 address: nothing of IPv6 goes out, and each entry says why.
        QVERIFY(run_ip({"-6 addr del 2001:db8:5::26/64 dev veth0"}));
        // The IPv4 address changes in the same run, which gives the entry of both families
        // something it can still send.
        checker.set_reply("192.0.2.44\n");
        QVERIFY(program.run({QStringLiteral("--once"), QStringLiteral("--update")}));
        const QString why = QStringLiteral("IPv6アドレスを取得出来ませんでした: グローバルアドレスがありません");
        // The entry of both families names the family that failed, as its IPv4 half went out; the
        // IPv6 entry needs no such prefix.
        QCOMPARE(program.output(), QStringLiteral("No-IP: 失敗: IPv6: ") + why + QStringLiteral("\nMine: 失敗: ") + why + u'\n');
        QCOMPARE(program.process.exitCode(), 1);
        QCOMPARE(provider.requests().size(), 5);
        // The fifth request carries no myipv6 at all, rather than an empty or an old one.
        QCOMPARE(provider.requests().last().target, QByteArray("/nic/update?hostname=home.example.net&myip=192.0.2.44"));
    }

private:
    // Runs the test function again in a user, mount and network namespace of its own.
    void run_inside(const char* function) {
        // Some systems forbid unprivileged namespaces; the test is then skipped, not failed.
        if (!unshare_works({QStringLiteral("-rmn")})) QSKIP("unshare -rmn is not allowed here");
        QProcess inner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kInside), QStringLiteral("1"));
        inner.setProcessEnvironment(env);
        inner.setProcessChannelMode(QProcess::MergedChannels);
        inner.start(QStringLiteral("unshare"),
                    {QStringLiteral("-rmn"), QCoreApplication::applicationFilePath(), QString::fromLatin1(function)});
        // The inner process runs the program several times, so it gets a longer limit than a
        // single command.
        QVERIFY(inner.waitForFinished(4 * kWaitMs));
        const QString said = QString::fromLocal8Bit(inner.readAll());
        QVERIFY2(inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0, qPrintable(said));
        // Exit code 0 is not enough, because a skipped test gives it as well. Only the PASS line
        // of this very function shows that it ran.
        QVERIFY2(said.contains(QStringLiteral("PASS   : TestOnceUpdate::") + QString::fromLatin1(function)), qPrintable(said));
    }

    // The checker, answering kAddress, and the provider with the test certificate, both on loopback.
    bool listen(TextServiceServer& checker, DdnsStandIn& provider) {
        // Reply and certificate are set before listening, so they are in place for the first
        // connection.
        checker.set_reply(kAddress + "\n");
        provider.set_certificate(certificates_.valid.certificate, certificates_.valid.key);
        return checker.listen_on_loopback() && provider.listen_on_loopback();
    }

    // Inside: the loopback interface up, and the test authority as the system's.
    void enter_own_network() {
        QVERIFY(bring_loopback_up());
        const QByteArray authority = certificates_dir_.filePath(QStringLiteral("ca.pem")).toLocal8Bit();
        // The bind mount covers the system's list of authorities only within this mount namespace.
        // The target file has to exist already, as a bind mount does not create it.
        QVERIFY2(::mount(authority.constData(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND, nullptr) == 0,
                 std::strerror(errno));
    }

    // Runs the commands in order and stops at the first failure, with ip's own words as a warning.
    // Arguments are split at every single space, so a doubled space would pass an empty argument
    // and quoting has no effect.
    static bool run_ip(const QList<const char*>& commands) {
        for (const char* command : commands) {
            QProcess ip;
            ip.setProcessChannelMode(QProcess::MergedChannels);
            ip.start(QStringLiteral("ip"), QString::fromLatin1(command).split(u' '));
            // The wait also returns false when ip could not be started at all.
            if (!ip.waitForFinished(kWaitMs) || ip.exitCode() != 0) {
                qWarning("ip %s: %s", command, ip.readAll().constData());
                return false;
            }
        }
        return true;
    }

    // The tests pass files in this folder by path, so it has to last as long as the test object.
    QTemporaryDir certificates_dir_;
    TestCertificates certificates_;
};

// No graphical application is made, so the tests need no display. The generated main also takes a
// test function's name as an argument, which run_inside relies on.
QTEST_GUILESS_MAIN(TestOnceUpdate)
#include "test_once_update.moc"
