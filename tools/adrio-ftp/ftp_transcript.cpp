#include "ftp_transcript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/cp932.h"

namespace {

void move_aside_when_large(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (info.st_size > FtpTranscript::kLogLimitBytes) ::rename(path.constData(), (path + ".old").constData());
}

int open_regular_for_append(const QByteArray& path) {
    // O_NONBLOCK keeps a FIFO in the log's place from holding the helper up.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool FtpTranscript::open_log(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    move_aside_when_large(native);
    const int fd = open_regular_for_append(native);
    if (fd < 0) return false;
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
    write_line("> " + cp932::decode(mask_command(command)).toUtf8());
}

void FtpTranscript::received(const QByteArray& reply) {
    write_line("< " + reply);
}

QByteArray FtpTranscript::mask_command(const QByteArray& command) {
    if (command.size() >= 4 && command.first(4).toUpper() == "PASS") {
        return "PASS ****";
    }
    return command;
}

void FtpTranscript::write_line(const QByteArray& line) {
    QByteArray text = line;
    while (text.endsWith('\n') || text.endsWith('\r')) {
        text.chop(1);
    }
    text.append('\n');
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fflush(stdout);
    if (log_.isOpen()) {
        log_.write(text);
        log_.flush();
    }
}
