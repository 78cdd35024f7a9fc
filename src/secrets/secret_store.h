#pragma once

#include <QString>

#include <functional>

// Secrets beyond the classic settings files (the SMTP password, the SFTP key passphrase),
// named "SECTION/KEY" as in "mail/password". A mail, an upload or a dynamic DNS update asks
// for its secret with prefetch() and starts once done has been called, reading it with
// value(): it never goes out with an empty value in place of one not read yet, and no wait
// for the desktop's keyring ever falls inside its own time.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Starts reading the secret if it is not known yet and never blocks; calls done once
    // value() holds what could be learnt (at once when it is known already).
    virtual void prefetch(const QString& key, std::function<void()> done) = 0;

    // What is known of the secret: empty when it is unknown or there is none.
    virtual QString value(const QString& key) const = 0;

    // Why value() is empty though a secret may be kept (a keyring that is locked or did not
    // answer, adrio.secrets that cannot be read), for a log line; empty when value() holds what
    // is kept, or nothing is kept anywhere.
    virtual QString why_missing(const QString& /*key*/) const { return QString(); }
};

// Where new secrets go: the desktop's keyring, or the owner-only file in the data folder.
enum class SecretPlace { Keyring, File };

// A store the settings window can also write to.
class WritableSecretStore : public SecretStore {
public:
    // Learns whether a keyring answers, without blocking; done may be called at once.
    virtual void find_place(std::function<void(SecretPlace)> done) = 0;
    // Keeps the secret (an empty value forgets it) and calls done with what failed (empty on
    // success) and where it went.
    virtual void store(const QString& key, const QString& value,
                       std::function<void(const QString& error, SecretPlace)> done) = 0;
};
