#include "notify/web_upload.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "core/app_context.h"
#include "core/cp932.h"
#include "core/file_replacement.h"
#include "core/local_path.h"
#include "notify/templates.h"
#include "notify/upload_scripts.h"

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

QString start_helper(const UploadFiles& files) {
    if (!QFileInfo(files.helper).isExecutable())
        return QStringLiteral("FTPアップロードプログラム[%1]が見つかりません").arg(QDir::toNativeSeparators(files.helper));
    // Detached, so the upload outlives a program that ends and never waits on it; what the
    // helper says goes to its log file.
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    shell.setArguments({files.start_script});
    shell.setWorkingDirectory(files.folder);
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.setStandardErrorFile(QProcess::nullDevice());
    if (!shell.startDetached())
        return QStringLiteral("[%1]を起動できませんでした（%2）").arg(files.start_script, shell.errorString());
    return {};
}

QString upload_once(AppContext& ctx) {
    const UploadFiles files = upload_files(ctx);
    const QByteArray page = cp932::encode(templates::compose_web_page(ctx) + QStringLiteral("\r\n"));
    QString error = replace_file(files.page, page);
    if (error.isEmpty())
        // It holds the password: readable by the owner alone from the moment it exists.
        error = replace_file(files.ftp_script, cp932::encode(upload_scripts::ftp_script_text(ctx.settings)),
                             FileReplacement::Access::OwnerOnly);
    if (!error.isEmpty()) return error;
    error = replace_file(files.start_script, upload_scripts::start_script(files.folder, files.helper, files.ftp_script));
    if (error.isEmpty()) error = start_helper(files);
    // A script that no helper will read would only keep the password on the disk.
    if (!error.isEmpty()) QFile::remove(files.ftp_script);
    return error;
}

}  // namespace

QString upload_web_page(AppContext& ctx) {
    // The page is written where the helper will look for it, and nowhere else: a name that
    // climbs out of the data folder is refused before anything is written. No template is
    // to blame for it, so the built-in page is not tried either.
    if (!is_local_file_path(ctx.settings.ftp_file))
        return QStringLiteral("アップロード先ファイル名[%1]は、データフォルダーの中を \"..\" を使わずに指す相対パスでなければなりません")
            .arg(ctx.settings.ftp_file);
    QString error = upload_once(ctx);
    // Still on after the first pass: the user's template was read and used. Once more with
    // the built-in page; an unreadable template has already been switched off.
    if (!error.isEmpty() && ctx.settings.ftp_tempfile_on == 1) {
        templates::switch_off_page_template(ctx);
        error = upload_once(ctx);
    }
    return error;
}
