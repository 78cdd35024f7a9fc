// adrio-ftp: uploads the address page as the upload script says, then exits.
//   adrio-ftp -s:"PATH" [--ca-file=PEM]
// Runs on the same folder take turns: each holds a lock on the script's folder from taking
// the script to its end. The script holds the password, so it is taken out of its place,
// read and deleted at once. A run that finds no script in its folder ends without error:
// the run before it has taken the newer script and uploaded the newer page with it.
// Each run appends its transcript, under a time stamp, to ftp.log beside the script.
// Exit status: 0 uploaded or nothing left to upload, 1 the transfer failed, 2 the script or
// the page was refused.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/prctl.h>

#include <cstdio>
#include <optional>

#include "core/cp932.h"
#include "folder_lock.h"
#include "ftp_script.h"
#include "ftp_transcript.h"
#include "ftp_uploader.h"
#include "script_claim.h"

namespace {

constexpr int kUploaded = 0;
constexpr int kTransferFailed = 1;
constexpr int kRefused = 2;

struct Arguments {
    QString script_path;
    QString ca_file;
};

void print_usage() {
    std::fputs("使い方: adrio-ftp -s:スクリプトファイル [--ca-file=証明書ファイル]\n", stderr);
}

QString unquoted(QString text) {
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        text = text.mid(1, text.size() - 2);
    }
    return text;
}

std::optional<Arguments> parse_arguments(int argc, char* argv[]) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QFile::decodeName(argv[i]);
        if (argument.startsWith(QLatin1String("-s:")) && arguments.script_path.isEmpty()) {
            arguments.script_path = unquoted(argument.mid(3));
        } else if (argument.startsWith(QLatin1String("--ca-file=")) && arguments.ca_file.isEmpty()) {
            arguments.ca_file = unquoted(argument.mid(10));
        } else {
            return std::nullopt;
        }
    }
    if (arguments.script_path.isEmpty()) return std::nullopt;
    return arguments;
}

// The page named by the script's put line, a path below the current folder.
std::optional<QByteArray> read_page(const FtpScript& script, FtpTranscript& transcript) {
    QFile page_file(cp932::decode(script.file));
    if (!page_file.open(QIODevice::ReadOnly)) {
        transcript.note(QStringLiteral("アップロードするファイルを読めません: ") +
                        QDir::current().filePath(page_file.fileName()));
        return std::nullopt;
    }
    return page_file.readAll();
}

int upload_as_scripted(const QByteArray& script_bytes, const Arguments& arguments, FtpTranscript& transcript) {
    QString error;
    const std::optional<FtpScript> script = FtpScript::parse(script_bytes, &error);
    if (!script) {
        transcript.note(error);
        transcript.note(QStringLiteral("何も送信せずに終了します"));
        return kRefused;
    }
    const std::optional<QByteArray> page = read_page(*script, transcript);
    if (!page) return kRefused;
    FtpUploader uploader(*script, transcript);
    uploader.set_ca_file(arguments.ca_file);
    return uploader.upload(*page) ? kUploaded : kTransferFailed;
}

int run(const Arguments& arguments) {
    const QString folder = QFileInfo(arguments.script_path).absolutePath();
    FolderLock lock;
    QString lock_failure;
    const bool locked = lock.acquire(folder, &lock_failure);

    FtpTranscript transcript;
    const QString log_path = QDir(folder).filePath(QStringLiteral("ftp.log"));
    const bool logging = transcript.open_log(log_path);
    transcript.begin_run(QDateTime::currentDateTime());
    if (!logging) transcript.note(QStringLiteral("ログファイルに書き込めません: ") + log_path);
    if (!locked && !QFileInfo(folder).isDir()) {
        transcript.note(QStringLiteral("スクリプトファイルのフォルダーがありません: ") + folder);
        return kRefused;
    }
    if (!locked) transcript.note(QStringLiteral("フォルダーを排他できないまま続けます: ") + lock_failure);

    const ScriptClaim claim = ScriptClaim::take(arguments.script_path);
    switch (claim.outcome) {
        case ScriptClaim::Outcome::Taken: return upload_as_scripted(claim.bytes, arguments, transcript);
        case ScriptClaim::Outcome::AlreadyTaken:
            transcript.note(QStringLiteral("スクリプトファイルは先に起動したアップロードが読み込み済みです。何もせずに終了します"));
            return kUploaded;
        case ScriptClaim::Outcome::Refused: break;
    }
    transcript.note(QStringLiteral("スクリプトファイルを読めません: ") + arguments.script_path + QStringLiteral(" (") +
                    claim.why + QLatin1Char(')'));
    return kRefused;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The script's password will be in memory: a crash must leave no core file with it.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const std::optional<Arguments> arguments = parse_arguments(argc, argv);
    if (!arguments) {
        print_usage();
        return kRefused;
    }
    return run(*arguments);
}
