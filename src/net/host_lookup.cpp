#include "net/host_lookup.h"

#include <arpa/inet.h>
#include <ares.h>
#include <netdb.h>

#include <memory>

HostLookup::HostLookup(QObject* parent, int time_limit_ms)
    : QObject(parent), time_limit_(this), channel_(this, [this] { settle(); }) {
    time_limit_.setSingleShot(true);
    time_limit_.setInterval(time_limit_ms);
    connect(&time_limit_, &QTimer::timeout, this, [this] { finish({}); });
}

HostLookup::~HostLookup() { close_channel(); }

void HostLookup::start(const QString& name) {
    cancel();
    time_limit_.start();
    const QByteArray encoded = name.toUtf8();
    if (encoded.isEmpty() || encoded.contains('\0') || !channel_.open(ares_options{}, 0)) {
        QTimer::singleShot(0, this, [this, generation = generation_] {
            if (generation == generation_) finish({});
        });
        return;
    }
    if (server_port_ != 0) channel_.use_server(server_ipv4_, server_port_);
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_INET;
    ares_getaddrinfo(channel_.get(), encoded.constData(), nullptr, &hints, on_addresses, this);
    channel_.rearm();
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
    // Its pending lookup is answered with ARES_EDESTRUCTION, which on_addresses drops.
    channel_.close();
    answered_ = false;
    addresses_.clear();
}

void HostLookup::on_addresses(void* self, int status, int, ares_addrinfo* result) {
    // The result is this callback's to free, used or not.
    const std::unique_ptr<ares_addrinfo, void (*)(ares_addrinfo*)> owned(result, &ares_freeaddrinfo);
    auto* lookup = static_cast<HostLookup*>(self);
    if (!lookup->channel_.is_open() || lookup->answered_) return;  // the channel is being destroyed
    lookup->answered_ = true;
    if (status != ARES_SUCCESS || result == nullptr) return;
    // More than a name ever has that the program asks for; the rest are not tried.
    constexpr qsizetype kMostAddresses = 16;
    for (const ares_addrinfo_node* node = result->nodes; node != nullptr && lookup->addresses_.size() < kMostAddresses;
         node = node->ai_next) {
        if (node->ai_family != AF_INET || node->ai_addr == nullptr || node->ai_addrlen < sizeof(sockaddr_in)) continue;
        lookup->addresses_.append(ntohl(reinterpret_cast<const sockaddr_in*>(node->ai_addr)->sin_addr.s_addr));
    }
}

void HostLookup::settle() {
    if (answered_) finish(addresses_);
}

void HostLookup::finish(const QList<std::uint32_t>& addresses) {
    const QList<std::uint32_t> found = addresses;  // cancel() clears what it refers to
    cancel();
    Q_EMIT finished(found);
}
