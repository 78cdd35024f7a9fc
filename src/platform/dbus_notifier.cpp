/*
 * Shows notifications over D-Bus as a chain of asynchronous steps that share one Request. send()
 * starts the time limit and hands the request to with_bus(), which queues it until a connection
 * exists; then ask_capabilities() learns whether the server reads markup, and notify() sends the
 * text in the fitting form. The caller hears the first outcome: a failure, the time limit or the
 * server's acceptance. Callbacks of accepted notifications stay in shown_, where the server's
 * signals find them by id.
 */
#include "platform/dbus_notifier.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QTimer>
#include <QVariantMap>

#include "core/background_work.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

const QString kNoBus = QStringLiteral("セッションバスに接続できません");
const QString kNoServer = QStringLiteral("通知サーバーがありません");
const QString kNoAnswer = QStringLiteral("通知サーバーが応答しません");

// Why a call failed, for the log: the error's name only, never a text the peer chose freely.
QString failure_of(const QDBusError& error) {
    switch (error.type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::UnknownObject:
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod: return kNoServer;
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut: return kNoAnswer;
        case QDBusError::Disconnected:
        case QDBusError::NoServer:
        case QDBusError::NoNetwork:
        case QDBusError::BadAddress: return kNoBus;
        default: break;
    }
    // Qt has no error type for this name, so it has to be told by its text.
    if (error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) return kNoServer;
    // The peer picks this name, so it is cut to 80 characters and cleared of line breaks and other
    // odd characters: Bad-Name is logged as Bad?Name.
    constexpr qsizetype kShown = 80;
    QString name = error.name().left(kShown);
    for (QChar& c : name)
        if (!c.isLetterOrNumber() && c != u'.' && c != u'_') c = u'?';
    return QStringLiteral("通知サーバーがエラーを返しました (%1)").arg(name);
}

}  // namespace

struct DbusNotifier::Request {
    DesktopNotification notification;
    Sent sent;
    Chosen chosen;
    QDeadlineTimer deadline;
    bool answered = false;

    // The first outcome wins. The flag is set before the callback runs, so a second answer
    // arriving from inside it does nothing.
    void answer(const QString& failure) {
        if (answered) return;
        answered = true;
        if (sent) sent(failure);
    }
    // Time left for the next call: with a bound of 5000 ms and 1200 ms gone, 3800. An expired
    // deadline gives 0, which is raised to 1.
    int remaining_ms() const { return int(qMax<qint64>(1, deadline.remainingTime())); }
};

// The connection name contains this object's address in hexadecimal, so two notifiers alive at
// once do not share a named connection.
DbusNotifier::DbusNotifier(Identity identity, QString bus_address, std::chrono::milliseconds bound, QObject* parent)
    : QObject(parent),
      identity_(std::move(identity)),
      bus_address_(std::move(bus_address)),
      bound_(bound),
      connection_name_(QStringLiteral("adrio-notifications-%1").arg(quintptr(this), 0, 16)) {}

// The session bus connection is shared by the whole process and stays open; one made under this
// notifier's own name is closed.
DbusNotifier::~DbusNotifier() {
    if (bus_ && !bus_address_.isEmpty()) QDBusConnection::disconnectFromBus(connection_name_);
}

