#include "app/window_program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "core/program_version.h"

namespace window_program {
namespace {

// The running program's folder with the window program's name appended, as the kernel has the
// program's path (bytes, whatever their encoding); empty when that path cannot be read.
std::string beside_running_program() {
    std::string path(4096, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) return {};
        if (std::size_t(length) < path.size()) {
            path.resize(std::size_t(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    path.erase(path.rfind('/') + 1);
    return path + program_version::kWindowFileName;
}

}  // namespace

int replace_process(char** argv) {
    const std::string path = beside_running_program();
    if (!path.empty()) ::execv(path.c_str(), argv);
    const int error = path.empty() ? ENOENT : errno;
    std::fprintf(stderr, "adrio: プログラムの部品を読み込めません: %s: %s\n",
                 path.empty() ? program_version::kWindowFileName : path.c_str(), std::strerror(error));
    return 1;
}

}  // namespace window_program
