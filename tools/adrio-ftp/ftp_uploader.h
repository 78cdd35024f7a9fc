#pragma once

#include <QByteArray>
#include <QString>

#include "ftp_script.h"
#include "ftp_transcript.h"

// Performs what the script asks: log in, ASCII type, change directory, store the page
// under its own name. Explicit TLS whenever the server offers it, certificate checked; a
// certificate that does not verify makes it say so and carry the session out in plain FTP,
// as a plain FTP client would have done from the start.
class FtpUploader {
public:
    FtpUploader(const FtpScript& script, FtpTranscript& transcript);

    // Trusts these certificate authorities in addition to the system's (PEM file).
    void set_ca_file(const QString& path) { ca_file_ = path; }

    // Uploads `page` (the local file's bytes); returns true when the server stored it.
    bool upload(const QByteArray& page);

    // The URL for the script's directory and file: the directory is sent as one CWD
    // argument exactly as written (relative, absolute, or none when empty).
    static QByteArray url_for(const FtpScript& script);

    // Text for an ASCII transfer: every line end (CR LF, CR or LF) as a single LF,
    // which curl sends as CR LF in ASCII mode.
    static QByteArray ascii_text(const QByteArray& bytes);

private:
    enum class Security { PreferTls, Plain };
    struct Outcome {
        int code = 0;  // a CURLcode
        QString why;
    };

    Outcome perform(const QByteArray& text, Security security);

    const FtpScript& script_;
    FtpTranscript& transcript_;
    QString ca_file_;
};
