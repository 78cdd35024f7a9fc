#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The upload script as the program writes it, in CP932 with CR LF line ends:
//   open HOST[:PORT] or open HOST PORT / login id / password / Type ascii / cd DIR /
//   put FILE / "bye "
// The login, the password and the two names stay the script's own bytes, so that a server
// that speaks Shift_JIS gets them as the user typed them.
struct FtpScript {
    static constexpr int kDefaultPort = 21;

    // Reads the script strictly. On any other shape returns nothing and says why in
    // `error` (never quoting the password line).
    static std::optional<FtpScript> parse(const QByteArray& bytes, QString* error);

    // The name the page is stored under: the last part of the local path.
    QByteArray remote_name() const;

    QString host;
    int port = kDefaultPort;
    bool port_given = false;  // the open line named a port
    QByteArray user;
    QByteArray password;
    QByteArray directory;
    QByteArray file;  // a relative path below the current folder
};
