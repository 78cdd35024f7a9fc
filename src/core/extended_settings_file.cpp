/*
 * Translates adrio.conf into an ExtendedSettings record and back, touching only the keys whose
 * values changed. Loading reads the file once and passes each fixed section to a SectionReader,
 * which replaces a default only with a value it understands and otherwise adds a line to the
 * shared problem list. Saving compares the record before and after an edit and sets the differing
 * keys inside one ini_file::merge call. Both directions use the same word tables. Dynamic DNS
 * entries travel separately, as whole sections with their raw keys, matched by section name.
 */
#include "core/extended_settings_file.h"

#include <QDir>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/ini_file.h"

namespace extended_settings_file {
namespace {

const QString kMail = QStringLiteral("mail");
const QString kUpload = QStringLiteral("upload");
const QString kNotify = QStringLiteral("notify");
const QString kIpv6 = QStringLiteral("ipv6");
const QString kHistory = QStringLiteral("history");
// Names the plain section [ddns], which holds last_entry, and is also the stem of the entry
// sections. Without a dot and a number it does not pass is_ddns_section, so [ddns] itself is not
// read as an entry.
const QString kDdns = QStringLiteral("ddns");
const QString kHook = QStringLiteral("hook");
const QString kLastEntry = QStringLiteral("last_entry");
const QString kCommand = QStringLiteral("command");
// The order in which a new entry's keys are written; keys the program does not know follow.
const QStringList kEntryKeyOrder{QStringLiteral("provider"), QStringLiteral("name"), QStringLiteral("enabled"),
                                 QStringLiteral("server"),   QStringLiteral("hosts"), QStringLiteral("user"),
                                 QStringLiteral("zone"),     QStringLiteral("url"),   QStringLiteral("create")};

// Skips the stem and the dot: "ddns.12" gives 12. Text that is no number gives 0, which cannot
// raise the maximum in next_ddns_section.
int entry_number(const QString& section) { return section.mid(kDdns.size() + 1).toInt(); }

void read_ddns(const IniText& ini, DdnsExtras& ddns) {
    for (const QString& section : ini.sections())
        if (is_ddns_section(section)) ddns.entries.append({section, ini.keys(section)});
    ddns.command = ini.value(kHook, kCommand).value_or(QString());
    // A missing, malformed or non-positive last_entry is passed over without a line for the log,
    // and the field keeps its 0. next_ddns_section still counts the numbers of the entries
    // themselves.
    bool ok = false;
    const int last = ini.value(kDdns, kLastEntry).value_or(QString()).toInt(&ok);
    if (ok && last > 0) ddns.last_entry = last;
}

// The result points into the caller's list and holds only while that list is unchanged. A null
// result tells write_ddns that the entry was added or taken out.
const DdnsSection* find_section(const QList<DdnsSection>& entries, const QString& name) {
    for (const DdnsSection& entry : entries)
        if (entry.name == name) return &entry;
    return nullptr;
}

// Entries added, changed key by key, and taken out; an entry left as it was is not touched.
void write_ddns(IniText& ini, const DdnsExtras& before, const DdnsExtras& after) {
    for (const DdnsSection& old_entry : before.entries)
        if (find_section(after.entries, old_entry.name) == nullptr) ini.remove_section(old_entry.name);
    for (const DdnsSection& entry : after.entries) {
        const DdnsSection* old_entry = find_section(before.entries, entry.name);
        // A new entry is compared with an empty map, so each of its keys counts as changed and is
        // set below.
        const QMap<QString, QString> old_keys = old_entry ? old_entry->keys : QMap<QString, QString>();
        if (old_keys == entry.keys && old_entry) continue;
        // Known keys come first in their fixed order, then the others sorted, as QMap lists them:
        // an entry with color, hosts and provider is set as provider, hosts, color.
        QStringList order = kEntryKeyOrder;
        for (const QString& key : entry.keys.keys())
            if (!order.contains(key)) order.append(key);
        // A key is removed only if the old record had it and the new one lacks it. A key in the
        // section that neither record knows is left alone.
        for (const QString& key : old_keys.keys())
            if (!entry.keys.contains(key)) ini.remove(entry.name, key);
        for (const QString& key : std::as_const(order)) {
            // The order starts from the full list of known keys, so it can name keys this entry
            // does not have.
            if (!entry.keys.contains(key)) continue;
            if (!old_keys.contains(key) || old_keys.value(key) != entry.keys.value(key))
                ini.set(entry.name, key, entry.keys.value(key));
        }
    }
    if (before.command != after.command) ini.set(kHook, kCommand, after.command);
    if (before.last_entry != after.last_entry) ini.set(kDdns, kLastEntry, QString::number(after.last_entry));
}

// Pairs each value with its word in the file. word_of falls back on the first row, so a table must
// have at least one.
template <typename Value, std::size_t N>
using Words = std::array<std::pair<Value, const char*>, N>;

constexpr Words<MailSecurity, 4> kSecurityWords{{
    {MailSecurity::Auto, "auto"},
    {MailSecurity::StartTls, "starttls"},
    {MailSecurity::Tls, "tls"},
    {MailSecurity::None, "none"},
}};
constexpr Words<UploadProtocol, 5> kProtocolWords{{
    {UploadProtocol::Ftp, "ftp"},
    {UploadProtocol::FtpPlain, "ftp-plain"},
    {UploadProtocol::Ftps, "ftps"},
    {UploadProtocol::FtpsImplicit, "ftps-implicit"},
    {UploadProtocol::Sftp, "sftp"},
}};
constexpr Words<PageEncoding, 2> kEncodingWords{{
    {PageEncoding::Cp932, "cp932"},
    {PageEncoding::Utf8, "utf-8"},
}};
constexpr Words<NoticeMethod, 3> kMethodWords{{
    {NoticeMethod::Window, "window"},
    {NoticeMethod::Desktop, "desktop"},
    {NoticeMethod::Both, "both"},
}};
// Url has no row: in the file that source is written as the address itself, which ipv6_source and
// ipv6_source_word handle.
constexpr Words<Ipv6Source, 3> kIpv6SourceWords{{
    {Ipv6Source::Interface, "interface"},
    {Ipv6Source::Ipify, "ipify"},
    {Ipv6Source::Icanhazip, "icanhazip"},
}};

// A value without a row comes out as the first word. Ipv6Source::Url would turn into "interface"
// here, so ipv6_source_word deals with it beforehand.
template <typename Value, std::size_t N>
QString word_of(const Words<Value, N>& words, Value value) {
    for (const auto& [v, word] : words)
        if (v == value) return QString::fromLatin1(word);
    return QString::fromLatin1(words[0].second);
}

// The whole word must match, in either case: "StartTLS" gives MailSecurity::StartTls, while
// "start" gives nothing.
template <typename Value, std::size_t N>
std::optional<Value> value_of(const Words<Value, N>& words, const QString& text) {
    for (const auto& [v, word] : words)
        if (text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) return v;
    return std::nullopt;
}

QString switch_word(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Accepts 0, meaning the usual port, up to 65535. toInt takes a sign, so "+25" and "-0" would pass
// the range check; the tests on the text turn them away.
std::optional<int> port_of(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    if (!ok || port < 0 || port > 65535 || text.startsWith(u'+') || text.startsWith(u'-')) return std::nullopt;
    return port;
}

// Reads one section's keys into a record; a value that is not understood keeps the record's
// old-behaviour value and leaves a line for the log.
class SectionReader {
public:
    SectionReader(const IniText& ini, QString section, QStringList& problems)
        : ini_(ini), section_(std::move(section)), problems_(problems) {}

    // `into` must already hold its default: it stays as it is on a missing or unknown word, and
    // the complaint names it as the value in use.
    template <typename Value, std::size_t N>
    void word(const char* key, const Words<Value, N>& words, Value& into) {
        const std::optional<QString> text = present(key);
        if (!text) return;
        if (const std::optional<Value> value = value_of(words, *text))
            into = *value;
        else
            complain(key, *text, word_of(words, into));
    }

    // The message always names 0 as the port in use, so `into` must still be 0 on entry, as it is
    // in a fresh record.
    void port(const char* key, int& into) {
        const std::optional<QString> text = present(key);
        if (!text) return;
        if (const std::optional<int> value = port_of(*text))
            into = *value;
        else
            complain(key, *text, QStringLiteral("0（通常のポート）"));
    }

    // Only "0" and "1" count; "yes" or "true" leaves the default and a complaint.
    void flag(const char* key, bool& into) {
        const std::optional<QString> text = present(key);
        if (!text) return;
        if (*text == u'0' || *text == u'1')
            into = *text == u'1';
        else
            complain(key, *text, switch_word(into));
    }

    // A word of the list, or a URL of the two schemes.
    void ipv6_source(const char* key, Ipv6Extras& into) {
        const std::optional<QString> text = present(key);
        if (!text) return;
        if (const std::optional<Ipv6Source> source = value_of(kIpv6SourceWords, *text)) {
            into.source = *source;
        } else if (text->startsWith(QStringLiteral("https://")) || text->startsWith(QStringLiteral("http://"))) {
            // One key fills two fields. The url is stored only here, so with a listed word it
            // keeps its default, and only the scheme of the address is examined.
            into.source = Ipv6Source::Url;
            into.url = *text;
        } else {
            complain(key, *text, ipv6_source_word(into));
        }
    }

    // Both limits are included. With low at 1, as load passes it, a minus sign fails the range by
    // itself, but "+30" has to be refused by its text. For keep_days, 36501 is refused and the
    // default 1825 stays.
    void number(const char* key, int low, int high, int& into) {
        const std::optional<QString> text = present(key);
        if (!text) return;
        bool ok = false;
        const int value = text->toInt(&ok, 10);
        if (ok && value >= low && value <= high && !text->startsWith(u'+'))
            into = value;
        else
            complain(key, *text, QString::number(into));
    }

    // Free text is taken as written, with no complaint. It bypasses present(), so an empty value
    // is stored as an empty string.
    void text(const char* key, QString& into) {
        if (const std::optional<QString> value = ini_.value(section_, QString::fromLatin1(key))) into = *value;
    }

private:
    // An empty value counts as no value at all.
    std::optional<QString> present(const char* key) const {
        // Without this, a bare "port=" would fail toInt and be reported as a bad value; this way
        // it quietly keeps the default.
        std::optional<QString> text = ini_.value(section_, QString::fromLatin1(key));
        if (text && text->isEmpty()) return std::nullopt;
        return text;
    }

    void complain(const char* key, const QString& text, const QString& used) {
        constexpr qsizetype kShown = 40;
        // A long value is cut to 40 characters, so that it cannot swamp the log line.
        const QString shown = text.size() > kShown ? text.left(kShown) + QStringLiteral("…") : text;
        // All the texts go into a single arg() call: with chained calls, a "%5" inside the user's
        // value would be taken for a placeholder.
        problems_.append(QStringLiteral("%1 の [%2] %3 の値 \"%4\" は使えないため、%5 で動作します。")
                             .arg(kFileName, section_, QString::fromLatin1(key), shown, used));
    }

    // References, not copies: the reader must not outlive the IniText and the problem list it was
    // given.
    const IniText& ini_;
    QString section_;
    QStringList& problems_;
};

}  // namespace

bool is_ddns_section(const QString& name) {
    // "ddns." and a number from 1 of up to nine digits, without leading zeros.
    if (!name.startsWith(kDdns + u'.')) return false;
    // Nine digits stay within int, so entry_number cannot overflow. Refusing a leading zero keeps
    // "ddns.3" and "ddns.03" from both standing for entry 3.
    const QStringView number = QStringView(name).mid(kDdns.size() + 1);
    if (number.isEmpty() || number.size() > 9 || number.front() == u'0') return false;
    // Compared with the ASCII digits directly, because QChar::isDigit would also accept digits of
    // other scripts, such as full-width ones.
    return std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// With last_entry 5 and entries ddns.2 and ddns.7 the result is ddns.8; with no entries left it is
// ddns.6. Nothing is recorded here: until the caller adds the entry or raises last_entry, the same
// name comes back.
QString next_ddns_section(const DdnsExtras& ddns) {
    int highest = ddns.last_entry;
    for (const DdnsSection& entry : ddns.entries) highest = qMax(highest, entry_number(entry.name));
    return kDdns + u'.' + QString::number(highest + 1);
}

QString security_word(MailSecurity security) { return word_of(kSecurityWords, security); }
QString protocol_word(UploadProtocol protocol) { return word_of(kProtocolWords, protocol); }
QString encoding_word(PageEncoding encoding) { return word_of(kEncodingWords, encoding); }
QString method_word(NoticeMethod method) { return word_of(kMethodWords, method); }
QString ipv6_source_word(const Ipv6Extras& ipv6) {
    return ipv6.source == Ipv6Source::Url ? ipv6.url : word_of(kIpv6SourceWords, ipv6.source);
}

Loaded load(const QString& folder) {
    Loaded loaded;
    const ini_file::Reading reading = ini_file::read(QDir(folder).filePath(kFileName));
    // An unreadable file is reported and flagged, so the caller can tell these defaults from real
    // settings. A missing file is normal and returns the same defaults silently.
    if (reading.state == ini_file::State::Unreadable) {
        loaded.problems.append(QStringLiteral("%1 を読めないため、拡張設定なしで動作します。").arg(kFileName));
        loaded.unreadable = true;
        return loaded;
    }
    if (reading.state == ini_file::State::Missing) return loaded;

    // The references point into loaded.settings, so each reader writes straight into the result,
    // over the defaults already there.
    MailExtras& mail = loaded.settings.mail;
    SectionReader m(reading.ini, kMail, loaded.problems);
    m.word("security", kSecurityWords, mail.security);
    m.port("port", mail.port);
    m.text("user", mail.user);
    m.text("ca_file", mail.ca_file);

    UploadExtras& upload = loaded.settings.upload;
    SectionReader u(reading.ini, kUpload, loaded.problems);
    u.word("protocol", kProtocolWords, upload.protocol);
    u.port("port", upload.port);
    u.text("key_file", upload.key_file);
    u.text("ca_file", upload.ca_file);
    u.word("page_encoding", kEncodingWords, upload.page_encoding);

    NotifyExtras& notify = loaded.settings.notify;
    SectionReader n(reading.ini, kNotify, loaded.problems);
    n.word("method", kMethodWords, notify.method);
    n.flag("failures", notify.failures);
    SectionReader v6(reading.ini, kIpv6, loaded.problems);
    v6.flag("enabled", loaded.settings.ipv6.enabled);
    v6.ipv6_source("source", loaded.settings.ipv6);
    HistoryExtras& history = loaded.settings.history;
    SectionReader h(reading.ini, kHistory, loaded.problems);
    h.flag("enabled", history.enabled);
    h.number("keep_days", 1, HistoryExtras::kMaxKeepDays, history.keep_days);
    read_ddns(reading.ini, loaded.settings.ddns);
    return loaded;
}

// `before` must be the record the edit started from. A key equal in both records keeps whatever
// the file holds, even a word that load refused and replaced by its default. Changing only the
// mail port from 0 to 587 sets just "port" in [mail].
QString save(const QString& folder, const ExtendedSettings& before, const ExtendedSettings& after) {
    return ini_file::merge(QDir(folder).filePath(kFileName), [&](IniText& ini) {
        const auto put = [&ini](const QString& section, const char* key, const auto& old_value,
                                const auto& new_value, const QString& text) {
            if (old_value != new_value) ini.set(section, QString::fromLatin1(key), text);
        };
        const MailExtras& m0 = before.mail;
        const MailExtras& m1 = after.mail;
        put(kMail, "security", m0.security, m1.security, security_word(m1.security));
        put(kMail, "port", m0.port, m1.port, QString::number(m1.port));
        put(kMail, "user", m0.user, m1.user, m1.user);
        put(kMail, "ca_file", m0.ca_file, m1.ca_file, m1.ca_file);
        const UploadExtras& u0 = before.upload;
        const UploadExtras& u1 = after.upload;
        put(kUpload, "protocol", u0.protocol, u1.protocol, protocol_word(u1.protocol));
        put(kUpload, "port", u0.port, u1.port, QString::number(u1.port));
        put(kUpload, "key_file", u0.key_file, u1.key_file, u1.key_file);
        put(kUpload, "ca_file", u0.ca_file, u1.ca_file, u1.ca_file);
        put(kUpload, "page_encoding", u0.page_encoding, u1.page_encoding, encoding_word(u1.page_encoding));

        const NotifyExtras& n0 = before.notify;
        const NotifyExtras& n1 = after.notify;
        put(kNotify, "method", n0.method, n1.method, method_word(n1.method));
        put(kNotify, "failures", n0.failures, n1.failures, switch_word(n1.failures));
        const Ipv6Extras& v0 = before.ipv6;
        const Ipv6Extras& v1 = after.ipv6;
        put(kIpv6, "enabled", v0.enabled, v1.enabled, switch_word(v1.enabled));
        // Compares the written words, not the enum: going from one URL to another leaves source at
        // Url and would otherwise be missed, and a leftover url beside a listed source does not
        // count as a change.
        put(kIpv6, "source", ipv6_source_word(v0), ipv6_source_word(v1), ipv6_source_word(v1));
        const HistoryExtras& h0 = before.history;
        const HistoryExtras& h1 = after.history;
        put(kHistory, "enabled", h0.enabled, h1.enabled, switch_word(h1.enabled));
        put(kHistory, "keep_days", h0.keep_days, h1.keep_days, QString::number(h1.keep_days));
        // Works on the same IniText as the keys above, so entries and fixed sections go through
        // one merge.
        write_ddns(ini, before.ddns, after.ddns);
    });
}

}  // namespace extended_settings_file
