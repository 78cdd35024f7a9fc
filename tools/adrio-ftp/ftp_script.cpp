/*
 * Turns the seven-line script into an FtpScript or refuses it whole. parse cuts the bytes into
 * checked lines, then hands each to the reader for its position; the first reader that fails ends
 * the chain, so the error names the first bad line. A line travels as a ScriptLine: its text
 * serves the checks, its bytes are what the login, password, directory and file are stored from.
 */
#include "ftp_script.h"

#include <QList>
#include <QRegularExpression>

#include "core/cp932.h"
#include "core/local_path.h"

namespace {

constexpr int kLineCount = 7;

// One line of the script: its bytes without CR LF, and the same decoded for checking.
struct ScriptLine {
    QByteArray bytes;
    QString text;
};

QString line_error(int number, const QString& what) {
    return QStringLiteral("スクリプトの%1行目が正しくありません: %2").arg(number).arg(what);
}

// Tab passes because parse_address takes it as a separator between host and port.
bool holds_control_character(const QString& text) {
    for (const QChar c : text) {
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c == QChar(0x7f)) return true;
    }
    return false;
}

// The split at LF leaves the CR on the piece, which is how the CR LF ending is proved. Once that
// CR is gone, another CR or a NUL is refused, so the stored bytes can later go to curl as C
// strings without being cut short.
std::optional<ScriptLine> read_line(QByteArray bytes, int number, QString* error) {
    if (!bytes.endsWith('\r')) {
        *error = line_error(number, QStringLiteral("行末が CR LF ではありません"));
        return std::nullopt;
    }
    bytes.chop(1);
    if (bytes.contains('\r') || bytes.contains('\0')) {
        *error = line_error(number, QStringLiteral("制御文字を含んでいます"));
        return std::nullopt;
    }
    const QString text = cp932::decode(bytes);
    if (text.contains(QChar(0xFFFD)) || holds_control_character(text)) {
        *error = line_error(number, QStringLiteral("CP932 の文字として読めません"));
        return std::nullopt;
    }
    return ScriptLine{bytes, text};
}

std::optional<QList<ScriptLine>> split_lines(const QByteArray& bytes, QString* error) {
    QList<QByteArray> pieces = bytes.split('\n');
    // Seven lines, each ended by CR LF, leave an empty piece after the last LF.
    if (pieces.size() != kLineCount + 1 || !pieces.last().isEmpty()) {
        *error = QStringLiteral("スクリプトは CR LF で終わる %1 行でなければなりません").arg(kLineCount);
        return std::nullopt;
    }
    QList<ScriptLine> lines;
    for (int i = 0; i < kLineCount; ++i) {
        std::optional<ScriptLine> line = read_line(pieces.at(i), i + 1, error);
        if (!line) return std::nullopt;
        lines.append(*line);
    }
    return lines;
}

// Five digits at most keep toInt from overflowing; 99999 passes the pattern and fails the range.
// port is already written by then, which does no harm because parse drops the whole script on
// failure.
bool valid_port(const QString& text, int* port) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch()) return false;
    *port = text.toInt();
    return *port >= 1 && *port <= 65535;
}

bool valid_host(const QString& name) {
    // url() puts the host into the URL unescaped, so characters that would end or split the host
    // part there are refused. The colon is one of them, which rules out IPv6 literals.
    static const QString kForbidden = QStringLiteral("/\\?#@%[]:;,<>\"'` ");
    if (name.isEmpty()) return false;
    for (const QChar c : name) {
        if (c.isSpace() || kForbidden.contains(c)) return false;
    }
    return true;
}

