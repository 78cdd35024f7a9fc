#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// A TLS server's own certificate as the program shows it and may come to trust it: its DER
// bytes and the parts the user judges it by. What the server sent is hostile: every text here
// is one line of plain text, bounded, once it has gone through plain_text().
struct ServerCertificate {
    QByteArray der;       // empty: no certificate
    QString subject;      // "CN = host, O = ..." as one line
    QString issuer;
    QDateTime not_before;  // UTC; invalid when unknown
    QDateTime not_after;
    // Whether it names the host the connection was made to; trusting one that does not would
    // not make it acceptable, the name being checked all the same.
    bool name_matches = true;

    bool is_null() const { return der.isEmpty(); }
    // "AA:BB:..." over the DER bytes, 32 pairs.
    QString sha256_fingerprint() const;
    // "-----BEGIN CERTIFICATE-----" ... as a CA file holds it, lines of 64 characters.
    QByteArray pem() const;
    // Whether `now` lies inside its validity.
    bool valid_at(const QDateTime& now) const;

    // The DER bytes of the first certificate in a PEM text; empty when there is none.
    static QByteArray der_from_pem(const QByteArray& pem);
    // What the server wrote, as it may be shown: control characters blanked, one line, at most
    // 200 characters.
    static QString plain_text(const QString& text);
};
