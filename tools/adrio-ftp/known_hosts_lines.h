#pragma once

#include <QByteArray>

// The known hosts as the SSH library reads them: it stops at the first line it cannot parse
// and reads lines of up to about 4 KB, so a file is handed over one host name and key a line
// ("name type base64"), without what it would stop at. Dropped: blank and comment lines,
// marked lines (@cert-authority, @revoked), negated names, lines without a key whose Base64
// names its type, hashed names that are not "|1|salt|hash" of 20 bytes each, and what comes
// out too long.
namespace known_hosts_lines {

QByteArray readable(const QByteArray& text);

}  // namespace known_hosts_lines
