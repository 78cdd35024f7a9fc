#pragma once

#include <QByteArray>
#include <QString>

#include "core/server_certificate.h"

// How one run of the upload helper ended, as it leaves it in "ftp.result" beside the script:
// UTF-8 lines "key=value", written whole and renamed into place.
struct UploadResult {
    static inline const QString kFileName = QStringLiteral("ftp.result");
    static constexpr qint64 kMaxBytes = 32 * 1024;

    enum class HostKey { Checked, Unknown, Changed };

    bool uploaded = false;
    QString reason;               // why it failed, one line of plain text
    HostKey host_key = HostKey::Checked;
    QString fingerprint;          // the SSH server's key, "SHA256:..." (unknown or changed)
    QString known_host_line;      // that key as a known_hosts line, to trust it
    QByteArray script;            // file_identity() of the script the run took
    ServerCertificate certificate;  // the server's TLS certificate when it did not verify

    QByteArray to_bytes() const;
    // Anything unreadable gives a failed result with no reason.
    static UploadResult from_bytes(const QByteArray& bytes);
};
