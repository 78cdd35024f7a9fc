#pragma once

// Starts one of the Python test servers beside this file and stops it again; shared by
// the mail and the upload tests. Header-only: this folder is not a library.

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

class PythonServer {
public:
    PythonServer() = default;
    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;
    ~PythonServer() { stop(); }

    // Runs tests/servers/<script> with `arguments` and waits for its "PORT <n>" line.
    bool start(const QString& script, const QStringList& arguments) {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments(QStringList{QStringLiteral(ADRIO_TEST_SERVERS_DIR "/") + script} + arguments);
        process_.start();
        if (!process_.waitForStarted(10000)) {
            return false;
        }
        QByteArray output;
        while (!output.contains('\n')) {
            if (!process_.waitForReadyRead(20000)) {
                return false;
            }
            output += process_.readAllStandardOutput();
        }
        const QByteArray line = output.left(output.indexOf('\n')).trimmed();
        if (!line.startsWith("PORT ")) {
            return false;
        }
        port_ = static_cast<quint16>(line.mid(5).toUInt());
        return port_ != 0;
    }

    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    quint16 port() const { return port_; }
    QString error_output() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
    QProcess process_;
    quint16 port_ = 0;
};

// A self-signed certificate for 127.0.0.1, written as cert.pem and key.pem into `dir`.
inline bool make_loopback_certificate(const QString& dir) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), QDir(dir).filePath(QStringLiteral("key.pem")),
                   QStringLiteral("-out"), QDir(dir).filePath(QStringLiteral("cert.pem"))});
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
}
