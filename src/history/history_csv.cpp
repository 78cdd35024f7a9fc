/*
 * Writes history rows as CSV or tab-separated lines in UTF-8. Both forms take their columns from
 * fields() and differ in how they treat a field's text and in the separator.
 */
#include "history/history_csv.h"

#include <QStringList>

namespace history_csv {
namespace {

QString csv_field(QString text) {
    // The apostrophe goes in before the quoting, so that it ends up inside the quotes: =1,2
    // becomes "'=1,2".
    if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.front())) text.prepend(u'\'');
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        text = u'"' + text + u'"';
    }
    return text;
}

QString tab_field(QString text) {
    for (QChar& c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
    return text;
}

// The order here must match the names in header(), which is written out separately.
QStringList fields(const HistoryRow& row) {
    return {iso_time(row), QString::number(row.family), row.service, history_outcome::word(row.outcome), row.address, QString::number(row.ms),
            row.changed ? QStringLiteral("1") : QStringLiteral("0")};
}

}  // namespace

// Qt::ISODate writes an offset only if the QDateTime carries one, so the form depends on
// local_time().
QString iso_time(const HistoryRow& row) { return row.local_time().toString(Qt::ISODate); }

QByteArray header() { return QByteArrayLiteral("time,family,service,outcome,address,ms,changed\n"); }

QByteArray line(const HistoryRow& row) {
    QStringList out;
    for (const QString& field : fields(row)) out.append(csv_field(field));
    return (out.join(u',') + u'\n').toUtf8();
}

QByteArray tab_line(const HistoryRow& row) {
    QStringList out;
    for (const QString& field : fields(row)) out.append(tab_field(field));
    return (out.join(u'\t') + u'\n').toUtf8();
}

}  // namespace history_csv
