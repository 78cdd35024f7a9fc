#include "ftp_script.h"

#include <QList>

#include "core/cp932.h"

namespace {

constexpr int kLineCount = 7;

QString line_error(int number, const QString& what) {
    return QStringLiteral("スクリプトの%1行目が正しくありません: %2").arg(number).arg(what);
}

bool holds_control_character(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\t')) {
            return true;
        }
        if (c == QChar(0x7f)) {
            return true;
        }
    }
    return false;
}

bool parse_host(const QString& text, QString* host, int* port) {
    QString name = text;
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        name = text.left(colon);
        const QString port_text = text.mid(colon + 1);
        bool ok = false;
        const int value = port_text.toInt(&ok);
        if (!ok || value < 1 || value > 65535 || port_text.startsWith(QLatin1Char('+')) ||
            port_text.startsWith(QLatin1Char('-'))) {
            return false;
        }
        *port = value;
    }
    if (name.isEmpty()) {
        return false;
    }
    static const QString kForbidden = QStringLiteral("/\\?#@%[]:;,<>\"'` ");
    for (const QChar c : name) {
        if (c.isSpace() || kForbidden.contains(c)) {
            return false;
        }
    }
    *host = name;
    return true;
}

}  // namespace

std::optional<FtpScript> FtpScript::parse(const QByteArray& bytes, QString* error) {
    QList<QByteArray> raw_lines = bytes.split('\n');
    // Seven lines, each ended by CR LF, leave an empty piece after the last LF.
    if (raw_lines.size() != kLineCount + 1 || !raw_lines.last().isEmpty()) {
        *error = QStringLiteral("スクリプトは CR LF で終わる %1 行でなければなりません").arg(kLineCount);
        return std::nullopt;
    }
    raw_lines.removeLast();

    QList<QString> lines;
    for (int i = 0; i < kLineCount; ++i) {
        QByteArray line = raw_lines.at(i);
        if (!line.endsWith('\r')) {
            *error = line_error(i + 1, QStringLiteral("行末が CR LF ではありません"));
            return std::nullopt;
        }
        line.chop(1);
        if (line.contains('\r') || line.contains('\0')) {
            *error = line_error(i + 1, QStringLiteral("制御文字を含んでいます"));
            return std::nullopt;
        }
        const QString text = cp932::decode(line);
        if (text.contains(QChar(0xFFFD)) || holds_control_character(text)) {
            *error = line_error(i + 1, QStringLiteral("CP932 の文字として読めません"));
            return std::nullopt;
        }
        lines.append(text);
    }

    FtpScript script;
    const QString open_prefix = QStringLiteral("open ");
    if (!lines[0].startsWith(open_prefix) ||
        !parse_host(lines[0].mid(open_prefix.size()).trimmed(), &script.host_, &script.port_)) {
        *error = line_error(1, QStringLiteral("\"open ホスト名\" または \"open ホスト名:ポート\" ではありません"));
        return std::nullopt;
    }
    if (lines[1].trimmed().isEmpty()) {
        *error = line_error(2, QStringLiteral("ログインIDが空です"));
        return std::nullopt;
    }
    script.user_ = lines[1];
    script.password_ = lines[2];
    if (lines[3] != QLatin1String("Type ascii")) {
        *error = line_error(4, QStringLiteral("\"Type ascii\" ではありません"));
        return std::nullopt;
    }
    const QString cd_prefix = QStringLiteral("cd ");
    if (!lines[4].startsWith(cd_prefix)) {
        *error = line_error(5, QStringLiteral("\"cd ディレクトリ\" ではありません"));
        return std::nullopt;
    }
    script.directory_ = lines[4].mid(cd_prefix.size());
    const QString put_prefix = QStringLiteral("put ");
    if (!lines[5].startsWith(put_prefix)) {
        *error = line_error(6, QStringLiteral("\"put ファイル名\" ではありません"));
        return std::nullopt;
    }
    script.file_ = lines[5].mid(put_prefix.size());
    // Only a file of the current directory is uploaded, under the same name.
    if (script.file_.isEmpty() || script.file_ == QLatin1String(".") ||
        script.file_ == QLatin1String("..") || script.file_.contains(QLatin1Char('/')) ||
        script.file_.contains(QLatin1Char('\\'))) {
        *error = line_error(6, QStringLiteral("ファイル名は現在のフォルダーのファイル名でなければなりません"));
        return std::nullopt;
    }
    if (lines[6] != QLatin1String("bye ")) {
        *error = line_error(7, QStringLiteral("\"bye \" ではありません"));
        return std::nullopt;
    }
    return script;
}
