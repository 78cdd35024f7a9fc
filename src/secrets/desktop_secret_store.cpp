/*
 * Serves secrets from memory after gathering them from the secrets file and, where one loads, a
 * keyring plugin. A prefetch must finish before value() has anything to give: it reads the file,
 * asks the keyring against a timer, and settle() records the winner and releases the callers
 * waiting for that key. Writing first settles whether the keyring answers, then goes to the
 * keyring with the file as fallback, or straight to the file. What the keyring last reported is
 * remembered in keyring_, which both paths consult.
 */
#include "secrets/desktop_secret_store.h"

#include <QDir>
#include <QPluginLoader>
#include <QTimer>

#include "secrets/secrets_file.h"

namespace {

// In a folder of its own below the program folder: a shared object directly in a library
// folder would make the package run ldconfig for it.
const QString kPluginName = QStringLiteral("plugins/adrio-keyring.so");

}  // namespace

DesktopSecretStore::DesktopSecretStore(QString data_dir, BackendLoader load_backend, Log log,
                                       std::chrono::milliseconds keyring_wait, QObject* parent)
    : QObject(parent),
      data_dir_(std::move(data_dir)),
      load_backend_(std::move(load_backend)),
      log_(std::move(log)),
      keyring_wait_(keyring_wait) {}

// Timers die with their context object, but a keyring callback can still arrive; it holds its own
// share of this flag and tests it before touching a member.
DesktopSecretStore::~DesktopSecretStore() { *alive_ = false; }

DesktopSecretStore::BackendLoader DesktopSecretStore::plugin_beside(const QString& program_dir) {
    return [path = QDir(program_dir).filePath(kPluginName)]() -> KeyringBackend* {
        // The loader is a local, yet the plugin stays loaded: destroying a QPluginLoader does not
        // unload its library, so the returned pointer remains usable.
        QPluginLoader loader(path);
        if (!loader.load()) return nullptr;
        return qobject_cast<KeyringBackend*>(loader.instance());
    };
}

KeyringBackend* DesktopSecretStore::backend() {
    if (!backend_loaded_) {
        // Set before the loader runs, so a failed load is not tried again; keyring_ then stays
        // Silent and secrets go to the file.
        backend_loaded_ = true;
        if (load_backend_) backend_ = load_backend_();
        if (backend_ == nullptr) keyring_ = Keyring::Silent;
    }
    return backend_;
}

void DesktopSecretStore::prefetch(const QString& key, std::function<void()> done) {
    // An empty value counts as known too, so a secret found nowhere is not looked up again.
    if (known_.contains(key)) {
        if (done) done();
        return;
    }
    // Tested before the append, which creates the entry: the other way round the first caller
    // would take itself for a second one and no read would start.
    const bool reading = waiting_.contains(key);
    waiting_[key].append(std::move(done));
    if (reading) return;

    const QString in_file = secrets_file::read(data_dir_, key).value_or(QString());
    KeyringBackend* keyring = keyring_ == Keyring::Silent ? nullptr : backend();
    if (keyring == nullptr) {
        settle(key, in_file);
        return;
    }
    // Shared by the timer and the keyring's answer, so that whichever comes second finds the key
    // settled and does not call the waiting callers again.
    auto settled = std::make_shared<bool>(false);
    // A timeout leaves keyring_ as it was, so the next key still asks the keyring.
    QTimer::singleShot(keyring_wait_, this, [this, key, in_file, settled] {
        if (*settled) return;
        *settled = true;
        if (log_) log_(QStringLiteral("キーリングが応答しないため、%1 の値を使います。").arg(secrets_file::kFileName));
        settle(key, in_file);
    });
    keyring->read(kService, key, [this, alive = alive_, key, in_file, settled](KeyringBackend::Outcome outcome,
                                                                                const QString& value) {
        if (!*alive) return;
        const bool found = outcome == KeyringBackend::Outcome::Done && !value.isEmpty();
        // Updated ahead of settle(), because find_place() reads it from the callback that settle()
        // runs. Failed changes nothing: it leaves an Unknown keyring Unknown, which find_place()
        // reports as File.
        if (outcome == KeyringBackend::Outcome::Done || outcome == KeyringBackend::Outcome::NotFound)
            keyring_ = Keyring::Answers;
        else if (outcome == KeyringBackend::Outcome::NoService)
            keyring_ = Keyring::Silent;
        if (*settled) {
            // A late answer still wins over the file for the next mail or upload.
            if (found) known_[key] = value;
            return;
        }
        *settled = true;
        settle(key, found ? value : in_file);
    });
}

