#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstring>

// Bytes handed to libcurl's read callback piece by piece, for a mail or an upload.
struct UploadBuffer {
    QByteArray data;
    qsizetype position = 0;

    // Matches curl's read callback; `user` is the UploadBuffer.
    static size_t read(char* buffer, size_t size, size_t count, void* user) {
        auto* source = static_cast<UploadBuffer*>(user);
        const size_t wanted = size * count;
        const size_t left = static_cast<size_t>(source->data.size() - source->position);
        const size_t n = wanted < left ? wanted : left;
        std::memcpy(buffer, source->data.constData() + source->position, n);
        source->position += static_cast<qsizetype>(n);
        return n;
    }
};
