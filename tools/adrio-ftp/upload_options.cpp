/*
 * Maps exact, case-sensitive protocol names to their enum values, with nullopt for an unknown one,
 * and each protocol to its default port.
 */
#include "upload_options.h"

std::optional<UploadOptions::Protocol> UploadOptions::protocol_named(const QString& name) {
    if (name == QLatin1String("ftp")) return Protocol::Ftp;
    if (name == QLatin1String("ftp-plain")) return Protocol::FtpPlain;
    if (name == QLatin1String("ftps")) return Protocol::Ftps;
    if (name == QLatin1String("ftps-implicit")) return Protocol::FtpsImplicit;
    if (name == QLatin1String("sftp")) return Protocol::Sftp;
    return std::nullopt;
}

int UploadOptions::usual_port(Protocol protocol) {
    switch (protocol) {
    case Protocol::FtpsImplicit: return 990;
    case Protocol::Sftp: return 22;
    // Ftp, FtpPlain and Ftps share 21, because explicit TLS starts on the plain FTP port.
    default: return 21;
    }
}
