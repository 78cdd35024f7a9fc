#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

#include "ddns/ddns_http.h"
#include "ddns/ddns_provider.h"
#include "core/ip_address.h"
#include "ddns/ddns_text.h"

namespace {

// One call of the Cloudflare API: its "result", or the verdict and the reason of its failure.
struct ApiReply {
    // Filled on success alone, so callers test failure before they read it.
    QJsonValue result;
    std::optional<DdnsVerdict> failure;
    QString reason;
};

// An identifier from the answer goes into the next request's path: nothing but these.
bool is_plain_id(const QString& id) {
    // A slash, dot or percent sign could turn the next request to another path, so such an id
    // fails here like an empty one or one over 64 characters.
    if (id.isEmpty() || id.size() > 64) return false;
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    });
}

// Cloudflare's API with an API token: the zone and the A or AAAA record looked up by name,
// then the record's content replaced, or the record created where the entry allows it.
class Cloudflare final : public DdnsProvider {
public:
    const DdnsProviderProfile& profile() const override {
        static const DdnsProviderProfile kProfile{
            .id = QStringLiteral("cloudflare"),
            .label = QStringLiteral("Cloudflare"),
            .name = QStringLiteral("Cloudflare"),
            .required = {QStringLiteral("hosts"), QStringLiteral("zone")},
            .optional = {QStringLiteral("create")},
            .secret = DdnsSecret::Token,
        };
        return kProfile;
    }

    DdnsResult update(const DdnsUpdate& update, DdnsHttp& http) const override {
        const QStringList& hosts = update.entry.hosts;
        QUrlQuery zone_query;
        zone_query.addQueryItem(QStringLiteral("name"), update.entry.zone);
        const ApiReply zones = call(http, update, "GET", QStringLiteral("/zones"), zone_query);
        if (zones.failure) return DdnsResult::whole(*zones.failure, zones.reason, hosts);
        const QString zone_id = first_id(zones.result);
        if (zone_id.isEmpty())
            return DdnsResult::whole(DdnsVerdict::Stop, QStringLiteral("ゾーン %1 が見つかりません").arg(update.entry.zone), hosts);

        DdnsResult result;
        // Each family its own records; a failure of one leaves the other's to go on.
        for (const IpFamily family : {IpFamily::V4, IpFamily::V6}) {
            const QString& ip = family == IpFamily::V4 ? update.ip : update.ip6;
            if (ip.isEmpty()) continue;
            const qsizetype first = result.hosts.size();
            const QStringList ascii_hosts = update.entry.ascii_hosts();
            for (qsizetype n = 0; n < hosts.size(); ++n) {
                DdnsHostOutcome outcome = update_host(http, update, zone_id, hosts[n], ascii_hosts[n], family, ip);
                outcome.family = family;
                result.hosts.append(outcome);
                if (!is_success(outcome.verdict)) break;
            }
            // The names after a failure are left as they were.
            const DdnsVerdict last = result.hosts.last().verdict;
            for (qsizetype i = result.hosts.size() - first; i < hosts.size(); ++i)
                result.hosts.append({hosts[i], last, QStringLiteral("(送っていません)"), family});
        }
        return result;
    }

private:
    // `host` as typed, for the outcome; `ascii_host` as it is sent.
    static DdnsHostOutcome update_host(DdnsHttp& http, const DdnsUpdate& update, const QString& zone_id,
                                       const QString& host, const QString& ascii_host, IpFamily family, const QString& ip) {
        const QString type = family == IpFamily::V4 ? QStringLiteral("A") : QStringLiteral("AAAA");
        const QString records_path = QStringLiteral("/zones/%1/dns_records").arg(zone_id);
        QUrlQuery record_query;
        record_query.addQueryItem(QStringLiteral("type"), type);
        record_query.addQueryItem(QStringLiteral("name"), ascii_host);
        const ApiReply records = call(http, update, "GET", records_path, record_query);
        if (records.failure) return {host, *records.failure, records.reason};
        // Only an empty list says there is none: a record taken for missing would be made twice.
        const std::optional<QString> record_id = found_id(records.result);
        if (!record_id)
            return {host, DdnsVerdict::Stop, QStringLiteral("%1 レコードを探した答えが読めません").arg(type)};

        if (record_id->isEmpty()) {
            if (!update.entry.create)
                return {host, DdnsVerdict::Stop, QStringLiteral("%1 レコードがありません (create = 0)").arg(type)};
            const QJsonObject record{{QStringLiteral("type"), type},
                                     {QStringLiteral("name"), ascii_host},
                                     {QStringLiteral("content"), ip},
                                     {QStringLiteral("ttl"), 1},
                                     {QStringLiteral("proxied"), false}};
            const ApiReply created = call(http, update, "POST", records_path, {}, QJsonDocument(record).toJson(QJsonDocument::Compact));
            if (created.failure) return {host, *created.failure, created.reason};
            return {host, DdnsVerdict::Updated, QStringLiteral("%1 レコードを作成しました").arg(type)};
        }
        const QJsonObject found = records.result.toArray().first().toObject();
        if (same_address(found.value(QStringLiteral("content")).toString(), ip, family))
            return {host, DdnsVerdict::Unchanged, QStringLiteral("%1 レコードは既に %2 です").arg(type, ip)};
        const QJsonObject content{{QStringLiteral("content"), ip}};
        const ApiReply patched = call(http, update, "PATCH", records_path + u'/' + *record_id, {},
                                      QJsonDocument(content).toJson(QJsonDocument::Compact));
        if (patched.failure) return {host, *patched.failure, patched.reason};
        return {host, DdnsVerdict::Updated, QStringLiteral("%1 レコードを更新しました").arg(type)};
    }

