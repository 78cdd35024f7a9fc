#pragma once

// The window half of the program lives in plugins/adrio-window.so below the program folder,
// with Qt Gui and Widgets and everything they bring. The program loads it only to show its
// window, so that the command-line paths map Qt Core and Network alone.
namespace window_module {

inline constexpr char kPath[] = "plugins/adrio-window.so";
inline constexpr char kEntry[] = "adrio_window_main";
using Entry = int (*)(int* argc, char** argv);

// Loads the module and runs the window on the arguments; returns the program's exit code.
// A module that cannot be loaded is reported on standard error, exit code 1.
int run(int& argc, char** argv);

}  // namespace window_module
