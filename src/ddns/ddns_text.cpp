/*
 * Prepares text that comes from outside for a single log line and checks the written form of
 * addresses. Every one_line overload ends in the one taking a QString and a list of secrets, which
 * masks first, then blanks control characters, collapses blanks and cuts. The address checks
 * accept one spelling per address, so a text that passes can be compared as a string. Nothing here
 * keeps state.
 */
#include "ddns/ddns_text.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>

#include "core/ip_address.h"

namespace ddns_text {

namespace {

struct Form {
    QString text;
    Qt::CaseSensitivity sensitivity;
};

// Every form a secret may come back in; the longest first, so that none is left half masked.
QList<Form> forms_of(const QStringList& secrets) {
    QList<Form> forms;
    for (const QString& secret : secrets) {
        // Replacing an empty text would put "***" between all the characters.
        if (secret.isEmpty()) continue;
        const QByteArray bytes = secret.toUtf8();
        forms.append({secret, Qt::CaseSensitive});
        forms.append({QString::fromLatin1(QUrl::toPercentEncoding(secret)), Qt::CaseInsensitive});
        for (const auto encoding : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
            forms.append({QString::fromLatin1(bytes.toBase64(encoding)), Qt::CaseSensitive});
            forms.append({QString::fromLatin1(bytes.toBase64(encoding | QByteArray::OmitTrailingEquals)), Qt::CaseSensitive});
        }
    }
    // The unpadded base64 is the start of the padded one: for "a", masking "YQ" before "YQ=="
    // would leave "***==" behind.
    std::stable_sort(forms.begin(), forms.end(), [](const Form& a, const Form& b) { return a.text.size() > b.text.size(); });
    return forms;
}

}  // namespace

QString one_line(const QString& text, int max_chars, const QStringList& secrets) {
    QString plain = text;
    // Masking comes before blanks are collapsed and the text is cut: either step could change a
    // secret so that it no longer matches.
    for (const Form& form : forms_of(secrets)) plain.replace(form.text, QStringLiteral("***"), form.sensitivity);
    for (QChar& c : plain) {
        const char16_t u = c.unicode();
        // Besides control characters this takes the Unicode line separators and the direction
        // marks, which could reorder how the line is displayed.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029 || u == 0x200e ||
            u == 0x200f || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069))
            c = u' ';
    }
    plain = plain.simplified();
    // The ellipsis counts towards the limit: with 200, 199 characters and "…" remain.
    if (plain.size() > max_chars) plain = plain.left(max_chars - 1) + u'…';
    return plain;
}

QString one_line(const QByteArray& bytes, int max_chars, const QStringList& secrets) {
    return one_line(QString::fromUtf8(bytes), max_chars, secrets);
}

QString one_line(const QString& text, int max_chars, const QString& secret) {
    return one_line(text, max_chars, QStringList{secret});
}

QString one_line(const QByteArray& bytes, int max_chars, const QString& secret) {
    return one_line(QString::fromUtf8(bytes), max_chars, QStringList{secret});
}

bool is_dotted_ipv4(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) return false;
        for (const QChar c : part)
            if (c < u'0' || c > u'9') return false;
        if (part.size() > 1 && part.front() == u'0') return false;
        if (part.toInt() > 255) return false;
    }
    return true;
}

bool is_canonical_ipv6(const QString& text) {
    // 39 is eight groups of four digits and seven colons.
    if (text.isEmpty() || text.size() > 39) return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || c == u':')) return false;
    // Parsing and writing back must give the same text, so another spelling of a valid address is
    // refused.
    const IpAddress address = IpAddress::from_text(text);
    return address.is_ipv6() && address.text() == text;
}

}  // namespace ddns_text
