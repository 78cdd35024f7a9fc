// The secret store against a Secret Service on a private session bus of the test's own (never
// the user's: an ordinary session bus starts a locked keyring that prompts), and against the
// owner-only file where none answers. Each run of the store is a child process of its own, as
// the program is: the keyring library keeps its bus connection for the life of a process.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "secrets/desktop_secret_store.h"
#include "secrets/secrets_file.h"
#include "support/private_bus.h"

namespace {

const QString kKey = QStringLiteral("mail/password");

bool keyring_mapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("keychain");
}

// The child: runs one request against the store and prints what it learnt, one "name:value"
// line each. A value to store comes on standard input, never on the command line.
int run_store_child(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString data_dir = args.value(2);
    const QString request = args.value(3);
    const int wait_ms = args.value(4).toInt();
    QTextStream out(stdout);
    // "read-then-move": the value, then the log line that tells how its move into the keyring ended.
    bool value_told = false;
    bool move_told = false;
    // Queued: the store may answer before the loop runs.
    const auto quit = [&app] { QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection); };
    DesktopSecretStore store(
        data_dir, DesktopSecretStore::plugin_beside(QStringLiteral(ADRIO_PROGRAM_DIR)),
        [&](const QString& line) {
            out << "log:" << line << "\n";
            move_told = move_told || line.contains(QStringLiteral("キーリングに"));
            if (request == QLatin1String("read-then-move") && value_told && move_told) quit();
        },
        std::chrono::milliseconds(wait_ms));
    const auto place_word = [](SecretPlace place) { return place == SecretPlace::Keyring ? "keyring" : "file"; };
    out << "mapped-before:" << (keyring_mapped() ? "yes" : "no") << "\n";
    if (request == QLatin1String("read") || request == QLatin1String("read-then-move")) {
        store.prefetch(kKey, [&] {
            out << "value:" << store.value(kKey) << "\n";
            value_told = true;
            if (request == QLatin1String("read") || move_told) quit();
        });
    } else if (request == QLatin1String("store")) {
        QFile in;
        in.open(stdin, QIODevice::ReadOnly);
        const QString secret = QString::fromUtf8(in.readAll());
        store.store(kKey, secret, [&](const QString& error, SecretPlace place) {
            out << "error:" << error << "\nplace:" << place_word(place) << "\n";
            quit();
        });
    } else {
        return 2;
    }
    const int code = app.exec();
    out << "mapped-after:" << (keyring_mapped() ? "yes" : "no") << "\n";
    return code;
}

// The private bus with, on request, the stand-in Secret Service.
class SecretBus : public PrivateBus {
public:
    // The stand-in, its items kept in keyring.json, with the options of secret_service.py
    // ("--silent": it takes calls and never answers; "--locked").
    bool start_secret_service(const QStringList& options = {}) {
        service_.stop();
        return service_.start(environment(), QStringLiteral("secret_service.py"), QStringList{state_file()} + options);
    }

    // Items for the keyring as the keyring library stores them, before the stand-in starts.
    void seed_keyring(const QString& secret) const {
        QFile file(state_file());
        const QJsonObject attributes{{QStringLiteral("user"), kKey},
                                     {QStringLiteral("server"), DesktopSecretStore::kService},
                                     {QStringLiteral("type"), QStringLiteral("plaintext")},
                                     {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}};
        const QJsonArray items{QJsonObject{{QStringLiteral("attributes"), attributes}, {QStringLiteral("secret"), secret}}};
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(items).toJson()) < 0) qFatal("could not seed the keyring");
    }

    QString state_file() const { return file_path(QStringLiteral("keyring.json")); }

    // What the keyring holds, as "attribute values | secret" lines.
    QStringList keyring_items() const {
        QFile file(state_file());
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList items;
        for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).array()) {
            const QJsonObject attributes = entry[QStringLiteral("attributes")].toObject();
            QStringList values;
            for (const QString& name : {QStringLiteral("server"), QStringLiteral("user")})
                values << attributes[name].toString();
            items << values.join(u' ') + QStringLiteral(" | ") + entry[QStringLiteral("secret")].toString();
        }
        return items;
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = PrivateBus::environment();
        // No desktop of a known kind: the keyring library takes the Secret Service.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                                 "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        return env;
    }

    // The store in a child on this bus (or in the environment given); its "name:value" lines.
    QMultiHash<QString, QString> run(const QString& data_dir, const QString& request, const QByteArray& input = {},
                                     int wait_ms = 10000, std::optional<QProcessEnvironment> env = {}) const {
        QProcess child;
        child.setProcessEnvironment(env.value_or(environment()));
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--store-child"), data_dir, request, QString::number(wait_ms)});
        child.write(input);
        child.closeWriteChannel();
        QMultiHash<QString, QString> lines;
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            lines.insert(QStringLiteral("failed"), QString::fromUtf8(child.readAllStandardOutput()));
            return lines;
        }
        for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype colon = line.indexOf(u':');
            lines.insert(line.left(colon), line.mid(colon + 1));
        }
        return lines;
    }

