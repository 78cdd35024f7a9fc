/*
 * Updates the host names one after another at the dynv6 endpoint and builds a result with one
 * entry per host name. The status gives a first verdict, the body can turn a success into
 * Unchanged, and the first failure ends the loop. The provider keeps no state between calls, so a
 * single shared object serves them all.
 */
#include <QUrlQuery>

#include "ddns/ddns_http.h"
#include "ddns/ddns_provider.h"
#include "ddns/ddns_text.h"

namespace {

// dynv6: one GET per host name, for both families, with the zone's token; the HTTP status
// decides.
class Dynv6 final : public DdnsProvider {
public:
    const DdnsProviderProfile& profile() const override {
        static const DdnsProviderProfile kProfile{
            .id = QStringLiteral("dynv6"),
            .label = QStringLiteral("dynv6"),
            .name = QStringLiteral("dynv6"),
            .required = {QStringLiteral("hosts")},
            .optional = {},
            .secret = DdnsSecret::Token,
        };
        return kProfile;
    }

    DdnsResult update(const DdnsUpdate& update, DdnsHttp& http) const override {
        DdnsResult result;
        // Must line up with entry.hosts: the loop sends the ASCII form at n and reports the name
        // as entered at the same n.
        const QStringList ascii_hosts = update.entry.ascii_hosts();
        for (qsizetype n = 0; n < ascii_hosts.size(); ++n) {
            const QString& host = update.entry.hosts[n];
            QUrl url(http.endpoints().dynv6);
            url.setPath(QStringLiteral("/api/update"));
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("hostname"), ascii_hosts[n]);
            query.addQueryItem(QStringLiteral("token"), update.secret);
            // A family left out keeps its record.
            if (!update.ip.isEmpty()) query.addQueryItem(QStringLiteral("ipv4"), update.ip);
            if (!update.ip6.isEmpty()) query.addQueryItem(QStringLiteral("ipv6"), update.ip6);
            url.setQuery(query);
            HttpCall call;
            call.url = url;
            const HttpAnswer answer = http.perform(call);
            DdnsVerdict verdict = ddns_providers::verdict_of_status(answer.answered, answer.status);
            const QString text = ddns_text::one_line(answer.body, 200, update.secrets());
            // Looked at after a success alone, so an error text that happens to contain the word
            // stays a failure.
            if (verdict == DdnsVerdict::Updated && text.contains(QStringLiteral("unchanged"))) verdict = DdnsVerdict::Unchanged;
            QString said = answer.answered ? text : answer.error;
            // With an empty body the trailing blank is trimmed, giving "HTTP 404".
            if (answer.answered && !is_success(verdict)) said = QStringLiteral("HTTP %1 %2").arg(answer.status).arg(text).trimmed();
            result.hosts.append({host, verdict, said});
            // With three host names and a failure at the second, result.hosts holds two entries
            // here and the inner loop adds the third.
            if (!is_success(verdict)) {
                // The host names after a failed one are not tried: they would fail alike.
                for (qsizetype i = result.hosts.size(); i < update.entry.hosts.size(); ++i)
                    result.hosts.append({update.entry.hosts[i], verdict, said});
                break;
            }
        }
        return result;
    }
};

}  // namespace

const DdnsProvider& dynv6_provider() {
    static const Dynv6 provider;
    return provider;
}
