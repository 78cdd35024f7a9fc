/*
 * Fills the user's URL template and requests it, once per host name or once in all when there are
 * none. check() tests a sample-filled URL for form, scheme and credentials, and update() fills the
 * same template through filled(), so both work on URLs of the same shape. A failure ends the
 * requests, and the host names left over are reported as not sent.
 */
#include "ddns/ddns_http.h"
#include "ddns/ddns_provider.h"
#include "ddns/ddns_text.h"

namespace {

const QString kIp6 = QStringLiteral("{IP6}");

// A URL of the user's own with {IP}, {IP6} and {HOST} filled in, percent-encoded: one GET per
// host name, or one without any, for both families; a 2xx status is success.
class OwnUrl final : public DdnsProvider {
public:
    const DdnsProviderProfile& profile() const override {
        static const DdnsProviderProfile kProfile{
            .id = QStringLiteral("url"),
            .label = QStringLiteral("URL を指定"),
            .name = QStringLiteral("URL"),
            .required = {QStringLiteral("url")},
            .optional = {QStringLiteral("hosts"), QStringLiteral("user")},
            .secret = DdnsSecret::PasswordIfUser,
        };
        return kProfile;
    }

    QString check(const DdnsEntry& entry) const override {
        const bool has_ip6 = entry.url.contains(kIp6);
        // The template and the families must agree both ways: an IPv4 entry may not contain {IP6},
        // and an entry that sets IPv6 must, or its address would have no place in the request.
        if (entry.families == DdnsFamilies::Ipv4 && has_ip6)
            return QStringLiteral("{IP6} のある url は family を 6 か both にしてください");
        if (entry.families != DdnsFamilies::Ipv4 && !has_ip6)
            return QStringLiteral("family が 6 か both の url には {IP6} を入れてください");
        // Sample values stand in for the placeholders, because the template itself, braces
        // included, is not what gets requested.
        const QUrl url(filled(entry.url, QStringLiteral("192.0.2.1"), QStringLiteral("2001:db8::1"), QStringLiteral("example.net")),
                       QUrl::StrictMode);
        const QString scheme = url.scheme();
        if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
            return QStringLiteral("url は https:// か http:// で始まる URL にしてください");
        // A password is never sent in the clear.
        if (scheme == u"http" && !entry.user.isEmpty())
            return QStringLiteral("user のある url は https:// にしてください (http:// では認証情報を送りません)");
        if (!url.userInfo().isEmpty()) return QStringLiteral("url に認証情報を書かず、user を使ってください");
        return {};
    }

    DdnsResult update(const DdnsUpdate& update, DdnsHttp& http) const override {
        const DdnsEntry& entry = update.entry;
        // Without host names one empty target still makes the loop run once; {HOST} then becomes
        // empty text and the result holds one entry with an empty name.
        const QStringList targets = entry.hosts.isEmpty() ? QStringList{QString()} : entry.hosts;
        const QStringList ascii_targets = entry.hosts.isEmpty() ? targets : entry.ascii_hosts();
        DdnsResult result;
        for (qsizetype n = 0; n < targets.size(); ++n) {
            const QString& host = targets[n];
            HttpCall call;
            // The URL has one form: the family not being set is given as it stands.
            call.url = QUrl(filled(entry.url, update.ip.isEmpty() ? update.current_ip : update.ip,
                                   update.ip6.isEmpty() ? update.current_ip6 : update.ip6, ascii_targets[n]),
                            QUrl::StrictMode);
            // An entry without a user sends no authentication, whatever update.secret holds.
            call.basic_auth = !entry.user.isEmpty();
            call.user = entry.user;
            call.password = update.secret;
            const HttpAnswer answer = http.perform(call);
            const DdnsVerdict verdict = ddns_providers::verdict_of_status(answer.answered, answer.status);
            const QString said = answer.answered ? ddns_text::one_line(QStringLiteral("HTTP %1 ").arg(answer.status) +
                                                                           QString::fromUtf8(answer.body),
                                                                       200, update.secrets())
                                                 : answer.error;
            result.hosts.append({host, verdict, said});
            if (!is_success(verdict)) break;
        }
        // The loop above has run at least once, since targets is never empty, so last() has an
        // entry to read: the failed one whose verdict the rest take over.
        for (qsizetype i = result.hosts.size(); i < targets.size(); ++i)
            result.hosts.append({targets[i], result.hosts.last().verdict, QStringLiteral("(送っていません)")});
        return result;
    }

private:
    // Encoding turns braces into %7B and %7D, so a value filled in early cannot form a placeholder
    // for a later replace. An IPv6 address 2001:db8::1 goes in as 2001%3Adb8%3A%3A1.
    static QString filled(QString url, const QString& ip, const QString& ip6, const QString& host) {
        url.replace(QStringLiteral("{IP}"), QString::fromLatin1(QUrl::toPercentEncoding(ip)));
        url.replace(kIp6, QString::fromLatin1(QUrl::toPercentEncoding(ip6)));
        url.replace(QStringLiteral("{HOST}"), QString::fromLatin1(QUrl::toPercentEncoding(host)));
        return url;
    }
};

}  // namespace

const DdnsProvider& url_provider() {
    static const OwnUrl provider;
    return provider;
}
