#include <cstdio>

#include "app/command_line.h"
#include "app/history_report.h"
#include "app/once_query.h"
#include "app/once_update.h"
#include "app/module_entries.h"

namespace {

int refused(const QString& error) {
    std::fprintf(stderr, "adrio: %s\n%s\n", error.toLocal8Bit().constData(),
                 QStringLiteral("使い方は adrio --help で表示します。").toLocal8Bit().constData());
    return 2;
}

}  // namespace

// The program's command line, in plugins/adrio-command.so: everything but the window is
// settled here, before any window system is touched.
int adrio_command_main(int* argc_pointer, char** argv) {
    int& argc = *argc_pointer;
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
    return ADRIO_OPEN_THE_WINDOW;
}
