#pragma once

#include <QTimer>

#include <cstdint>
#include <functional>

#include "net/socket_watcher.h"

class QObject;
struct ares_channeldata;
struct ares_options;

// One c-ares channel on the event loop and its one owner: opened with the options a user gives,
// driven from the event loop (its sockets watched as c-ares asks, and a timer for its own
// time-outs, as a try that goes unanswered moves on to the next server), destroyed by close().
// While it is being destroyed, get() is already nullptr: c-ares answers the questions still
// pending with ARES_EDESTRUCTION, and a callback that finds no channel drops them.
class AresChannel {
public:
    // `processed` runs after c-ares has handled an event, outside c-ares.
    AresChannel(QObject* owner, std::function<void()> processed);
    ~AresChannel();
    AresChannel(const AresChannel&) = delete;
    AresChannel& operator=(const AresChannel&) = delete;

    // A fresh channel with these options (the socket callback is set here); false when c-ares
    // could not be set up, and the channel stays closed.
    bool open(ares_options options, int option_mask);
    // Asks this name server alone, over UDP and TCP at the port; false when c-ares refuses it.
    bool use_server(std::uint32_t ipv4, quint16 port);
    // After a question was put to the channel: arms the timer for its time-out.
    void rearm();
    // Harmless when closed. The notifiers go later, as this may run inside one of their signals.
    void close();

    ares_channeldata* get() const { return channel_; }
    bool is_open() const { return channel_ != nullptr; }

private:
    static void on_socket_state(void* self, int fd, int readable, int writable);
    void process(int read_fd, int write_fd);

    std::function<void()> processed_;
    ares_channeldata* channel_ = nullptr;
    SocketWatcher sockets_;
    QTimer timeouts_;
};
