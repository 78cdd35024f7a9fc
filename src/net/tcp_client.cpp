#include "net/tcp_client.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "net/failure_cause.h"
#include "net/host_lookup.h"

// One connection: its name lookup, its socket and what it holds of the reply. It goes with the
// connection it was made for; nothing of it outlives close().
class TcpClient::Connection final : public QObject {
public:
    Connection(TcpClient* client, quint16 remote_port, quint16 local_port)
        : QObject(client), remote_port_(remote_port), local_port_(local_port),
          arrived_([client](qint64 waiting) { Q_EMIT client->data_arrival(waiting); }) {}
    ~Connection() override { shut(); }

    void open(const QString& host);
    void shut();
    bool send(const QByteArray& bytes);
    QByteArray take_received();
    State state() const { return state_; }
    QString failure_cause() const;

private:
    void connect_to_next();
    void writable();
    void readable();
    void watch_reading(bool on);

    const quint16 remote_port_;
    const quint16 local_port_;
    std::function<void(qint64)> arrived_;
    State state_ = State::Unconnected;
    int fd_ = -1;
    int connect_error_ = 0;  // the system's, for the last address that failed
    bool unresolved_ = false;
    HostLookup* lookup_ = nullptr;
    QList<std::uint32_t> addresses_;  // those left to try, in turn
    QSocketNotifier* reader_ = nullptr;
    QSocketNotifier* writer_ = nullptr;
    QByteArray received_;
    QByteArray unsent_;
};

void TcpClient::Connection::open(const QString& host) {
    // A numeric address needs no lookup; only an IPv4 one is ever connected to: over IPv6 a
    // checker would see, and print, an address of another kind.
    const IpAddress numeric = IpAddress::from_text(host);
    if (numeric.is_ipv4()) {
        addresses_ = {numeric.ipv4()};
        connect_to_next();
        return;
    }
    if (numeric.is_ipv6()) return;
    state_ = State::LookingUp;
    lookup_ = new HostLookup(this);
    connect(lookup_, &HostLookup::finished, this, [this](const QList<std::uint32_t>& addresses) {
        if (state_ != State::LookingUp) return;
        state_ = State::Unconnected;
        addresses_ = addresses;
        unresolved_ = addresses.isEmpty();
        connect_to_next();
    });
    lookup_->start(host);
}

