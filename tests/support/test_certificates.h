#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// A name that only a test gives an address, in a hosts file of its own.
inline constexpr char kNamedHost[] = "dual.test";

// Certificates made by openssl for the TLS stand-ins, in a folder of the test's: a test
// authority and three server certificates for 127.0.0.1, one signed by that authority, one
// signed by it that has expired, and one signed by an authority nobody trusts; one signed
// by the authority for the name kNamedHost alone; and two self-signed ones, one for 127.0.0.1
// and one for kOtherHost alone. All of them share one key.

// A name no test server goes by.
inline constexpr char kOtherHost[] = "elsewhere.test";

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
    Server self_signed;
    Server misnamed;
    // PEM files: the authority's certificate, the servers' key, and each server certificate.
    QString authority_file;
    QString key_file;
    QString valid_file;
    QString named_file;
    QString foreign_file;
    QString self_signed_file;
    QString misnamed_file;
    QString error;
};
