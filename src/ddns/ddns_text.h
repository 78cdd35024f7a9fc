#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Texts that reach the log from outside: a server's answer, a command's output.
namespace ddns_text {

// Plain text on one line: line ends and other control characters become blanks, runs of
// blanks one blank, cut to max_chars with "…". Every occurrence of each of `secrets` (the
// empty ones aside) is replaced by "***" first: as it is, percent-encoded (either case of the
// hex digits) and in base64 (with or without its padding).
QString one_line(const QString& text, int max_chars = 200, const QStringList& secrets = {});
QString one_line(const QByteArray& bytes, int max_chars = 200, const QStringList& secrets = {});
QString one_line(const QString& text, int max_chars, const QString& secret);
QString one_line(const QByteArray& bytes, int max_chars, const QString& secret);

// A dotted IPv4 address: four numbers 0 to 255, none with a leading zero but "0" itself.
bool is_dotted_ipv4(const QString& text);
// An IPv6 address in its canonical text (lower-case hex digits and colons, no scope, no
// embedded IPv4 form), as the program writes the addresses it reads.
bool is_canonical_ipv6(const QString& text);

}  // namespace ddns_text
