#pragma once

#include <QFile>
#include <QString>

// The helper's transcript: every line goes to standard output and to the log file.
// Lines that carry the password are masked before they are written anywhere.
class FtpTranscript {
public:
    FtpTranscript() = default;
    FtpTranscript(const FtpTranscript&) = delete;
    FtpTranscript& operator=(const FtpTranscript&) = delete;

    // Starts the log file anew; returns false (and goes on with standard output only)
    // when it cannot be written.
    bool open_log(const QString& path);

    void note(const QString& text);            // "* text": what the helper does
    void sent(const QByteArray& command);      // "> command": a command to the server
    void received(const QByteArray& reply);    // "< reply": the server's reply

    // "PASS secret" becomes "PASS ****"; any other command is kept.
    static QByteArray mask_command(const QByteArray& command);

private:
    void write_line(const QByteArray& line);

    QFile log_;
};
