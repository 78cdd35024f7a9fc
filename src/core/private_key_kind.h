#pragma once

#include <QString>

// What kind of SSH private key a file holds, as far as the file tells without its passphrase.
enum class PrivateKeyKind { Unknown, Rsa, Other };

PrivateKeyKind private_key_kind(const QString& path);
