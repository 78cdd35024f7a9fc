/*
 * Resolves a host name to IPv4 addresses without blocking, and reports them as host-order numbers
 * in one finished signal. Failure, time-out and an unusable name all give an empty list. on_host()
 * stores the result inside c-ares; settle() passes it to finish() after c-ares has returned, and
 * finish() closes the channel before it signals.
 */
#include "acquisition/host_lookup.h"

#include <arpa/inet.h>
#include <ares.h>
#include <netdb.h>

#include <cstring>

HostLookup::HostLookup(QObject* parent, int time_limit_ms)
    : QObject(parent), time_limit_(this), sockets_(this, [this] { settle(); }) {
    time_limit_.setSingleShot(true);
    time_limit_.setInterval(time_limit_ms);
    connect(&time_limit_, &QTimer::timeout, this, [this] { finish({}); });
}

HostLookup::~HostLookup() { close_channel(); }

void HostLookup::start(const QString& name) {
    cancel();
    time_limit_.start();
    const QByteArray encoded = name.toUtf8();
    ares_options options{};
    options.sock_state_cb = AresSockets::on_socket_state;
    options.sock_state_cb_data = &sockets_;
    // The name goes to c-ares as a C string, so one with a NUL inside would be looked up cut
    // short. Failures are reported from the event loop, never from within start().
    if (encoded.isEmpty() || encoded.contains('\0') || !AresSockets::library_ready() ||
        ares_init_options(&channel_, &options, ARES_OPT_SOCK_STATE_CB) != ARES_SUCCESS) {
        channel_ = nullptr;
        QTimer::singleShot(0, this, [this, generation = generation_] {
            if (generation == generation_) finish({});
        });
        return;
    }
    sockets_.set_channel(channel_);
    // Port 0 means that no server was set, and c-ares keeps the system's own configuration.
    if (server_port_ != 0) {
        ares_addr_port_node server{};
        server.family = AF_INET;
        server.addr.addr4.s_addr = htonl(server_ipv4_);
        server.udp_port = server_port_;
        server.tcp_port = server_port_;
        ares_set_servers_ports(channel_, &server);
    }
    ares_gethostbyname(channel_, encoded.constData(), AF_INET, on_host, this);
    sockets_.rearm();
    // An answer from /etc/hosts comes within the call; it is handed on from the event loop.
    if (answered_)
        QTimer::singleShot(0, this, [this, generation = generation_] {
            if (generation == generation_) settle();
        });
}

void HostLookup::set_name_server(std::uint32_t ipv4, quint16 port) {
    server_ipv4_ = ipv4;
    server_port_ = port;
}

void HostLookup::cancel() {
    ++generation_;
    time_limit_.stop();
    close_channel();
}

void HostLookup::close_channel() {
    if (channel_ != nullptr) {
        // Emptied before the destroy call, which runs on_host at once; the null pointer makes it
        // return without storing anything.
        ares_channel channel = std::exchange(channel_, nullptr);
        sockets_.set_channel(nullptr);
        // Its pending lookup is answered with ARES_EDESTRUCTION, which on_host drops.
        ares_destroy(channel);
    }
    sockets_.clear();
    answered_ = false;
    addresses_.clear();
}

void HostLookup::on_host(void* self, int status, int, hostent* host) {
    auto* lookup = static_cast<HostLookup*>(self);
    if (lookup->channel_ == nullptr || lookup->answered_) return;  // the channel is being destroyed
    // Set before the checks, so that a failed lookup also counts as answered and settle() finishes
    // with an empty list.
    lookup->answered_ = true;
    if (status != ARES_SUCCESS || host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4 ||
        host->h_addr_list == nullptr)
        return;
    // More than a name ever has that the program asks for; the rest are not tried.
    constexpr int kMostAddresses = 16;
    for (int i = 0; i < kMostAddresses && host->h_addr_list[i] != nullptr; ++i) {
        in_addr address{};
        // The list holds plain char pointers, so the four bytes are copied rather than read
        // through a cast that might be misaligned.
        std::memcpy(&address, host->h_addr_list[i], sizeof address);
        lookup->addresses_.append(ntohl(address.s_addr));
    }
}

void HostLookup::settle() {
    if (answered_) finish(addresses_);
}

void HostLookup::finish(const QList<std::uint32_t>& addresses) {
    const QList<std::uint32_t> found = addresses;  // cancel() clears what it refers to
    // The lookup is closed before the signal, so a slot can call start() again without its new
    // channel being closed here.
    cancel();
    Q_EMIT finished(found);
}
