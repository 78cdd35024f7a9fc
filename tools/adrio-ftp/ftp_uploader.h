#pragma once

#include <QByteArray>
#include <QString>

#include "core/upload_result.h"
#include "ftp_script.h"
#include "ftp_transcript.h"
#include "ssh_host_key.h"
#include "tls_certificate.h"
#include "upload_options.h"

// Performs what the script asks: log in, change directory, store the page under its own
// name, by the protocol of the options.
// - FTP: explicit TLS whenever the server offers it, certificate checked; a certificate that
//   does not verify makes it say so and carry the session out in plain FTP, as a plain FTP
//   client would have done from the start. ASCII type. The certificates of the CA file and of
//   the trusted certificates file are trusted beside the system's authorities; a certificate
//   that does not verify goes into the result, so that the program can offer to trust it.
// - Plain FTP: never TLS. FTPS (explicit or implicit): TLS required; a server that offers
//   none or a certificate that does not verify ends the session before the login is sent.
// - SFTP: the server's key must be in ~/.ssh/known_hosts or the program's own known hosts;
//   an unknown or changed key ends the session before the login. The page's bytes as they are.
class FtpUploader {
public:
    FtpUploader(const FtpScript& script, const UploadOptions& options, FtpTranscript& transcript);

    // Uploads `page` (the local file's bytes); the result says whether the server stored it.
    UploadResult upload(const QByteArray& page);

    // The port the session uses: the open line's, else the options', else the usual one.
    int port() const;

    // The URL for the script's directory and file: for FTP the directory is sent as one CWD
    // argument exactly as written (relative, absolute, or none when empty); for SFTP a
    // relative directory starts at the login folder.
    QByteArray url() const;

    // Text for an ASCII transfer: every line end (CR LF, CR or LF) as a single LF,
    // which curl sends as CR LF in ASCII mode.
    static QByteArray ascii_text(const QByteArray& bytes);

    // What the SSH key check saw; public for curl's callback.
    struct HostKeyCheck {
        UploadResult::HostKey verdict = UploadResult::HostKey::Checked;
        SshHostKey key;
    };

private:
    enum class Security { PreferTls, RequireTls, Plain };
    struct Outcome {
        int code = 0;  // a CURLcode
        QString why;
    };

    Outcome perform(const QByteArray& body, Security security);
    UploadResult upload_by_ftp(const QByteArray& page);
    UploadResult upload_by_sftp(const QByteArray& page);
    UploadResult failed(const QString& why);

    const FtpScript& script_;
    const UploadOptions& options_;
    FtpTranscript& transcript_;
    QString known_hosts_file_;  // both known hosts files in one, for the SFTP session
    HostKeyCheck host_key_;
    CertificateCapture certificate_;
};
