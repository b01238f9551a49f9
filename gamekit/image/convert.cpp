// The conversion module's chooser, which gives each call the fastest kernel that takes its
// plan, and the public operations over it.
#include "gamekit/image/convert.h"

#include "gamekit/image/convert_plan.h"
#include "gamekit/image/simd/table.h"

namespace gamekit {
namespace convert {

// Rows in place, the vector kernels, pixels in place or whole bytes shifted for boxes of one
// pixel, else the tables, the box sums for larger boxes, and the general kernel for the rest.
void scaleBoxes(const Destination& to, const Source& from) {
    if (!validArguments(to, from)) return;
    Plan plan;
    // Everything below reads the plan and no longer the two arguments, so nothing may look at it
    // until makePlan has answered true.
    if (!makePlan(to, from, &plan)) return;
    // A box is the block of source pixels averaged into one destination pixel. At 1 by 1 there is
    // nothing to average, so each destination pixel depends on a single source pixel, which the
    // shift and table paths rely on.
    const bool unitBoxes = plan.boxWidth == 1 && plan.boxHeight == 1;
    const bool inPlace = unitBoxes && fieldsStayInPlace(plan);
    // An sx of kOne means the source's own width. This case goes ahead of the vector kernels; at
    // other widths the same kind of plan is offered to them first and comes back to scaleUnitBoxes
    // only when they decline. The null stands for no tables.
    if (inPlace && plan.sx == kOne) {
        scaleUnitBoxes(plan, nullptr);
        return;
    }
    // The hand-written kernels are the AVX-512 tier's where Highway's, quicker where both take
    // a plan, do not take it.
    const simd::HighwayKernels* highway = simd::highwayKernelsInUse();
    const VectorKernels* vector = simd::handWrittenKernelsInUse();
    // Either pointer may be null. A kernel that answers false has declined the plan and the next
    // is tried; true means the picture is done, so the order of these tests is the order of
    // preference.
    if (highway != nullptr && highway->scale(plan)) return;
    if (vector != nullptr && vector->scale(plan)) return;
    if (inPlace) {
        scaleUnitBoxes(plan, nullptr);
        return;
    }
    // Declines palettes, other widths, and pixel sizes or fields it has no shifts for. From bgr888
    // to 5-6-5, red moves from bit 16 to bit 11 and loses its low 3 bits: a right shift by 19 - 11
    // = 8, then the mask 0xF800.
    if (unitBoxes && scaleByteFields(plan)) return;
    const std::int64_t pixels = std::int64_t{plan.width} * plan.height;
    // Filling tables has to pay for itself, so the pixel count must reach kPixelsPerTable for each
    // table needed; smaller pictures go on to scaleGeneral.
    if (unitBoxes && pixels >= kPixelsPerTable * tableCount(plan)) {
        ByteTables tables;
        fillTables(plan, &tables);
        if (vector == nullptr || !vector->lookUp(plan, tables)) scaleUnitBoxes(plan, &tables);
        return;
    }
    // The limit is on the pixels in a box, not on its sides: 4 by 3 counts as 12.
    if (!unitBoxes && std::int64_t{plan.boxWidth} * plan.boxHeight <= kMaxSummedBox) {
        scaleSummedBoxes(plan);
        return;
    }
    // Left over are one-pixel boxes with too few pixels for tables, and boxes above kMaxSummedBox.
    scaleGeneral(plan);
}

}  // namespace convert

// Channels are paired by their place in the two field lists, so both must run red, green, blue.
// Reordering bytes is then only a matter of positions: from rgb888 to bgr888, red goes from
// position 0 to 16.
void scaleThreeChannels(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                        std::int32_t redBits, std::int32_t redPosition, std::int32_t greenBits,
                        std::int32_t greenPosition, std::int32_t blueBits,
                        std::int32_t bluePosition, std::int32_t width, std::int32_t height,
                        const std::uint8_t* source, std::int32_t sourceBytesPerPixel,
                        std::int32_t sourceStride, std::int32_t sourceRedBits,
                        std::int32_t sourceRedPosition, std::int32_t sourceGreenBits,
                        std::int32_t sourceGreenPosition, std::int32_t sourceBlueBits,
                        std::int32_t sourceBluePosition, std::int32_t sourceWidth,
                        std::int32_t sourceHeight) {
    const convert::Destination to = {
        destination, bytesPerPixel,
        stride,      {{redBits, redPosition}, {greenBits, greenPosition}, {blueBits, bluePosition}},
        width,       height};
    const convert::Source from = {source,
                                  nullptr,
                                  sourceBytesPerPixel,
                                  sourceStride,
                                  {{sourceRedBits, sourceRedPosition},
                                   {sourceGreenBits, sourceGreenPosition},
                                   {sourceBlueBits, sourceBluePosition}},
                                  3,
                                  sourceWidth,
                                  sourceHeight};
    convert::scaleBoxes(to, from);
}

// The field count of 1 makes the zero fields mere fillers.
void scaleOneChannel(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                     std::int32_t fieldBits, std::int32_t fieldPosition, std::int32_t width,
                     std::int32_t height, const std::uint8_t* source,
                     std::int32_t sourceBytesPerPixel, std::int32_t sourceStride,
                     std::int32_t sourceFieldBits, std::int32_t sourceFieldPosition,
                     std::int32_t sourceWidth, std::int32_t sourceHeight) {
    const convert::Destination to = {destination, bytesPerPixel,
                                     stride,      {{fieldBits, fieldPosition}, {0, 0}, {0, 0}},
                                     width,       height};
    const convert::Source from = {source,
                                  nullptr,
                                  sourceBytesPerPixel,
                                  sourceStride,
                                  {{sourceFieldBits, sourceFieldPosition}, {0, 0}, {0, 0}},
                                  1,
                                  sourceWidth,
                                  sourceHeight};
    convert::scaleBoxes(to, from);
}

void scaleIndexed(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                  std::int32_t redBits, std::int32_t redPosition, std::int32_t greenBits,
                  std::int32_t greenPosition, std::int32_t blueBits, std::int32_t bluePosition,
                  std::int32_t width, std::int32_t height, const std::uint8_t* source,
                  const std::uint8_t* palette, std::int32_t sourceStride, std::int32_t sourceWidth,
                  std::int32_t sourceHeight) {
    // Checked here because a null palette in a Source is how the direct-colour calls above are
    // marked; scaleBoxes could not tell the two apart.
    if (palette == nullptr) return;
    const convert::Destination to = {
        destination, bytesPerPixel,
        stride,      {{redBits, redPosition}, {greenBits, greenPosition}, {blueBits, bluePosition}},
        width,       height};
    // The equal fields describe the 8-bit palette values, not bits of the index byte. A red of 200
    // into a 5-bit field is stored as 200 >> 3 = 25.
    const convert::Source from = {
        source, palette, 1, sourceStride, {{8, 0}, {8, 0}, {8, 0}}, 3, sourceWidth, sourceHeight};
    convert::scaleBoxes(to, from);
}

}  // namespace gamekit
