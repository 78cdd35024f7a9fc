#include "ftp_transcript.h"

#include <cstdio>

bool FtpTranscript::open_log(const QString& path) {
    log_.setFileName(path);
    return log_.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void FtpTranscript::note(const QString& text) {
    write_line("* " + text.toUtf8());
}

void FtpTranscript::sent(const QByteArray& command) {
    write_line("> " + mask_command(command));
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
