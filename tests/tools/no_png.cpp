// Loaded into a program by LD_PRELOAD: the system's libpng cannot be opened at run time, as on
// a machine without it; every other library opens as before.
#include <dlfcn.h>

#include <cstring>

extern "C" void* dlopen(const char* name, int flags) {
    if (name != nullptr && std::strstr(name, "libpng") != nullptr) return nullptr;
    using Open = void* (*)(const char*, int);
    static const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    return next(name, flags);
}
