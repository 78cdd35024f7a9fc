#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Takes the comma-separated fields of a settings file one after another, across line ends.
// A field is either a quoted text (everything up to the next double quote; whatever follows
// up to the next separator is dropped) or a bare run of characters up to the next comma or
// line end, without blanks around it. A line end is CR LF, or a CR or an LF alone.
class SettingsFieldReader {
public:
    explicit SettingsFieldReader(QStringView text) : text_(text) {}

    // The next field, or nothing when the text ends before a field begins or inside a
    // quoted field.
    std::optional<QString> next();

    // The first count fields, or nothing when the text holds fewer.
    static std::optional<QStringList> read(QStringView text, int count);

private:
    bool at_end() const { return pos_ >= text_.size(); }
    bool at_separator() const;
    void skip_blanks();
    void consume_separator();

    QStringView text_;
    qsizetype pos_ = 0;
};