// Each address of the name in turn, until one takes the connection.
void TcpClient::Connection::connect_to_next() {
    const auto drop = [](QSocketNotifier*& notifier) {
        if (notifier == nullptr) return;
        notifier->setEnabled(false);
        notifier->deleteLater();  // this may run inside its signal
        notifier = nullptr;
    };
    drop(reader_);
    drop(writer_);
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    state_ = State::Unconnected;
    if (addresses_.isEmpty()) return;
    const std::uint32_t ipv4 = addresses_.takeFirst();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (local_port_ != 0) {
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(local_port_);
        // A port that cannot be had leaves the choice to the system.
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(ipv4);
    remote.sin_port = htons(remote_port_);
    int result;
    do {
        result = ::connect(fd_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
    } while (result < 0 && errno == EINTR);
    if (result < 0 && errno != EINPROGRESS) {
        connect_error_ = errno;
        connect_to_next();
        return;
    }
    // Connected or not, the connection counts as up once the event loop has seen it writable.
    state_ = State::Connecting;
    writer_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    connect(writer_, &QSocketNotifier::activated, this, [this] { writable(); });
    reader_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    reader_->setEnabled(false);
    connect(reader_, &QSocketNotifier::activated, this, [this] { readable(); });
}

QString TcpClient::Connection::failure_cause() const {
    if (state_ == State::LookingUp || state_ == State::Connecting) return failure_cause::kNoAnswer;
    if (state_ == State::Connected) return {};
    if (unresolved_) return failure_cause::kNameNotResolved;
    return connect_error_ != 0 ? failure_cause::of_connect_error(connect_error_) : QString();
}

void TcpClient::Connection::shut() {
    if (lookup_ != nullptr) lookup_->cancel();
    for (QSocketNotifier* notifier : {reader_, writer_})
        if (notifier != nullptr) notifier->setEnabled(false);
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    state_ = State::Unconnected;
    unsent_.clear();
}

void TcpClient::Connection::writable() {
    if (state_ == State::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) < 0 || error != 0) {
            connect_error_ = error != 0 ? error : errno;
            connect_to_next();
            return;
        }
        state_ = State::Connected;
        writer_->setEnabled(false);
        watch_reading(true);
        return;
    }
    if (state_ != State::Connected || unsent_.isEmpty()) {
        writer_->setEnabled(false);
        return;
    }
    const ssize_t sent = ::send(fd_, unsent_.constData(), static_cast<size_t>(unsent_.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (sent < 0) {
        shut();
        return;
    }
    unsent_.remove(0, sent);
    if (unsent_.isEmpty()) writer_->setEnabled(false);
}

bool TcpClient::Connection::send(const QByteArray& bytes) {
    if (state_ != State::Connected) return false;
    if (bytes.isEmpty()) return true;
    if (!unsent_.isEmpty()) {
        unsent_ += bytes;
        return true;
    }
    ssize_t sent;
    do {
        sent = ::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        // The peer has gone: nothing was sent.
        shut();
        return false;
    }
    // What the socket did not take goes out as it drains.
    unsent_ = bytes.mid(std::max<ssize_t>(sent, 0));
    if (!unsent_.isEmpty()) writer_->setEnabled(true);
    return true;
}

void TcpClient::Connection::readable() {
    // Everything the socket holds, up to the bound, makes one arrival.
    char chunk[16 * 1024];
    const qsizetype before = received_.size();
    bool ended = false;
    while (received_.size() < kReadBufferBytes) {
        const size_t room = static_cast<size_t>(std::min<qint64>(sizeof chunk, kReadBufferBytes - received_.size()));
        const ssize_t got = ::recv(fd_, chunk, room, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (got <= 0) {
            ended = true;  // the peer has closed, or the connection broke
            break;
        }
        received_.append(chunk, got);
    }
    // What came stays to be read after the end.
    if (ended) shut();
    // Held back until the bytes waiting are read.
    else if (received_.size() >= kReadBufferBytes) watch_reading(false);
    if (received_.size() > before) arrived_(received_.size());
}

void TcpClient::Connection::watch_reading(bool on) {
    if (reader_ != nullptr && fd_ >= 0) reader_->setEnabled(on);
}

QByteArray TcpClient::Connection::take_received() {
    QByteArray bytes = std::exchange(received_, QByteArray());
    if (state_ == State::Connected) watch_reading(true);
    return bytes;
}

TcpClient::TcpClient(QObject* parent) : QObject(parent) {}

TcpClient::~TcpClient() = default;

void TcpClient::set_remote_host(const QString& host) { remote_host_ = host; }

void TcpClient::set_remote_port(quint16 port) { remote_port_ = port; }

void TcpClient::set_local_port(quint16 port) { local_port_ = port; }

void TcpClient::close() { drop_socket(); }

void TcpClient::drop_socket() {
    if (connection_ == nullptr) return;
    Connection* connection = std::exchange(connection_, nullptr);
    connection->shut();
    // Later: this may run inside one of its notifiers' signals.
    connection->deleteLater();
    decoder_ = cp932::Decoder();
}

void TcpClient::connect_to(const QString& host) {
    drop_socket();
    remote_host_ = host;
    // Errors are not reported here: a connection that does not come up shows as a failed send.
    connection_ = new Connection(this, remote_port_, local_port_);
    connection_->open(remote_host_);
}

bool TcpClient::send_data(const QString& text) {
    if (connection_ == nullptr || connection_->state() != State::Connected) return false;
    return connection_->send(cp932::encode(text));
}

QString TcpClient::get_data() {
    if (connection_ == nullptr) return QString();
    return decoder_.feed(connection_->take_received());
}

TcpClient::State TcpClient::state() const { return connection_ != nullptr ? connection_->state() : State::Unconnected; }

QString TcpClient::failure_cause() const { return connection_ != nullptr ? connection_->failure_cause() : QString(); }

QString TcpClient::local_ip() {
    QList<InterfaceAddress> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return pick_local_ip(addresses);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        const IpAddress ip = IpAddress::from_sockaddr(entry->ifa_addr);
        if (ip.is_null()) continue;
        addresses.append({(entry->ifa_flags & IFF_UP) != 0, (entry->ifa_flags & IFF_LOOPBACK) != 0, ip});
    }
    ::freeifaddrs(list);
    return pick_local_ip(addresses);
}

QString TcpClient::pick_local_ip(const QList<InterfaceAddress>& addresses) {
    for (const InterfaceAddress& a : addresses) {
        if (a.up && !a.loopback_interface && a.ip.is_ipv4() && !a.ip.is_loopback()) return a.ip.text();
    }
    // What the system reports for itself when it has no other address.
    return QStringLiteral("127.0.0.1");
}
