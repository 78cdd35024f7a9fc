/*
 * Turns termination signals into a Qt signal. The handler writes the signal number as one byte
 * into a socket pair, and a notifier on the other end has read_pending() emit it from the event
 * loop.
 */
#include "app/unix_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signal_fds[2] = {-1, -1};
constexpr int kHandledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Keeps to write(), which is allowed in a signal handler, and restores errno for the interrupted
// code.
void on_signal(int signal_number) {
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const ssize_t written = ::write(signal_fds[0], &byte, 1);
    errno = saved_errno;
}

}  // namespace

UnixSignals::UnixSignals(QObject* parent) : QObject(parent) {
    if (signal_fds[0] != -1) return;  // one instance per process
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_fds) != 0) return;
    ::fcntl(signal_fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(signal_fds[1], F_SETFL, O_NONBLOCK);

    notifier_ = new QSocketNotifier(signal_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UnixSignals::read_pending);

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed last, because the handler needs the open socket pair.
    for (int signal_number : kHandledSignals) ::sigaction(signal_number, &action, nullptr);
}

UnixSignals::~UnixSignals() {
    if (!notifier_) return;
    // The default actions return before the descriptors close, so the handler cannot write to a
    // closed one.
    for (int signal_number : kHandledSignals) ::signal(signal_number, SIG_DFL);
    delete notifier_;
    notifier_ = nullptr;
    ::close(signal_fds[0]);
    ::close(signal_fds[1]);
    signal_fds[0] = signal_fds[1] = -1;
}

// The non-blocking read ends the loop once the socket is empty.
void UnixSignals::read_pending() {
    unsigned char byte = 0;
    while (::read(signal_fds[1], &byte, 1) == 1) Q_EMIT termination_requested(byte);
}
