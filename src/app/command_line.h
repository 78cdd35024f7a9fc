#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// What the program was asked to do by its arguments.
struct CommandLine {
    enum class Mode {
        Window,   // no arguments but the window system's own: the program with its window
        Once,     // --once [-4] [SERVICE] or --once -6: one query, the address on standard output;
                  // with --update the dynamic DNS entries that are due
        Help,     // --help
        Version,  // --version
        History,  // --history [--since DATE] [--csv]: the address history on standard output
        Invalid,  // anything else
    };

    Mode mode = Mode::Window;
    QString service;  // Once: the service named, empty for the saved one
    bool update = false;  // Once: --update
    bool ipv6 = false;  // Once: the IPv6 address, from the source adrio.conf names
    QString error;    // Invalid: what was wrong
    QDateTime since;  // History: the rows from then on; invalid for all of them
    bool csv = false; // History: CSV with a header instead of tab-separated lines

    // YYYY-MM-DD (the day's start, local time) or an ISO 8601 time (local without an offset).
    static QDateTime parse_since(const QString& text);

    // The arguments after the program's name. The options that Qt's application objects take
    // for themselves (-session, -display, -style and the rest) belong to the window; any other
    // argument is the program's, so that a mistyped one is refused before a window system is
    // needed.
    static CommandLine parse(const QStringList& arguments);
    static QStringList arguments_of(int argc, char** argv);
    static QString usage();
    static QString version_text();
};
