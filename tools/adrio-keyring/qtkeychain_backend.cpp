// The keyring plugin: the desktop's Secret Service through QtKeychain. Kept out of the program
// itself so that QtKeychain, and its own connection to the keyring, is mapped only once a
// secret is needed.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QUrl>
#include <qt6keychain/keychain.h>

#include "secrets/keyring_backend.h"

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kCollectionPath = QStringLiteral("/org/freedesktop/secrets/collection/");
// Each question to the Secret Service itself; the program bounds the whole read anyway.
constexpr int kCallTimeoutMs = 5000;

KeyringBackend::Outcome outcome_of(QKeychain::Error error) {
    switch (error) {
        case QKeychain::NoError: return KeyringBackend::Outcome::Done;
        case QKeychain::EntryNotFound: return KeyringBackend::Outcome::NotFound;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
        case QKeychain::OtherError: return KeyringBackend::Outcome::NoService;
        default: return KeyringBackend::Outcome::Failed;
    }
}

// Never the plain-text fallback of QtKeychain: the program keeps its own owner-only file.
template <typename Job>
Job* job_for(const QString& service, const QString& key) {
    auto* job = new Job(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// A method call to the Secret Service that never starts one that is not running.
QDBusMessage secret_service_call(const QString& path, const QString& interface, const QString& method,
                                 const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kSecretService, path, interface, method);
    call.setArguments(arguments);
    call.setAutoStartService(false);
    return call;
}

// The session bus as the keyring library finds it: the one named in the environment, else the
// user's bus in the runtime folder (which Qt D-Bus would not look for on its own).
QDBusConnection session_bus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return QDBusConnection::sessionBus();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return QDBusConnection(QString());
    const QByteArray path = QUrl::toPercentEncoding(runtime + QStringLiteral("/bus"), "/");
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=") + QString::fromLatin1(path),
                                         QStringLiteral("adrio-keyring"));
}

// The keyring's label as the peer gave it: printable, one line, bounded; its path's last
// element where it gave none.
QString shown_label(const QString& label, const QString& collection_path) {
    constexpr qsizetype kShown = 64;
    QString shown;
    for (const QChar c : label.left(kShown))
        if (c.isPrint()) shown += c;
    shown = shown.trimmed();
    return shown.isEmpty() ? collection_path.section(u'/', -1) : shown;
}

// QtKeychain reports an item in a locked keyring that was not opened as missing. The Secret
// Service names it among the locked ones of a search on QtKeychain's attributes; then the
// keyring's label is asked. done gets the label, or nothing when no locked item matches.
void find_locked_keyring(const QString& service, const QString& key, std::function<void(const QString&)> done) {
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    (void)registered;
    QDBusConnection bus = session_bus();
    if (!bus.isConnected()) {
        done(QString());
        return;
    }
    const QMap<QString, QString> attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), key}};
    const QDBusMessage search = secret_service_call(kServicePath, QStringLiteral("org.freedesktop.Secret.Service"),
                                                    QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)});
    auto* searching = new QDBusPendingCallWatcher(bus.asyncCall(search, kCallTimeoutMs));
    QObject::connect(searching, &QDBusPendingCallWatcher::finished, searching,
                     [bus, done = std::move(done)](QDBusPendingCallWatcher* watcher) mutable {
        watcher->deleteLater();
        const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> found = *watcher;
        const QList<QDBusObjectPath> locked = found.isValid() ? found.argumentAt<1>() : QList<QDBusObjectPath>();
        const QString item = locked.isEmpty() ? QString() : locked.first().path();
        if (!item.startsWith(kCollectionPath)) {
            done(QString());
            return;
        }
        const QString collection = item.section(u'/', 0, -2);
        const QDBusMessage ask = secret_service_call(
            collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Label")});
        auto* asking = new QDBusPendingCallWatcher(bus.asyncCall(ask, kCallTimeoutMs));
        QObject::connect(asking, &QDBusPendingCallWatcher::finished, asking,
                         [collection, done = std::move(done)](QDBusPendingCallWatcher* watcher) {
            watcher->deleteLater();
            const QDBusPendingReply<QDBusVariant> label = *watcher;
            done(shown_label(label.isValid() ? label.value().variant().toString() : QString(), collection));
        });
    });
}

}  // namespace

class QtKeychainBackend final : public QObject, public KeyringBackend {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ADRIO_KEYRING_BACKEND_IID)
    Q_INTERFACES(KeyringBackend)
public:
    void read(const QString& service, const QString& key, std::function<void(const Reading&)> done) override {
        auto* job = job_for<QKeychain::ReadPasswordJob>(service, key);
        connect(job, &QKeychain::Job::finished, job, [service, key, done = std::move(done)](QKeychain::Job* finished) {
            auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
            Reading reading;
            reading.outcome = outcome_of(read->error());
            if (reading.outcome == Outcome::Done) reading.value = read->textData();
            if (reading.outcome != Outcome::NotFound) {
                done(reading);
                return;
            }
            find_locked_keyring(service, key, [reading, done](const QString& locked_keyring) mutable {
                if (!locked_keyring.isEmpty()) {
                    reading.outcome = Outcome::Locked;
                    reading.locked_keyring = locked_keyring;
                }
                done(reading);
            });
        });
        job->start();
    }

    void write(const QString& service, const QString& key, const QString& value,
               std::function<void(Outcome)> done) override {
        auto* job = job_for<QKeychain::WritePasswordJob>(service, key);
        job->setTextData(value);
        connect(job, &QKeychain::Job::finished, job,
                [done = std::move(done)](QKeychain::Job* finished) { done(outcome_of(finished->error())); });
        job->start();
    }

    void remove(const QString& service, const QString& key, std::function<void(Outcome)> done) override {
        auto* job = job_for<QKeychain::DeletePasswordJob>(service, key);
        connect(job, &QKeychain::Job::finished, job,
                [done = std::move(done)](QKeychain::Job* finished) { done(outcome_of(finished->error())); });
        job->start();
    }
};

#include "qtkeychain_backend.moc"
