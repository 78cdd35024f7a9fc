#include <QUrlQuery>

#include "ddns/ddns_http.h"
#include "ddns/ddns_provider.h"
#include "ddns/ddns_text.h"

namespace {

// DuckDNS: one GET for all its domains and both families with the account's token; the answer
// is OK or KO.
class DuckDns final : public DdnsProvider {
public:
    const DdnsProviderProfile& profile() const override {
        static const DdnsProviderProfile kProfile{
            .id = QStringLiteral("duckdns"),
            .label = QStringLiteral("DuckDNS"),
            .name = QStringLiteral("DuckDNS"),
            .required = {QStringLiteral("hosts")},
            .optional = {},
            .secret = DdnsSecret::Token,
        };
        return kProfile;
    }

    DdnsResult update(const DdnsUpdate& update, DdnsHttp& http) const override {
        QUrl url(http.endpoints().duckdns);
        url.setPath(QStringLiteral("/update"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("domains"), update.entry.ascii_hosts().join(u','));
        query.addQueryItem(QStringLiteral("token"), update.secret);
        // Without ip the server would take the request's own source for the A record.
        const QString ip = update.ip.isEmpty() ? update.current_ip : update.ip;
        if (!ip.isEmpty()) query.addQueryItem(QStringLiteral("ip"), ip);
        if (!update.ip6.isEmpty()) query.addQueryItem(QStringLiteral("ipv6"), update.ip6);
        url.setQuery(query);
        HttpCall call;
        call.url = url;
        const HttpAnswer answer = http.perform(call);
        const QStringList& hosts = update.entry.hosts;
        if (!answer.answered) return DdnsResult::whole(DdnsVerdict::Retry, answer.error, hosts);
        const QString text = ddns_text::one_line(answer.body, 200, update.secrets());
        const DdnsVerdict by_status = ddns_providers::verdict_of_status(true, answer.status);
        if (by_status != DdnsVerdict::Updated)
            return DdnsResult::whole(by_status, QStringLiteral("HTTP %1 %2").arg(answer.status).arg(text).trimmed(), hosts);
        // KO: a domain that is not the account's, or a wrong token.
        return DdnsResult::whole(text.startsWith(QStringLiteral("OK")) ? DdnsVerdict::Updated : DdnsVerdict::Stop, text,
                                 hosts);
    }
};

}  // namespace

const DdnsProvider& duckdns_provider() {
    static const DuckDns provider;
    return provider;
}
