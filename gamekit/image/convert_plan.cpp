// The conversion module's argument checks and the plan that every kernel reads.
#include "gamekit/image/convert_plan.h"

namespace gamekit::convert {
namespace {

bool validPixelBytes(std::int32_t bytes) {
    return bytes >= 1 && bytes <= kMaxPixelBytes;
}

bool validSourceField(Field field) {
    return field.bits >= 1 && field.bits <= kMaxSourceFieldBits && field.position >= 0 &&
           field.position <= kMaxFieldPosition;
}

// A field may stick out above the pixel's bytes: only its low bits are stored, like any bits
// of a written pixel above its bytes. That loses nothing outside the pixel, so it is allowed.
bool validDestinationField(Field field) {
    return field.bits >= 0 && field.bits <= kMaxDestinationFieldBits && field.position >= 0 &&
           field.position <= kMaxFieldPosition;
}

}  // namespace

bool validArguments(const Destination& to, const Source& from) {
    if (to.buffer == nullptr || from.pixels == nullptr) return false;
    if (!validPixelBytes(to.bytesPerPixel) || !validPixelBytes(from.bytesPerPixel)) return false;
    for (std::int32_t c = 0; c < from.fieldCount; ++c) {
        if (!validDestinationField(to.fields[c])) return false;
        if (from.palette == nullptr && !validSourceField(from.fields[c])) return false;
    }
    if (to.width > kMaxConversionSide || to.height > kMaxConversionSide) return false;
    // An empty picture has no pixel to sample: reading one would read outside it.
    if (from.width <= 0 || from.width > kMaxConversionSide) return false;
    return from.height != 0 && from.height >= -kMaxConversionSide &&
           from.height <= kMaxConversionSide;
}

bool makePlan(const Destination& to, const Source& from, Plan* plan) {
    plan->firstRow = from.pixels;
    plan->rowStep = from.stride;
    std::int32_t sourceHeight = from.height;
    if (sourceHeight < 0) {
        sourceHeight = -sourceHeight;
        plan->firstRow = from.pixels + std::ptrdiff_t{sourceHeight - 1} * from.stride;
        plan->rowStep = -plan->rowStep;
    }
    plan->width = to.width < 0 ? from.width : to.width;
    plan->height = to.height < 0 ? sourceHeight : to.height;
    if (plan->width == 0 || plan->height == 0) return false;

    plan->out = to.buffer;
    plan->outStride = to.stride;
    plan->outBytes = to.bytesPerPixel;
    plan->palette = from.palette;
    plan->sourceBytes = from.bytesPerPixel;
    plan->fieldCount = from.fieldCount;
    plan->keep = ~std::uint32_t{0};
    for (std::int32_t c = 0; c < 3; ++c) {
        plan->outFields[c] = to.fields[c];
        // The bytes of a palette entry are 8-bit values.
        plan->sourceFields[c] = from.palette != nullptr ? Field{8, 0} : from.fields[c];
        if (c < from.fieldCount) {
            plan->keep &= ~(fieldMask(to.fields[c].bits) << to.fields[c].position);
        }
    }
    plan->sx = from.width * kOne / plan->width;
    plan->sy = sourceHeight * kOne / plan->height;
    plan->boxWidth = plan->sx / kOne == 0 ? 1 : plan->sx / kOne;
    plan->boxHeight = plan->sy / kOne == 0 ? 1 : plan->sy / kOne;
    plan->average = static_cast<std::uint32_t>(kOne / (plan->boxWidth * plan->boxHeight));
    return true;
}

}  // namespace gamekit::convert
