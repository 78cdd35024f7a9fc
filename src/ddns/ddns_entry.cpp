/*
 * Turns the sections of adrio.conf into entries ready for updating, or into a problem for each
 * section it has to leave out. parse() takes a section through a chain of checks, from the
 * provider's id to the provider's own check(), and the first that fails ends that section without
 * affecting the others. Host names stay in the entry as they were typed: parse() converts them
 * just to see that it can be done, and ascii_hosts() converts them again for sending. No state is
 * kept between calls.
 */
#include "ddns/ddns_entry.h"

#include <QCryptographicHash>
#include <QUrl>

#include <algorithm>

#include "core/extended_settings_file.h"
#include "ddns/ddns_provider.h"
#include "ddns/ddns_text.h"

// Fields are joined by newlines and hosts by commas, so moving a value from one field to the next
// changes the digest. Of the 64 hex digits the first 16 are kept. Name and the enabled flag are
// left out, so renaming an entry or switching it off and on does not lift a stop. Adding or
// reordering parts changes every fingerprint already on file: stops would end and addresses go out
// again.
QString DdnsEntry::fingerprint() const {
    const QStringList parts{provider, server, hosts.join(u','), user, zone, url, create ? QStringLiteral("1") : QString()};
    return QString::fromLatin1(
        QCryptographicHash::hash(parts.join(u'\n').toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// The result has one item per host in the same order; a name without an ASCII form would leave an
// empty string in its place, which parse() rules out for the entries it returns.
QStringList DdnsEntry::ascii_hosts() const {
    QStringList ascii;
    for (const QString& host : hosts) ascii.append(ddns_config::ascii_host(host));
    return ascii;
}

QString DdnsProblem::log_line() const {
    return QStringLiteral("[%1] %2．．．この設定は使いません．．．").arg(section, what);
}

namespace ddns_config {

namespace {

QStringList split_hosts(const QString& text) {
    QStringList hosts;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        // SkipEmptyParts drops empty parts but not blank ones, hence the second test: "a.jp,
        // ,b.jp," gives two hosts.
        const QString host = part.trimmed();
        if (!host.isEmpty()) hosts.append(host);
    }
    return hosts;
}

DdnsProblem problem(const QString& section, const QString& what) { return {section, what}; }

}  // namespace

QString ascii_host(const QString& name) {
    // The longest a name may be in text without the root's dot, so the length is tested before
    // that dot is put back.
    constexpr qsizetype kMaxNameChars = 253;
    QString dotted = name;
    for (QChar& c : dotted)
        if (c == u'\u3002' || c == u'\uff0e' || c == u'\uff61') c = u'.';
    QStringList labels = dotted.split(u'.');
    // A name may end in the root's dot.
    const bool rooted = labels.size() > 1 && labels.last().isEmpty();
    // Taken off so that the loop does not reject the empty last label. An empty name has a single
    // label, is not rooted, and fails in the loop.
    if (rooted) labels.removeLast();
    QStringList ascii;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // In "*.example.jp" the star skips the conversion; a bare "*", or one further in, is
        // converted like any other label.
        if (i == 0 && labels[i] == u"*" && labels.size() > 1) {
            ascii.append(labels[i]);
            continue;
        }
        const QString label = QString::fromLatin1(QUrl::toAce(labels[i]));
        // An empty label, as in "a..jp", ends up here too. A dot in the result would mean that one
        // label had turned into several.
        if (label.isEmpty() || label.contains(u'.')) return {};
        ascii.append(label);
    }
    QString joined = ascii.join(u'.');
    if (joined.size() > kMaxNameChars) return {};
    return rooted ? joined + u'.' : joined;
}

bool is_entry_section(const QString& name) { return extended_settings_file::is_ddns_section(name); }

// Empty text is neither on nor off: parse() reports "enabled =" with no value, while a missing key
// keeps the default.
std::optional<bool> flag_value(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == u"1" || t == u"true" || t == u"yes" || t == u"on") return true;
    if (t == u"0" || t == u"false" || t == u"no" || t == u"off") return false;
    return std::nullopt;
}

std::optional<DdnsFamilies> families_value(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == u"4") return DdnsFamilies::Ipv4;
    if (t == u"6") return DdnsFamilies::Ipv6;
    if (t == u"both") return DdnsFamilies::Both;
    return std::nullopt;
}

QList<IniSection> sections_of(const DdnsExtras& ddns) {
    QList<IniSection> sections;
    for (const DdnsSection& entry : ddns.entries) sections.append({entry.name, entry.keys});
    // Without a command there is no hook section, which parse() reads back as an empty command.
    if (!ddns.command.isEmpty()) sections.append({QStringLiteral("hook"), {{QStringLiteral("command"), ddns.command}}});
    return sections;
}

