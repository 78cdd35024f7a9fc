#include "notify/upload_scripts.h"

#include <QFile>

#include "core/settings.h"

namespace upload_scripts {

QString ftp_script_text(const Settings& s) {
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("open ") + s.ftp_ip + crlf + s.ftp_id + crlf + s.ftp_pw + crlf +
           QStringLiteral("Type ascii") + crlf + QStringLiteral("cd ") + s.ftp_dir + crlf +
           QStringLiteral("put ") + s.ftp_file + crlf + QStringLiteral("bye ") + crlf;
}

QByteArray shell_quoted(const QByteArray& bytes) {
    QByteArray quoted = "\"";
    for (const char c : bytes) {
        if (c == '\\' || c == '$' || c == '`' || c == '"') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

QByteArray start_script(const QString& data_dir, const QString& helper, const QString& script) {
    return "cd " + shell_quoted(QFile::encodeName(data_dir)) + '\n' + shell_quoted(QFile::encodeName(helper)) +
           " -s:" + shell_quoted(QFile::encodeName(script)) + '\n';
}

}  // namespace upload_scripts