// "HOST", "HOST:PORT" or "HOST PORT".
bool parse_address(const QString& text, FtpScript& script) {
    const QStringList words = text.split(QRegularExpression(QStringLiteral("[ \t]+")), Qt::SkipEmptyParts);
    QString host = words.value(0);
    if (words.size() == 2) {
        if (!valid_port(words[1], &script.port)) return false;
    } else if (words.size() == 1 && host.contains(u':')) {
        // Split at the last colon: "host:2121" gives "host" and 2121, while "a:b:21" leaves "a:b",
        // which valid_host refuses.
        const qsizetype colon = host.lastIndexOf(u':');
        if (!valid_port(host.mid(colon + 1), &script.port)) return false;
        host = host.left(colon);
    } else if (words.size() != 1) {
        return false;
    }
    if (!valid_host(host)) return false;
    script.host = host;
    // An accepted host holds no colon, so a colon in the text can only have introduced a port.
    script.port_given = words.size() == 2 || text.contains(u':');
    return true;
}

// The text after `prefix`, or nothing when the line does not start with it.
std::optional<QByteArray> after_prefix(const ScriptLine& line, const char* prefix) {
    if (!line.bytes.startsWith(prefix)) return std::nullopt;
    return line.bytes.mid(qstrlen(prefix));
}

bool read_open_line(const ScriptLine& line, FtpScript& script, QString* error) {
    const std::optional<QByteArray> address = after_prefix(line, "open ");
    if (address && parse_address(cp932::decode(*address), script)) return true;
    *error = line_error(1, QStringLiteral("\"open ホスト名\"、\"open ホスト名:ポート\" または \"open ホスト名 ポート\" ではありません"));
    return false;
}

bool read_login_lines(const ScriptLine& user, const ScriptLine& password, FtpScript& script, QString* error) {
    // Trimming is for this check only; the login keeps its spaces when stored. An empty password
    // is accepted.
    if (user.text.trimmed().isEmpty()) {
        *error = line_error(2, QStringLiteral("ログインIDが空です"));
        return false;
    }
    script.user = user.bytes;
    script.password = password.bytes;
    return true;
}

// Compares bytes exactly, so case and trailing spaces count: the last line must be "bye " with its
// space.
bool expect_line(const ScriptLine& line, int number, const char* expected, QString* error) {
    if (line.bytes == expected) return true;
    *error = line_error(number, QStringLiteral("\"%1\" ではありません").arg(QLatin1String(expected)));
    return false;
}

// "cd " with nothing after it is valid and gives an empty directory, which url() turns into a path
// without a directory part.
bool read_cd_line(const ScriptLine& line, FtpScript& script, QString* error) {
    const std::optional<QByteArray> directory = after_prefix(line, "cd ");
    if (!directory) {
        *error = line_error(5, QStringLiteral("\"cd ディレクトリ\" ではありません"));
        return false;
    }
    script.directory = *directory;
    return true;
}

bool read_put_line(const ScriptLine& line, FtpScript& script, QString* error) {
    const std::optional<QByteArray> file = after_prefix(line, "put ");
    if (!file) {
        *error = line_error(6, QStringLiteral("\"put ファイル名\" ではありません"));
        return false;
    }
    // Checked as characters: a CP932 name may hold the backslash's byte as its second byte.
    if (!is_local_file_path(cp932::decode(*file))) {
        *error = line_error(6, QStringLiteral("ファイル名は現在のフォルダーから \"..\" を使わずに辿れる名前でなければなりません"));
        return false;
    }
    script.file = *file;
    return true;
}

}  // namespace

std::optional<FtpScript> FtpScript::parse(const QByteArray& bytes, QString* error) {
    const std::optional<QList<ScriptLine>> lines = split_lines(bytes, error);
    if (!lines) return std::nullopt;
    const QList<ScriptLine>& l = *lines;
    FtpScript script;
    const bool read = read_open_line(l[0], script, error) && read_login_lines(l[1], l[2], script, error) &&
                      expect_line(l[3], 4, "Type ascii", error) && read_cd_line(l[4], script, error) &&
                      read_put_line(l[5], script, error) && expect_line(l[6], 7, "bye ", error);
    if (!read) return std::nullopt;
    return script;
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole name; "pages/a.html" gives
// "a.html". Searching bytes works because 0x2F is never the second byte of a CP932 character.
QByteArray FtpScript::remote_name() const { return file.mid(file.lastIndexOf('/') + 1); }
