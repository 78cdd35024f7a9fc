/*
 * Keeps the user's trusted certificates as PEM blocks in one file of the data folder, adding to it
 * by reading the whole file, appending in memory and replacing it.
 */
#include "notify/trusted_certificates.h"

#include <QDir>
#include <QFileInfo>

#include "core/app_context.h"
#include "core/file_replacement.h"
#include "core/server_certificate.h"
#include "core/small_file.h"

namespace {

constexpr qint64 kMaxBytes = 1024 * 1024;

}  // namespace

QString trusted_certificates_path(const AppContext& ctx) {
    return QDir(QFileInfo(ctx.data_dir).absoluteFilePath()).filePath(kTrustedCertificatesName);
}

QString trust_certificate(const AppContext& ctx, const ServerCertificate& certificate) {
    const QString path = trusted_certificates_path(ctx);
    QByteArray bytes;
    // exists() follows links and is false for a dangling one; isSymLink() keeps that from counting
    // as no file.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        const std::optional<QByteArray> old = read_small_regular_file(path, kMaxBytes);
        // Stopping here matters: going on with empty bytes would replace the certificates already
        // stored.
        if (!old) return QStringLiteral("[%1]を読めません").arg(path);
        bytes = *old;
    }
    const QByteArray pem = certificate.pem();
    // A certificate already in the file counts as success and nothing is written.
    if (bytes.contains(pem)) return {};
    // Without this, the comment line would run on from an unfinished last line.
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) bytes += '\n';
    bytes += "# " + ServerCertificate::plain_text(certificate.subject).toUtf8() + "\n# SHA256: " +
             certificate.sha256_fingerprint().toLatin1() + '\n' + pem;
    FileReplacement file(path, FileReplacement::Access::OwnerOnly);
    QString error = file.write(bytes);
    if (error.isEmpty()) error = file.commit();
    return error.isEmpty() ? QString() : QStringLiteral("[%1]に書き込めませんでした（%2）").arg(path, error);
}