void DesktopSecretStore::settle(const QString& key, const QString& value) {
    known_[key] = value;
    // Taken out of the hash before the calls, so a callback may prefetch again without altering
    // the list being walked; known_ is already filled, so value() works inside it.
    const QList<std::function<void()>> waiting = waiting_.take(key);
    for (const std::function<void()>& done : waiting)
        if (done) done();
}

QString DesktopSecretStore::value(const QString& key) const { return known_.value(key); }

void DesktopSecretStore::find_place(std::function<void(SecretPlace)> done) {
    // Evaluated when called, not here, so after the prefetch it sees what the keyring's answer
    // made of keyring_.
    const auto place = [this] { return keyring_ == Keyring::Answers ? SecretPlace::Keyring : SecretPlace::File; };
    if (keyring_ != Keyring::Unknown || backend() == nullptr) {
        done(place());
        return;
    }
    // Reading a secret is how the keyring tells whether it answers.
    prefetch(QStringLiteral("mail/password"), [place, done = std::move(done)] { done(place()); });
}

void DesktopSecretStore::store(const QString& key, const QString& value,
                               std::function<void(const QString& error, SecretPlace)> done) {
    find_place([this, alive = alive_, key, value, done = std::move(done)](SecretPlace place) mutable {
        if (!*alive) return;
        if (place == SecretPlace::Keyring)
            store_in_keyring(key, value, std::move(done));
        else
            store_in_file(key, value, done, QString());
    });
}

void DesktopSecretStore::store_in_keyring(const QString& key, const QString& value,
                                          std::function<void(const QString&, SecretPlace)> done) {
    auto settled = std::make_shared<bool>(false);
    QTimer::singleShot(keyring_wait_, this, [this, key, value, done, settled] {
        if (*settled) return;
        *settled = true;
        store_in_file(key, value, done, QStringLiteral("キーリングが応答しない"));
    });
    auto finished = [this, alive = alive_, key, value, done, settled](KeyringBackend::Outcome outcome) {
        if (!*alive || *settled) return;
        *settled = true;
        // Forgetting a secret the keyring does not hold is a success, not a reason to fall back to
        // the file.
        const bool removed = value.isEmpty() && outcome == KeyringBackend::Outcome::NotFound;
        if (outcome != KeyringBackend::Outcome::Done && !removed) {
            store_in_file(key, value, done, QStringLiteral("キーリングに保存出来ない"));
            return;
        }
        known_[key] = value;
        // The keyring holds it now; an old copy in the file would outlive a change or a removal.
        QString error;
        // An error here goes out with SecretPlace::Keyring: the new value is stored, but the old
        // copy is still in the file.
        if (secrets_file::read(data_dir_, key)) error = secrets_file::write(data_dir_, key, QString());
        if (done) done(error, SecretPlace::Keyring);
    };
    if (value.isEmpty())
        backend()->remove(kService, key, std::move(finished));
    else
        backend()->write(kService, key, value, std::move(finished));
}

// A non-empty keyring_error marks a fallback and gets a log line; store() passes an empty one when
// the file was the chosen place.
void DesktopSecretStore::store_in_file(const QString& key, const QString& value,
                                       const std::function<void(const QString&, SecretPlace)>& done,
                                       const QString& keyring_error) {
    if (!keyring_error.isEmpty() && log_)
        log_(QStringLiteral("%1ため、%2 に保存します。").arg(keyring_error, secrets_file::kFileName));
    const QString error = secrets_file::write(data_dir_, key, value);
    // Left alone on failure, so value() keeps giving what was known before.
    if (error.isEmpty()) known_[key] = value;
    if (done) done(error, SecretPlace::File);
}
