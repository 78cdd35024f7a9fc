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

#include <sys/stat.h>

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
    DesktopSecretStore store(
        data_dir, DesktopSecretStore::plugin_beside(QStringLiteral(ADRIO_PROGRAM_DIR)),
        [&out](const QString& line) { out << "log:" << line << "\n"; }, std::chrono::milliseconds(wait_ms));
    const auto place_word = [](SecretPlace place) { return place == SecretPlace::Keyring ? "keyring" : "file"; };
    out << "mapped-before:" << (keyring_mapped() ? "yes" : "no") << "\n";
    if (request == QLatin1String("read")) {
        store.prefetch(kKey, [&] {
            out << "value:" << store.value(kKey) << "\n";
            app.quit();
        });
    } else if (request == QLatin1String("store")) {
        QFile in;
        in.open(stdin, QIODevice::ReadOnly);
        const QString secret = QString::fromUtf8(in.readAll());
        store.store(kKey, secret, [&](const QString& error, SecretPlace place) {
            out << "error:" << error << "\nplace:" << place_word(place) << "\n";
            app.quit();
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
    // The stand-in, its items kept in keyring.json; silent: it takes calls and never answers.
    bool start_secret_service(bool silent = false) {
        QStringList args{state_file()};
        if (silent) args << QStringLiteral("--silent");
        return service_.start(environment(), QStringLiteral("secret_service.py"), args);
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

    // The store in a child on this bus; its "name:value" lines.
    QMultiHash<QString, QString> run(const QString& data_dir, const QString& request, const QByteArray& input = {},
                                     int wait_ms = 10000) const {
        QProcess child;
        child.setProcessEnvironment(environment());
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

    void a_secret_goes_to_the_keyring_and_wins_over_the_file() {
        SecretBus bus;
        QVERIFY(bus.start());
        QVERIFY(bus.start_secret_service());
        QTemporaryDir data;

        auto out = bus.run(data.path(), QStringLiteral("store"), "キー秘密 1");
        QCOMPARE(out.value(QStringLiteral("place")), QStringLiteral("keyring"));
        QCOMPARE(out.value(QStringLiteral("error")), QString());
        QCOMPARE(bus.keyring_items(), QStringList{QStringLiteral("adrio mail/password | キー秘密 1")});
        QVERIFY(!QFile::exists(QDir(data.path()).filePath(secrets_file::kFileName)));

        // An older value in the file: the keyring's wins.
        QCOMPARE(secrets_file::write(data.path(), kKey, QStringLiteral("old")), QString());
        out = bus.run(data.path(), QStringLiteral("read"));
        QCOMPARE(out.value(QStringLiteral("value")), QStringLiteral("キー秘密 1"));
        QCOMPARE(out.value(QStringLiteral("mapped-before")), QStringLiteral("no"));
        QCOMPARE(out.value(QStringLiteral("mapped-after")), QStringLiteral("yes"));
        QVERIFY(out.values(QStringLiteral("log")).isEmpty());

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

    void a_secret_only_in_the_file_is_read_while_the_keyring_answers() {
        SecretBus bus;
        QVERIFY(bus.start());
        QVERIFY(bus.start_secret_service());
        QTemporaryDir data;
        QCOMPARE(secrets_file::write(data.path(), kKey, QStringLiteral("handwritten #1")), QString());
        const auto out = bus.run(data.path(), QStringLiteral("read"));
        QCOMPARE(out.value(QStringLiteral("value")), QStringLiteral("handwritten #1"));
        QCOMPARE(bus.keyring_items(), QStringList());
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
        QVERIFY(bus.start_secret_service(/*silent=*/true));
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