private:
    BusService service_;
};

QString file_secret(const QString& folder) { return secrets_file::read(folder, kKey).value_or(QString()); }

}  // namespace

class TestDesktopSecretStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) QSKIP("dbus-daemon is missing");
        QVERIFY2(QFile::exists(QStringLiteral(ADRIO_PROGRAM_DIR "/plugins/adrio-keyring.so")), "the keyring plugin is built");
    }

    void a_secret_goes_to_the_keyring_and_a_newer_one_in_the_file_moves_there() {
        SecretBus bus;
        QVERIFY(bus.start());
        QVERIFY(bus.start_secret_service());
        QTemporaryDir data;

        auto out = bus.run(data.path(), QStringLiteral("store"), "キー秘密 1");
        QCOMPARE(out.value(QStringLiteral("place")), QStringLiteral("keyring"));
        QCOMPARE(out.value(QStringLiteral("error")), QString());
        QCOMPARE(bus.keyring_items(), QStringList{QStringLiteral("adrio mail/password | キー秘密 1")});
        QVERIFY(!QFile::exists(QDir(data.path()).filePath(secrets_file::kFileName)));

        out = bus.run(data.path(), QStringLiteral("read"));
        QCOMPARE(out.value(QStringLiteral("value")), QStringLiteral("キー秘密 1"));
        QCOMPARE(out.value(QStringLiteral("mapped-before")), QStringLiteral("no"));
        QCOMPARE(out.value(QStringLiteral("mapped-after")), QStringLiteral("yes"));
        QVERIFY(out.values(QStringLiteral("log")).isEmpty());

        // A value in the file was saved there while the keyring could not take it: it wins over
        // the keyring's older one and moves into the keyring.
        QCOMPARE(secrets_file::write(data.path(), kKey, QStringLiteral("saved meanwhile")), QString());
        out = bus.run(data.path(), QStringLiteral("read-then-move"));
        QCOMPARE(out.value(QStringLiteral("value")), QStringLiteral("saved meanwhile"));
        QCOMPARE(bus.keyring_items(), QStringList{QStringLiteral("adrio mail/password | saved meanwhile")});
        QCOMPARE(file_secret(data.path()), QString());
        for (const QString& line : out.values(QStringLiteral("log"))) QVERIFY(!line.contains(QStringLiteral("saved meanwhile")));

        // A new value replaces the keyring's and takes the stale copy out of the file.
        out = bus.run(data.path(), QStringLiteral("store"), "new");
        QCOMPARE(out.value(QStringLiteral("place")), QStringLiteral("keyring"));
        QCOMPARE(bus.keyring_items(), QStringList{QStringLiteral("adrio mail/password | new")});
        QCOMPARE(file_secret(data.path()), QString());

        // An empty value forgets it.
        out = bus.run(data.path(), QStringLiteral("store"), "");
        QCOMPARE(out.value(QStringLiteral("error")), QString());
        QCOMPARE(bus.keyring_items(), QStringList());
        QCOMPARE(bus.run(data.path(), QStringLiteral("read")).value(QStringLiteral("value")), QString());
    }

    void a_secret_only_in_the_file_moves_into_the_keyring_that_answers() {
        SecretBus bus;
        QVERIFY(bus.start());
        QVERIFY(bus.start_secret_service());
        QTemporaryDir data;
        QCOMPARE(secrets_file::write(data.path(), kKey, QStringLiteral("handwritten #1")), QString());
        auto out = bus.run(data.path(), QStringLiteral("read-then-move"));
        QCOMPARE(out.value(QStringLiteral("value")), QStringLiteral("handwritten #1"));
        QCOMPARE(bus.keyring_items(), QStringList{QStringLiteral("adrio mail/password | handwritten #1")});
        QCOMPARE(file_secret(data.path()), QString());
        out = bus.run(data.path(), QStringLiteral("read"));
        QCOMPARE(out.value(QStringLiteral("value")), QStringLiteral("handwritten #1"));
    }

    // A locked keyring whose unlock prompt cannot be shown: the keyring library reports the item
    // as missing, the Secret Service itself names it among the locked ones.
    void a_locked_keyring_is_told_and_the_file_answers_until_it_opens() {
        SecretBus bus;
        QVERIFY(bus.start());
        bus.seed_keyring(QStringLiteral("older"));
        QVERIFY(bus.start_secret_service({QStringLiteral("--locked")}));
        QTemporaryDir data;

        const auto told_locked = [](const QMultiHash<QString, QString>& out) {
            const QStringList log = out.values(QStringLiteral("log"));
            return log.size() == 1 && log.first().contains(QStringLiteral("Login")) &&
                   log.first().contains(QStringLiteral("ロック"));
        };
        // Nothing in the file: no value to use, and the log says why.
        auto out = bus.run(data.path(), QStringLiteral("read"));
        QCOMPARE(out.value(QStringLiteral("value")), QString());
        QVERIFY2(told_locked(out), qPrintable(out.values(QStringLiteral("log")).join(u'\n')));

        // A value saved now goes to the file; the keyring keeps its older one.
        out = bus.run(data.path(), QStringLiteral("store"), "typed while locked");
        QCOMPARE(out.value(QStringLiteral("place")), QStringLiteral("file"));
        QCOMPARE(out.value(QStringLiteral("error")), QString());
        QCOMPARE(file_secret(data.path()), QStringLiteral("typed while locked"));
        out = bus.run(data.path(), QStringLiteral("read"));
        QCOMPARE(out.value(QStringLiteral("value")), QStringLiteral("typed while locked"));
        QVERIFY2(told_locked(out), qPrintable(out.values(QStringLiteral("log")).join(u'\n')));
        QCOMPARE(bus.keyring_items(), QStringList{QStringLiteral("adrio mail/password | older")});

        // Open again: the file's value is not hidden by the older one, and moves into the keyring.
        QVERIFY(bus.start_secret_service());
        out = bus.run(data.path(), QStringLiteral("read-then-move"));
        QCOMPARE(out.value(QStringLiteral("value")), QStringLiteral("typed while locked"));
        QCOMPARE(bus.keyring_items(), QStringList{QStringLiteral("adrio mail/password | typed while locked")});
        QCOMPARE(file_secret(data.path()), QString());
    }

    // Without a session bus to answer, the keyring plugin (with its libraries) is not loaded at all.
    void without_a_session_bus_the_plugin_is_not_loaded_data() {
        QTest::addColumn<QString>("address");  // DBUS_SESSION_BUS_ADDRESS; "-": unset
        QTest::addColumn<bool>("runtime_bus"); // $XDG_RUNTIME_DIR/bus leads to the private bus
        QTest::addColumn<bool>("loaded");
        QTest::newRow("no such socket") << "unix:path=/nonexistent/adrio-test-bus" << false << false;
        QTest::newRow("a socket nobody listens on") << "unix:path=@stale" << false << false;
        QTest::newRow("no address, no runtime bus") << "-" << false << false;
        QTest::newRow("no address, the runtime bus") << "-" << true << true;
    }
    void without_a_session_bus_the_plugin_is_not_loaded() {
        QFETCH(QString, address);
        QFETCH(bool, runtime_bus);
        QFETCH(bool, loaded);
        SecretBus bus;
        QVERIFY(bus.start());
        QVERIFY(bus.start_secret_service());
        QTemporaryDir data;
        QTemporaryDir runtime;
        QCOMPARE(secrets_file::write(data.path(), kKey, QStringLiteral("in the file")), QString());

        QProcessEnvironment env = bus.environment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const QString stale = runtime.filePath(QStringLiteral("stale"));
        address.replace(QStringLiteral("@stale"), stale);
        if (address != QLatin1String("-")) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        {
            // Bound and closed: the socket file stays with no one behind it.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un where{};
            where.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(stale);
            std::memcpy(where.sun_path, path.constData(), size_t(path.size()));
            QVERIFY(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0);
            ::close(fd);
        }
        if (runtime_bus) {
            const QString socket = bus.address().section(QStringLiteral("path="), 1).section(u',', 0, 0);
            QVERIFY2(!socket.isEmpty(), qPrintable(bus.address()));
            QVERIFY(QFile::link(socket, runtime.filePath(QStringLiteral("bus"))));
        }

        const auto out = bus.run(data.path(), loaded ? QStringLiteral("read-then-move") : QStringLiteral("read"), {}, 10000, env);
        QCOMPARE(out.value(QStringLiteral("mapped-after")), loaded ? QStringLiteral("yes") : QStringLiteral("no"));
        QCOMPARE(out.value(QStringLiteral("value")), QStringLiteral("in the file"));
        QCOMPARE(file_secret(data.path()), loaded ? QString() : QStringLiteral("in the file"));
    }

    void without_a_secret_service_the_owner_only_file_keeps_it() {
        SecretBus bus;
        QVERIFY(bus.start());  // a bus, but nothing on it answers for secrets
        QTemporaryDir data;
        auto out = bus.run(data.path(), QStringLiteral("store"), "pw = with blanks");
        QCOMPARE(out.value(QStringLiteral("place")), QStringLiteral("file"));
        QCOMPARE(out.value(QStringLiteral("error")), QString());
        const QString path = QDir(data.path()).filePath(secrets_file::kFileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[mail]\npassword = pw = with blanks\n"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);

        out = bus.run(data.path(), QStringLiteral("read"));
        QCOMPARE(out.value(QStringLiteral("value")), QStringLiteral("pw = with blanks"));
        QVERIFY(out.values(QStringLiteral("log")).isEmpty());
    }

    void a_keyring_that_does_not_answer_is_not_waited_for() {
        SecretBus bus;
        QVERIFY(bus.start());
        QVERIFY(bus.start_secret_service({QStringLiteral("--silent")}));
        QTemporaryDir data;
        QCOMPARE(secrets_file::write(data.path(), kKey, QStringLiteral("from the file")), QString());
        // The program waits ten seconds; a shorter wait shows the same here.
        auto out = bus.run(data.path(), QStringLiteral("read"), {}, 1500);
        QCOMPARE(out.value(QStringLiteral("value")), QStringLiteral("from the file"));
        const QStringList log = out.values(QStringLiteral("log"));
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains(secrets_file::kFileName), qPrintable(log.first()));
        QVERIFY(!log.first().contains(QStringLiteral("from the file")));

        out = bus.run(data.path(), QStringLiteral("store"), "typed", 1500);
        QCOMPARE(out.value(QStringLiteral("place")), QStringLiteral("file"));
        QCOMPARE(file_secret(data.path()), QStringLiteral("typed"));
        for (const QString& line : out.values(QStringLiteral("log"))) QVERIFY(!line.contains(QStringLiteral("typed")));
    }

    // The file as the owner alone should have it, and why one cannot be used: told once each.
    void a_file_open_to_others_or_unreadable_is_told_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("told");
        QTest::newRow("readable by others") << "0644" << "pw" << "0644";
        QTest::newRow("larger than the limit") << "large" << "" << "256 KiB";
        QTest::newRow("a folder") << "folder" << "" << "通常のファイルではありません";
    }
    void a_file_open_to_others_or_unreadable_is_told() {
        QFETCH(QString, kind);
        QTemporaryDir data;
        const QString path = QDir(data.path()).filePath(secrets_file::kFileName);
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(data.path()).mkdir(secrets_file::kFileName));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[mail]\npassword = pw\n[upload]\nkey_passphrase = pp\n");
            if (kind == QLatin1String("large")) file.write("; " + QByteArray(300 * 1024, 'x') + "\n");
            file.close();
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        }
        QStringList log;
        DesktopSecretStore store(data.path(), DesktopSecretStore::plugin_beside(data.path()),
                                 [&log](const QString& line) { log << line; });
        for (const QString& key : {kKey, QStringLiteral("upload/key_passphrase")}) {
            bool done = false;
            store.prefetch(key, [&] { done = true; });
            QVERIFY(done);
        }
        QTEST(store.value(kKey), "value");
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains(secrets_file::kFileName), qPrintable(log.first()));
        QFETCH(QString, told);
        QVERIFY2(log.first().contains(told), qPrintable(log.first()));
        QVERIFY(!log.first().contains(QStringLiteral("pw")));
    }

    void without_the_plugin_the_file_is_used_and_nothing_is_waited_for() {
        QTemporaryDir data;
        QCOMPARE(secrets_file::write(data.path(), kKey, QStringLiteral("f")), QString());
        DesktopSecretStore store(data.path(), DesktopSecretStore::plugin_beside(data.path()), {});
        bool done = false;
        store.prefetch(kKey, [&] { done = true; });
        QVERIFY(done);
        QCOMPARE(store.value(kKey), QStringLiteral("f"));
        SecretPlace place = SecretPlace::Keyring;
        store.find_place([&](SecretPlace p) { place = p; });
        QCOMPARE(place, SecretPlace::File);
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--store-child") == 0) return run_store_child(argc, argv);
    QCoreApplication app(argc, argv);
    TestDesktopSecretStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_desktop_secret_store.moc"
