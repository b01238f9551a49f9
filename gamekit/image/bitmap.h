// Screen bitmaps from picture files: a 24-bit bitmap section, top row first, made on a
// window's device context; and a bitmap written as a BMP file.
#pragma once

#include <cstdint>

#include "gamekit/platform/services.h"

namespace gamekit {

// The picture file (JPEG or TGA; relative names in the program's folder) as a bitmap of the
// picture's size, or null. Null after a message box with the text "some file" for an empty
// name or a file that cannot be read or loaded ("file not found") and for a name without
// ".tga" or ".jpg" ("unknown file format"); null without a box when the platform makes no
// bitmap, memory is short, or a side of the picture is above
// kMaxConversionSide. The bitmap is the
// caller's; delete it with deleteObject.
BitmapHandle loadPictureBitmap(WindowHandle window, const char* name);

// The same, and on success also what the bitmap was made of: *header receives the header it
// was created with and *pixels its pixel memory (header->sizeImage bytes, rows top first),
// which lives as long as the bitmap. Either pointer may be null.
BitmapHandle loadPictureBitmapWithPixels(WindowHandle window, const char* name,
                                         BitmapInfoHeader* header, void** pixels);

// The bytes before the pixels of a BMP file: the 14-byte file header and the 40-byte header as
// given, little-endian, as writeBitmapFile writes them; for writers that write the pixels
// themselves.
inline constexpr int kBmpHeadersBytes = 54;
void bmpFileHeaders(const BitmapInfoHeader& header, std::uint8_t (&out)[kBmpHeadersBytes]);

// Writes a BMP file of the file layer's name (relative names in the program's folder): the
// 14-byte file header, the 40-byte header as given and header.sizeImage bytes of pixels (which
// may be null only when that is 0), all little-endian. The file is written beside its name and
// renamed (writeWholeFileUnsynced), header and pixels written as they lie, so no half-written
// file ever has the name. False when the file cannot be written or would be 2 GiB or more.
bool writeBitmapFile(const char* name, const BitmapInfoHeader& header, const void* pixels);

}  // namespace gamekit
