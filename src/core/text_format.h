#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

// Small texts and numbers shared by every part of the program.
namespace text_format {

// "11-12-2002": month, day and year, whatever the regional settings.
QString date_text(const QDateTime& local);
// "13:15:12": 24-hour clock.
QString time_text(const QDateTime& local);
// "(11-12-2002 / 13:15:12)"
QString date_time_stamp(const QDateTime& local);

// The leading number of a text: blanks skipped, an optional sign, digits with at most one
// decimal point, an optional exponent (E, an optional sign, digits). The scan stops at the
// first character that cannot continue the number.
struct NumberScan {
    double value = 0;  // 0 when the text does not begin with a number
    bool found = false;
    qsizetype end = 0;  // index just after the number (0 when none was found)
};
NumberScan scan_leading_number(QStringView text);
double leading_number(QStringView text);
// True when the text is a number and nothing else, blanks around it excepted.
bool is_whole_text_a_number(QStringView text);

// Rounds to the nearest whole number; a half goes to the even neighbour (2.5 -> 2, 3.5 -> 4).
double round_half_even(double value);

}  // namespace text_format

namespace text_format {

// A line of the communication log: time of day, one blank, the message, CR LF.
// A host line passes the host name directly followed by its message as the message.
QString log_line(const QDateTime& local, const QString& message);

}  // namespace text_format
