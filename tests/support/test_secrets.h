#pragma once

#include <QMap>
#include <QTimer>

#include "secrets/secret_store.h"

// Secrets a test sets by hand; like a keyring, it answers a prefetch only from the event loop
// (never once it is gone).
class TestSecrets final : public SecretStore {
public:
    void set(const QString& key, const QString& value) { values_.insert(key, value); }
    // The store could not read the secret, for this reason.
    void set_missing(const QString& key, const QString& why) { missing_.insert(key, why); }
    void prefetch(const QString& key, std::function<void()> done) override {
        ++prefetches_[key];
        ++unanswered_;
        QTimer::singleShot(0, &answers_, [this, done = std::move(done)] {
            if (done) done();
            --unanswered_;
        });
    }
    QString value(const QString& key) const override { return values_.value(key); }
    QString why_missing(const QString& key) const override { return missing_.value(key); }
    int prefetch_count(const QString& key) const { return prefetches_.value(key); }
    // Prefetches whose callbacks have not returned yet.
    int unanswered() const { return unanswered_; }

private:
    QObject answers_;
    QMap<QString, QString> values_;
    QMap<QString, QString> missing_;
    QMap<QString, int> prefetches_;
    int unanswered_ = 0;
};
