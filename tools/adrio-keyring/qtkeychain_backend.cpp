// The keyring plugin: the desktop's Secret Service through QtKeychain. Kept out of the program
// itself so that QtKeychain, and its own connection to the keyring, is mapped only once a
// secret is needed.

#include <QObject>
#include <qt6keychain/keychain.h>

#include "secrets/keyring_backend.h"

namespace {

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

}  // namespace

class QtKeychainBackend final : public QObject, public KeyringBackend {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ADRIO_KEYRING_BACKEND_IID)
    Q_INTERFACES(KeyringBackend)
public:
    void read(const QString& service, const QString& key,
              std::function<void(Outcome, const QString& value)> done) override {
        auto* job = job_for<QKeychain::ReadPasswordJob>(service, key);
        connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job* finished) {
            auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
            const Outcome outcome = outcome_of(read->error());
            done(outcome, outcome == Outcome::Done ? read->textData() : QString());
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
