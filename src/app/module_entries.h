/* The two modules of the program below its folder and their entries (app/launcher.c). */
#pragma once

#define ADRIO_COMMAND_MODULE "plugins/adrio-command.so"
#define ADRIO_COMMAND_ENTRY "adrio_command_main"
#define ADRIO_WINDOW_MODULE "plugins/adrio-window.so"
#define ADRIO_WINDOW_ENTRY "adrio_window_main"
/* What the command module returns when the arguments ask for the window. */
#define ADRIO_OPEN_THE_WINDOW (-1)

#ifdef __cplusplus
extern "C" {
#endif
/* Runs on the arguments; returns the program's exit code, or ADRIO_OPEN_THE_WINDOW. */
typedef int (*adrio_module_entry)(int* argc, char** argv);
__attribute__((visibility("default"))) int adrio_command_main(int* argc, char** argv);
__attribute__((visibility("default"))) int adrio_window_main(int* argc, char** argv);
#ifdef __cplusplus
}
#endif
