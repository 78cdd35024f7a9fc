/*
 * Binds a TCP socket to a loopback port and holds it until the descriptor is handed over or the
 * object goes.
 */
#include "support/reserved_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

ReservedPort::ReservedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port is still 0, so bind() lets the system choose; getsockname() then writes the chosen
    // port into the address.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        qFatal("could not reserve a port on 127.0.0.1");
    port_ = ntohs(address.sin_port);
}

ReservedPort::~ReservedPort() {
    if (fd_ >= 0) ::close(fd_);
}

qintptr ReservedPort::listen_and_release() {
    if (fd_ < 0 || ::listen(fd_, 16) != 0) return -1;
    // The caller now owns the descriptor: the destructor leaves it open, and a second call returns
    // -1.
    const int fd = fd_;
    fd_ = -1;
    return fd;
}
