// The window's program, `adrio-window` in the program folder: the command line `adrio` hands it
// every start that asks for the window, with the arguments it was given (app/main.cpp).
#include <QApplication>

#include "app/program.h"

int main(int argc, char** argv) {
    // What is left are the window system's own options: the application takes them.
    QApplication application(argc, argv);
    return run_program(application);
}
