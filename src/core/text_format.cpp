/*
 * Formats dates, times and log lines with fixed patterns and reads numbers out of free text.
 * leading_number and is_whole_text_a_number both rest on scan_leading_number, which returns the
 * value together with the place where the number stops; the first uses the value, the second
 * checks that only blanks follow.
 */
#include "core/text_format.h"

#include <charconv>
#include <cmath>
#include <string>

namespace text_format {
namespace {

bool is_blank(QChar c) { return c == u' ' || c == u'\t'; }
bool is_digit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

QString date_text(const QDateTime& local) {
    const QDate d = local.date();
    return QString::asprintf("%02d-%02d-%04d", d.month(), d.day(), d.year());
}

QString time_text(const QDateTime& local) {
    const QTime t = local.time();
    return QString::asprintf("%02d:%02d:%02d", t.hour(), t.minute(), t.second());
}

QString date_time_stamp(const QDateTime& local) {
    return QStringLiteral("(") + date_text(local) + QStringLiteral(" / ") + time_text(local) + QStringLiteral(")");
}

NumberScan scan_leading_number(QStringView text) {
    NumberScan scan;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && is_blank(text[i])) ++i;
    std::string literal;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool digits = false;
    bool point = false;
    while (i < n) {
        if (is_digit(text[i])) {
            digits = true;
        } else if (text[i] == u'.' && !point) {
            point = true;
        } else {
            break;
        }
        // Only ASCII digits and the point get here, so narrowing to char loses nothing.
        literal += char(text[i].unicode());
        ++i;
    }
    // A sign, a point or blanks alone are no number: the result is 0 and not found.
    if (!digits) return scan;
    if (i < n && (text[i] == u'E' || text[i] == u'e')) {
        qsizetype j = i + 1;
        std::string exponent = "e";
        if (j < n && (text[j] == u'+' || text[j] == u'-')) exponent += char(text[j++].unicode());
        qsizetype first_digit = j;
        while (j < n && is_digit(text[j])) exponent += char(text[j++].unicode());
        // The exponent counts only if it has a digit. "5E+" gives 5 with the end at the E, so
        // is_whole_text_a_number refuses it.
        if (j > first_digit) {
            literal += exponent;
            i = j;
        }
    }
    scan.found = true;
    scan.end = i;
    // from_chars does not depend on the C locale, unlike strtod.
    double magnitude = 0;
    const auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), magnitude);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Too large becomes infinite, too small becomes 0.
        const auto first_significant = literal.find_first_not_of("0.");
        const bool tiny = literal.find("e-") != std::string::npos ||
                          first_significant == std::string::npos ||
                          first_significant > literal.find('.');
        const bool huge = !tiny;
        magnitude = huge ? HUGE_VAL : 0.0;
    }
    // The sign was kept out of the literal because from_chars accepts no leading plus.
    scan.value = negative ? -magnitude : magnitude;
    return scan;
}

double leading_number(QStringView text) { return scan_leading_number(text).value; }

bool is_whole_text_a_number(QStringView text) {
    const NumberScan scan = scan_leading_number(text);
    // "12 " passes; "12 3" and an empty text do not.
    if (!scan.found) return false;
    for (qsizetype i = scan.end; i < text.size(); ++i) {
        if (!is_blank(text[i])) return false;
    }
    return true;
}

double round_half_even(double value) {
    // An infinite value minus its own floor would be NaN, so it passes through as it is.
    if (!std::isfinite(value)) return value;
    const double floor_value = std::floor(value);
    const double fraction = value - floor_value;
    if (fraction > 0.5) return floor_value + 1;
    if (fraction < 0.5) return floor_value;
    // Exactly half: -1.5 has the even floor -2 and stays there, -2.5 has the odd floor -3 and goes
    // up to -2.
    return std::fmod(floor_value, 2.0) == 0 ? floor_value : floor_value + 1;
}

}  // namespace text_format

namespace text_format {

QString log_line(const QDateTime& local, const QString& message) {
    return time_text(local) + QStringLiteral(" ") + message + QStringLiteral("\r\n");
}

}  // namespace text_format
