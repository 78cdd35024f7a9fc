#pragma once

#include <QString>

#include <optional>

// What the start script's helper line adds to the upload script: how to reach the server.
// Today's FTP needs none of them.
struct UploadOptions {
    enum class Protocol {
        Ftp,           // TLS when the server offers it and it verifies, plain FTP otherwise
        FtpPlain,      // plain FTP only
        Ftps,          // explicit TLS (AUTH TLS), required
        FtpsImplicit,  // TLS from the first byte, required
        Sftp,          // SSH, the server's key checked against the known hosts
    };

    // "ftp", "ftp-plain", "ftps", "ftps-implicit" or "sftp".
    static std::optional<Protocol> protocol_named(const QString& name);
    static int usual_port(Protocol protocol);

    Protocol protocol = Protocol::Ftp;
    int port = 0;          // used when the open line names none; 0: the protocol's usual one
    QString ca_file;       // PEM, trusted beside the system's authorities
    QString trusted_certificates;  // PEM, the certificates the user chose to trust; may be missing
    QString key_file;      // SFTP private key; the script's password line is its passphrase
    QString known_hosts;   // the program's own known hosts, beside ~/.ssh/known_hosts
};
