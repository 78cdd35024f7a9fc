#include <QApplication>

#include <cstdio>

#include "app/command_line.h"
#include "app/once_query.h"
#include "app/once_update.h"
#include "app/program.h"

namespace {

int refused(const QString& error) {
    std::fprintf(stderr, "adrio: %s\n%s\n", error.toLocal8Bit().constData(),
                 QStringLiteral("使い方は adrio --help で表示します。").toLocal8Bit().constData());
    return 2;
}

// The application's own options begin with a single dash (-session, -display, -style).
bool holds_application_options(const QStringList& arguments) {
    for (const QString& argument : arguments)
        if (argument.startsWith(u'-') && !argument.startsWith(QStringLiteral("--"))) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const QStringList arguments = CommandLine::arguments_of(argc, argv);
    const CommandLine asked = CommandLine::parse(arguments);
    if (asked.mode == CommandLine::Mode::Once)
        return asked.update ? run_once_update(argc, argv, asked.service) : run_once_query(argc, argv, asked.service);
    if (asked.mode == CommandLine::Mode::Help) {
        std::fputs(CommandLine::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (asked.mode == CommandLine::Mode::Invalid && !holds_application_options(arguments)) return refused(asked.error);

    // The desktop's own options, such as a restored session's -session, are the application's:
    // it takes them off before the program reads what is left.
    QApplication application(argc, argv);
    const CommandLine rest = CommandLine::parse(QCoreApplication::arguments().mid(1));
    if (rest.mode == CommandLine::Mode::Invalid) return refused(rest.error);
    if (rest.mode != CommandLine::Mode::Window) return refused(QStringLiteral("--once と --help は単独で指定してください。"));
    return run_program(application);
}
