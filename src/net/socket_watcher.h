#pragma once

#include <functional>
#include <map>

class QObject;
class QSocketNotifier;

// The event loop's watch on the sockets a library opens and closes itself (c-ares, libcurl): at
// most one notifier for each socket and direction, made when the library asks to have it watched
// and dropped when it no longer does. `ready` runs on the event loop when a socket is ready.
class SocketWatcher {
public:
    enum class Direction { Read, Write };
    using Ready = std::function<void(int fd, Direction direction)>;

    SocketWatcher(QObject* owner, Ready ready);
    ~SocketWatcher();
    SocketWatcher(const SocketWatcher&) = delete;
    SocketWatcher& operator=(const SocketWatcher&) = delete;

    // Watches the socket for the directions wanted, and no longer for the others.
    void watch(int fd, bool read, bool write);
    // Drops every notifier.
    void clear();

private:
    struct Notifiers {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    void want(QSocketNotifier*& notifier, int fd, Direction direction, bool wanted);

    QObject* owner_;
    Ready ready_;
    std::map<int, Notifiers> sockets_;
};
