// adrio-ftp: uploads the address page as the upload script says, then exits.
//   adrio-ftp -s:"PATH" [--protocol=NAME] [--port=N] [--ca-file=PEM] [--key-file=KEY]
//             [--known-hosts=FILE] [--trusted-certificates=PEM]
// Runs on the same folder take turns: each holds a lock on the script's folder from taking
// the script to its end. The script holds the password, so it is taken out of its place,
// read and deleted at once. A run that finds no script in its folder ends without error:
// the run before it has taken the newer script and uploaded the newer page with it.
// Each run appends its transcript, under a time stamp, to ftp.log beside the script, and a
// run that took a script leaves how it ended in ftp.result there (written whole, renamed).
// Exit status: 0 uploaded or nothing left to upload, 1 the transfer failed, 2 the script or
// the page was refused.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "core/cp932.h"
#include "core/upload_result.h"
#include "folder_lock.h"
#include "ftp_script.h"
#include "ftp_transcript.h"
#include "ftp_uploader.h"
#include "script_claim.h"
#include "upload_options.h"

namespace {

constexpr int kUploaded = 0;
constexpr int kTransferFailed = 1;
constexpr int kRefused = 2;

struct Arguments {
    QString script_path;
    UploadOptions options;
};

void print_usage() {
    std::fputs("使い方: adrio-ftp -s:スクリプトファイル [--protocol=ftp|ftp-plain|ftps|ftps-implicit|sftp] [--port=ポート]"
               " [--ca-file=証明書ファイル] [--key-file=秘密鍵ファイル] [--known-hosts=ファイル]"
               " [--trusted-certificates=証明書ファイル]\n",
               stderr);
}

QString unquoted(QString text) {
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        text = text.mid(1, text.size() - 2);
    }
    return text;
}

// "--name=value" into `value` once; false for a second one or an empty value.
bool take_option(const QString& argument, QLatin1String name, QString* value, bool* matched) {
    if (!argument.startsWith(name) || *matched) return false;
    *matched = true;
    *value = unquoted(argument.mid(name.size()));
    return !value->isEmpty();
}

std::optional<Arguments> parse_arguments(int argc, char* argv[]) {
    Arguments arguments;
    UploadOptions& o = arguments.options;
    bool script = false, protocol = false, port = false, ca = false, key = false, known = false, trusted = false;
    QString protocol_name;
    QString port_text;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QFile::decodeName(argv[i]);
        const bool taken = take_option(argument, QLatin1String("-s:"), &arguments.script_path, &script) ||
                           take_option(argument, QLatin1String("--protocol="), &protocol_name, &protocol) ||
                           take_option(argument, QLatin1String("--port="), &port_text, &port) ||
                           take_option(argument, QLatin1String("--ca-file="), &o.ca_file, &ca) ||
                           take_option(argument, QLatin1String("--key-file="), &o.key_file, &key) ||
                           take_option(argument, QLatin1String("--known-hosts="), &o.known_hosts, &known) ||
                           take_option(argument, QLatin1String("--trusted-certificates="), &o.trusted_certificates, &trusted);
        if (!taken) return std::nullopt;
    }
    if (arguments.script_path.isEmpty()) return std::nullopt;
    if (protocol) {
        const std::optional<UploadOptions::Protocol> named = UploadOptions::protocol_named(protocol_name);
        if (!named) return std::nullopt;
        o.protocol = *named;
    }
    if (port) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        o.port = digits.match(port_text).hasMatch() ? port_text.toInt() : 0;
        if (o.port < 1 || o.port > 65535) return std::nullopt;
    }
    return arguments;
}

// The page named by the script's put line, a path below the current folder.
std::optional<QByteArray> read_page(const FtpScript& script, FtpTranscript& transcript, QString* why) {
    QFile page_file(cp932::decode(script.file));
    if (!page_file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("アップロードするファイルを読めません: ") + QDir::current().filePath(page_file.fileName());
        transcript.note(*why);
        return std::nullopt;
    }
    return page_file.readAll();
}

struct RunResult {
    UploadResult result;
    bool refused = false;  // the script or the page, before anything was sent
};

RunResult refusal(const QString& why) {
    RunResult run;
    run.result.reason = why;
    run.refused = true;
    return run;
}

RunResult upload_as_scripted(const QByteArray& script_bytes, const Arguments& arguments, FtpTranscript& transcript) {
    QString error;
    const std::optional<FtpScript> script = FtpScript::parse(script_bytes, &error);
    if (!script) {
        transcript.note(error);
        transcript.note(QStringLiteral("何も送信せずに終了します"));
        return refusal(error);
    }
    const std::optional<QByteArray> page = read_page(*script, transcript, &error);
    if (!page) return refusal(error);
    FtpUploader uploader(*script, arguments.options, transcript);
    return {uploader.upload(*page), false};
}

// ftp.result beside the script: a complete file of this run's own, renamed into place.
void leave_result(const QString& folder, const UploadResult& result) {
    const QByteArray target = QFile::encodeName(QDir(folder).filePath(UploadResult::kFileName));
    const QByteArray part = target + '.' + QByteArray::number(::getpid());
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const QByteArray bytes = result.to_bytes();
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(part.constData(), target.constData()) != 0) ::unlink(part.constData());
}

int exit_status(const RunResult& run) {
    if (run.result.uploaded) return kUploaded;
    return run.refused ? kRefused : kTransferFailed;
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
        case ScriptClaim::Outcome::Taken: {
            RunResult run = upload_as_scripted(claim.bytes, arguments, transcript);
            run.result.script = claim.identity;
            leave_result(folder, run.result);
            return exit_status(run);
        }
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
