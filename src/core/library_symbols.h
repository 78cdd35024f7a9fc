#pragma once

#include <dlfcn.h>

namespace library_symbols {

// Sets `function` to the function `name` of a library loaded by name; false when the library
// lacks it.
template <typename Function>
bool resolve(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

}  // namespace library_symbols
