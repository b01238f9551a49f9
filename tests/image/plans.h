// One call of a conversion kernel as a record, so that the differential tests, the sweeps and
// the fuzz target can draw, describe and run the same calls on the product's kernels and on the
// reference ones. Free of any test framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gamekit::testing {

enum class Kernel { three, one, indexed };

struct FieldSpec {
    int bits;
    int position;
};

// The source's layout, the destination's, and the sizes asked for. A one-channel call uses the
// first field of each side, an indexed one reads a palette and ignores the source fields.
struct Conversion {
    Kernel kernel = Kernel::three;
    int sourceBytes = 3;
    FieldSpec source[3] = {{8, 16}, {8, 8}, {8, 0}};
    int sourceWidth = 1;
    int sourceHeight = 1;  // negative: rows stored bottom row first
    int bytes = 3;
    FieldSpec to[3] = {{8, 16}, {8, 8}, {8, 0}};
    int width = -1;  // negative: the source's own
    int height = -1;
};

std::string describe(const Conversion& c);

// The destination's size as the kernels resolve it.
int destinationWidth(const Conversion& c);
int destinationHeight(const Conversion& c);

// Runs the call on the product's kernel, or on the reference kernel when reference is set.
// The buffers are the first rows of each side, with their strides.
void runConversion(bool reference, const Conversion& c, std::uint8_t* out, std::ptrdiff_t outStride,
                   const std::uint8_t* in, std::ptrdiff_t inStride, const std::uint8_t* palette);

}  // namespace gamekit::testing
