#include "notify/ehlo_name.h"

#include <QStringList>

#include <algorithm>
#include <memory>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/ip_address.h"

namespace {

// The canonical name may come from DNS; it is not worth more than this of the mail's time.
constexpr qint64 kCanonicalNameMilliseconds = 2000;

bool is_label(const QString& label) {
    if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-')) return false;
    return std::all_of(label.begin(), label.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
}

// A name resolution that gives up at its deadline. glibc's getaddrinfo cannot be interrupted,
// so an unanswered request is cancelled and, when it is already running, left to finish on
// its own thread with memory of its own.
class Lookup {
public:
    Lookup(const QByteArray& name, const QByteArray& service, int flags) : name_(name), service_(service) {
        hints_.ai_family = AF_UNSPEC;
        hints_.ai_socktype = SOCK_DGRAM;
        hints_.ai_flags = flags;
        request_.ar_name = name_.constData();
        request_.ar_service = service_.isEmpty() ? nullptr : service_.constData();
        request_.ar_request = &hints_;
    }
    ~Lookup() {
        if (request_.ar_result) ::freeaddrinfo(request_.ar_result);
    }

    // The answer, or nothing when there is none before the deadline. Consumes the lookup.
    static const addrinfo* run(std::unique_ptr<Lookup>& lookup, const QDeadlineTimer& deadline) {
        gaicb* list[] = {&lookup->request_};
        if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return nullptr;
        int status = EAI_INPROGRESS;
        while ((status = ::gai_error(&lookup->request_)) == EAI_INPROGRESS && !deadline.hasExpired()) {
            const qint64 left = std::max<qint64>(1, deadline.remainingTime());
            const timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
            ::gai_suspend(list, 1, &wait);
        }
        if (status == EAI_INPROGRESS) {
            if (::gai_cancel(&lookup->request_) == EAI_NOTCANCELED) (void)lookup.release();
            return nullptr;
        }
        return status == 0 ? lookup->request_.ar_result : nullptr;
    }

private:
    QByteArray name_;
    QByteArray service_;
    addrinfo hints_{};
    gaicb request_{};
};

QDeadlineTimer earlier(const QDeadlineTimer& a, qint64 milliseconds) {
    const QDeadlineTimer b(milliseconds);
    return a.deadline() < b.deadline() ? a : b;
}

QString canonical_name(const QString& machine_name, const QDeadlineTimer& deadline) {
    auto lookup = std::make_unique<Lookup>(machine_name.toUtf8(), QByteArray(), AI_CANONNAME);
    const addrinfo* answer = Lookup::run(lookup, earlier(deadline, kCanonicalNameMilliseconds));
    if (!answer || !answer->ai_canonname) return QString();
    return QString::fromUtf8(answer->ai_canonname);
}

QString literal_of(const IpAddress& address) {
    if (address.is_ipv6()) return QStringLiteral("[IPv6:") + address.text() + QLatin1Char(']');
    return QLatin1Char('[') + address.text() + QLatin1Char(']');
}

QByteArray pinned_form(const IpAddress& address) {
    const QByteArray text = address.text().toLatin1();
    return address.is_ipv6() ? "[" + text + "]" : text;
}

// The local address the system would send from to reach `peer`; a UDP connect only looks up
// the route.
std::optional<IpAddress> local_address_towards(const addrinfo& peer) {
    const int fd = ::socket(peer.ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    const bool ok = ::connect(fd, peer.ai_addr, peer.ai_addrlen) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    ::close(fd);
    if (!ok) return std::nullopt;
    return IpAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&local));
}

}  // namespace

bool is_fully_qualified_name(const QString& name) {
    const QString lower = name.toLower();
    if (lower.size() > 253 || lower.startsWith(QLatin1String("localhost")) ||
        lower.endsWith(QLatin1String(".localdomain")) || lower.endsWith(QLatin1String(".local")))
        return false;
    const QStringList labels = lower.split(u'.');
    if (labels.size() < 2 || !std::all_of(labels.begin(), labels.end(), is_label)) return false;
    // "192.0.2.1" has labels too, but is no name.
    return !std::all_of(labels.last().begin(), labels.last().end(), [](QChar c) { return c.isDigit(); });
}

std::optional<EhloIdentity> choose_ehlo_identity(const QString& machine_name, const QByteArray& host, int port,
                                                 const QDeadlineTimer& deadline, QString* error) {
    if (is_fully_qualified_name(machine_name)) return EhloIdentity{machine_name, {}};
    if (!machine_name.isEmpty() && is_label(machine_name)) {
        const QString canonical = canonical_name(machine_name, deadline);
        if (is_fully_qualified_name(canonical)) return EhloIdentity{canonical, {}};
    }

    auto lookup = std::make_unique<Lookup>(host, QByteArray::number(port), AI_ADDRCONFIG);
    const addrinfo* answer = Lookup::run(lookup, deadline);
    if (!answer) {
        *error = QStringLiteral("could not resolve the SMTP server \"%1\"").arg(QString::fromLatin1(host));
        return std::nullopt;
    }
    // IPv4 first, as a mail server is most often reached; every address of the family that
    // leads out is given to curl, which tries them in turn from the same local address.
    for (const int family : {AF_INET, AF_INET6}) {
        std::optional<IpAddress> local;
        QByteArrayList pinned;
        for (const addrinfo* peer = answer; peer; peer = peer->ai_next) {
            if (peer->ai_family != family) continue;
            if (!local) local = local_address_towards(*peer);
            if (local) pinned.append(pinned_form(IpAddress::from_sockaddr(peer->ai_addr)));
        }
        // An address in the server field is where curl connects anyway.
        if (local) return EhloIdentity{literal_of(*local), IpAddress::from_text(QString::fromLatin1(host)).is_null() ? pinned.join(',') : QByteArray()};
    }
    *error = QStringLiteral("no route to the SMTP server \"%1\"").arg(QString::fromLatin1(host));
    return std::nullopt;
}
