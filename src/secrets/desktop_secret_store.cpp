/*
 * Keeps secrets in the desktop's keyring when that answers and in a file otherwise. prefetch()
 * reads both and records the result in known_ and missing_, from which value() and why_missing()
 * answer without waiting, so a key has to be prefetched or stored first. store() lets find_place()
 * choose the place and falls back to the file when the keyring fails. The state in keyring_ steers
 * both paths, and a value found in the file is moved into the keyring once that answers.
 */
#include "secrets/desktop_secret_store.h"

#include <QDir>
#include <QPluginLoader>
#include <QTimer>

#include "secrets/session_bus_probe.h"

namespace {

// In a folder of its own below the program folder: a shared object directly in a library
// folder would make the package run ldconfig for it.
const QString kPluginName = QStringLiteral("plugins/adrio-keyring.so");

const QString kNoAnswer = QStringLiteral("キーリングが応答しません");

QString locked_text(const QString& keyring) { return QStringLiteral("キーリング「%1」がロックされています").arg(keyring); }

}  // namespace

DesktopSecretStore::DesktopSecretStore(QString data_dir, BackendLoader load_backend, Log log,
                                       std::chrono::milliseconds keyring_wait, QObject* parent)
    : QObject(parent),
      data_dir_(std::move(data_dir)),
      load_backend_(std::move(load_backend)),
      log_(std::move(log)),
      keyring_wait_(keyring_wait) {}

// Backend callbacks hold a copy of this flag and look at it before touching the object, which may
// be gone by then.
DesktopSecretStore::~DesktopSecretStore() { *alive_ = false; }

DesktopSecretStore::BackendLoader DesktopSecretStore::plugin_beside(const QString& program_dir) {
    return [path = QDir(program_dir).filePath(kPluginName)]() -> KeyringBackend* {
        // The plugin maps the keyring library and D-Bus with it: not for a bus that is not there.
        if (!session_bus_probe::answers()) return nullptr;
        // The end of this local loader does not unload the library, so the returned object stays
        // valid. A library without the interface gives null, as a failed load does.
        QPluginLoader loader(path);
        if (!loader.load()) return nullptr;
        return qobject_cast<KeyringBackend*>(loader.instance());
    };
}

// Loads at most once. A missing backend sets Silent, which sends later reads and stores to the
// file without another attempt.
KeyringBackend* DesktopSecretStore::backend() {
    if (!backend_loaded_) {
        backend_loaded_ = true;
        if (load_backend_) backend_ = load_backend_();
        if (backend_ == nullptr) keyring_ = Keyring::Silent;
    }
    return backend_;
}

void DesktopSecretStore::tell_once(bool& told, const QString& message) {
    if (told || message.isEmpty()) return;
    told = true;
    if (log_) log_(message);
}

DesktopSecretStore::InFile DesktopSecretStore::read_file(const QString& key) {
    const secrets_file::Lookup lookup = secrets_file::look_up(data_dir_, key);
    tell_once(told_open_file_, lookup.open_to_others);
    tell_once(told_unreadable_file_, lookup.unreadable);
    return {lookup.value.value_or(QString()), lookup.unreadable};
}

// Calls done at once for a known key, otherwise when the reading settles. Keys in read_again_ are
// read anew although a value is known.
void DesktopSecretStore::prefetch(const QString& key, std::function<void()> done) {
    if (known_.contains(key) && !read_again_.contains(key)) {
        if (done) done();
        return;
    }
    // Looked up before the next line, whose operator[] creates the entry. Further calls for the
    // same key join the list instead of starting a second reading.
    const bool reading = waiting_.contains(key);
    waiting_[key].append(std::move(done));
    if (reading) return;

    const InFile in_file = read_file(key);
    KeyringBackend* keyring = keyring_ == Keyring::Silent ? nullptr : backend();
    if (keyring == nullptr) {
        settle(key, in_file.value, in_file.unreadable);
        return;
    }
    // Timer and keyring share this flag. The timer settles with the file's value; a keyring answer
    // after it is still taken, as it may show that the keyring works.
    auto settled = std::make_shared<bool>(false);
    QTimer::singleShot(keyring_wait_, this, [this, key, in_file, settled] {
        if (*settled) return;
        *settled = true;
        if (log_) log_(QStringLiteral("キーリングが応答しないため、%1 の値を使います。").arg(secrets_file::kFileName));
        const QString why = in_file.unreadable.isEmpty() ? kNoAnswer : in_file.unreadable;
        settle(key, in_file.value, in_file.value.isEmpty() ? why : QString());
    });
    keyring->read(kService, key, [this, alive = alive_, key, in_file, settled](const KeyringBackend::Reading& reading) {
        if (!*alive) return;
        const bool late = *settled;
        *settled = true;
        take_answer(key, in_file, reading, late);
    });
}

