/*
 * Turns a Conversion record into a line of text, a resolved destination size or a real kernel
 * call. Callers size their output with destinationWidth and destinationHeight, then pass the same
 * record to runConversion, once per implementation, and use describe to report a mismatch. The
 * functions keep no state between calls.
 */
#include "tests/image/plans.h"

#include "gamekit/image/convert.h"
#include "tests/image/oracle.h"

namespace gamekit::testing {

// Sizes are printed as stored, so a default record reads "three, 1x1 of 3 bytes 8@16 8@8 8@0 to
// -1x-1 of 3 bytes 8@16 8@8 8@0". All three fields appear even for kernels that ignore some.
std::string describe(const Conversion& c) {
    std::string text = c.kernel == Kernel::three ? "three"
                       : c.kernel == Kernel::one ? "one"
                                                 : "indexed";
    text += ", " + std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " of " +
            std::to_string(c.sourceBytes) + " bytes";
    for (const FieldSpec& f : c.source)
        text += " " + std::to_string(f.bits) + "@" + std::to_string(f.position);
    text += " to " + std::to_string(c.width) + "x" + std::to_string(c.height) + " of " +
            std::to_string(c.bytes) + " bytes";
    for (const FieldSpec& f : c.to)
        text += " " + std::to_string(f.bits) + "@" + std::to_string(f.position);
    return text;
}

int destinationWidth(const Conversion& c) {
    return c.width < 0 ? c.sourceWidth : c.width;
}

int destinationHeight(const Conversion& c) {
    // The sign gives only the row order, so a source height of -5 with height -1 yields 5 rows.
    const int rows = c.sourceHeight < 0 ? -c.sourceHeight : c.sourceHeight;
    return c.height < 0 ? rows : c.height;
}

// Negative sizes go to the kernel unresolved, so its own defaulting is exercised too. Only the
// indexed branch uses palette; the others accept null.
void runConversion(bool reference, const Conversion& c, std::uint8_t* out, std::ptrdiff_t outStride,
                   const std::uint8_t* in, std::ptrdiff_t inStride, const std::uint8_t* palette) {
    // The kernels take 32-bit strides; negative ones keep their sign, but the magnitude must fit.
    const auto stride = static_cast<std::int32_t>(outStride);
    const auto sourceStride = static_cast<std::int32_t>(inStride);
    if (c.kernel == Kernel::three) {
        (reference ? oracle::scaleThreeChannels : scaleThreeChannels)(
            out, c.bytes, stride, c.to[0].bits, c.to[0].position, c.to[1].bits, c.to[1].position,
            c.to[2].bits, c.to[2].position, c.width, c.height, in, c.sourceBytes, sourceStride,
            c.source[0].bits, c.source[0].position, c.source[1].bits, c.source[1].position,
            c.source[2].bits, c.source[2].position, c.sourceWidth, c.sourceHeight);
    } else if (c.kernel == Kernel::one) {
        (reference ? oracle::scaleOneChannel : scaleOneChannel)(
            out, c.bytes, stride, c.to[0].bits, c.to[0].position, c.width, c.height, in,
            c.sourceBytes, sourceStride, c.source[0].bits, c.source[0].position, c.sourceWidth,
            c.sourceHeight);
    } else {
        (reference ? oracle::scaleIndexed : scaleIndexed)(
            out, c.bytes, stride, c.to[0].bits, c.to[0].position, c.to[1].bits, c.to[1].position,
            c.to[2].bits, c.to[2].position, c.width, c.height, in, palette, sourceStride,
            c.sourceWidth, c.sourceHeight);
    }
}

}  // namespace gamekit::testing
