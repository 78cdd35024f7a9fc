#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reads a small regular file whole. Anything else (missing, unreadable, a FIFO, a device, a
// folder, a link to one of them, or larger than max_bytes) gives nothing, without blocking and
// without reading more than max_bytes + 1 bytes.
std::optional<QByteArray> read_small_regular_file(const QString& path, qint64 max_bytes);
