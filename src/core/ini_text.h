#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// A UTF-8 INI text as a user keeps it: "[section]" lines, "key = value" lines and "#"
// comments. Changing a value rewrites that one line; every other line, comments and keys the
// program does not know included, comes back byte for byte, whatever its encoding and line end.
//   - A line whose first non-blank character is "#" or ";" is a comment; there are no
//     comments after a value, so a value may hold "#".
//   - Keys before the first section belong to the section "" (the empty name).
//   - Section and key names compare exactly; blanks around names and values are not part of
//     them. The last of two lines with the same key wins.
class IniText {
public:
    static IniText parse(const QByteArray& bytes);
    QByteArray bytes() const;

    std::optional<QString> value(const QString& section, const QString& key) const;
    // Replaces the key's value, or adds the key at the end of its section (adding the
    // section at the end of the text when it has none). Line breaks in the value are dropped:
    // a value is one line.
    void set(const QString& section, const QString& key, const QString& value);
    // Takes the key's lines out; nothing when it has none.
    void remove(const QString& section, const QString& key);

    // The names of the sections that have a header line, in the order they first appear.
    QStringList sections() const;
    // The keys of a section with their values (the last line of a key wins).
    QMap<QString, QString> keys(const QString& section) const;
    // Takes out the section: its header, its keys and what lies between them, and the blank
    // line that parted it from what came before. Comments after its last key lead into what
    // follows and stay.
    void remove_section(const QString& section);

private:
    struct Line {
        QString text;     // as read, without its line break
        QString section;  // the section it lies in
        QString key;      // empty for anything but a key line
        QString value;
        QByteArray raw;  // the bytes read, line break included; empty for a line written anew
    };

    int last_line_of_key(const QString& section, const QString& key) const;

    QList<Line> lines_;
    bool bom_ = false;
    bool crlf_ = false;
};
