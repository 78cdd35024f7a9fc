#pragma once

#include <QByteArray>
#include <QString>

// The Windows Japanese code page, as the settings files, the checker pages and the
// template files carry it. Converted through iconv's CP932 table, so that ～ is U+FF5E,
// ｡ is the single byte 0xA1 and the backslash stays a backslash.
namespace cp932 {

// A character that CP932 cannot hold becomes "?".
QByteArray encode(const QString& text);

// A byte sequence that is not CP932 becomes U+FFFD; a lead byte at the very end too.
QString decode(const QByteArray& bytes);

// Decodes a byte stream fed in pieces; a two-byte character split across two pieces
// is kept back until its second byte arrives.
class Decoder {
public:
    QString feed(const QByteArray& bytes);
    // Ends the stream: a lead byte still waiting decodes to U+FFFD.
    QString finish();

private:
    QByteArray pending_;
};

}  // namespace cp932
