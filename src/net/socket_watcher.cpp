/*
 * Keeps a map from each descriptor to its read and write notifiers in step with the latest watch()
 * call, creating or dropping one direction at a time. An activation hands the descriptor and
 * direction to the ready callback.
 */
#include "net/socket_watcher.h"

#include <QSocketNotifier>

namespace {

// Possibly called from inside the notifier's own signal, so it goes later.
void drop(QSocketNotifier* notifier) {
    // Disabled at once: deleteLater() leaves the object alive until the event loop runs again, and
    // it must not fire meanwhile.
    notifier->setEnabled(false);
    notifier->deleteLater();
}

}  // namespace

SocketWatcher::SocketWatcher(QObject* owner, Ready ready) : owner_(owner), ready_(std::move(ready)) {}

SocketWatcher::~SocketWatcher() { clear(); }

void SocketWatcher::watch(int fd, bool read, bool write) {
    Notifiers& notifiers = sockets_[fd];
    want(notifiers.read, fd, Direction::Read, read);
    want(notifiers.write, fd, Direction::Write, write);
    // operator[] has added an entry even for an unknown descriptor with nothing wanted, so an
    // empty one goes here.
    if (notifiers.read == nullptr && notifiers.write == nullptr) sockets_.erase(fd);
}

void SocketWatcher::want(QSocketNotifier*& notifier, int fd, Direction direction, bool wanted) {
    if (notifier != nullptr && !wanted) {
        drop(notifier);
        notifier = nullptr;
    } else if (notifier == nullptr && wanted) {
        notifier = new QSocketNotifier(fd, direction == Direction::Read ? QSocketNotifier::Read : QSocketNotifier::Write,
                                       owner_);
        QObject::connect(notifier, &QSocketNotifier::activated, owner_, [this, fd, direction] { ready_(fd, direction); });
    }
}

void SocketWatcher::clear() {
    for (auto& [fd, notifiers] : sockets_) {
        for (QSocketNotifier* notifier : {notifiers.read, notifiers.write})
            if (notifier != nullptr) drop(notifier);
    }
    sockets_.clear();
}
