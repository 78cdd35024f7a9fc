#pragma once

#include <QByteArray>
#include <QString>

// Texts that reach the log from outside: a server's answer, a command's output.
namespace ddns_text {

// Plain text on one line: line ends and other control characters become blanks, runs of
// blanks one blank, cut to max_chars with "…". Every occurrence of `secret` (when not empty)
// is replaced by "***" first.
QString one_line(const QByteArray& bytes, int max_chars = 200, const QString& secret = {});
QString one_line(const QString& text, int max_chars = 200, const QString& secret = {});

// A dotted IPv4 address: four numbers 0 to 255, none with a leading zero but "0" itself.
bool is_dotted_ipv4(const QString& text);
// An IPv6 address in its canonical text (lower-case hex digits and colons, no scope, no
// embedded IPv4 form), as the program writes the addresses it reads.
bool is_canonical_ipv6(const QString& text);

}  // namespace ddns_text
