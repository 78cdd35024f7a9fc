/*
 * Splits a settings text into its fields in one forward pass over a shared position. read calls
 * next once per wanted field, and each call leaves the position just behind the separator that
 * ended its field.
 */
#include "core/settings_field_reader.h"

namespace {

bool is_blank(QChar c) { return c == u' ' || c == u'\t'; }

}  // namespace

// Callers test at_end first, since text_[pos_] is read here unchecked.
bool SettingsFieldReader::at_separator() const {
    const QChar c = text_[pos_];
    return c == u',' || c == u'\r' || c == u'\n';
}

void SettingsFieldReader::skip_blanks() {
    while (!at_end() && is_blank(text_[pos_])) ++pos_;
}

void SettingsFieldReader::consume_separator() {
    if (at_end()) return;
    const QChar c = text_[pos_++];
    // CR LF counts as one separator; taken singly, the LF would yield an extra empty field.
    if (c == u'\r' && !at_end() && text_[pos_] == u'\n') ++pos_;
}

std::optional<QString> SettingsFieldReader::next() {
    skip_blanks();
    // An empty field between two commas still counts; only the end of the text gives nothing here,
    // so "a," holds one field.
    if (at_end()) return std::nullopt;

    QString field;
    if (text_[pos_] == u'"') {
        const qsizetype close = text_.indexOf(u'"', pos_ + 1);
        if (close < 0) return std::nullopt;
        field = text_.sliced(pos_ + 1, close - pos_ - 1).toString();
        pos_ = close + 1;
        while (!at_end() && !at_separator()) ++pos_;
    } else {
        const qsizetype start = pos_;
        while (!at_end() && !at_separator()) ++pos_;
        qsizetype end = pos_;
        while (end > start && is_blank(text_[end - 1])) --end;
        field = text_.sliced(start, end - start).toString();
    }
    consume_separator();
    return field;
}

std::optional<QStringList> SettingsFieldReader::read(QStringView text, int count) {
    SettingsFieldReader reader(text);
    QStringList fields;
    fields.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::optional<QString> field = reader.next();
        if (!field) return std::nullopt;
        fields.append(std::move(*field));
    }
    return fields;
}
