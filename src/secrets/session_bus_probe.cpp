#include "secrets/session_bus_probe.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace session_bus_probe {
namespace {

// Accepted by a listening socket, or queued for it: either way a bus is there.
bool unix_socket_answers(const QByteArray& name, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    if (name.isEmpty() || name.size() + offset >= qsizetype(sizeof address.sun_path)) return false;
    std::memcpy(address.sun_path + offset, name.constData(), size_t(name.size()));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ||
                           errno == EINPROGRESS || errno == EAGAIN;
    ::close(fd);
    return connected;
}

// One address of the list, "transport:key=value,...", its values percent-escaped.
bool address_answers(const QByteArray& address) {
    const qsizetype colon = address.indexOf(':');
    if (colon < 0) return false;
    if (address.left(colon) != "unix") return true;
    for (const QByteArray& pair : address.mid(colon + 1).split(',')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = pair.left(equals);
        const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(equals + 1));
        if (equals > 0 && (key == "path" || key == "abstract")) return unix_socket_answers(value, key == "abstract");
    }
    return true;
}

}  // namespace

bool answers() {
    const QByteArray addresses = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!addresses.isEmpty()) {
        for (const QByteArray& address : addresses.split(';'))
            if (!address.isEmpty() && address_answers(address)) return true;
        return false;
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && unix_socket_answers(runtime + "/bus", false)) return true;
    return !qgetenv("DISPLAY").isEmpty();
}

}  // namespace session_bus_probe
