#include <QApplication>

#include <cstdio>

#include "app/command_line.h"
#include "app/once_query.h"
#include "app/program.h"

int main(int argc, char** argv) {
    const CommandLine command = CommandLine::parse(CommandLine::arguments_of(argc, argv));
    switch (command.mode) {
        case CommandLine::Mode::Window: break;
        case CommandLine::Mode::Once: return run_once_query(argc, argv, command.service);
        case CommandLine::Mode::Help: std::fputs(CommandLine::usage().toLocal8Bit().constData(), stdout); return 0;
        case CommandLine::Mode::Invalid:
            std::fprintf(stderr, "adrio: %s\n%s\n", command.error.toLocal8Bit().constData(),
                         QStringLiteral("使い方は adrio --help で表示します。").toLocal8Bit().constData());
            return 2;
    }

    QApplication application(argc, argv);
    return run_program(application);
}
