// adrio-ftp: uploads the address page as the upload script says, then exits.
//   adrio-ftp -s:"PATH" [--ca-file=PEM]
// The script holds the password, so it is deleted as soon as it has been read.
// Exit status: 0 uploaded, 1 the transfer failed, 2 the script or the page was refused.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <optional>

#include "ftp_script.h"
#include "ftp_transcript.h"
#include "ftp_uploader.h"

namespace {

constexpr int kUploaded = 0;
constexpr int kTransferFailed = 1;
constexpr int kRefused = 2;

void print_usage() {
    std::fputs("使い方: adrio-ftp -s:スクリプトファイル [--ca-file=証明書ファイル]\n", stderr);
}

QString unquoted(QString text) {
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        text = text.mid(1, text.size() - 2);
    }
    return text;
}

}  // namespace

int main(int argc, char* argv[]) {
    QString script_path;
    QString ca_file;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("-s:")) && script_path.isEmpty()) {
            script_path = unquoted(argument.mid(3));
        } else if (argument.startsWith(QLatin1String("--ca-file=")) && ca_file.isEmpty()) {
            ca_file = unquoted(argument.mid(10));
        } else {
            print_usage();
            return kRefused;
        }
    }
    if (script_path.isEmpty()) {
        print_usage();
        return kRefused;
    }

    const QFileInfo script_info(script_path);
    FtpTranscript transcript;
    const QString log_path = script_info.absoluteDir().filePath(QStringLiteral("ftp.log"));
    if (!transcript.open_log(log_path)) {
        transcript.note(QStringLiteral("ログファイルに書き込めません: ") + log_path);
    }

    QFile script_file(script_path);
    if (!script_file.open(QIODevice::ReadOnly)) {
        transcript.note(QStringLiteral("スクリプトファイルを読めません: ") + script_path);
        return kRefused;
    }
    const QByteArray script_bytes = script_file.readAll();
    script_file.close();
    if (!QFile::remove(script_path)) {
        transcript.note(QStringLiteral("スクリプトファイルを削除できません: ") + script_path);
    }

    QString error;
    const std::optional<FtpScript> script = FtpScript::parse(script_bytes, &error);
    if (!script) {
        transcript.note(error);
        transcript.note(QStringLiteral("何も送信せずに終了します"));
        return kRefused;
    }

    QFile page_file(script->file());
    if (!page_file.open(QIODevice::ReadOnly)) {
        transcript.note(QStringLiteral("アップロードするファイルを読めません: ") +
                        QDir::current().filePath(script->file()));
        return kRefused;
    }
    const QByteArray page = page_file.readAll();
    page_file.close();

    FtpUploader uploader(*script, transcript);
    uploader.set_ca_file(ca_file);
    return uploader.upload(page) ? kUploaded : kTransferFailed;
}
