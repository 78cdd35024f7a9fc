#pragma once

#include <QString>
#include <QtPlugin>

#include <functional>

// The desktop's Secret Service, as the plugin that wraps its client library offers it. The
// program loads that plugin only when a secret is needed, so an idle program maps neither the
// library nor its connection to the keyring. Every call returns at once; done is called later
// on the same thread, at most once.
class KeyringBackend {
public:
    enum class Outcome {
        Done,       // read: found; write or remove: done
        NotFound,   // the service answered and holds no such secret
        Locked,     // read: the service holds it in a keyring that is locked and was not opened
        NoService,  // no Secret Service answers
        Failed,     // the service answered but refused or failed
    };

    struct Reading {
        Outcome outcome = Outcome::NoService;
        QString value;           // Done: the secret
        QString locked_keyring;  // Locked: the name of the keyring, for the log
    };

    virtual ~KeyringBackend() = default;

    virtual void read(const QString& service, const QString& key, std::function<void(const Reading&)> done) = 0;
    virtual void write(const QString& service, const QString& key, const QString& value,
                       std::function<void(Outcome)> done) = 0;
    virtual void remove(const QString& service, const QString& key, std::function<void(Outcome)> done) = 0;
};

#define ADRIO_KEYRING_BACKEND_IID "jp.example.adrio.KeyringBackend/2"
Q_DECLARE_INTERFACE(KeyringBackend, ADRIO_KEYRING_BACKEND_IID)
