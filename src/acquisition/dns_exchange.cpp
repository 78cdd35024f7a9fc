/*
 * Asks one resolver for a name's A records through c-ares and reports the outcome as Qt signals.
 * start() opens a channel and puts the question, on_answer() only stores what c-ares hands over,
 * and settle() turns it into a reply or a cause once c-ares has returned. Each result is queued on
 * the event loop, and a generation count drops the ones that a later start() or cancel() has made
 * stale.
 */
#include "acquisition/dns_exchange.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <ares.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Stands for a packet that came back as the answer but is a question (its QR bit is 0).
constexpr int kNotAnAnswer = -1;

// Byte 2 of a DNS header carries the QR flag in its top bit: 0x81 & 0x80 is 0x80, an answer, while
// 0x01 & 0x80 is 0, a question. A packet of two bytes or fewer counts as no answer.
bool is_answer(const QByteArray& packet) { return packet.size() > 2 && (static_cast<uchar>(packet[2]) & 0x80) != 0; }

// The system's error for a datagram to the resolver, as a UDP connect learns it from the
// routes without sending anything; 0 when there is a way.
int route_error(const IpAddress& server, quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Without a socket the route can't be tested, so the result is the same 0 as for a route that
    // exists.
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(server.ipv4());
    address.sin_port = htons(port);
    // errno is saved before close(), which could overwrite it.
    const int error = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace

DnsExchange::DnsExchange(int time_limit_ms, QObject* parent)
    : ServiceExchange(parent), time_limit_(this), channel_(this, [this] { settle(); }) {
    time_limit_.setSingleShot(true);
    time_limit_.setInterval(time_limit_ms);
    connect(&time_limit_, &QTimer::timeout, this, [this] {
        // Cancelling before the signal leaves the exchange idle, so a slot may call start() at
        // once without its new question being cancelled here.
        cancel();
        Q_EMIT failed(failure_cause::kNoAnswer);
    });
}

DnsExchange::~DnsExchange() { cancel(); }

void DnsExchange::start(const ServiceProfile& profile) {
    cancel();
    name_ = profile.dns_name;
    server_.dns_server = profile.dns_server;
    server_.dns_port = profile.dns_port;
    time_limit_.start();
    if (!open_channel(profile)) {
        time_limit_.stop();
        deliver_later([this] { Q_EMIT failed(QStringLiteral("DNSの問い合わせを準備できません")); });
        return;
    }
    // c-ares may call on_answer() before ares_query() returns, for instance when it can't send.
    // answered_ is then already set, request_sent is skipped, and settle() below queues the
    // result.
    ares_query(channel_.get(), name_.toUtf8().constData(), ns_c_in, ns_t_a, on_answer, this);
    channel_.rearm();
    if (!answered_) deliver_later([this] { Q_EMIT request_sent(); });
    settle();
}

bool DnsExchange::open_channel(const ServiceProfile& profile) {
    ares_options options{};
    // Answers that refuse or fail are the resolver's reply too; they are not to be retried.
    options.flags = ARES_FLAG_NOCHECKRESP | ARES_FLAG_NOSEARCH;
    options.timeout = time_limit_.interval();
    // One try with the whole time limit as its time-out: c-ares sends no second question within
    // the attempt.
    options.tries = 1;
    if (!channel_.open(options, ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES)) return false;
    // Only an IPv4 resolver is accepted; with any other the channel is closed again and start()
    // reports the failure.
    if (profile.dns_server.is_ipv4() && channel_.use_server(profile.dns_server.ipv4(), profile.dns_port)) return true;
    channel_.close();
    return false;
}

void DnsExchange::cancel() {
    // Raising the count voids every delivery still queued under the old number.
    ++generation_;
    time_limit_.stop();
    // Its pending question is answered with ARES_EDESTRUCTION, which answered() drops.
    channel_.close();
    answered_ = false;
    packet_.clear();
}

void DnsExchange::on_answer(void* self, int status, int, unsigned char* packet, int length) {
    static_cast<DnsExchange*>(self)->answered(status, packet, length);
}

void DnsExchange::answered(int status, const unsigned char* packet, int length) {
    if (!channel_.is_open() || answered_) return;  // the channel is being destroyed
    // Only stores the outcome. This runs inside c-ares, where the channel must not be destroyed,
    // and settle() would close it.
    answered_ = true;
    status_ = status;
    if (packet != nullptr && length > 0)
        packet_ = QByteArray(reinterpret_cast<const char*>(packet), std::min<qsizetype>(length, kReplyLimitBytes));
    // Whatever a question echoed back carries, it is not the resolver's answer.
    if (!packet_.isEmpty() && !is_answer(packet_)) {
        packet_.clear();
        status_ = kNotAnAnswer;
    }
}

void DnsExchange::settle() {
    if (!answered_) return;
    const bool has_reply = !packet_.isEmpty();
    QString address;
    const QString text = has_reply ? answer_text(&address) : QString();
    const QString cause = has_reply ? QString() : why_no_answer();
    // Text and cause are worked out before this, as cancel() empties packet_. The delivery is
    // queued after it, as one queued earlier would carry the old generation and be dropped.
    cancel();
    if (has_reply)
        deliver_later([this, text, address] { Q_EMIT replied(text, address, QString()); });
    else
        deliver_later([this, cause] { Q_EMIT failed(cause); });
}

QString DnsExchange::why_no_answer() const {
    switch (status_) {
    case kNotAnAnswer:
        return QStringLiteral("DNSの応答ではありません");
    case ARES_ECONNREFUSED: {
        // c-ares says so too when the question could not be sent at all.
        const int error = route_error(server_.dns_server, server_.dns_port);
        return error == 0 ? failure_cause::kRefused : failure_cause::of_connect_error(error);
    }
    case ARES_ETIMEOUT:
        return failure_cause::kNoAnswer;
    default:
        return QStringLiteral("DNSの問い合わせに失敗しました: ") + QString::fromUtf8(ares_strerror(status_));
    }
}

QString DnsExchange::answer_text(QString* address) const {
    // A resolver's refusal, such as an unknown name, still arrives with a packet. It becomes a
    // reply whose text names the error and whose address stays empty.
    if (status_ != ARES_SUCCESS) return name_ + QStringLiteral(": ") + QString::fromUtf8(ares_strerror(status_));
    ares_addrttl records[16];
    // Goes in as the capacity of records and comes back as the number of records filled.
    int count = 16;
    const auto* bytes = reinterpret_cast<const unsigned char*>(packet_.constData());
    hostent* host = nullptr;
    const int parsed = ares_parse_a_reply(bytes, static_cast<int>(packet_.size()), &host, records, &count);
    if (host != nullptr) ares_free_hostent(host);
    if (parsed != ARES_SUCCESS || count == 0) {
        const int shown = parsed != ARES_SUCCESS ? parsed : ARES_ENODATA;
        return name_ + QStringLiteral(": ") + QString::fromUtf8(ares_strerror(shown));
    }
    QString text;
    for (int i = 0; i < count; ++i) {
        char dotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &records[i].ipaddr, dotted, sizeof dotted);
        // The first record supplies the address; the others appear only in the text.
        if (i == 0) *address = QString::fromLatin1(dotted);
        text += name_ + QStringLiteral(" A ") + QString::fromLatin1(dotted) + QStringLiteral("\r\n");
    }
    text.chop(2);
    return text;
}

// Runs the delivery from the event loop, so no slot is called from inside start() or a c-ares
// callback. With this as the context, a destroyed exchange delivers nothing.
void DnsExchange::deliver_later(std::function<void()> delivery) {
    QTimer::singleShot(0, this, [this, generation = generation_, delivery = std::move(delivery)] {
        if (generation == generation_) delivery();
    });
}

