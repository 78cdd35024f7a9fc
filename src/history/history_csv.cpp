#include "history/history_csv.h"

#include <array>

namespace history_csv {
namespace {

constexpr qint64 kDayS = 24 * 60 * 60;
// Offsets that a time zone has: east or west of UTC by whole minutes, up to 14 hours.
constexpr int kMaxOffsetS = 14 * 60 * 60;

qint64 floor_div(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void append_digits(QByteArray& out, qint64 value, int width) {
    std::array<char, 4> digits{};
    for (int i = width - 1; i >= 0; --i, value /= 10) digits[std::size_t(i)] = char('0' + value % 10);
    out.append(digits.data(), width);
}

// The number's digits, through `field` as every field goes.
template <typename Field>
void append_number(QByteArray& out, qint64 value, Field field) {
    std::array<char, 24> digits{};
    std::size_t at = digits.size();
    const bool negative = value < 0;
    quint64 rest = negative ? 0 - quint64(value) : quint64(value);
    do {
        digits[--at] = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative) digits[--at] = '-';
    field(out, QByteArrayView(digits.data() + at, qsizetype(digits.size() - at)));
}

// The time as Qt::ISODate writes it, without building a QDateTime; false for the times it
// would write otherwise (years outside 1 to 9999, offsets not of a time zone).
bool append_iso_time(QByteArray& out, qint64 time_ms, int offset_s) {
    if (offset_s % 60 != 0 || offset_s < -kMaxOffsetS || offset_s > kMaxOffsetS) return false;
    if (time_ms < -62135596800000LL || time_ms > 253402300799999LL) return false;  // 0001 to 9999
    const qint64 local_s = floor_div(time_ms, 1000) + offset_s;
    const qint64 days = floor_div(local_s, kDayS);
    const qint64 second_of_day = local_s - days * kDayS;
    // The civil date of a day count from 1970-01-01 (proleptic Gregorian).
    const qint64 z = days + 719468;
    const qint64 era = floor_div(z, 146097);
    const qint64 day_of_era = z - era * 146097;
    const qint64 year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const qint64 day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const qint64 mp = (5 * day_of_year + 2) / 153;
    const qint64 day = day_of_year - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1 || year > 9999) return false;
    append_digits(out, year, 4);
    out.append('-');
    append_digits(out, month, 2);
    out.append('-');
    append_digits(out, day, 2);
    out.append('T');
    append_digits(out, second_of_day / 3600, 2);
    out.append(':');
    append_digits(out, second_of_day / 60 % 60, 2);
    out.append(':');
    append_digits(out, second_of_day % 60, 2);
    if (offset_s == 0) {
        out.append('Z');
        return true;
    }
    out.append(offset_s < 0 ? '-' : '+');
    const int minutes = (offset_s < 0 ? -offset_s : offset_s) / 60;
    append_digits(out, minutes / 60, 2);
    out.append(':');
    append_digits(out, minutes % 60, 2);
    return true;
}

// The time, which begins with a digit as the fast path writes it; Qt's text of other times goes
// through `field`.
template <typename Field>
void append_time(QByteArray& out, const HistoryRowText& row, Field field) {
    if (append_iso_time(out, row.time_ms, row.utc_offset_s)) return;
    HistoryRow whole;
    whole.time_ms = row.time_ms;
    whole.utc_offset_s = row.utc_offset_s;
    field(out, iso_time(whole).toUtf8());
}

void append_csv_field(QByteArray& out, QByteArrayView text) {
    const bool formula = !text.isEmpty() && QByteArrayView("=+-@").contains(text.front());
    bool quoted = false;
    for (const char c : text)
        if (c == ',' || c == '"' || c == '\n' || c == '\r') {
            quoted = true;
            break;
        }
    if (!quoted) {
        if (formula) out.append('\'');
        out.append(text);
        return;
    }
    out.append('"');
    if (formula) out.append('\'');
    for (const char c : text) {
        if (c == '"') out.append('"');
        out.append(c);
    }
    out.append('"');
}

void append_tab_field(QByteArray& out, QByteArrayView text) {
    for (const char c : text) out.append(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
}

// The row's fields, each through `field` for the texts, separated by `separator`.
template <typename Field>
void append_fields(QByteArray& out, const HistoryRowText& row, char separator, Field field) {
    append_time(out, row, field);
    out.append(separator);
    append_number(out, row.family, field);
    out.append(separator);
    field(out, row.service);
    out.append(separator);
    field(out, row.outcome);
    out.append(separator);
    field(out, row.address);
    out.append(separator);
    append_number(out, row.ms, field);
    out.append(separator);
    out.append(row.changed ? '1' : '0');
    out.append('\n');
}

// Calls `use` with the row as text.
template <typename Use>
QByteArray with_text(const HistoryRow& row, Use use) {
    const QByteArray service = row.service.toUtf8();
    const QByteArray outcome = history_outcome::word(row.outcome).toUtf8();
    const QByteArray address = row.address.toUtf8();
    QByteArray out;
    use(out, HistoryRowText{row.time_ms, row.utc_offset_s, row.family, service, outcome, address, row.ms, row.changed});
    return out;
}

}  // namespace

// Qt::ISODate writes an offset only if the QDateTime carries one, so the form depends on
// local_time().
QString iso_time(const HistoryRow& row) { return row.local_time().toString(Qt::ISODate); }

QByteArray header() { return QByteArrayLiteral("time,family,service,outcome,address,ms,changed\n"); }

void append_line(QByteArray& out, const HistoryRowText& row) { append_fields(out, row, ',', append_csv_field); }

void append_tab_line(QByteArray& out, const HistoryRowText& row) { append_fields(out, row, '\t', append_tab_field); }

QByteArray line(const HistoryRow& row) { return with_text(row, append_line); }

QByteArray tab_line(const HistoryRow& row) { return with_text(row, append_tab_line); }

}  // namespace history_csv
