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
        NoService,  // no Secret Service answers
        Failed,     // the service answered but refused or failed
    };

    virtual ~KeyringBackend() = default;

    virtual void read(const QString& service, const QString& key,
                      std::function<void(Outcome, const QString& value)> done) = 0;
    virtual void write(const QString& service, const QString& key, const QString& value,
                       std::function<void(Outcome)> done) = 0;
    virtual void remove(const QString& service, const QString& key, std::function<void(Outcome)> done) = 0;
};

#define ADRIO_KEYRING_BACKEND_IID "jp.example.adrio.KeyringBackend/1"
Q_DECLARE_INTERFACE(KeyringBackend, ADRIO_KEYRING_BACKEND_IID)
