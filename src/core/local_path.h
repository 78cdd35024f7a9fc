#pragma once

#include <QString>

// The rule for the page's own name, shared by the program that writes the page into its data
// folder and the helper that reads it from there: a file below the current folder, named
// relative, with no ".." component, no backslash, and a file name at its end. It is applied
// to characters, so a Japanese name whose second CP932 byte is the backslash's passes.
bool is_local_file_path(const QString& path);
