#pragma once

#include <QtGlobal>

// A port on 127.0.0.1 that this test holds bound but does not listen on: a connection to it is
// refused, and no other program can take it meanwhile. A server can be started on it later.
class ReservedPort {
public:
    ReservedPort();
    ~ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    quint16 port() const { return port_; }
    // Starts listening on the port and hands the listening descriptor over (for
    // QTcpServer::setSocketDescriptor); -1 on failure.
    qintptr listen_and_release();

private:
    int fd_ = -1;
    quint16 port_ = 0;
};
