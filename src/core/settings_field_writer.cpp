#include "core/settings_field_writer.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace settings_field_writer {
namespace {

// Digits of a finite, non-negative value that read back as exactly the same value: plain
// decimal for the everyday range, otherwise mantissa and exponent ("1.5E+20").
template <typename Number>
QString magnitude_digits(Number magnitude) {
    char buffer[64];
    const bool plain = magnitude == 0 || (magnitude >= Number(1e-4) && magnitude < Number(1e15));
    const auto format = plain ? std::chars_format::fixed : std::chars_format::scientific;
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, format);
    if (ec != std::errc()) return QStringLiteral("0");
    QString digits = QString::fromLatin1(buffer, end - buffer);
    digits.replace(u'e', u'E');
    return digits;
}

template <typename Number>
QString signed_number_text(Number value) {
    QString body;
    if (std::isnan(value)) {
        body = QStringLiteral(" 0");
    } else if (std::isinf(value)) {
        // An exponent beyond the double range reads back as an infinite value again.
        body = QStringLiteral("1E+309");
        body.prepend(value < 0 ? u'-' : u' ');
    } else {
        body = magnitude_digits(std::fabs(value));
        body.prepend(value < 0 ? u'-' : u' ');
    }
    return QStringLiteral("\"") + body + QStringLiteral("\"");
}

}  // namespace

QString storable_text(const QString& value) {
    // A double quote becomes the full-width quotation mark U+FF02, and every line break
    // (CR LF, CR or LF) becomes one blank, so that the field always ends at its own closing
    // quote and the line at its own CR LF.
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'"') {
            out.append(QChar(0xFF02));
        } else if (c == u'\r') {
            out.append(u' ');
            if (i + 1 < value.size() && value[i + 1] == u'\n') ++i;
        } else if (c == u'\n') {
            out.append(u' ');
        } else {
            out.append(c);
        }
    }
    return out;
}

QString text(const QString& value) { return QStringLiteral("\"") + storable_text(value) + QStringLiteral("\""); }

QString number_text(double value) { return signed_number_text(value); }

QString number_text(float value) { return signed_number_text(value); }

QString bare_number(int value) { return QString::number(value); }

}  // namespace settings_field_writer
