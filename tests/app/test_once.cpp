/*
 * Tests the query that finds the address once, prints it and ends. Some tests run OnceQuery inside
 * the test process, with ServiceEndpoints turning its services to local servers and its trust to a
 * test authority. The others start a copy of the program and steer it through its arguments, its
 * saved settings, or namespaces with a network and system files of their own. Either way the
 * result is an exit code, the text on standard output and the text on standard error. Several
 * tests also compare the folder before and after, since a query must leave nothing behind.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "app/once_query.h"
#include "core/clock.h"
#include "core/settings_file.h"
#include "net/curl_loader.h"
#include "support/checker_server.h"
#include "support/nginx_server.h"
#include "support/program_copy.h"
#include "support/test_certificates.h"
#include "support/text_service_server.h"
#include "support/unshare.h"

namespace {

const QByteArray kAddress = "203.0.113.5";

// Every file of a folder with its bytes, to show that nothing was written.
QMap<QString, QByteArray> contents(const QString& folder) {
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    // Hidden entries and folders are listed too, so a lock file or a new folder would show. A
    // folder cannot be opened as a file and gets a fixed text in place of its bytes.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(dir.filePath(name));
        files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<not a file>"));
    }
    return files;
}

// Saves settings that name the service and switch on what the window would do with an address, so
// that a query doing any of it would be noticed.
void save_service(const QString& folder, const QString& service) {
    Settings settings = Settings::defaults();
    settings.service_name = service;
    // A tenth of the 1000 that every_attempt_at_a_silent_service_runs_to_its_limit takes as the
    // slowest pace, which keeps queries that retry short.
    settings.poll_interval = QStringLiteral("100");
    // Settings that would show, copy, write or mail an address: none of it may happen.
    settings.file_output = 1;
    settings.output_file = QStringLiteral("ip.txt");
    settings.auto_reload = 1;
    settings.on_mail = 1;
    settings.on_web = 1;
    settings.mail_err_chk = 1;
    settings.tray_mode = 1;
    // qFatal, because a QVERIFY in a helper would return from the helper alone and let the test go
    // on without its settings.
    if (!settings_file::save_settings(folder, settings, {}).isEmpty()) qFatal("could not prepare the settings");
}

// This test's environment without any display: a program that opened any window would not
// even start.
QProcessEnvironment without_display() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Names the X11 platform outright, so that Qt does not choose one that works without a
    // display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

}  // namespace

class TestOnce : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void named_or_saved_service_data();
    void named_or_saved_service();
    void failure_prints_the_log();
    void checker_page_that_never_answers_ends_in_time();
    void every_attempt_at_a_silent_service_runs_to_its_limit();
    void program_prints_the_address_and_writes_nothing();
    void program_without_a_reachable_service_exits_1();
    void program_maps_no_window_library();
    void program_names_what_libcurl_lacks_data();
    void program_names_what_libcurl_lacks();
    void program_names_the_cause_data();
    void program_names_the_cause();
    void program_asks_a_dual_stack_name_over_ipv4_data();
    void program_asks_a_dual_stack_name_over_ipv4();
    void program_prints_the_ipv6_address_data();
    void program_prints_the_ipv6_address();
    void program_arguments_data();
    void program_arguments();
    void the_desktops_own_options_start_the_window_data();
    void the_desktops_own_options_start_the_window();

private:
    // Lives as long as the test object, because nginx and the mount commands are given the
    // certificate files by their paths.
    QTemporaryDir certificates_dir_;
    TestCertificates certificates_;
};

// Qt Test calls this once before the tests; if it fails, none of them runs.
void TestOnce::initTestCase() {
    QVERIFY2(certificates_.make(certificates_dir_.path()), qPrintable(certificates_.error));
}

void TestOnce::named_or_saved_service_data() {
    QTest::addColumn<QString>("saved");  // empty: no settings files
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("asked");  // the service whose stand-in must answer

    QTest::newRow("saved service") << "icanhazip" << "" << "icanhazip";
    QTest::newRow("named over saved") << "icanhazip" << "AWS checkip" << "AWS checkip";
    // With nothing saved no settings file is written at all, so this row also covers an empty
    // folder.
    QTest::newRow("named without settings") << "" << "ipify" << "ipify";
}

// One server stands behind the service that should be asked, the other behind the remaining two.
// In the row "named over saved", the AWS checkip URL leads to the answering server while ipify and
// icanhazip lead to the wrong one. The printed address and the unused wrong server together show
// that the named service won over the saved one.
void TestOnce::named_or_saved_service() {
    QFETCH(QString, saved);
    QFETCH(QString, named);
    QFETCH(QString, asked);

    TextServiceServer answering;
    // Both servers show a certificate of the test authority, which the query accepts because
    // ca_certificates_pem hands it that authority below.
    answering.set_certificate(certificates_.valid.certificate, certificates_.valid.key);
    answering.set_reply(kAddress + "\n");
    QVERIFY(answering.listen_on_loopback());
    TextServiceServer wrong;  // every service that must not be asked
    wrong.set_certificate(certificates_.valid.certificate, certificates_.valid.key);
    wrong.set_reply("198.51.100.1\n");
    QVERIFY(wrong.listen_on_loopback());
    ServiceEndpoints e;
    e.ca_certificates_pem = certificates_.authority.toPem();
    e.ipify_url = (asked == QStringLiteral("ipify") ? answering : wrong).url();
    e.icanhazip_url = (asked == QStringLiteral("icanhazip") ? answering : wrong).url();
    e.aws_checkip_url = (asked == QStringLiteral("AWS checkip") ? answering : wrong).url();

    QTemporaryDir folder;
    if (!saved.isEmpty()) save_service(folder.path(), saved);
    const auto before = contents(folder.path());
    ManualClock clock;
    const OnceQuery::Outcome outcome = OnceQuery(folder.path(), clock, named, e).run();

    QCOMPARE(outcome.exit_code, 0);
    QCOMPARE(outcome.output, QString::fromLatin1(kAddress + "\n"));
    QCOMPARE(outcome.errors, QString());
    QCOMPARE(answering.requests().size(), 1);
    // Not even a connection may be made to a service that was not chosen.
    QCOMPARE(wrong.connection_count(), 0);
    QCOMPARE(contents(folder.path()), before);
}

void TestOnce::failure_prints_the_log() {
    TextServiceServer refusing;
    QVERIFY(refusing.listen_on_loopback());
    ServiceEndpoints e;
    // Taken while the server still listens, since a closed one has no port to name. After close()
    // nobody listens there, and connections are refused at once.
    e.ipify_url = refusing.url();
    refusing.close();

    QTemporaryDir folder;
    save_service(folder.path(), QStringLiteral("ipify"));
    const auto before = contents(folder.path());
    // Nobody moves this clock, so the lines all carry 13:15:12 and the log can be compared as one
    // text.
    ManualClock clock;
    const OnceQuery::Outcome outcome = OnceQuery(folder.path(), clock, QString(), e).run();

    QCOMPARE(outcome.exit_code, 1);
    QCOMPARE(outcome.output, QString());
    // Each failure with its cause; the service is not switched, so no switch is announced.
    QString log = QStringLiteral("13:15:12 127.0.0.1に対してコネクションを要求しました...\n");
    const QString failure = QStringLiteral("13:15:12 127.0.0.1への接続に失敗しました...\n"
                                           "13:15:12 接続を拒否されました\n");
    // The first attempt is followed by four retries. The failure therefore stands in the log five
    // times: once before each of the four numbered requests, and once more before the closing
    // line.
    for (int retry = 1; retry <= 4; ++retry)
        log += failure + QStringLiteral("13:15:12 127.0.0.1に対してコネクションを要求しました...[リトライ%1]\n").arg(retry);
    log += failure + QStringLiteral("13:15:12 IPアドレスを取得出来ませんでした。\n");
    QCOMPARE(outcome.errors, log);
    // The switch to the next service is not kept: nothing is written.
    QCOMPARE(contents(folder.path()), before);
}

// Here the server accepts the connection and then says nothing, so the attempt's time limit has to
// end the query.
void TestOnce::checker_page_that_never_answers_ends_in_time() {
    CheckerServer silent;
    silent.set_mode(CheckerServer::Mode::Silent);
    QVERIFY(silent.listen());
    ServiceEndpoints e;
    e.ugtop_host = QStringLiteral("127.0.0.1");
    e.port = silent.port();
    // A short limit, so the test does not have to sit out the usual one.
    e.attempt_time_limit_ms = 200;

    QTemporaryDir folder;
    ManualClock clock;
    const OnceQuery::Outcome outcome = OnceQuery(folder.path(), clock, QStringLiteral("UGTOP"), e).run();
    QCOMPARE(outcome.exit_code, 1);
    // A checker page that stays silent is asked once. A silent service, in the next test, gets
    // five attempts.
    QCOMPARE(silent.connection_count(), 1);
    QVERIFY2(outcome.errors.endsWith(QStringLiteral("13:15:12 127.0.0.1に対してHTTPリクエストを要求しました...\n"
                                                    "13:15:12 応答がないため、取得を打ち切りました。\n")),
             qPrintable(outcome.errors));
    // The folder started empty, without settings, and has to end that way.
    QVERIFY(contents(folder.path()).isEmpty());
}

void TestOnce::every_attempt_at_a_silent_service_runs_to_its_limit() {
    // At the slowest pace, five attempts that each wait out their limit: the query's own
    // deadline comes after the fifth.
    TextServiceServer silent;
    silent.set_mode(TextServiceServer::Mode::Silent);
    QVERIFY(silent.listen_on_loopback());
    ServiceEndpoints e;
    e.ipify_url = silent.url();
    // Five attempts of 300 ms make 1.5 s, with the pauses of the slowest pace on top. The deadline
    // of the whole query has to leave room for all of it, or fewer than five requests would
    // arrive.
    e.attempt_time_limit_ms = 300;
    QTemporaryDir folder;
    Settings settings = Settings::defaults();
    settings.service_name = QStringLiteral("ipify");
    settings.poll_interval = QStringLiteral("1000");
    QVERIFY(settings_file::save_settings(folder.path(), settings, {}).isEmpty());

    ManualClock clock;
    const OnceQuery::Outcome outcome = OnceQuery(folder.path(), clock, QString(), e).run();
    QCOMPARE(outcome.exit_code, 1);
    QCOMPARE(silent.requests().size(), 5);
    QCOMPARE(outcome.errors.count(QStringLiteral("127.0.0.1への接続に失敗しました...\n")), 5);
    QVERIFY2(outcome.errors.endsWith(QStringLiteral(" IPアドレスを取得出来ませんでした。\n")),
             qPrintable(outcome.errors));
}

void TestOnce::program_prints_the_address_and_writes_nothing() {
    TextServiceServer server;  // plain HTTP: the shipped program trusts no test authority
    // The service ends its line with CR LF, while the program prints the bare address with a
    // single LF.
    server.set_reply(kAddress + "\r\n");
    QVERIFY(server.listen_on_loopback());
    ProgramCopy program(without_display());
    // The saved service may be a URL as well as a known name. Its path, /ip, has to come back in
    // the request line checked below.
    save_service(program.folder(), server.url(QStringLiteral("/ip")).toString());
    // Taken after the settings are saved, so they belong to both sides of the comparison.
    const auto before = contents(program.folder());

    QVERIFY(program.run({QStringLiteral("--once")}));
    const QString errors = program.errors();
    QVERIFY2(program.process.exitCode() == 0, qPrintable(errors));
    QCOMPARE(program.output(), QString::fromLatin1(kAddress + "\n"));
    QCOMPARE(errors, QString());
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(server.requests().first().startsWith("GET /ip HTTP/1.1\r\n"));
    // No lock, no settings written, no output file, no page.
    QCOMPARE(contents(program.folder()), before);
}

void TestOnce::program_without_a_reachable_service_exits_1() {
    TextServiceServer server;
    QVERIFY(server.listen_on_loopback());
    // Taken before close(), as the port is gone afterwards. The program then meets a port where
    // nobody listens.
    const QString url = server.url().toString();
    server.close();
    ProgramCopy program(without_display());

    QVERIFY(program.run({QStringLiteral("--once"), url}));
    QCOMPARE(program.process.exitCode(), 1);
    QCOMPARE(program.output(), QString());
    const QString errors = program.errors();
    // One first attempt and four retries, as in failure_prints_the_log.
    QCOMPARE(errors.count(QStringLiteral("127.0.0.1への接続に失敗しました...\n")), 5);
    QVERIFY2(errors.endsWith(QStringLiteral(" IPアドレスを取得出来ませんでした。\n")), qPrintable(errors));
    // The folder still holds the two programs and no settings, lock or output file. The filter
    // leaves out folders such as plugins, and entryList sorts by name, so the order is fixed.
    QCOMPARE(QDir(program.folder()).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral("adrio"), QStringLiteral("adrio-window")}));
}

// The command line runs on Qt Core alone: the window's program and libraries are
// never loaded. Read while the query waits on a service that takes the connection and never
// answers, with libcurl and its TLS loaded by then.
void TestOnce::program_maps_no_window_library() {
    // Nothing here reads from an accepted connection, so the program's TLS handshake gets no reply
    // and the process stays alive to be looked at.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    ProgramCopy program(without_display());
    program.process.setArguments(
        {QStringLiteral("--once"), QStringLiteral("https://127.0.0.1:%1/").arg(silent.serverPort())});
    QVERIFY(program.launch());
    // qWaitFor keeps the event loop running, which the server needs in order to notice the
    // connection.
    QVERIFY(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, kWaitMs));

    // The program is started without a wrapper, so this is the id of its own process.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.process.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromLocal8Bit(maps.readAll());
    // These two must be found before the absences below mean anything: an empty or wrong text
    // would pass all of those.
    QVERIFY2(mapped.contains(QStringLiteral("/libQt6Core.so")), qPrintable(mapped));
    QVERIFY2(mapped.contains(QStringLiteral("/libcurl")), qPrintable(mapped));
    for (const QString& library : {QStringLiteral("/libQt6Network.so"), QStringLiteral("/libQt6Gui.so"), QStringLiteral("/libQt6Widgets.so"),
                                   QStringLiteral("/libxcb.so"), QStringLiteral("/libX11.so"),
                                   QStringLiteral("/libfontconfig.so"), QStringLiteral("/adrio-window")})
        QVERIFY2(!mapped.contains(library), qPrintable(library + QStringLiteral(" is mapped:\n") + mapped));
}

// The file libcurl is mapped from in this process, which has loaded it through the plugin.
QString mapped_libcurl() {
    // Asking for the service loads the plugin and with it libcurl. On failure the result is empty,
    // and the caller then reports load_error().
    if (curl_loader::service() == nullptr) return {};
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // In a line of the maps file the path comes last, and the fields before it contain no
        // slash. From "7f00-7f10 r-xp 00000000 08:01 42 /usr/lib/libcurl.so.4" this takes
        // everything from /usr on.
        const qsizetype path = line.indexOf('/');
        if (path >= 0 && line.contains("/libcurl")) return QString::fromLocal8Bit(line.mid(path));
    }
    return {};
}

// Without its libcurl plugin, or without libcurl, the program still runs, and each attempt
// names what is missing.
void TestOnce::program_names_what_libcurl_lacks_data() {
    // The second column is the file that the message has to name, so a user can tell which of the
    // two is missing.
    QTest::addColumn<bool>("plugin_missing");
    QTest::addColumn<QString>("named");
    QTest::newRow("the plugin") << true << QStringLiteral("plugins/adrio-curl.so");
    QTest::newRow("libcurl") << false << QStringLiteral("libcurl.so.4");
}

void TestOnce::program_names_what_libcurl_lacks() {
    QFETCH(bool, plugin_missing);
    QFETCH(QString, named);
    TextServiceServer server;
    server.set_reply(kAddress + "\r\n");
    QVERIFY(server.listen_on_loopback());
    ProgramCopy program(without_display());
    const QString url = server.url(QStringLiteral("/ip")).toString();
    if (plugin_missing) {
        // Removed from the copy's folder, so the program that was built keeps its plugin.
        QVERIFY(QFile::remove(QDir(program.folder()).filePath(QStringLiteral("plugins/adrio-curl.so"))));
        program.process.setArguments({QStringLiteral("--once"), url});
    } else {
        // The option -r makes the user root inside the namespace, which mount requires, and -m
        // keeps the mount out of sight of the rest of the system.
        if (!unshare_works({QStringLiteral("-rm")})) QSKIP("no mount namespace here (unshare -rm)");
        const QString libcurl = mapped_libcurl();
        QVERIFY2(!libcurl.isEmpty(), qPrintable(curl_loader::load_error()));
        // An empty file where the system's libcurl is.
        program.process.setProgram(QStringLiteral("unshare"));
        // The word after the script becomes $0, so libcurl's path is $1, the program $2 and the
        // URL $3. Handed over as arguments, the paths need no quoting of their own. With exec the
        // program takes the place of the shell, and its exit code is the one the test sees.
        program.process.setArguments({QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                                      QStringLiteral("mount --bind /dev/null \"$1\" && exec \"$2\" --once \"$3\""),
                                      QStringLiteral("sh"), libcurl, program.program(), url});
    }
    QVERIFY(program.run_to_end(kWaitMs));
    const QString errors = program.errors();
    QCOMPARE(program.process.exitCode(), 1);
    QCOMPARE(program.output(), QString());
    // A missing library fails each attempt like a refused connection does: the first one and the
    // four retries.
    QVERIFY2(errors.count(QStringLiteral(" libcurlを読み込めません: ")) == 5, qPrintable(errors));
    QVERIFY2(errors.contains(named), qPrintable(errors));
    // The server was ready to answer, so an empty list shows that no request went out without
    // libcurl.
    QVERIFY(server.requests().isEmpty());
}

void TestOnce::program_names_the_cause_data() {
    QTest::addColumn<QString>("case_name");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("attempts");  // how many times the cause is named

    QTest::newRow("authority unknown to the system")
        << "untrusted" << QStringLiteral("証明書を確認できません: 信頼されていない発行者") << 5;
    // An answer with an error status is reported once, while the causes in the other two rows come
    // up in all five attempts.
    QTest::newRow("error status") << "503" << QStringLiteral("HTTP 503") << 1;
    QTest::newRow("name nobody knows") << "no name" << QStringLiteral("名前解決に失敗しました") << 5;
}

void TestOnce::program_names_the_cause() {
    QFETCH(QString, case_name);
    QFETCH(QString, cause);
    QFETCH(int, attempts);

    TextServiceServer server;
    // Signed by the test authority, which the shipped program does not know. Without a certificate
    // the server speaks plain HTTP, as the 503 row needs.
    if (case_name == QStringLiteral("untrusted"))
        server.set_certificate(certificates_.valid.certificate, certificates_.valid.key);
    // Set for all rows, though the other two fail before any HTTP answer is read.
    server.set_reply(kAddress, 503);
    QVERIFY(server.listen_on_loopback());
    ProgramCopy program(without_display());
    QString url = server.url().toString();
    program.process.setArguments({QStringLiteral("--once"), url});
    if (case_name == QStringLiteral("no name")) {
        if (!unshare_works({QStringLiteral("-rn")})) QSKIP("no network namespace here (unshare -rn)");
        // Without any network, no resolver can be asked: the name stays unknown.
        program.process.setArguments({QStringLiteral("--once"), QStringLiteral("https://nowhere.test/")});
        QVERIFY(program.cut_off_network());
    }

    QVERIFY(program.run_to_end(kWaitMs));
    const QString errors = program.errors();
    QCOMPARE(program.process.exitCode(), 1);
    QCOMPARE(program.output(), QString());
    // The space before and the line break after tie the cause to the end of a log line, so the
    // same words inside a longer message are not counted.
    QVERIFY2(errors.count(u' ' + cause + u'\n') == attempts, qPrintable(errors));
    QVERIFY2(errors.endsWith(QStringLiteral(" IPアドレスを取得出来ませんでした。\n")), qPrintable(errors));
}

void TestOnce::program_asks_a_dual_stack_name_over_ipv4_data() {
    QTest::addColumn<bool>("nginx");
    // This row uses two small servers, one per family; the other puts a real nginx in their place,
    // which also shows the HTTP version used.
    QTest::newRow("stand-in") << false;
    QTest::newRow("nginx") << true;
}

void TestOnce::program_asks_a_dual_stack_name_over_ipv4() {
    QFETCH(bool, nginx);
    if (!unshare_works({QStringLiteral("-rm")})) QSKIP("no mount namespace here (unshare -rm)");
    if (nginx && !NginxServer::installed()) QSKIP("nginx is not installed");

    // The name has an address of each family, and the service tells them apart by its answer.
    const QString ipv4_answer = QString::fromLatin1(NginxServer::kIpv4Answer);
    TextServiceServer over_ipv4;
    TextServiceServer over_ipv6;
    NginxServer real;
    quint16 port = 0;
    if (nginx) {
        QString why;
        QVERIFY2(real.start(certificates_.named_file, certificates_.key_file, &why), qPrintable(why));
        port = real.port();
    } else {
        for (TextServiceServer* server : {&over_ipv4, &over_ipv6})
            server->set_certificate(certificates_.named.certificate, certificates_.named.key);
        over_ipv4.set_reply(ipv4_answer.toLatin1() + "\n");
        over_ipv6.set_reply(QByteArray(NginxServer::kIpv6Answer) + "\n");
        // One URL serves both families, so both servers need the same port. The IPv4 server takes
        // a free one and the IPv6 server tries that number on ::1. If it is taken there, the next
        // round closes the IPv4 server and starts over with a new port, up to 20 times.
        for (int attempt = 0; attempt < 20 && !over_ipv6.isListening(); ++attempt) {
            over_ipv4.close();
            QVERIFY(over_ipv4.listen_on_loopback());
            over_ipv6.listen_on_ipv6_loopback(over_ipv4.serverPort());
        }
        QVERIFY(over_ipv6.isListening());
        port = over_ipv4.serverPort();
    }

    // The program sees a hosts file of its own that gives the name both addresses, and the test
    // authority as the system's only one.
    QTemporaryDir files;
    QFile hosts(files.filePath(QStringLiteral("hosts")));
    QVERIFY(hosts.open(QIODevice::WriteOnly));
    // The IPv6 address comes first, so an answer over IPv4 is not owed to the order of the lines.
    hosts.write(QByteArray("::1 ") + kNamedHost + "\n127.0.0.1 " + kNamedHost + "\n");
    // Closed before the program starts, so that the text is on disk when the file is mounted over
    // /etc/hosts.
    hosts.close();
    ProgramCopy program(without_display());
    const QString url = QStringLiteral("https://%1:%2/").arg(QLatin1String(kNamedHost)).arg(port);
    program.process.setProgram(QStringLiteral("unshare"));
    // Here $1 is the hosts file, $2 the authority, $3 the program and $4 the URL. Joined by &&,
    // the program starts only after both mounts have worked, so it cannot run against the system's
    // own files.
    program.process.setArguments(
        {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("mount --bind \"$1\" /etc/hosts && mount --bind \"$2\" /etc/ssl/certs/ca-certificates.crt && "
                        "exec \"$3\" --once \"$4\""),
         QStringLiteral("sh"), hosts.fileName(), certificates_.authority_file, program.program(), url});

    QVERIFY(program.run_to_end(kWaitMs));
    const QString errors = program.errors();
    QVERIFY2(program.process.exitCode() == 0, qPrintable(errors));
    QCOMPARE(program.output(), ipv4_answer + u'\n');
    if (nginx) {
        // Exactly one request, made over IPv4 and with HTTP/2.
        QCOMPARE(real.requests(), QStringList{QStringLiteral("HTTP/2.0 127.0.0.1")});
    } else {
        QCOMPARE(over_ipv4.requests().size(), 1);
        // Not even an unused connection may reach the IPv6 server.
        QCOMPARE(over_ipv6.connection_count(), 0);
    }
}

void TestOnce::program_prints_the_ipv6_address_data() {
    QTest::addColumn<QByteArray>("conf");  // adrio.conf, none when empty
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("on_stdout");
    QTest::addColumn<QString>("on_stderr");

    // A veth pair gives an interface with a working link and no hardware; its link counts as up
    // when both ends are. With nodad the addresses are usable at once, without the check for
    // duplicates. The private fd00:5::25 and the address on lo are decoys: the expected answer is
    // 2001:db8:5::25.
    const QStringList addresses{
        "ip link add veth0 type veth peer name veth1", "ip link set veth0 up", "ip link set veth1 up",
        "ip -6 addr add 2001:db8:5::25/64 dev veth0 nodad", "ip -6 addr add fd00:5::25/64 dev veth0 nodad",
        "ip -6 addr add 2001:db8:7::1/128 dev lo", "ip -6 route add default via 2001:db8:5::1 dev veth0"};
    QTest::newRow("no adrio.conf: the interface") << QByteArray() << addresses << 0 << "2001:db8:5::25\n" << "";
    // Switching the monitoring off does not affect a question put on the command line.
    QTest::newRow("monitoring off in adrio.conf")
        << QByteArray("[ipv6]\nenabled = 0\nsource = interface\n") << addresses << 0 << "2001:db8:5::25\n" << "";
    // An address on the loopback interface does not count, even one outside ::1.
    QTest::newRow("no global address")
        << QByteArray() << QStringList{"ip -6 addr add 2001:db8:7::1/128 dev lo"} << 1 << ""
        << "IPv6アドレスを取得出来ませんでした: グローバルアドレスがありません\n";
    // Nothing listens in a new namespace, so port 9 refuses the connection. This row also shows
    // that the source from adrio.conf is used instead of the interface.
    QTest::newRow("a service that cannot be reached")
        << QByteArray("[ipv6]\nsource = http://[::1]:9/\n") << QStringList{} << 1 << ""
        << "IPv6アドレスを取得出来ませんでした: 接続を拒否されました (::1)\n";
}

// Inside a network namespace of its own, set up as each row says.
void TestOnce::program_prints_the_ipv6_address() {
    QFETCH(QByteArray, conf);
    QFETCH(QStringList, setup);
    if (!unshare_works({QStringLiteral("-rn")})) QSKIP("no network namespace here (unshare -rn)");
    ProgramCopy program(without_display());
    if (!conf.isEmpty()) {
        QFile file(program.path(QStringLiteral("adrio.conf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(conf);
    }
    // The loopback interface of a new namespace is down, and ::1 cannot be reached until it is up.
    // With an empty setup the script reads: ip link set lo up && exec "$0" --once -6. Here $0 is
    // the program, the first word after the script.
    const QString script = (QStringList{"ip link set lo up"} + setup).join(QStringLiteral(" && ")) +
                           QStringLiteral(" && exec \"$0\" --once -6");
    program.process.setProgram(QStringLiteral("unshare"));
    program.process.setArguments({QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"), script, program.program()});

    QVERIFY(program.run_to_end(kWaitMs));
    // QTEST looks up the expected value in the named column by itself, so these three columns need
    // no QFETCH.
    QTEST(program.process.exitCode(), "exit_code");
    QTEST(program.output(), "on_stdout");
    QTEST(program.errors(), "on_stderr");
    // A single query must not leave the file in which an IPv6 address would be remembered.
    QCOMPARE(QDir(program.folder()).entryList(QDir::Files).contains(QStringLiteral("ipv6.last")), false);
}

void TestOnce::program_arguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("on_stdout");
    QTest::addColumn<QString>("on_stderr");

    const QString usage = QStringLiteral("使い方: adrio [--once [-4] [接続先] | --once -6 | --once --update [接続先] | --history [--since 日時] [--csv] | --help | --version]");
    QTest::newRow("help") << QStringList{"--help"} << 0 << usage << "";
    // Exit code 2 is for arguments the program does not accept, which keeps them apart from the 1
    // of a query that failed.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "" << "不明な引数です: --bogus";
    QTest::newRow("help with more") << QStringList{"--help", "x"} << 2 << "" << "不明な引数です: x";
    QTest::newRow("unknown service") << QStringList{"--once", "UGTOP2"} << 2 << "" << "不明な接続先です: UGTOP2";
    // Names are compared with their case: ipify is known, IPIFY is not.
    QTest::newRow("service in capitals") << QStringList{"--once", "IPIFY"} << 2 << "" << "不明な接続先です: IPIFY";
    // One service at most: the second name is reported as an unknown argument although it is a
    // valid service.
    QTest::newRow("two services") << QStringList{"--once", "ipify", "UGTOP"} << 2 << "" << "不明な引数です: UGTOP";
    QTest::newRow("a file name") << QStringList{"ip.txt"} << 2 << "" << "不明な引数です: ip.txt";
}

void TestOnce::program_arguments() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    QFETCH(QString, on_stdout);
    QFETCH(QString, on_stderr);

    ProgramCopy program(without_display());
    QVERIFY(program.run(arguments));
    QCOMPARE(program.process.exitCode(), exit_code);
    const QString output = program.output();
    const QString errors = program.errors();
    // The expected texts are beginnings, since more may follow them. An empty one means that the
    // stream has to stay empty.
    if (on_stdout.isEmpty())
        QCOMPARE(output, QString());
    else
        QVERIFY2(output.startsWith(on_stdout) && output.contains(QStringLiteral("--once")), qPrintable(output));
    if (on_stderr.isEmpty())
        QCOMPARE(errors, QString());
    else
        QVERIFY2(errors.startsWith(QStringLiteral("adrio: ") + on_stderr), qPrintable(errors));
    // Neither the help nor a refused argument may leave a file behind.
    QCOMPARE(QDir(program.folder()).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral("adrio"), QStringLiteral("adrio-window")}));
}

void TestOnce::the_desktops_own_options_start_the_window_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::newRow("a restored session") << QStringList{"-session", "10abc_123"} << 0;
    QTest::newRow("a style") << QStringList{"-style", "fusion"} << 0;
    // Accepting Qt's own options must not let others through: --bogus is still refused, with the
    // same code as in program_arguments_data.
    QTest::newRow("an option of Qt's, then one of nobody's") << QStringList{"-style", "fusion", "--bogus"} << 2;
}

void TestOnce::the_desktops_own_options_start_the_window() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    // Made without without_display(), because here the window has to open.
    ProgramCopy program;
    program.process.setArguments(arguments);
    if (!program.cut_off_network()) QSKIP("no network namespace here (unshare -rn): the window would ask a checker");
    // With a refused argument the program ends by itself. This branch waits for that end, checks
    // that no lock was left, and returns before the part that expects a running window.
    if (exit_code != 0) {
        QVERIFY(program.launch());
        QVERIFY(program.process.waitForFinished(kWaitMs));
        QCOMPARE(program.process.exitCode(), exit_code);
        QVERIFY(!QFile::exists(program.lock_path()));
        return;
    }
    QVERIFY(program.start());
    ::kill(static_cast<pid_t>(program.process.processId()), SIGTERM);
    // The signal has to lead to an orderly end: exit code 0 and the settings saved in the
    // program's folder.
    QVERIFY(program.process.waitForFinished(kWaitMs));
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY(QFile::exists(program.path(settings_file::kFirstFileName)));
}

QTEST_MAIN(TestOnce)
#include "test_once.moc"
