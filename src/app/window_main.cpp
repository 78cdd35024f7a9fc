// The entry of plugins/adrio-window.so (see app/window_module.h).
#include <QApplication>

#include "app/program.h"

extern "C" __attribute__((visibility("default"))) int adrio_window_main(int* argc, char** argv) {
    // What is left are the window system's own options, such as a restored session's -session:
    // the application takes them.
    QApplication application(*argc, argv);
    return run_program(application);
}
