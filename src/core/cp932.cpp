#include "core/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace cp932 {
namespace {

class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (ok()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// Length of the UTF-8 sequence that starts with byte c (input is always valid UTF-8 here).
int utf8_length(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    return 4;
}

// Converts as much as possible; returns the number of input bytes consumed. Stops at an
// incomplete sequence at the end of the input (*incomplete = true) or runs to the end.
// Invalid sequences are passed to on_invalid, which returns how many bytes to skip.
template <typename OnInvalid>
size_t convert(iconv_t cd, const char* in, size_t in_len, QByteArray& out, bool* incomplete,
               OnInvalid on_invalid) {
    *incomplete = false;
    std::vector<char> buffer(in_len * 4 + 16);
    char* src = const_cast<char*>(in);
    size_t src_left = in_len;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (src_left > 0) {
        char* dst = buffer.data();
        size_t dst_left = buffer.size();
        size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
        out.append(buffer.data(), static_cast<qsizetype>(dst - buffer.data()));
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        if (errno == EINVAL) {
            *incomplete = true;
            break;
        }
        // EILSEQ, or anything else: let the caller decide and skip at least one byte.
        size_t skip = on_invalid(reinterpret_cast<const unsigned char*>(src), src_left, out);
        if (skip == 0) skip = 1;
        if (skip > src_left) skip = src_left;
        src += skip;
        src_left -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return in_len - src_left;
}

const QByteArray kReplacementUtf8 = QByteArrayLiteral("\xEF\xBF\xBD");

}  // namespace

QByteArray encode(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    IconvHandle cd("CP932", "UTF-8");
    if (!cd.ok()) {
        // No CP932 table on this system: keep ASCII, everything else becomes "?".
        for (QChar ch : text) out.append(ch.unicode() < 0x80 ? char(ch.unicode()) : '?');
        return out;
    }
    bool incomplete = false;
    convert(cd.get(), utf8.constData(), size_t(utf8.size()), out, &incomplete,
            [](const unsigned char* at, size_t, QByteArray& o) {
                o.append('?');
                return size_t(utf8_length(*at));
            });
    if (incomplete) out.append('?');
    return out;
}

QString Decoder::feed(const QByteArray& bytes) {
    QByteArray input = pending_ + bytes;
    pending_.clear();
    QByteArray out;
    IconvHandle cd("UTF-8", "CP932");
    if (!cd.ok()) {
        for (char c : input) out.append((static_cast<unsigned char>(c) < 0x80) ? QByteArray(1, c) : kReplacementUtf8);
        return QString::fromUtf8(out);
    }
    bool incomplete = false;
    size_t used = convert(cd.get(), input.constData(), size_t(input.size()), out, &incomplete,
                          [](const unsigned char*, size_t, QByteArray& o) {
                              // A lead byte whose trail byte is not valid loses only itself,
                              // so an ASCII byte after it survives.
                              o.append(kReplacementUtf8);
                              return size_t(1);
                          });
    if (incomplete) pending_ = input.mid(qsizetype(used));
    return QString::fromUtf8(out);
}

QString Decoder::finish() {
    if (pending_.isEmpty()) return {};
    pending_.clear();
    return QString(QChar(0xFFFD));
}

QString decode(const QByteArray& bytes) {
    Decoder decoder;
    QString text = decoder.feed(bytes);
    text += decoder.finish();
    return text;
}

}  // namespace cp932
