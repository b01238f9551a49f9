// JPEG pictures through libjpeg. (To be completed.)
#include "image/jpeg.h"

namespace gamekit {

// Loads answer kFailed and saves kUnsupported, both without looking at their arguments, whereas
// release answers kDone, so releasing a picture whose load failed still counts as a success.
JpegImage::JpegImage() = default;
JpegImage::~JpegImage() = default;
std::int32_t JpegImage::loadFile(const char*) {
    return kFailed;
}
std::int32_t JpegImage::loadMemory(std::uint8_t*, std::int32_t) {
    return kFailed;
}
std::int32_t JpegImage::saveFile(const char*, const void*, std::int32_t, std::int32_t,
                                 std::int32_t) {
    return kUnsupported;
}
std::int32_t JpegImage::release() {
    return kDone;
}
std::int32_t JpegImage::spareOperation() {
    return kUnsupported;
}

}  // namespace gamekit
