#pragma once

#include <QString>
#include <QStringList>

// Whether unshare(1) runs a program here with these options: "-rn" gives it a network
// namespace of its own, with no network in it; "-rmn" a mount namespace as well.
bool unshare_works(const QStringList& options);

// The command line (program first) that runs `program` with `arguments` cut off from every
// network: in a network namespace of its own, whose only interface is a loopback that is
// down, and, where a mount namespace can be made too, with an empty /etc/resolv.conf, so that
// a name lookup asks 127.0.0.1 and fails at once instead of asking this machine's name server.
// `prelude`, shell commands, runs first in the namespaces as their root, with the folder
// `prelude_folder` as "$1"; it needs the mount namespace. Empty when no namespace can be made.
QStringList offline_command(const QString& program, const QStringList& arguments, const QString& prelude = {},
                            const QString& prelude_folder = {});
