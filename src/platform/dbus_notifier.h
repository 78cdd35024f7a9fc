#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include "platform/desktop_notifier.h"

class BackgroundWork;

// Notifications through org.freedesktop.Notifications on the session bus. The bus is
// connected on the first notification, in a thread of its own, so that a bus that does not
// answer never holds up the window; every call has the same bound.
class DbusNotifier final : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultBound{5000};
    // How many shown notifications keep their actions; a server that never reports a closed
    // one cannot make the list grow.
    static constexpr int kActionsKept = 32;

    struct Identity {
        QString app_name;       // as the server lists the sender
        QString icon_name;      // an icon theme's name for the program's icon
        QString desktop_entry;  // the desktop file's name without .desktop
    };

    // `bus_address`: a bus to use in place of the session bus (empty: the session bus).
    explicit DbusNotifier(Identity identity, QString bus_address = {},
                          std::chrono::milliseconds bound = kDefaultBound, QObject* parent = nullptr);
    ~DbusNotifier() override;

    void send(const DesktopNotification& notification, Sent sent, Chosen chosen) override;

    // The body as it goes to a server that reads markup or to one that does not.
    static QString body_for_server(const QString& body, bool server_reads_markup);

private Q_SLOTS:
    void action_invoked(uint id, const QString& action_key);
    void notification_closed(uint id, uint reason);

private:
    struct Request;
    struct Shown {
        uint id;
        Chosen chosen;
    };

    void with_bus(std::shared_ptr<Request> request);
    void bus_connected(std::optional<QDBusConnection> bus);
    void ask_capabilities(std::shared_ptr<Request> request);
    void notify(std::shared_ptr<Request> request, bool server_reads_markup);
    void keep_shown(uint id, Chosen chosen);

    Identity identity_;
    QString bus_address_;
    std::chrono::milliseconds bound_;
    QString connection_name_;  // of a bus given by its address
    enum class BusState { None, Connecting, Connected, Failed };
    BusState bus_state_ = BusState::None;
    std::optional<QDBusConnection> bus_;
    QList<std::shared_ptr<Request>> waiting_for_bus_;
    QList<Shown> shown_;
    std::unique_ptr<BackgroundWork> connecting_;  // last: it goes first
};
