// Pictures from a game's side: a picture loaded by name, from a mounted pack or a file, into a
// handle that owns it whatever its class, and a copy of a picture scaled and then dithered to
// the bits of a layout, as `gamekit picture convert --size --dither` makes it. Both are built
// on the picture interface (image.h) and add no state; failures come back as a null handle and
// a status.
#pragma once

#include <cstdint>
#include <memory>

#include "gamekit/image/convert.h"
#include "gamekit/image/image.h"

namespace gamekit {

// A picture that owns everything it holds: deleting it (through its Image) frees its pixels
// whatever its class, so the holder never frees a loaded block itself.
using PictureHandle = std::unique_ptr<Image>;

// Loads the picture of that name. The class comes from the name as createImageForFile chooses
// it (".tga" before ".jpg", anywhere in the name, any letter case). The bytes come from the
// first mounted pack entry that matches the name (findPackEntry: ASCII case ignored, with or
// without ".zz", "/" between folders), read into a block of their own; else from the file of
// that name (readWholeFile: a name without a leading backslash is a file in the program's
// folder). The block read is freed, or kept by the picture as its own, before this returns, so
// the handle is all there is to free.
//
// A loaded picture, and kImageDone in *status (status may be null). Null with kImageUnsupported
// for a name that asks for neither class (also a null or too long name, or no memory for the
// picture object); null with kImageFailed when neither a pack entry nor a file gives any bytes,
// or the picture class does not load them (a JPEG stream that fails partway included: it gives
// no picture here).
PictureHandle loadPicture(const char* name, std::int32_t* status = nullptr);

// Bits of red, green and blue that a dithering keeps, 0 to 8 each (8 leaves a channel as it is).
struct DitherBits {
    std::int32_t red;
    std::int32_t green;
    std::int32_t blue;
};

// The bits that a layout's fields keep: each field's bit count, 8 for a field of 8 bits or more
// (a 0-bit field keeps 0).
constexpr DitherBits ditherBitsOf(const PixelLayout& layout) {
    const auto keep = [](std::int32_t bits) { return bits < 8 ? bits : 8; };
    return {keep(layout.red.bits), keep(layout.green.bits), keep(layout.blue.bits)};
}

// A new picture of width x height pixels (a negative side: the picture's own): the loaded
// picture scaled by the box filter into 24 bits a pixel, blue, green, red, top row first, then
// dithered there to the bits of each colour (ditherChannels), so the levels the dithering
// leaves are those that a later conversion to a layout of those bits keeps. Convert the copy
// at its own size (width and height -1) into the layout; a game and `gamekit picture convert
// --size WxH --dither R,G,B` then give the same bytes. With keepAlpha a 32-bit picture's copy
// has 32 bits, its fourth byte the picture's fourth (a TGA picture's alpha) scaled and not
// dithered; other pictures' copies have 24 bits either way. The copy is a TgaImage of its own
// block; the picture is only read.
//
// The copy, and kImageDone in *status (status may be null). Null with kImageFailed for a
// picture that holds no pixels, a side of 0 or above kMaxConversionSide, bits outside 0 to 8,
// a copy of 2 GiB or more, or no memory for it; null with the status of convertPixels when the
// picture's class does not convert.
PictureHandle ditheredCopy(Image& picture, std::int32_t width, std::int32_t height, DitherBits bits,
                           bool keepAlpha = false, std::int32_t* status = nullptr);

}  // namespace gamekit