DdnsConfig parse(const QList<IniSection>& sections) {
    DdnsConfig config;
    for (const auto& [section, keys] : sections) {
        if (section == u"hook") {
            // With several hook sections the last one counts, even when its command is empty.
            config.command = keys.value(QStringLiteral("command")).trimmed();
            continue;
        }
        if (!is_entry_section(section)) continue;

        // Lower-cased because ddns_providers::find() compares ids exactly.
        const QString provider_id = keys.value(QStringLiteral("provider")).trimmed().toLower();
        if (provider_id.isEmpty()) {
            config.problems.append(problem(section, QStringLiteral("provider がありません")));
            continue;
        }
        const DdnsProvider* found = ddns_providers::find(provider_id);
        if (found == nullptr) {
            config.problems.append(problem(section, QStringLiteral("provider %1 は使えません").arg(ddns_text::one_line(provider_id, 40))));
            continue;
        }
        const DdnsProviderProfile& provider = found->profile();
        DdnsEntry entry;
        entry.section = section;
        entry.provider = provider_id;
        entry.name = keys.value(QStringLiteral("name")).trimmed();
        if (entry.name.isEmpty()) entry.name = provider.name;
        entry.server = keys.value(QStringLiteral("server")).trimmed();
        entry.hosts = split_hosts(keys.value(QStringLiteral("hosts")));
        entry.user = keys.value(QStringLiteral("user")).trimmed();
        entry.zone = keys.value(QStringLiteral("zone")).trimmed();
        entry.url = keys.value(QStringLiteral("url")).trimmed();

        // Both flags are read before giving up, so one problem can name the two: "enabled,create".
        QStringList bad_flags;
        for (const QString& key : {QStringLiteral("enabled"), QStringLiteral("create")}) {
            if (!keys.contains(key)) continue;
            const std::optional<bool> flag = flag_value(keys.value(key));
            if (!flag) bad_flags.append(key);
            else if (key == u"enabled") entry.enabled = *flag;
            else entry.create = *flag;
        }
        if (!bad_flags.isEmpty()) {
            config.problems.append(problem(section, QStringLiteral("%1 は 0 か 1 で書いてください").arg(bad_flags.join(u','))));
            continue;
        }
        const std::optional<DdnsFamilies> families = families_value(keys.value(QStringLiteral("family")));
        if (!families) {
            config.problems.append(problem(section, QStringLiteral("family は 4、6、both のどれかにしてください")));
            continue;
        }
        if (!provider.keeps(*families)) {
            // Picks the family to name in the message. Asked for both, a provider with IPv4 alone
            // gets "IPv6"; if IPv6 is not what is lacking, it must be IPv4.
            const bool ipv6 = asks_for(*families, IpFamily::V6) && !provider.families.contains(IpFamily::V6);
            config.problems.append(problem(section, QStringLiteral("provider %1 は %2 を更新出来ません")
                                                        .arg(provider_id, ipv6 ? QStringLiteral("IPv6") : QStringLiteral("IPv4"))));
            continue;
        }
        entry.families = *families;
        QStringList missing;
        for (const QString& key : provider.required) {
            // Hosts are judged by the split list, not the raw text: "hosts = , ," is not empty but
            // names no host, so it counts as missing.
            const bool present = key == u"hosts" ? !entry.hosts.isEmpty() : !keys.value(key).trimmed().isEmpty();
            if (!present) missing.append(key);
        }
        if (!missing.isEmpty()) {
            config.problems.append(problem(section, QStringLiteral("%1 がありません").arg(missing.join(u','))));
            continue;
        }
        // One name that cannot be converted drops the whole entry, and just the first such name is
        // reported. An entry without hosts passes, as not every provider has to require them.
        const auto unusable = std::find_if(entry.hosts.cbegin(), entry.hosts.cend(),
                                           [](const QString& host) { return ascii_host(host).isEmpty(); });
        if (unusable != entry.hosts.cend()) {
            config.problems.append(problem(
                section, QStringLiteral("ホスト名 %1 を ASCII の形 (IDNA) に出来ません").arg(ddns_text::one_line(*unusable, 80))));
            continue;
        }
        // Comes last, so the provider sees an entry with all its fields filled in, its required
        // keys present and its host names convertible.
        const QString refusal = found->check(entry);
        if (!refusal.isEmpty()) {
            config.problems.append(problem(section, refusal));
            continue;
        }
        config.entries.append(entry);
    }
    return config;
}

}  // namespace ddns_config
