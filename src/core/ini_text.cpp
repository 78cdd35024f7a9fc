/*
 * Splits INI bytes into a list of lines, each tagged with its section and, where it has one, its
 * key and value, and joins them again. parse() fills the list, lookups and edits search it, and
 * bytes() writes it out. On output a line's raw bytes take precedence over its text, so an edit
 * has to renew raw or leave it empty. Order in the list decides which of several equal keys
 * counts.
 */
#include "core/ini_text.h"

#include <QStringList>

namespace {

const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

bool is_comment_or_blank(const QString& trimmed) {
    return trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u';');
}

QString one_line(QString value) {
    value.remove(u'\r');
    value.remove(u'\n');
    return value.trimmed();
}

}  // namespace

IniText IniText::parse(const QByteArray& bytes) {
    IniText ini;
    QByteArray body = bytes;
    if (body.startsWith(kBom)) {
        ini.bom_ = true;
        body.remove(0, kBom.size());
    }
    // One CRLF anywhere makes CRLF the break for added lines; lines that were read keep their own.
    ini.crlf_ = body.contains("\r\n");

    QString section;
    for (qsizetype start = 0; start < body.size();) {
        const qsizetype newline = body.indexOf('\n', start);
        const qsizetype end = newline < 0 ? body.size() : newline + 1;
        const QByteArray raw = body.mid(start, end - start);
        start = end;
        QByteArray content = raw;
        if (content.endsWith('\n')) content.chop(1);
        if (content.endsWith('\r')) content.chop(1);
        // raw is kept beside the decoded text because decoding loses bytes that are not valid
        // UTF-8.
        Line line{QString::fromUtf8(content), section, {}, {}, raw};
        const QString trimmed = line.text.trimmed();
        if (!is_comment_or_blank(trimmed)) {
            if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
                section = trimmed.mid(1, trimmed.size() - 2).trimmed();
                // The header belongs to the section it opens, so set() can insert right after it
                // when the section has no keys.
                line.section = section;
            } else if (const qsizetype equals = trimmed.indexOf(u'='); equals > 0) {
                // The first "=" splits, so "a = b=c" has key "a" and value "b=c"; a line that
                // begins with "=" gets no key.
                line.key = trimmed.left(equals).trimmed();
                line.value = trimmed.mid(equals + 1).trimmed();
            }
        }
        ini.lines_.append(line);
    }
    return ini;
}

QByteArray IniText::bytes() const {
    const QByteArray line_break = crlf_ ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    QByteArray out;
    if (bom_) out = kBom;
    for (const Line& line : lines_) {
        // A last line read without its line break gets one when another line follows it.
        if (out.size() > (bom_ ? kBom.size() : 0) && !out.endsWith('\n')) out += line_break;
        out += line.raw.isEmpty() ? line.text.toUtf8() + line_break : line.raw;
    }
    return out;
}

int IniText::last_line_of_key(const QString& section, const QString& key) const {
    for (int i = int(lines_.size()) - 1; i >= 0; --i)
        if (lines_[i].section == section && lines_[i].key == key) return i;
    return -1;
}

std::optional<QString> IniText::value(const QString& section, const QString& key) const {
    const int i = last_line_of_key(section, key);
    if (i < 0) return std::nullopt;
    return lines_[i].value;
}

void IniText::set(const QString& section, const QString& key, const QString& value) {
    const QString stored = one_line(value);
    const QString text = stored.isEmpty() ? key + QStringLiteral(" =") : key + QStringLiteral(" = ") + stored;
    Line line{text, section, key, stored, {}};
    // Of several equal keys the last is rewritten, the one value() reads.
    if (const int i = last_line_of_key(section, key); i >= 0) {
        // The line keeps its own line end.
        if (const QByteArray& old = lines_[i].raw; !old.isEmpty())
            line.raw = text.toUtf8() + (old.endsWith("\r\n") ? "\r\n" : old.endsWith('\n') ? "\n" : "");
        lines_[i] = line;
        return;
    }
    if (section.isEmpty()) {
        // Keys without a section go before the first section.
        int first_header = 0;
        while (first_header < lines_.size() && lines_[first_header].section.isEmpty()) ++first_header;
        lines_.insert(first_header, line);
        return;
    }
    // After the section's last key line (or its header), so that comments and blanks that
    // lead into the next section stay with that one.
    int after = -1;
    // Comments left behind by remove_section() still carry the old section name, so only key and
    // header lines mark the place. With "[a]", "k = 1", a blank line and "[b]", a new key in a
    // finds after = 1 and goes in at index 2.
    for (int i = 0; i < lines_.size(); ++i)
        if (lines_[i].section == section && (!lines_[i].key.isEmpty() || lines_[i].text.trimmed().startsWith(u'[')))
            after = i;
    if (after >= 0) {
        lines_.insert(after + 1, line);
        return;
    }
    // A blank line parts the new section from what precedes it, unless one is there already or the
    // text is empty.
    if (!lines_.isEmpty() && !lines_.last().text.trimmed().isEmpty())
        lines_.append(Line{QString(), lines_.last().section, QString(), QString(), {}});
    lines_.append(Line{QLatin1Char('[') + section + QLatin1Char(']'), section, QString(), QString(), {}});
    lines_.append(line);
}

void IniText::remove(const QString& section, const QString& key) {
    // Every duplicate goes, or an earlier one would take effect in place of the last.
    lines_.removeIf([&](const Line& line) { return line.section == section && line.key == key; });
}

QStringList IniText::sections() const {
    QStringList names;
    for (const Line& line : lines_)
        if (line.key.isEmpty() && line.text.trimmed().startsWith(u'[') && !names.contains(line.section))
            names.append(line.section);
    return names;
}

QMap<QString, QString> IniText::keys(const QString& section) const {
    QMap<QString, QString> keys;
    // insert() overwrites, so a later duplicate wins here as it does in value().
    for (const Line& line : lines_)
        if (line.section == section && !line.key.isEmpty()) keys.insert(line.key, line.value);
    return keys;
}

// Removing b from "[a]", "k = 1", "", "[b]", "m = 2", "", "# note" finds last = 4 and leaves
// "[a]", "k = 1", "", "# note": the blank line before the header goes and the one after the keys
// stays.
void IniText::remove_section(const QString& section) {
    if (section.isEmpty()) return;
    int last = -1;
    for (int i = 0; i < lines_.size(); ++i)
        if (lines_[i].section == section && (!lines_[i].key.isEmpty() || lines_[i].text.trimmed().startsWith(u'[')))
            last = i;
    QList<Line> kept;
    bool after_removed = false;
    for (int i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        const bool blank = line.text.trimmed().isEmpty();
        if (line.section == section && i <= last) {
            if (line.key.isEmpty() && line.text.trimmed().startsWith(u'[') && !kept.isEmpty() &&
                kept.last().text.trimmed().isEmpty())
                kept.removeLast();
            after_removed = true;
            continue;
        }
        // No blank line is left at the top, nor two where the section was.
        if (after_removed && blank && (kept.isEmpty() || kept.last().text.trimmed().isEmpty())) continue;
        // Cleared at the first line kept, so that double blank lines further on stay as they are.
        after_removed = false;
        kept.append(line);
    }
    lines_ = kept;
}