// Escapes in one pass, so the ampersand of an inserted entity is not escaped again. The three
// characters a<b go out as six.
QString DbusNotifier::body_for_server(const QString& body, bool server_reads_markup) {
    if (!server_reads_markup) return body;
    QString escaped;
    escaped.reserve(body.size());
    for (const QChar c : body) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

void DbusNotifier::send(const DesktopNotification& notification, Sent sent, Chosen chosen) {
    auto request = std::make_shared<Request>();
    request->notification = notification;
    request->sent = std::move(sent);
    request->chosen = std::move(chosen);
    request->deadline = QDeadlineTimer(bound_);
    // The whole way, the bus connection included, has the one bound.
    QTimer::singleShot(bound_, this, [request] { request->answer(kNoAnswer); });
    with_bus(request);
}

void DbusNotifier::with_bus(std::shared_ptr<Request> request) {
    if (bus_state_ == BusState::Connected) {
        ask_capabilities(std::move(request));
        return;
    }
    // A bus that never lets a connection finish holds no more than the requests still waiting.
    waiting_for_bus_.removeIf([](const std::shared_ptr<Request>& waiting) { return waiting->answered; });
    waiting_for_bus_.append(std::move(request));
    if (bus_state_ == BusState::Connecting) return;
    bus_state_ = BusState::Connecting;

    // Connecting waits for the bus's handshake; a worker takes that wait. It ends on its own
    // even after this notifier is gone.
    if (!connecting_) connecting_ = std::make_unique<BackgroundWork>(std::chrono::milliseconds(0));
    // The work takes copies of the address and the name instead of reading members, since it may
    // still run when the notifier is gone.
    connecting_->run(
        [address = bus_address_, name = connection_name_] {
            return std::optional<QDBusConnection>(address.isEmpty() ? QDBusConnection::sessionBus()
                                                                    : QDBusConnection::connectToBus(address, name));
        },
        [this](std::optional<QDBusConnection> bus) { bus_connected(std::move(bus)); });
}

void DbusNotifier::bus_connected(std::optional<QDBusConnection> bus) {
    QList<std::shared_ptr<Request>> waiting;
    // Emptied before any callback runs: a callback may call send(), which appends to the member
    // list.
    waiting.swap(waiting_for_bus_);
    if (!bus || !bus->isConnected()) {
        // Asked again with the next notification: a session may get its bus later.
        bus_state_ = BusState::None;
        for (const auto& request : waiting) request->answer(kNoBus);
        return;
    }
    bus_ = std::move(bus);
    bus_state_ = BusState::Connected;
    // Subscribed before the first Notify goes out, so an early click is not missed. The slots are
    // looked up by these strings at run time: renaming one still compiles but cuts the signal off.
    bus_->connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(action_invoked(uint, QString)));
    bus_->connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notification_closed(uint, uint)));
    for (const auto& request : waiting) ask_capabilities(request);
}

// Asked anew for each notification, so a server replaced in the meantime is judged by its own
// abilities.
void DbusNotifier::ask_capabilities(std::shared_ptr<Request> request) {
    if (request->answered) return;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, request->remaining_ms()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // A reply of another type than a list of strings also counts as an error here.
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            request->answer(failure_of(reply.error()));
            return;
        }
        notify(request, reply.value().contains(QStringLiteral("body-markup")));
    });
}

void DbusNotifier::notify(std::shared_ptr<Request> request, bool server_reads_markup) {
    if (request->answered) return;
    const DesktopNotification& n = request->notification;
    QStringList actions;
    // The protocol wants one flat list of key, label, key, label: two actions make four strings.
    for (const DesktopNotification::Action& action : n.actions) actions << action.key << action.label;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), identity_.desktop_entry);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The order and exact types are the protocol's, hence the casts. Id 0 asks for a new
    // notification, and -1 leaves the display time to the server.
    call << identity_.app_name << uint(0) << identity_.icon_name << n.summary
         << body_for_server(n.body, server_reads_markup) << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, request->remaining_ms()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            request->answer(failure_of(reply.error()));
            return;
        }
        // Shown even when the answer came after the bound: its actions still work.
        keep_shown(reply.value(), request->chosen);
        request->answer(QString());
    });
}

// Drops the oldest entry first: with 32 kept, the 33rd pushes out the first, whose actions then do
// nothing.
void DbusNotifier::keep_shown(uint id, Chosen chosen) {
    if (!chosen) return;
    shown_.append({id, std::move(chosen)});
    while (shown_.size() > kActionsKept) shown_.removeFirst();
}

// Ids not in the list are ignored. The entry stays after an action, so further choices work until
// the server reports the notification closed.
void DbusNotifier::action_invoked(uint id, const QString& action_key) {
    for (const Shown& shown : std::as_const(shown_)) {
        if (shown.id != id) continue;
        // A copy: the action may send another notification, which changes the list.
        const Chosen chosen = shown.chosen;
        chosen(action_key);
        return;
    }
}

void DbusNotifier::notification_closed(uint id, uint /*reason*/) {
    shown_.removeIf([id](const Shown& shown) { return shown.id == id; });
}
