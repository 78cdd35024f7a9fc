#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "secrets/keyring_backend.h"
#include "secrets/secret_store.h"
#include "secrets/secrets_file.h"

// The secrets of the program: the desktop's Secret Service (service "adrio", key
// "SECTION/KEY") through the keyring plugin, loaded at the first need and only when a session
// bus answers, and adrio.secrets in the data folder where none does. A value in the file wins:
// it was saved there while the keyring could not take it, or written by hand, and it moves into
// the keyring once one answers (every save to the keyring takes the file's copy out). A
// keyring that has not answered in time is not waited for, and a locked one is not read: the
// file's value is used, with one line for the log. Secrets are never logged.
class DesktopSecretStore final : public QObject, public WritableSecretStore {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("adrio");
    static constexpr std::chrono::milliseconds kKeyringWait{10000};

    // Gives the keyring, or nothing where there is none; asked once, at the first need.
    using BackendLoader = std::function<KeyringBackend*()>;
    using Log = std::function<void(const QString& message)>;

    DesktopSecretStore(QString data_dir, BackendLoader load_backend, Log log,
                       std::chrono::milliseconds keyring_wait = kKeyringWait, QObject* parent = nullptr);
    ~DesktopSecretStore() override;

    // The plugin beside the program, through QPluginLoader; nothing when no session bus
    // answers, or the plugin is missing or does not load (the file then keeps every secret).
    static BackendLoader plugin_beside(const QString& program_dir);

    void prefetch(const QString& key, std::function<void()> done) override;
    QString value(const QString& key) const override;
    QString why_missing(const QString& key) const override;
    void find_place(std::function<void(SecretPlace)> done) override;
    void store(const QString& key, const QString& value,
               std::function<void(const QString& error, SecretPlace)> done) override;

    // Whether the plugin has been loaded: never before a secret was needed.
    bool keyring_loaded() const { return backend_loaded_; }

private:
    enum class Keyring { Unknown, Answers, Locked, Silent };
    // The file's part of a read.
    struct InFile {
        QString value;
        QString unreadable;
    };

    KeyringBackend* backend();
    InFile read_file(const QString& key);
    void take_answer(const QString& key, const InFile& in_file, const KeyringBackend::Reading& reading, bool late);
    void move_into_keyring(const QString& key, const QString& value, const QString& keyring_value);
    void settle(const QString& key, const QString& value, const QString& why_missing);
    void learn(const QString& key, const QString& value);
    void tell_once(bool& told, const QString& message);
    void store_in_file(const QString& key, const QString& value,
                       const std::function<void(const QString&, SecretPlace)>& done, const QString& keyring_error);
    void store_in_keyring(const QString& key, const QString& value,
                          std::function<void(const QString&, SecretPlace)> done);

    QString data_dir_;
    BackendLoader load_backend_;
    Log log_;
    std::chrono::milliseconds keyring_wait_;
    KeyringBackend* backend_ = nullptr;
    bool backend_loaded_ = false;
    Keyring keyring_ = Keyring::Unknown;
    QHash<QString, QString> known_;
    QHash<QString, QString> missing_;  // why a secret could not be learnt
    // Read while the keyring was locked: read again at the next need, which may find it open.
    QSet<QString> read_again_;
    QHash<QString, QList<std::function<void()>>> waiting_;
    bool told_open_file_ = false;
    bool told_unreadable_file_ = false;
    bool told_locked_ = false;
    // Shared with the callbacks handed to the keyring, which may outlive the store.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
