#pragma once

// The FTP test server with one user, a home folder with "public" in it, and the record of
// every stored file (see ftp_server.py); for the tests that upload through the program.
// Header-only: this folder is not a library.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "servers/python_server.h"

class FtpRecorder {
public:
    // Serves `root`/home, records into `root`/record; reads logins and names as CP932. With
    // `offer_tls` the server offers TLS with a certificate for 127.0.0.1 (cert_file()).
    bool start(const QString& root, const QString& user, const QString& password, bool offer_tls = false) {
        return start(root, user, password, offer_tls, {}, {});
    }
    // With TLS on the certificate and key of these PEM files.
    bool start(const QString& root, const QString& user, const QString& password, const QString& cert,
               const QString& key) {
        return start(root, user, password, true, cert, key);
    }

    quint16 port() const { return server_.port(); }
    void stop() { server_.stop(); }
    QString cert_file() const { return root_.filePath(QStringLiteral("cert.pem")); }

    // The record is written once the file has been stored completely.
    bool has_stored(const QString& name) const { return QFile::exists(record_path(name + QStringLiteral(".json"))); }
    // Until the file is stored again, has_stored() says no.
    void forget(const QString& name) const { QFile::remove(record_path(name + QStringLiteral(".json"))); }
    QJsonObject transfer(const QString& name) const {
        return QJsonDocument::fromJson(read(record_path(name + QStringLiteral(".json")))).object();
    }
    // The bytes as they came over the wire, before the server's ASCII conversion.
    QByteArray wire_bytes(const QString& name) const { return read(record_path(name + QStringLiteral(".wire"))); }
    // Every command the server received, in order.
    QStringList commands() const {
        return QString::fromUtf8(read(record_path(QStringLiteral("commands.txt")))).split(u'\n', Qt::SkipEmptyParts);
    }
    bool nothing_stored() const { return QDir(root_.filePath(QStringLiteral("record"))).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty(); }

private:
    bool start(const QString& root, const QString& user, const QString& password, bool offer_tls, const QString& cert,
               const QString& key) {
        root_ = QDir(root);
        if (!root_.mkpath(QStringLiteral("home/public")) || !root_.mkpath(QStringLiteral("record"))) return false;
        QStringList arguments{QStringLiteral("--home"), root_.filePath(QStringLiteral("home")),
                              QStringLiteral("--user"), user,
                              QStringLiteral("--password"), password,
                              QStringLiteral("--record"), root_.filePath(QStringLiteral("record")),
                              QStringLiteral("--encoding"), QStringLiteral("cp932")};
        if (offer_tls) {
            if (cert.isEmpty() && !make_loopback_certificate(root_.path())) return false;
            arguments << QStringLiteral("--cert") << (cert.isEmpty() ? cert_file() : cert) << QStringLiteral("--key")
                      << (key.isEmpty() ? root_.filePath(QStringLiteral("key.pem")) : key);
        }
        return server_.start(QStringLiteral("ftp_server.py"), arguments);
    }

    QString record_path(const QString& file) const { return root_.filePath(QStringLiteral("record/") + file); }
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QDir root_;
    PythonServer server_;
};
