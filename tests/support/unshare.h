#pragma once

#include <QStringList>

// Whether unshare(1) runs a program here with these options: "-rn" gives it a network
// namespace of its own, with no network in it; "-rmn" a mount namespace as well.
bool unshare_works(const QStringList& options);
