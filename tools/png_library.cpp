/*
 * Fills the table of libpng calls by one of two load() functions that the build picks, and hands
 * it out through pngLibrary. Both walk the GAMEKIT_PNG_CALLS list, so a call added there gets its
 * member and its lookup together. The outcome, table or reason, is kept in one static for later
 * callers.
 */
#include "tools/png_library.h"

#if GAMEKIT_TOOL_PNG

#if GAMEKIT_TOOL_PNG_AT_RUN_TIME
#include <dlfcn.h>
#endif

namespace gamekit::cli {
namespace {

struct Loaded {
    PngLibrary calls{};
    // True only once the whole table is filled; until then pngLibrary gives out problem instead of
    // calls.
    bool ready = false;
    std::string problem;
};

#if GAMEKIT_TOOL_PNG_AT_RUN_TIME

Loaded load() {
    Loaded loaded;
    // Kept open for the rest of the run: its calls are used until the end.
    void* library = dlopen(GAMEKIT_LIBPNG_NAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // Read once into a variable, because dlerror clears its message when asked and may return
        // null.
        const char* why = dlerror();
        loaded.problem = std::string("PNG pictures need libpng (") + GAMEKIT_LIBPNG_NAME +
                         "), which cannot be loaded" +
                         (why != nullptr ? ": " + std::string(why) : "");
        return loaded;
    }
// The first name not found returns from load() with ready still false, so a half-filled table is
// not handed out.
#define GAMEKIT_PNG_FIND(name)                                                             \
    loaded.calls.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));        \
    if (loaded.calls.name == nullptr) {                                                    \
        loaded.problem = std::string("PNG pictures need libpng (") + GAMEKIT_LIBPNG_NAME + \
                         "), whose " #name " is missing";                                  \
        return loaded;                                                                     \
    }
    GAMEKIT_PNG_CALLS(GAMEKIT_PNG_FIND)
#undef GAMEKIT_PNG_FIND
    loaded.ready = true;
    return loaded;
}

#else

Loaded load() {
    Loaded loaded;
#define GAMEKIT_PNG_LINKED(name) loaded.calls.name = &::name;
    GAMEKIT_PNG_CALLS(GAMEKIT_PNG_LINKED)
#undef GAMEKIT_PNG_LINKED
    loaded.ready = true;
    return loaded;
}

#endif

}  // namespace

const PngLibrary* pngLibrary(std::string* error) {
    // Initialised once even when threads ask together; a failed load is kept too and not retried.
    static const Loaded loaded = load();
    if (!loaded.ready) {
        *error = loaded.problem;
        return nullptr;
    }
    return &loaded.calls;
}

}  // namespace gamekit::cli

#endif
