// The general box-filter kernel, for any layout and any box: the reference that every faster
// path matches byte for byte.
#include "gamekit/image/convert_plan.h"

namespace gamekit::convert {

void scaleGeneral(const Plan& plan) {
    std::int32_t rowPosition = 0;  // j * sy, as a running sum
    for (std::int32_t j = 0; j < plan.height; ++j, rowPosition += plan.sy) {
        std::uint8_t* out = plan.out + j * plan.outStride;
        const std::uint8_t* boxTop = sourceRow(plan, rowPosition);
        std::int32_t columnPosition = 0;
        for (std::int32_t i = 0; i < plan.width; ++i, columnPosition += plan.sx) {
            const std::int32_t x = wholePart(columnPosition);
            // Wide enough for any box: a box of more than 65536 pixels averages with 0 anyway.
            std::uint64_t sums[3] = {0, 0, 0};
            for (std::int32_t r = 0; r < plan.boxHeight; ++r) {
                const std::uint8_t* pixel =
                    boxTop + r * plan.rowStep + std::ptrdiff_t{x} * plan.sourceBytes;
                for (std::int32_t k = 0; k < plan.boxWidth; ++k, pixel += plan.sourceBytes) {
                    if (plan.palette != nullptr) {
                        const std::uint8_t* entry = plan.palette + 3 * std::ptrdiff_t{*pixel};
                        for (std::int32_t c = 0; c < plan.fieldCount; ++c) sums[c] += entry[2 - c];
                    } else {
                        const std::uint32_t value = readPixel(pixel, plan.sourceBytes);
                        for (std::int32_t c = 0; c < plan.fieldCount; ++c) {
                            sums[c] += (value >> plan.sourceFields[c].position) &
                                       fieldMask(plan.sourceFields[c].bits);
                        }
                    }
                }
            }
            std::uint8_t* pixel = out + std::ptrdiff_t{i} * plan.outBytes;
            std::uint32_t result = readPixel(pixel, plan.outBytes) & plan.keep;
            for (std::int32_t c = 0; c < plan.fieldCount; ++c) {
                result |= scaledField(sums[c], plan.sourceFields[c].bits, plan.average,
                                      plan.outFields[c].bits)
                          << plan.outFields[c].position;
            }
            writePixel(pixel, plan.outBytes, result);
        }
    }
}

}  // namespace gamekit::convert