    // An IPv6 address has more than one way of being written.
    static bool same_address(const QString& content, const QString& ip, IpFamily family) {
        if (family == IpFamily::V4) return content == ip;
        // Parsing makes 2001:db8::1 equal to 2001:db8:0:0:0:0:0:1, which spares a needless write.
        // Content that does not parse as IPv6 counts as different, so the record gets patched.
        const IpAddress address = IpAddress::from_text(content);
        return address.is_ipv6() && address == IpAddress::from_text(ip);
    }

    // The identifier of the first record of a lookup's list; empty for an empty list, none for
    // anything else.
    static std::optional<QString> found_id(const QJsonValue& result) {
        if (!result.isArray()) return std::nullopt;
        const QJsonArray list = result.toArray();
        if (list.isEmpty()) return QString();
        if (!list.first().isObject()) return std::nullopt;
        const QString id = list.first().toObject().value(QStringLiteral("id")).toString();
        if (!is_plain_id(id)) return std::nullopt;
        return id;
    }

    static QString first_id(const QJsonValue& result) {
        // toArray() yields an empty array for a missing result or one of another type, so those
        // end as "not found" too.
        const QJsonArray list = result.toArray();
        if (list.isEmpty()) return {};
        const QString id = list.first().toObject().value(QStringLiteral("id")).toString();
        return is_plain_id(id) ? id : QString();
    }

    static ApiReply call(DdnsHttp& http, const DdnsUpdate& update, const QByteArray& method, const QString& path,
                         const QUrlQuery& query, const QByteArray& body = {}) {
        QUrl url(http.endpoints().cloudflare);
        url.setPath(QStringLiteral("/client/v4") + path);
        url.setQuery(query);
        HttpCall request;
        request.method = method;
        request.url = url;
        request.body = body;
        request.headers = {"Authorization: Bearer " + update.secret.toUtf8(), "Content-Type: application/json"};
        const HttpAnswer answer = http.perform(request);

        ApiReply reply;
        if (!answer.answered) {
            reply.failure = DdnsVerdict::Retry;
            reply.reason = answer.error;
            return reply;
        }
        const QJsonObject document = QJsonDocument::fromJson(answer.body).object();
        const DdnsVerdict by_status = ddns_providers::verdict_of_status(true, answer.status);
        const bool succeeded = document.value(QStringLiteral("success")).toBool(false);
        if (by_status == DdnsVerdict::Updated && succeeded) {
            reply.result = document.value(QStringLiteral("result"));
            return reply;
        }
        reply.failure = by_status == DdnsVerdict::Updated ? DdnsVerdict::Stop : by_status;
        const QJsonArray errors = document.value(QStringLiteral("errors")).toArray();
        const QString message = errors.isEmpty() ? QString()
                                                 : errors.first().toObject().value(QStringLiteral("message")).toString();
        QString reason = QStringLiteral("HTTP %1").arg(answer.status);
        if (!message.isEmpty()) reason += u' ' + message;
        else if (document.isEmpty()) reason += u' ' + QString::fromUtf8(answer.body);
        reply.reason = ddns_text::one_line(reason, 200, update.secrets());
        return reply;
    }
};

}  // namespace

const DdnsProvider& cloudflare_provider() {
    // Built on the first call, which C++ makes thread-safe, and alive until the program exits, so
    // callers may keep the reference.
    static const Cloudflare provider;
    return provider;
}
