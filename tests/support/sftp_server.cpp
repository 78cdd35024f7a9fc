/*
 * Runs a real OpenSSH server for the tests from a folder the test gives. start() makes the host
 * key and the user key, writes copies of the account files with the two users added, and hands
 * over to launch(), which writes sshd_config and waits until sshd reports that it is listening.
 * The folder and port_ are what the steps share, so change_host_key() can swap one key and launch
 * again with the rest unchanged. why_ takes the name of a failed preparation step, or sshd's own
 * output when it does not come up.
 */
#include "support/sftp_server.h"

#include <QFile>
#include <QTcpServer>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// False also when the program cannot be started, runs past 60 seconds or crashes. `output` is
// filled before the exit code is looked at, so it may hold text although the result is false.
bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return false;
    if (output) *output = process.readAllStandardOutput();
    return process.exitCode() == 0;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Listening without a port number lets the system pick a free one. The probe closes on return, so
// another process may take the port before sshd binds it; start() makes up to five tries for that
// reason.
quint16 free_port() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

}  // namespace

SftpServer::~SftpServer() { stop(); }

bool SftpServer::available() {
    // The trial run comes last, for root with sshd installed: in a container even root may be
    // refused a mount namespace.
    return QFile::exists(QStringLiteral("/usr/sbin/sshd")) && ::geteuid() == 0 &&
           run(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")});
}

bool SftpServer::make_host_key() {
    // ssh-keygen asks before it overwrites a key file, and nobody is there to answer, so the old
    // pair goes first.
    QFile::remove(root_.filePath(QStringLiteral("host_key")));
    QFile::remove(root_.filePath(QStringLiteral("host_key.pub")));
    return run(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                              QStringLiteral("-N"), QString(), QStringLiteral("-f"),
                                              root_.filePath(QStringLiteral("host_key"))});
}

bool SftpServer::start(const QString& root, quint16 port) {
    root_ = QDir(root);
    if (!root_.mkpath(QStringLiteral("home/public"))) return why_ = QStringLiteral("no folder"), false;
    // The home may be written by the SFTP users; sshd wants the path up to it not group-writable.
    if (!make_host_key()) return why_ = QStringLiteral("ssh-keygen (host key)"), false;
    if (!run(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                            QStringLiteral("-N"), kKeyPassphrase, QStringLiteral("-f"), key_file()}))
        return why_ = QStringLiteral("ssh-keygen (user key)"), false;
    QByteArray hash;
    if (!run(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-6"), kPassword}, &hash))
        return why_ = QStringLiteral("openssl passwd"), false;
    const QByteArray home_path = QFile::encodeName(home());
    QByteArray passwd = read_file(QStringLiteral("/etc/passwd"));
    QByteArray shadow = read_file(QStringLiteral("/etc/shadow"));
    for (const QString& user : {kPasswordUser, kKeyUser})
        passwd += user.toUtf8() + ":x:0:0:adrio test:" + home_path + ":/bin/sh\n";
    // openssl ends the hash with a newline, which would cut the shadow line in two without
    // trimmed().
    shadow += kPasswordUser.toUtf8() + ':' + hash.trimmed() + ":19000:0:99999:7:::\n";
    shadow += kKeyUser.toUtf8() + ":*:19000:0:99999:7:::\n";  // no password, not locked
    if (!write_file(root_.filePath(QStringLiteral("passwd")), passwd) ||
        !write_file(root_.filePath(QStringLiteral("shadow")), shadow) ||
        !write_file(root_.filePath(QStringLiteral("authorized_keys")), read_file(key_file() + QStringLiteral(".pub"))))
        return why_ = QStringLiteral("user files"), false;
    ::chmod(QFile::encodeName(root_.filePath(QStringLiteral("shadow"))).constData(), 0600);
    if (port != 0) {
        port_ = port;
        return launch();
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = free_port();
        if (port_ != 0 && launch()) return true;
    }
    return false;
}

bool SftpServer::change_host_key() {
    // Stopping first frees the port, which launch() takes again from port_.
    stop();
    return make_host_key() && launch();
}

bool SftpServer::launch() {
    const QString config = QStringLiteral(
                               "Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile none\nAuthorizedKeysFile %3\n"
                               "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nUsePAM no\n"
                               "PermitRootLogin yes\nStrictModes no\nSubsystem sftp internal-sftp\nForceCommand internal-sftp\n"
                               "AllowUsers %4 %5\nLogLevel VERBOSE\n")
                               .arg(port_)
                               .arg(root_.filePath(QStringLiteral("host_key")), root_.filePath(QStringLiteral("authorized_keys")),
                                    kPasswordUser, kKeyUser);
    if (!write_file(root_.filePath(QStringLiteral("sshd_config")), config.toUtf8())) return false;
    // The copies are seen as /etc/passwd and /etc/shadow by this sshd alone.
    const QString script = QStringLiteral(
                               "mount --bind \"$1/passwd\" /etc/passwd && mount --bind \"$1/shadow\" /etc/shadow && "
                               "mkdir -p /run/sshd && exec /usr/sbin/sshd -D -e -f \"$1/sshd_config\"");
    // sshd -e logs to stderr; merged, the line that the loop below looks for arrives through
    // readAll().
    sshd_.setProcessChannelMode(QProcess::MergedChannels);
    // exec puts sshd in the shell's place, so terminate() in stop() reaches sshd itself. With
    // private propagation the bind mounts stay out of the machine's own mount namespace.
    sshd_.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                            QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), root_.path()});
    QByteArray output;
    while (!output.contains("Server listening on")) {
        // The 20 seconds count anew for each piece of output. The wait also fails when sshd exits,
        // for instance because the port is taken, and its log then becomes why_.
        if (!sshd_.waitForReadyRead(20000)) {
            why_ = QString::fromUtf8(output + sshd_.readAll());
            stop();
            return false;
        }
        output += sshd_.readAll();
    }
    return true;
}

void SftpServer::stop() {
    if (sshd_.state() != QProcess::NotRunning) {
        sshd_.terminate();
        if (!sshd_.waitForFinished(10000)) {
            sshd_.kill();
            sshd_.waitForFinished(10000);
        }
    }
}

QString SftpServer::host_key_fingerprint() const {
    QByteArray output;
    if (!run(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                                            QStringLiteral("-f"), root_.filePath(QStringLiteral("host_key.pub"))},
             &output))
        return {};
    // ssh-keygen prints the key's size, fingerprint, comment and type, separated by spaces; the
    // fingerprint is the second word.
    return QString::fromLatin1(output.split(' ').value(1));
}

QByteArray SftpServer::host_key_words() const {
    const QList<QByteArray> words = read_file(root_.filePath(QStringLiteral("host_key.pub"))).simplified().split(' ');
    return words.value(0) + ' ' + words.value(1);
}
