#include "ddns/ddns_http.h"
#include "ddns/ddns_provider.h"
#include "ddns/ddns_text.h"

namespace {

// A URL of the user's own with {IP} and {HOST} filled in, percent-encoded: one GET per host
// name, or one without any; a 2xx status is success.
class OwnUrl final : public DdnsProvider {
public:
    QString id() const override { return QStringLiteral("url"); }
    QString display_name() const override { return QStringLiteral("URL"); }
    QStringList required_keys() const override { return {QStringLiteral("url")}; }
    bool needs_secret(const DdnsEntry& entry) const override { return !entry.user.isEmpty(); }

    QString check(const DdnsEntry& entry) const override {
        const QUrl url(filled(entry.url, QStringLiteral("192.0.2.1"), QStringLiteral("example.net")), QUrl::StrictMode);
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
        const QStringList targets = entry.hosts.isEmpty() ? QStringList{QString()} : entry.hosts;
        DdnsResult result;
        for (const QString& host : targets) {
            HttpCall call;
            call.url = QUrl(filled(entry.url, update.ip, host), QUrl::StrictMode);
            call.basic_auth = !entry.user.isEmpty();
            call.user = entry.user;
            call.password = update.secret;
            const HttpAnswer answer = http.perform(call);
            const DdnsVerdict verdict = ddns_providers::verdict_of_status(answer.answered, answer.status);
            const QString said = answer.answered ? ddns_text::one_line(QStringLiteral("HTTP %1 ").arg(answer.status) +
                                                                           QString::fromUtf8(answer.body),
                                                                       200, update.secret)
                                                 : answer.error;
            result.hosts.append({host, verdict, said});
            if (!is_success(verdict)) break;
        }
        for (qsizetype i = result.hosts.size(); i < targets.size(); ++i)
            result.hosts.append({targets[i], result.hosts.last().verdict, QStringLiteral("(送っていません)")});
        return result;
    }

private:
    static QString filled(QString url, const QString& ip, const QString& host) {
        url.replace(QStringLiteral("{IP}"), QString::fromLatin1(QUrl::toPercentEncoding(ip)));
        url.replace(QStringLiteral("{HOST}"), QString::fromLatin1(QUrl::toPercentEncoding(host)));
        return url;
    }
};

}  // namespace

const DdnsProvider& url_provider() {
    static const OwnUrl provider;
    return provider;
}
