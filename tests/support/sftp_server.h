#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

// OpenSSH's sshd on 127.0.0.1, serving SFTP only (internal-sftp), with a host key of its own
// made by ssh-keygen. Two users, both root underneath (the tests run as root), added to copies
// of /etc/passwd and /etc/shadow that are bind-mounted in a mount namespace of sshd's own:
// kPasswordUser logs in with kPassword, kKeyUser with the ed25519 key key_file() (passphrase
// kKeyPassphrase). Their home is home/ under the server's folder.
class SftpServer {
public:
    static inline const QString kPasswordUser = QStringLiteral("adrio-pw");
    static inline const QString kPassword = QStringLiteral("pw-Sftp!42");
    static inline const QString kKeyUser = QStringLiteral("adrio-key");
    static inline const QString kKeyPassphrase = QStringLiteral("phrase-Key-7");

    SftpServer() = default;
    SftpServer(const SftpServer&) = delete;
    SftpServer& operator=(const SftpServer&) = delete;
    ~SftpServer();

    // Whether sshd can be run here (installed, and this process may make a mount namespace).
    static bool available();

    // Prepares `root` and starts sshd on `port`, or a free one for 0. False, with why() saying
    // so, on failure.
    bool start(const QString& root, quint16 port = 0);
    // A new host key, and sshd started again on the same port.
    bool change_host_key();
    void stop();

    quint16 port() const { return port_; }
    QString home() const { return root_.filePath(QStringLiteral("home")); }
    QString key_file() const { return root_.filePath(QStringLiteral("user_key")); }
    QString host_key_fingerprint() const;  // "SHA256:...", as ssh-keygen -l shows it
    QByteArray host_key_words() const;     // "ssh-ed25519 AAAA...", the key of a known_hosts line
    QString why() const { return why_; }

private:
    bool make_host_key();
    bool launch();

    QDir root_;
    QProcess sshd_;
    quint16 port_ = 0;
    QString why_;
};
