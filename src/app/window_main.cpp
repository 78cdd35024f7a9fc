// The program's window, in plugins/adrio-window.so.
#include <QApplication>

#include "app/module_entries.h"
#include "app/program.h"

int adrio_window_main(int* argc, char** argv) {
    // What is left are the window system's own options, such as a restored session's -session:
    // the application takes them.
    QApplication application(*argc, argv);
    return run_program(application);
}
