#pragma once

// The window's program, a file of its own beside the command line's in the program folder.
// The command line hands over every start that asks for the window before it makes any
// application object, so that only the window's program, with the window system's libraries,
// stays in memory.
namespace window_program {

// Replaces the running process with the window's program of the running program's folder, on
// the same arguments, argv[0] included: the window's class and the command a restored session
// starts keep the name the program was started by. Returns only when that failed, after saying
// why on standard error, with the exit code to end with.
int replace_process(char** argv);

}  // namespace window_program
