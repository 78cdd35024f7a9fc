/* The program `adrio`: a launcher on the C library alone. The rest lies in two modules below the
 * program folder: plugins/adrio-command.so (the command line, on Qt Core) and
 * plugins/adrio-window.so (the window, with Qt Gui and Widgets), loaded only when the command
 * line asks for the window, or at once when there is no command line. Either module's libraries
 * are bound about as fast as if the program had linked them: no look-up searches a long list of
 * libraries loaded before them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "app/module_entries.h"

/* The running program's folder with `name` appended, as the kernel has its path; NULL when
 * the path cannot be read. */
static char* beside_program(const char* name) {
    size_t size = 4096;
    for (;;) {
        char* path = malloc(size + strlen(name) + 1);
        if (!path) return NULL;
        const ssize_t length = readlink("/proc/self/exe", path, size);
        if (length < 0) {
            free(path);
            return NULL;
        }
        if ((size_t)length < size) {
            path[length] = '\0';
            char* slash = strrchr(path, '/');
            strcpy(slash ? slash + 1 : path, name);
            return path;
        }
        free(path);
        size *= 2;
    }
}

static int run_module(const char* name, const char* entry_name, int flags, int* argc, char** argv) {
    char* path = beside_program(name);
    /* Bound as at a program's start: at once where a library asks for it, as the program and its
     * modules do, and the others on first use. */
    void* module = path ? dlopen(path, RTLD_LAZY | flags) : NULL;
    void* symbol = module ? dlsym(module, entry_name) : NULL;
    adrio_module_entry entry = NULL;
    if (symbol) memcpy(&entry, &symbol, sizeof entry);
    if (!entry) {
        fprintf(stderr, "adrio: %s: %s\n", "プログラムの部品を読み込めません", path ? dlerror() : name);
        free(path);
        return 1;
    }
    free(path);
    /* Never unloaded: what the module made ends with the process. */
    return entry(argc, argv);
}

int main(int argc, char** argv) {
    /* A start without arguments is the window's: the command line's module, with its own copy of
     * the settings' and the acquisition's code, then never takes memory beside it. */
    if (argc <= 1) return run_module(ADRIO_WINDOW_MODULE, ADRIO_WINDOW_ENTRY, RTLD_GLOBAL, &argc, argv);
    /* Local: were its libraries global, every look-up of the window's libraries would search
     * them all first. */
    const int code = run_module(ADRIO_COMMAND_MODULE, ADRIO_COMMAND_ENTRY, RTLD_LOCAL, &argc, argv);
    if (code != ADRIO_OPEN_THE_WINDOW) return code;
    /* Global, as if the program linked it: Qt's own plugins and look-ups by name see the window
     * system's libraries. */
    return run_module(ADRIO_WINDOW_MODULE, ADRIO_WINDOW_ENTRY, RTLD_GLOBAL, &argc, argv);
}
