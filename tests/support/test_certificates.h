#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// A name that only a test gives an address, in a hosts file of its own.
inline constexpr char kNamedHost[] = "dual.test";

// Certificates made by openssl for the HTTPS stand-ins, in a folder of the test's: a test
// authority and three server certificates for 127.0.0.1, one signed by that authority, one
// signed by it that has expired, and one signed by an authority nobody trusts; and one signed
// by the authority for the name kNamedHost alone.

struct TestCertificates {
    struct Server {
        QSslCertificate certificate;
        QSslKey key;
    };

    // False, with the reason in `error`, when openssl failed.
    bool make(const QString& dir);

    QSslCertificate authority;
    Server valid;
    Server expired;
    Server foreign;
    Server named;
    // PEM files: the authority's certificate, the servers' key, the valid and the named certificate.
    QString authority_file;
    QString key_file;
    QString valid_file;
    QString named_file;
    QString error;
};
