/*
 * Runs c-ares' DNS queries on Qt's event loop. c-ares names the descriptors it waits for through
 * on_socket_state(); a ready descriptor or a run-out timer comes back through process(), which
 * arms the timer again and then tells the user. A user calls open(), then use_server() for a
 * server of its own, puts a question to get() and calls rearm().
 */
#include "net/ares_channel.h"

#include <arpa/inet.h>
#include <ares.h>
#include <sys/time.h>

#include <utility>

namespace {

// c-ares initialised for the process, once.
bool library_ready() {
    static const bool ready = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
    return ready;
}

}  // namespace

AresChannel::AresChannel(QObject* owner, std::function<void()> processed)
    : processed_(std::move(processed)), sockets_(owner, [this](int fd, SocketWatcher::Direction direction) {
          if (direction == SocketWatcher::Direction::Read)
              process(fd, ARES_SOCKET_BAD);
          else
              process(ARES_SOCKET_BAD, fd);
      }) {
    timeouts_.setSingleShot(true);
    QObject::connect(&timeouts_, &QTimer::timeout, owner, [this] { process(ARES_SOCKET_BAD, ARES_SOCKET_BAD); });
}

AresChannel::~AresChannel() { close(); }

bool AresChannel::open(ares_options options, int option_mask) {
    close();
    if (!library_ready()) return false;
    // c-ares keeps this pointer as long as the channel lives, so the object must stay at its
    // address until close().
    options.sock_state_cb = &AresChannel::on_socket_state;
    options.sock_state_cb_data = this;
    ares_channel channel = nullptr;
    if (ares_init_options(&channel, &options, option_mask | ARES_OPT_SOCK_STATE_CB) != ARES_SUCCESS) return false;
    channel_ = channel;
    return true;
}

bool AresChannel::use_server(std::uint32_t ipv4, quint16 port) {
    if (channel_ == nullptr) return false;
    ares_addr_port_node server{};
    server.family = AF_INET;
    server.addr.addr4.s_addr = htonl(ipv4);
    server.udp_port = port;
    server.tcp_port = port;
    return ares_set_servers_ports(channel_, &server) == ARES_SUCCESS;
}

void AresChannel::rearm() {
    if (channel_ == nullptr) return;
    timeval wait{};
    if (ares_timeout(channel_, nullptr, &wait) == nullptr) {
        timeouts_.stop();
        return;
    }
    // Rounded up, so that the try has run out when c-ares is asked.
    const qint64 ms = qint64(wait.tv_sec) * 1000 + (wait.tv_usec + 999) / 1000;
    // A wait of 1 s and 500 µs gives 1000 + 1 = 1001 ms. One longer than a minute is cut to it:
    // process() then finds nothing due and arms the timer again.
    timeouts_.start(static_cast<int>(std::min<qint64>(ms, 60 * 1000)));
}

void AresChannel::close() {
    timeouts_.stop();
    if (channel_ != nullptr) ares_destroy(std::exchange(channel_, nullptr));
    // Comes after ares_destroy(), which still reports the sockets it closes to on_socket_state().
    sockets_.clear();
}

void AresChannel::on_socket_state(void* self, int fd, int readable, int writable) {
    static_cast<AresChannel*>(self)->sockets_.watch(fd, readable != 0, writable != 0);
}

void AresChannel::process(int read_fd, int write_fd) {
    if (channel_ == nullptr) return;
    ares_process_fd(channel_, read_fd, write_fd);
    rearm();
    processed_();
}
