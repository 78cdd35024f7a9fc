#pragma once

#include <QByteArray>
#include <QString>

// An SSH server's host key as the server showed it: the key blob of the wire format.
struct SshHostKey {
    QByteArray blob;

    // "SHA256:" and the unpadded Base64 of the blob's SHA-256, as ssh-keygen -l shows it.
    QString fingerprint() const;
    // The key's type as its blob names it ("ssh-ed25519", "ecdsa-sha2-nistp256", ...).
    QString type() const;
    // The known_hosts line for this key on `host`: "[host]:port" unless the port is 22.
    QString known_hosts_line(const QString& host, int port) const;
};

// The type of the private key in `path` (its ".pub" beside it or the key file itself), empty
// when it cannot be told. RSA keys are signed only with ssh-rsa, which current servers refuse.
QString private_key_type(const QString& path);
