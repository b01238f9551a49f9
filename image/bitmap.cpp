// Screen bitmaps from picture files. (To be completed.)
#include "image/bitmap.h"

namespace gamekit {

BitmapHandle loadPictureBitmap(WindowHandle, const char*) {
    return nullptr;
}

}  // namespace gamekit
