#pragma once

#include <QString>
#include <QStringList>

// What the program was asked to do by its arguments.
struct CommandLine {
    enum class Mode {
        Window,   // no arguments: the program with its window
        Once,     // --once [--update] [SERVICE]: one query, the address on standard output, or
                  // with --update the dynamic DNS entries that are due
        Help,     // --help
        Invalid,  // anything else
    };

    Mode mode = Mode::Window;
    QString service;  // Once: the service named, empty for the saved one
    bool update = false;  // Once: --update
    QString error;    // Invalid: what was wrong

    // The arguments after the program's name.
    static CommandLine parse(const QStringList& arguments);
    static QStringList arguments_of(int argc, char** argv);
    static QString usage();
};
