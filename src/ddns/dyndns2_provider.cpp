#include <QUrlQuery>

#include "core/ip_address.h"
#include "ddns/ddns_http.h"
#include "ddns/ddns_provider.h"
#include "ddns/ddns_text.h"

namespace {

const QString kDefaultServer = QStringLiteral("members.dyndns.org");

// The dyndns2 protocol: one GET for all host names and both families, HTTP Basic
// authentication, one answer line per host name in the order they were sent.
class Dyndns2 final : public DdnsProvider {
public:
    const DdnsProviderProfile& profile() const override {
        static const DdnsProviderProfile kProfile{
            .id = QStringLiteral("dyndns2"),
            .label = QStringLiteral("dyndns2 (No-IP など)"),
            .name = QStringLiteral("dyndns2"),
            .required = {QStringLiteral("hosts"), QStringLiteral("user")},
            .optional = {QStringLiteral("server")},
            .secret = DdnsSecret::Password,
        };
        return kProfile;
    }

    QString check(const DdnsEntry& entry) const override {
        if (!server_url(entry).isValid()) return QStringLiteral("server %1 はホスト名ではありません").arg(ddns_text::one_line(entry.server, 80));
        return {};
    }

    DdnsResult update(const DdnsUpdate& update, DdnsHttp& http) const override {
        QUrl url = server_url(update.entry);
        url.setPath(QStringLiteral("/nic/update"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("hostname"), update.entry.ascii_hosts().join(u','));
        // Without myip the server would take the request's own source for the A record.
        const QString ip = update.ip.isEmpty() ? update.current_ip : update.ip;
        if (!ip.isEmpty()) query.addQueryItem(QStringLiteral("myip"), ip);
        if (!update.ip6.isEmpty()) query.addQueryItem(QStringLiteral("myipv6"), update.ip6);
        url.setQuery(query);

        HttpCall call;
        call.url = url;
        call.basic_auth = true;
        call.user = update.entry.user;
        call.password = update.secret;
        const HttpAnswer answer = http.perform(call);
        if (!answer.answered) return DdnsResult::whole(DdnsVerdict::Retry, answer.error, update.entry.hosts);
        if (answer.status == 429 || answer.status >= 500)
            return DdnsResult::whole(DdnsVerdict::Retry, status_text(answer, update.secrets()), update.entry.hosts);
        return result_of(answer, update);
    }

private:
    static QUrl server_url(const DdnsEntry& entry) {
        const QString server = entry.server.isEmpty() ? kDefaultServer : entry.server;
        if (server.contains(u'/') || server.contains(u'@') || server.contains(u'?') || server.contains(u'#'))
            return {};
        QUrl url(QStringLiteral("https://") + server, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty()) return {};
        return url;
    }

    static QString status_text(const HttpAnswer& answer, const QStringList& secrets) {
        const QString body = ddns_text::one_line(answer.body, 200, secrets);
        return QStringLiteral("HTTP %1").arg(answer.status) + (body.isEmpty() ? QString() : u' ' + body);
    }

    static DdnsVerdict verdict_of(const QString& code) {
        static const QStringList kRefusals{
            QStringLiteral("badauth"), QStringLiteral("!donator"), QStringLiteral("notfqdn"), QStringLiteral("nohost"),
            QStringLiteral("numhost"), QStringLiteral("abuse"),    QStringLiteral("badagent")};
        if (code == u"good") return DdnsVerdict::Updated;
        if (code == u"nochg") return DdnsVerdict::Unchanged;
        if (code == u"dnserr" || code == u"911") return DdnsVerdict::Wait;
        if (kRefusals.contains(code)) return DdnsVerdict::Stop;
        // An answer the protocol does not know is not retried blindly: accounts get blocked so.
        return DdnsVerdict::Stop;
    }

    static DdnsResult result_of(const HttpAnswer& answer, const DdnsUpdate& update) {
        QStringList lines;
        for (const QByteArray& line : answer.body.split('\n')) {
            const QString text = ddns_text::one_line(line, 200, update.secrets());
            if (!text.isEmpty()) lines.append(text);
        }
        const QStringList& hosts = update.entry.hosts;
        // No answer line, a 401 without a word included: nothing that says a retry may help.
        if (lines.isEmpty()) return DdnsResult::whole(DdnsVerdict::Stop, status_text(answer, update.secrets()), hosts);
        DdnsResult result;
        for (qsizetype i = 0; i < hosts.size(); ++i) {
            // A server that answers once for all host names speaks for each of them.
            const QString line = i < lines.size() ? lines[i] : lines.size() == 1 ? lines.first() : QString();
            if (line.isEmpty()) {
                result.hosts.append({hosts[i], DdnsVerdict::Stop, QStringLiteral("(応答なし)")});
                continue;
            }
            DdnsVerdict verdict = verdict_of(line.section(u' ', 0, 0));
            const QString other = is_success(verdict) ? address_not_sent(line, update) : QString();
            // The record holds an address of the server's choosing: ours has not gone out, and
            // asking again at once would only repeat it.
            if (!other.isEmpty()) verdict = DdnsVerdict::Wait;
            result.hosts.append({hosts[i], verdict, other.isEmpty() ? line : line + QStringLiteral(": ") + other});
        }
        return result;
    }

    // "good ADDRESS" and "nochg ADDRESS" name what the record holds now. Where that is not the
    // address sent of its family, what happened; otherwise empty.
    static QString address_not_sent(const QString& line, const DdnsUpdate& update) {
        const QString ip = update.ip.isEmpty() ? update.current_ip : update.ip;
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        for (qsizetype i = 1; i < words.size(); ++i) {
            const IpAddress address = IpAddress::from_text(words[i]);
            QString sent;
            if (address.is_ipv4() && !ip.isEmpty() && words[i] != ip) sent = ip;
            if (address.is_ipv6() && !update.ip6.isEmpty() && address != IpAddress::from_text(update.ip6)) sent = update.ip6;
            if (!sent.isEmpty())
                return QStringLiteral("プロバイダは指定した %1 ではなく %2 を設定しました").arg(sent, words[i]);
        }
        return {};
    }
};

}  // namespace

const DdnsProvider& dyndns2_provider() {
    static const Dyndns2 provider;
    return provider;
}
