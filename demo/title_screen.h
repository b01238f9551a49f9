// The demo game's title screen: a picture file's bytes dithered to the screen's colour layout
// and converted into a 24-bit buffer, then a bitmap section on the game's window, and the
// bitmap written as a BMP file for the user to look at.
#pragma once

#include <cstdint>
#include <string>

#include "gamekit/platform/services.h"

namespace gamekit::demo {

// A converted picture: rows top first, blue, green and red bytes a pixel, each row padded to a
// multiple of 4 bytes with zeros.
struct TitlePicture {
    std::int32_t width;
    std::int32_t height;
    std::int32_t stride;
    std::uint8_t* pixels;  // stride * height bytes from std::malloc; the caller frees them
};

// The bitmap section made of a picture, and what it was made of.
struct TitleScreen {
    BitmapHandle bitmap;  // the caller's; deleted with deleteObject
    BitmapInfoHeader header;
    void* pixels;  // the bitmap's own memory, header.sizeImage bytes, living as long as it
};

// Makes the picture named name (".tga" or ".jpg" picks its class) from the file bytes in block,
// which this call frees in every case, with each colour reduced to the given bits (0 to 8) by
// error diffusion. False, with *picture untouched, after a line in the error log when the name
// has no picture format, the bytes hold no picture, or the picture is too large for a screen.
bool makeTitlePicture(const char* name, std::uint8_t* block, std::int32_t size,
                      std::int32_t redBits, std::int32_t greenBits, std::int32_t blueBits,
                      TitlePicture* picture);

// A 24-bit, top-row-first bitmap section on the window's device context holding the picture's
// pixels. False, with *screen untouched, when the platform makes no bitmap.
bool makeTitleScreen(WindowHandle window, const TitlePicture& picture, TitleScreen* screen);

// Writes the bitmap as a BMP file: the 14-byte file header, the 40-byte information header and
// the rows as they are. The file layer writes it beside its name and renames it, so no
// half-written file ever has the name. False when it cannot be written.
bool writeBitmapFile(const char* name, const TitleScreen& screen);

// Where a name of the file layer lies on this host: a relative name in the program's folder,
// as the platform maps handheld paths (host_path.h). Empty when the folder is unknown.
std::string hostPathOf(const char* name);

}  // namespace gamekit::demo
