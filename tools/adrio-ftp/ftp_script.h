#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The upload script as the program writes it, in CP932 with CR LF line ends:
//   open HOST[:PORT] / login id / password / Type ascii / cd DIR / put FILE / "bye "
class FtpScript {
public:
    static constexpr int kDefaultPort = 21;

    // Reads the script strictly. On any other shape returns nothing and says why in
    // `error` (never quoting the password line).
    static std::optional<FtpScript> parse(const QByteArray& bytes, QString* error);

    const QString& host() const { return host_; }
    int port() const { return port_; }
    const QString& user() const { return user_; }
    const QString& password() const { return password_; }
    const QString& directory() const { return directory_; }
    const QString& file() const { return file_; }

private:
    QString host_;
    int port_ = kDefaultPort;
    QString user_;
    QString password_;
    QString directory_;
    QString file_;
};
