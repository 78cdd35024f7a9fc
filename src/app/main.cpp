// The program `adrio`: its command line, on Qt Core. Everything but the window is settled here,
// before any window system is touched; a start that asks for the window becomes the window's
// program (app/window_program.h).
#include <cstdio>

#include "app/command_line.h"
#include "app/history_report.h"
#include "app/once_query.h"
#include "app/once_update.h"
#include "app/window_program.h"

namespace {

// Code 2 keeps a malformed command line apart from the 1 of a request that ran and failed.
int refused(const QString& error) {
    std::fprintf(stderr, "adrio: %s\n%s\n", error.toLocal8Bit().constData(),
                 QStringLiteral("使い方は adrio --help で表示します。").toLocal8Bit().constData());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A start without arguments is the window's, handed over before anything else is made.
    if (argc <= 1) return window_program::replace_process(argv);
    const CommandLine asked = CommandLine::parse(CommandLine::arguments_of(argc, argv));
    switch (asked.mode) {
    case CommandLine::Mode::Invalid:
        return refused(asked.error);
    case CommandLine::Mode::Once:
        return asked.update ? run_once_update(argc, argv, asked.service) : run_once_query(argc, argv, asked.service, asked.ipv6);
    case CommandLine::Mode::History:
        return run_history_report(asked.since, asked.csv);
    case CommandLine::Mode::Help:
        std::fputs(CommandLine::usage().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Mode::Version:
        std::fputs(CommandLine::version_text().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Mode::Window:
        break;
    }
    // Only the window system's own options, such as a restored session's -session: the
    // window's application object takes them.
    return window_program::replace_process(argv);
}
