/*
 * Writes the session's transcript one line at a time. The public writers add a prefix and hand
 * over to write_line, which strips the line end, escapes the rest and sends the same bytes to
 * standard output and, when open_log has succeeded, to the log. Commands are masked and turned
 * into UTF-8 before that step, while replies reach it as raw bytes.
 */
#include "ftp_transcript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/cp932.h"

namespace {

// Only a regular file is moved; lstat does not follow a symlink, which is left for the open below
// to refuse. The rename replaces an earlier ".old", so one older log is kept at most.
void move_aside_when_large(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (info.st_size > FtpTranscript::kLogLimitBytes) ::rename(path.constData(), (path + ".old").constData());
}

int open_regular_for_append(const QByteArray& path) {
    // O_NONBLOCK keeps a FIFO in the log's place from holding the helper up.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // Checks the descriptor already open, so the answer holds for the very file that will be
    // written, whatever happens to the path meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void append_escaped_byte(QByteArray& out, unsigned char byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
qsizetype utf8_sequence_length(const QByteArray& bytes, qsizetype at) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
    const unsigned char lead = byte(at);
    qsizetype length = 0;
    char32_t code = 0;
    if (lead < 0x80) return 1;
    // C0 and C1 could only lead overlong forms and F5 upwards would pass U+10FFFF, so these leads
    // fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF) return 0;
    // C1 controls drive terminals as the C0 ones do.
    if (code >= 0x80 && code <= 0x9F) return 0;
    return length;
}

}  // namespace

QByteArray FtpTranscript::escaped(const QByteArray& line) {
    QByteArray out;
    out.reserve(line.size());
    for (qsizetype i = 0; i < line.size();) {
        const auto byte = static_cast<unsigned char>(line.at(i));
        const qsizetype length = utf8_sequence_length(line, i);
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            // An invalid sequence is written one byte at a time, so the next byte may start a
            // valid one; a C1 control's two bytes both come out escaped.
            const bool c1 = byte == 0xC2 && i + 1 < line.size() && (static_cast<unsigned char>(line.at(i + 1)) & 0xE0) == 0x80;
            const qsizetype count = c1 ? 2 : 1;
            for (qsizetype k = 0; k < count; ++k) append_escaped_byte(out, static_cast<unsigned char>(line.at(i + k)));
            i += count;
            continue;
        }
        out += line.mid(i, length);
        i += length;
    }
    return out;
}

bool FtpTranscript::open_log(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    move_aside_when_large(native);
    const int fd = open_regular_for_append(native);
    if (fd < 0) return false;
    // On success log_ owns the descriptor and closes it; on failure it is still ours to close.
    if (!log_.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

void FtpTranscript::begin_run(const QDateTime& now) {
    write_line("---- " + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() + " ----");
}

void FtpTranscript::note(const QString& text) {
    write_line("* " + text.toUtf8());
}

void FtpTranscript::sent(const QByteArray& command) {
    // Masking comes first, on the raw command. Decoding then makes CP932 names readable, since
    // escaped() keeps only UTF-8 and would turn most of their bytes into "\xHH".
    write_line("> " + cp932::decode(mask_command(command)).toUtf8());
}

void FtpTranscript::received(const QByteArray& reply) {
    write_line("< " + reply);
}

QByteArray FtpTranscript::mask_command(const QByteArray& command) {
    // The size test must come first, as first(4) needs four bytes. Case is ignored, so "pass x" is
    // masked too, while "PASV" does not match.
    if (command.size() >= 4 && command.first(4).toUpper() == "PASS") {
        return "PASS ****";
    }
    return command;
}

void FtpTranscript::write_line(const QByteArray& line) {
    QByteArray text = line;
    // Trailing line ends go before escaping, or they would show up as "\x0D". A line feed inside
    // the text becomes "\x0A", so one call makes exactly one line.
    while (text.endsWith('\n') || text.endsWith('\r')) {
        text.chop(1);
    }
    text = escaped(text);
    text.append('\n');
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    // Both outputs are flushed after each line, so the transcript can be followed during a
    // transfer and does not sit in a buffer if the process dies.
    std::fflush(stdout);
    if (log_.isOpen()) {
        log_.write(text);
        log_.flush();
    }
}
