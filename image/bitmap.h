// Screen bitmaps from picture files: a 24-bit bitmap section, top row first, made on a
// window's device context.
#pragma once

#include "platform/services.h"

namespace gamekit {

// The picture file (JPEG or TGA) as a bitmap, or null after a message box that says why. The
// bitmap is the caller's; delete it with deleteObject.
BitmapHandle loadPictureBitmap(WindowHandle window, const char* name);

}  // namespace gamekit
