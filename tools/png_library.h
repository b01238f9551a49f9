// libpng as the tool calls it: through a table of its calls, filled on the first ask. Where the
// build opens libpng at run time (GAMEKIT_TOOL_PNG_AT_RUN_TIME), a job without PNG pictures
// loads none of it, and a tool built with PNG support still runs, and says why it reads no PNG
// file, where libpng is missing; elsewhere the table holds the calls linked in.
#pragma once

#if GAMEKIT_TOOL_PNG

#include <png.h>

#include <string>

namespace gamekit::cli {

// Every call of libpng's that the tool makes.
#define GAMEKIT_PNG_CALLS(X)      \
    X(png_create_read_struct)     \
    X(png_create_info_struct)     \
    X(png_destroy_read_struct)    \
    X(png_set_longjmp_fn)         \
    X(png_longjmp)                \
    X(png_error)                  \
    X(png_get_error_ptr)          \
    X(png_init_io)                \
    X(png_read_info)              \
    X(png_read_update_info)       \
    X(png_read_image)             \
    X(png_read_end)               \
    X(png_get_image_width)        \
    X(png_get_image_height)       \
    X(png_get_color_type)         \
    X(png_get_bit_depth)          \
    X(png_get_channels)           \
    X(png_get_valid)              \
    X(png_get_rowbytes)           \
    X(png_set_expand)             \
    X(png_set_scale_16)           \
    X(png_set_gray_to_rgb)        \
    X(png_set_bgr)                \
    X(png_set_interlace_handling) \
    X(png_image_write_to_memory)  \
    X(png_image_free)

struct PngLibrary {
#define GAMEKIT_PNG_MEMBER(name) decltype(&::name) name;
    GAMEKIT_PNG_CALLS(GAMEKIT_PNG_MEMBER)
#undef GAMEKIT_PNG_MEMBER
};

// libpng's calls; null with the reason in *error when libpng cannot be opened or lacks one of
// them (asked again, it answers the same).
const PngLibrary* pngLibrary(std::string* error);

}  // namespace gamekit::cli

#endif
