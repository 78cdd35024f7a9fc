#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

// The helper's transcript: every line goes to standard output and to the log file.
// Lines that carry the password are masked before they are written anywhere, and what the
// server sent is written escaped (see escaped()).
class FtpTranscript {
public:
    // A log that has grown past this is moved aside to "<log>.old" when a run begins.
    static constexpr qint64 kLogLimitBytes = 256 * 1024;

    FtpTranscript() = default;
    FtpTranscript(const FtpTranscript&) = delete;
    FtpTranscript& operator=(const FtpTranscript&) = delete;

    // Opens the log file for appending, owner-only when it is created. Refuses a symlink,
    // a FIFO or anything else that is not a regular file; returns false then (and goes on
    // with standard output only).
    bool open_log(const QString& path);

    void begin_run(const QDateTime& now);     // the time stamp that heads one run
    void note(const QString& text);            // "* text": what the helper does
    void sent(const QByteArray& command);      // "> command": a command to the server (CP932)
    void received(const QByteArray& reply);    // "< reply": the server's reply

    // The line as text that is safe on a terminal: well-formed UTF-8 stays, every control
    // character (C0, DEL, C1) and every byte of an ill-formed sequence becomes "\xHH".
    static QByteArray escaped(const QByteArray& line);

    // "PASS secret" becomes "PASS ****"; any other command is kept.
    static QByteArray mask_command(const QByteArray& command);

private:
    void write_line(const QByteArray& line);

    QFile log_;
};
