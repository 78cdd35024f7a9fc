#pragma once

#include <QByteArray>
#include <QString>

// Names one version of a file: device, inode and modification time to the nanosecond. The
// program notes it for the upload script it writes; the helper reports it for the script it
// took, so the program can tell its own upload's result from an older one's.
QByteArray file_identity(const QString& path);
QByteArray file_identity_of_descriptor(int fd);
