/*
 * Turns c-ares socket requests into Qt notifiers and its next deadline into a single-shot timer.
 * Notifier and timer events both end in process(), which lets c-ares work, arms the timer afresh
 * and then tells the owner. The owner sets the channel after creating it, calls rearm() after each
 * question, and unsets the channel before destroying it.
 */
#include "acquisition/ares_sockets.h"

#include <QSocketNotifier>

#include <ares.h>
#include <sys/time.h>

AresSockets::AresSockets(QObject* owner, std::function<void()> processed)
    : owner_(owner), processed_(std::move(processed)) {
    timeouts_.setSingleShot(true);
    QObject::connect(&timeouts_, &QTimer::timeout, owner_, [this] { process(ARES_SOCKET_BAD, ARES_SOCKET_BAD); });
}

AresSockets::~AresSockets() { clear(); }

void AresSockets::set_channel(ares_channeldata* channel) {
    channel_ = channel;
    if (channel_ == nullptr) timeouts_.stop();
}

void AresSockets::clear() {
    timeouts_.stop();
    for (auto* notifiers : {&readers_, &writers_}) {
        for (auto& [fd, notifier] : *notifiers) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        notifiers->clear();
    }
}

void AresSockets::rearm() {
    if (channel_ == nullptr) return;
    timeval wait{};
    // With no limit passed in, a null result means that no question is pending, so there is
    // nothing to time.
    if (ares_timeout(channel_, nullptr, &wait) == nullptr) {
        timeouts_.stop();
        return;
    }
    // Rounded up, so that the try has run out when c-ares is asked.
    const qint64 ms = qint64(wait.tv_sec) * 1000 + (wait.tv_usec + 999) / 1000;
    // 1500 µs becomes (1500 + 999) / 1000 = 2 ms. A wait cut to 60 s does no harm: the early tick
    // finds nothing due and arms the timer again.
    timeouts_.start(static_cast<int>(std::min<qint64>(ms, 60 * 1000)));
}

bool AresSockets::library_ready() {
    static const bool ready = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
    return ready;
}

void AresSockets::on_socket_state(void* self, int fd, int readable, int writable) {
    auto* sockets = static_cast<AresSockets*>(self);
    sockets->watch(sockets->readers_, fd, readable != 0, true);
    sockets->watch(sockets->writers_, fd, writable != 0, false);
}

void AresSockets::watch(std::map<int, QSocketNotifier*>& notifiers, int fd, bool wanted, bool read) {
    const auto found = notifiers.find(fd);
    if (found != notifiers.end() && !wanted) {
        // Called from inside the notifier's own signal, so it goes later.
        found->second->setEnabled(false);
        found->second->deleteLater();
        notifiers.erase(found);
    } else if (found == notifiers.end() && wanted) {
        auto* notifier = new QSocketNotifier(fd, read ? QSocketNotifier::Read : QSocketNotifier::Write, owner_);
        QObject::connect(notifier, &QSocketNotifier::activated, owner_, [this, fd, read] {
            if (read)
                process(fd, ARES_SOCKET_BAD);
            else
                process(ARES_SOCKET_BAD, fd);
        });
        notifiers.emplace(fd, notifier);
    }
}

void AresSockets::process(int read_fd, int write_fd) {
    if (channel_ == nullptr) return;
    ares_process_fd(channel_, read_fd, write_fd);
    rearm();
    // Last, because the owner may close the channel in here.
    processed_();
}