// Done and NotFound both prove that the keyring answers. The file's value wins over the keyring's:
// with A in the file and B in the keyring, A is used and written over B. A locked keyring has the
// key read again on the next prefetch, while NoService sets Silent, so new reads go to the file
// alone.
void DesktopSecretStore::take_answer(const QString& key, const InFile& in_file, const KeyringBackend::Reading& reading,
                                     bool late) {
    using Outcome = KeyringBackend::Outcome;
    const bool answered = reading.outcome == Outcome::Done || reading.outcome == Outcome::NotFound;
    const QString in_keyring = reading.outcome == Outcome::Done ? reading.value : QString();
    QString why = in_file.unreadable;
    if (answered) {
        keyring_ = Keyring::Answers;
        read_again_.remove(key);
        if (!in_file.value.isEmpty()) move_into_keyring(key, in_file.value, in_keyring);
    } else if (reading.outcome == Outcome::Locked) {
        keyring_ = Keyring::Locked;
        read_again_.insert(key);
        tell_once(told_locked_, QStringLiteral("キーリング「%1」がロックされているため、%2 の値を使います。")
                                    .arg(reading.locked_keyring, secrets_file::kFileName));
        if (why.isEmpty()) why = locked_text(reading.locked_keyring);
    } else if (reading.outcome == Outcome::NoService) {
        keyring_ = Keyring::Silent;
    } else if (why.isEmpty()) {
        why = QStringLiteral("キーリングから読めません");
    }
    const QString value = !in_file.value.isEmpty() ? in_file.value : in_keyring;
    if (late) {
        // Settled already from the file alone: the keyring's answer is for the next need.
        if (!value.isEmpty()) learn(key, value);
        return;
    }
    settle(key, value, value.isEmpty() ? why : QString());
}

// The keyring is written first and the file cleared after it reports Done, so a failure in between
// leaves the file's copy. An equal value in the keyring needs no write, just the clearing.
void DesktopSecretStore::move_into_keyring(const QString& key, const QString& value, const QString& keyring_value) {
    const auto take_out_of_file = [this, key, value] {
        // Unless it was changed meanwhile.
        if (secrets_file::read(data_dir_, key).value_or(QString()) != value) return;
        const QString error = secrets_file::write(data_dir_, key, QString());
        if (log_)
            log_(error.isEmpty() ? QStringLiteral("%1 の %2 をキーリングに移しました。").arg(secrets_file::kFileName, key)
                                 : QStringLiteral("%1 をキーリングに移しましたが、%2 から消せません: %3")
                                       .arg(key, secrets_file::kFileName, error));
    };
    if (keyring_value == value) {
        take_out_of_file();
        return;
    }
    backend()->write(kService, key, value, [this, alive = alive_, key, take_out_of_file](KeyringBackend::Outcome outcome) {
        if (!*alive) return;
        if (outcome == KeyringBackend::Outcome::Done)
            take_out_of_file();
        else if (log_)
            log_(QStringLiteral("%1 の %2 をキーリングに移せませんでした。").arg(secrets_file::kFileName, key));
    });
}

void DesktopSecretStore::learn(const QString& key, const QString& value) {
    known_[key] = value;
    missing_.remove(key);
}

void DesktopSecretStore::settle(const QString& key, const QString& value, const QString& why_missing) {
    known_[key] = value;
    if (why_missing.isEmpty())
        missing_.remove(key);
    else
        missing_[key] = why_missing;
    // Taken out before the calls: a callback may prefetch the same key again, which must not
    // change the list being walked.
    const QList<std::function<void()>> waiting = waiting_.take(key);
    for (const std::function<void()>& done : waiting)
        if (done) done();
}

QString DesktopSecretStore::value(const QString& key) const { return known_.value(key); }

QString DesktopSecretStore::why_missing(const QString& key) const {
    return known_.value(key).isEmpty() ? missing_.value(key) : QString();
}

void DesktopSecretStore::find_place(std::function<void(SecretPlace)> done) {
    // Evaluated when called, since the reading below can change keyring_. After a timeout with no
    // late answer, keyring_ is still Unknown and the password known, so prefetch() calls back at
    // once and the place is File.
    const auto place = [this] { return keyring_ == Keyring::Answers ? SecretPlace::Keyring : SecretPlace::File; };
    if ((keyring_ != Keyring::Unknown && keyring_ != Keyring::Locked) || backend() == nullptr) {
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

// Reached with keyring_ at Answers, which a backend's reply set, so backend() is not null. The
// wait and the answer race for settled; if the wait ends first, the value goes to the file and the
// late answer is ignored.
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
        // An empty value asks for removal, and removing what is not there counts as success.
        const bool removed = value.isEmpty() && outcome == KeyringBackend::Outcome::NotFound;
        if (outcome != KeyringBackend::Outcome::Done && !removed) {
            store_in_file(key, value, done, QStringLiteral("キーリングに保存出来ない"));
            return;
        }
        learn(key, value);
        read_again_.remove(key);
        // The keyring holds it now; an old copy in the file would outlive a change or a removal.
        QString error;
        // Read first so that a file without the key is not rewritten. An error here comes with
        // Keyring as the place: the secret is stored, but the old copy could not be cleared.
        if (secrets_file::read(data_dir_, key)) error = secrets_file::write(data_dir_, key, QString());
        if (done) done(error, SecretPlace::Keyring);
    };
    if (value.isEmpty())
        backend()->remove(kService, key, std::move(finished));
    else
        backend()->write(kService, key, value, std::move(finished));
}

// keyring_error is a phrase that the log line continues; empty means the file was the first choice
// and nothing is logged.
void DesktopSecretStore::store_in_file(const QString& key, const QString& value,
                                       const std::function<void(const QString&, SecretPlace)>& done,
                                       const QString& keyring_error) {
    if (!keyring_error.isEmpty() && log_)
        log_(QStringLiteral("%1ため、%2 に保存します。").arg(keyring_error, secrets_file::kFileName));
    const QString error = secrets_file::write(data_dir_, key, value);
    // After a failed write the earlier known value stays in use.
    if (error.isEmpty()) learn(key, value);
    if (done) done(error, SecretPlace::File);
}
