#include "notify/web_upload.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <memory>

#include "acquisition/address_change.h"
#include "core/app_context.h"
#include "core/cp932.h"
#include "core/file_identity.h"
#include "core/file_replacement.h"
#include "core/local_path.h"
#include "core/small_file.h"
#include "core/upload_result.h"
#include "notify/templates.h"
#include "notify/trusted_certificates.h"
#include "notify/upload_scripts.h"
#include "notify/upload_watch.h"
#include "secrets/secret_store.h"

namespace {

struct UploadFiles {
    QString folder;  // the data folder, where the three files lie and the helper runs
    QString page;
    QString ftp_script;
    QString start_script;
    QString helper;
};

UploadFiles upload_files(const AppContext& ctx) {
    const QString data = QFileInfo(ctx.data_dir).absoluteFilePath();
    const QDir data_dir(data);
    return {data, data + QLatin1Char('/') + ctx.settings.ftp_file, data_dir.filePath(upload_scripts::kFtpScriptName),
            data_dir.filePath(upload_scripts::kStartScriptName),
            QDir(QFileInfo(ctx.program_dir).absoluteFilePath()).filePath(upload_scripts::kHelperName)};
}

// Replaces the file by a complete new one; the old content stays when anything fails.
QString replace_file(const QString& path, const QByteArray& bytes,
                     FileReplacement::Access access = FileReplacement::Access::Default) {
    FileReplacement file(path, access);
    QString error = file.write(bytes);
    if (error.isEmpty()) error = file.commit();
    if (error.isEmpty()) return {};
    return QStringLiteral("ファイルに書き込めませんでした（%1）").arg(error);
}

QString start_helper(const UploadFiles& files, qint64* pid) {
    if (!QFileInfo(files.helper).isExecutable())
        return QStringLiteral("FTPアップロードプログラム[%1]が見つかりません").arg(QDir::toNativeSeparators(files.helper));
    // Detached, so the upload outlives a program that ends and never waits on it; what the
    // helper says goes to its log file, how it ended to its result file.
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    shell.setArguments({files.start_script});
    shell.setWorkingDirectory(files.folder);
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.setStandardErrorFile(QProcess::nullDevice());
    if (!shell.startDetached(pid))
        return QStringLiteral("[%1]を起動できませんでした（%2）").arg(files.start_script, shell.errorString());
    return {};
}

bool uses_key_file(const UploadExtras& extras) {
    return extras.protocol == UploadProtocol::Sftp && !extras.key_file.isEmpty();
}

QByteArray page_bytes(AppContext& ctx, const AddressChange& change) {
    const QString page = templates::compose_web_page(ctx, change) + QStringLiteral("\r\n");
    if (ctx.extended.upload.page_encoding == PageEncoding::Utf8)
        return QByteArrayLiteral("<meta charset=\"UTF-8\">\r\n") + page.toUtf8();
    return cp932::encode(page);
}

QString upload_once(AppContext& ctx, const AddressChange& change, const UploadFinished& finished) {
    const UploadFiles files = upload_files(ctx);
    const UploadExtras& extras = ctx.extended.upload;
    QString error = replace_file(files.page, page_bytes(ctx, change));
    // With a key file the password line carries the key's passphrase.
    const QString password = !uses_key_file(extras) ? ctx.settings.ftp_pw
                             : ctx.secrets           ? ctx.secrets->value(kKeyPassphraseSecret)
                                                     : QString();
    if (error.isEmpty())
        // It holds the password: readable by the owner alone from the moment it exists.
        error = replace_file(files.ftp_script, cp932::encode(upload_scripts::ftp_script_text(ctx.settings, password)),
                             FileReplacement::Access::OwnerOnly);
    if (!error.isEmpty()) return error;
    const QByteArray script = file_identity(files.ftp_script);
    // The trusted certificates are named only once there are any, so today's work.bat keeps its bytes.
    const QString trusted = trusted_certificates_path(ctx);
    error = replace_file(files.start_script, upload_scripts::start_script(files.folder, files.helper, files.ftp_script, extras,
                                                                          QFileInfo::exists(trusted) ? trusted : QString()));
    qint64 pid = 0;
    if (error.isEmpty()) error = start_helper(files, &pid);
    // A script that no helper will read would only keep the password on the disk.
    if (!error.isEmpty()) {
        QFile::remove(files.ftp_script);
        return error;
    }
    UploadWatch::watch(files.folder, script, pid, finished);
    return {};
}

QString start_upload(AppContext& ctx, const AddressChange& change, const UploadFinished& finished) {
    // The page is written where the helper will look for it, and nowhere else: a name that
    // climbs out of the data folder is refused before anything is written. No template is
    // to blame for it, so the built-in page is not tried either.
    if (!is_local_file_path(ctx.settings.ftp_file))
        return QStringLiteral("アップロード先ファイル名[%1]は、データフォルダーの中を \"..\" を使わずに指す相対パスでなければなりません")
            .arg(ctx.settings.ftp_file);
    QString error = upload_once(ctx, change, finished);
    // Still on after the first pass: the user's template was read and used. Once more with
    // the built-in page; an unreadable template has already been switched off.
    if (!error.isEmpty() && ctx.settings.ftp_tempfile_on == 1) {
        templates::switch_off_page_template(ctx);
        error = upload_once(ctx, change, finished);
    }
    return error;
}

}  // namespace

QString upload_web_page(AppContext& ctx, UploadFinished finished) {
    return upload_web_page(ctx, templates::present_change(ctx), std::move(finished));
}

QString upload_web_page(AppContext& ctx, const AddressChange& change, UploadFinished finished) {
    if (!uses_key_file(ctx.extended.upload) || !ctx.secrets) return start_upload(ctx, change, finished);
    // The passphrase is read first; the store calls back at once when it knows it already.
    struct Pending {
        bool returned = false;
        bool started = false;
        QString error;
    };
    auto pending = std::make_shared<Pending>();
    AppContext* context = &ctx;
    ctx.secrets->prefetch(kKeyPassphraseSecret, [context, change, finished, pending] {
        // Never an empty passphrase in place of one that could not be read.
        const SecretStore& secrets = *context->secrets;
        const QString missing =
            secrets.value(kKeyPassphraseSecret).isEmpty() ? secrets.why_missing(kKeyPassphraseSecret) : QString();
        const QString error = missing.isEmpty() ? start_upload(*context, change, finished)
                                                : QStringLiteral("鍵のパスフレーズを使えません: ") + missing;
        pending->started = true;
        if (!pending->returned) {
            pending->error = error;
        } else if (!error.isEmpty() && finished) {
            UploadResult failure;
            failure.reason = error;
            finished(failure);
        }
    });
    pending->returned = true;
    return pending->started ? pending->error : QString();
}

QString trust_host_key(const AppContext& ctx, const QString& known_host_line) {
    const QString path = QDir(QFileInfo(ctx.data_dir).absoluteFilePath()).filePath(upload_scripts::kKnownHostsName);
    constexpr qint64 kMaxBytes = 1024 * 1024;
    QByteArray bytes;
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        const std::optional<QByteArray> old = read_small_regular_file(path, kMaxBytes);
        if (!old) return QStringLiteral("[%1]を読めません").arg(path);
        bytes = *old;
    }
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) bytes += '\n';
    bytes += known_host_line.simplified().toUtf8() + '\n';
    return replace_file(path, bytes, FileReplacement::Access::OwnerOnly);
}
