#pragma once

#include <QMap>
#include <QTimer>

#include "secrets/secret_store.h"

// Secrets a test sets by hand; like a keyring, it answers a prefetch only from the event loop.
class TestSecrets final : public SecretStore {
public:
    void set(const QString& key, const QString& value) { values_.insert(key, value); }
    void prefetch(const QString& key, std::function<void()> done) override {
        ++prefetches_[key];
        QTimer::singleShot(0, std::move(done));
    }
    QString value(const QString& key) const override { return values_.value(key); }
    int prefetch_count(const QString& key) const { return prefetches_.value(key); }

private:
    QMap<QString, QString> values_;
    QMap<QString, int> prefetches_;
};
