// Inside simd/convert_highway.cpp, for each Highway target: the kernels that move whole bytes
// by shuffles rather than taking the fields apart (pixels doubled, and the commonest layout to
// 5-6-5). Included in that file's namespace, where Layout, the vector types and the blocks of
// vectorRow are; no include guard, as each target's pass includes it again.

// Enlarging by 2 where each destination byte is a source byte (see makeDoubling): no fields
// taken apart, only bytes shuffled, 16 destination pixels at a time. Blocks as vectorRow's.
void doublingRow(const Plan&, const Layout& layout, const std::uint8_t* boxTop, std::uint8_t* out,
                 std::int32_t blocks, std::int32_t last, std::int32_t copies,
                 std::ptrdiff_t outStride) {
    const hn::Full128<std::uint8_t> d;
    const std::int32_t lanes = static_cast<std::int32_t>(hn::Lanes(D8()));
    const std::int32_t count = last < 0 ? blocks : blocks + 1;
#if HWY_TARGET <= HWY_AVX2 && HWY_ARCH_X86
    // Two 16-byte parts a vector: the shuffles stay within each.
    const hn::Full256<std::uint8_t> d2;
    const auto shuffle01 =
        hn::Combine(d2, hn::LoadU(d, layout.doubling[1]), hn::LoadU(d, layout.doubling[0]));
    const auto shuffle20 =
        hn::Combine(d2, hn::LoadU(d, layout.doubling[0]), hn::LoadU(d, layout.doubling[2]));
    const auto shuffle12 =
        hn::Combine(d2, hn::LoadU(d, layout.doubling[2]), hn::LoadU(d, layout.doubling[1]));
    for (std::int32_t b = 0; b < count; ++b) {
        const std::ptrdiff_t first = b < blocks ? std::ptrdiff_t{b} * lanes : last;
        for (std::int32_t k = 0; k < lanes; k += 32) {
            const std::uint8_t* from = boxTop + (first + k) / 2 * 3;
            const auto v0 = hn::TableLookupBytes(
                hn::Combine(d2, hn::LoadU(d, from + 6), hn::LoadU(d, from)), shuffle01);
            const auto v1 = hn::TableLookupBytes(
                hn::Combine(d2, hn::LoadU(d, from + 24), hn::LoadU(d, from + 8)), shuffle20);
            const auto v2 = hn::TableLookupBytes(
                hn::Combine(d2, hn::LoadU(d, from + 32), hn::LoadU(d, from + 30)), shuffle12);
            std::uint8_t* to = out + (first + k) * 3;
            for (std::int32_t t = 0; t <= copies; ++t) {
                std::uint8_t* row = to + t * outStride;
                hn::StoreU(v0, d2, row);
                hn::StoreU(v1, d2, row + 32);
                hn::StoreU(v2, d2, row + 64);
            }
        }
    }
#else
    const auto shuffle0 = hn::LoadU(d, layout.doubling[0]);
    const auto shuffle1 = hn::LoadU(d, layout.doubling[1]);
    const auto shuffle2 = hn::LoadU(d, layout.doubling[2]);
    for (std::int32_t b = 0; b < count; ++b) {
        const std::ptrdiff_t first = b < blocks ? std::ptrdiff_t{b} * lanes : last;
        for (std::int32_t k = 0; k < lanes; k += 16) {
            const std::uint8_t* from = boxTop + (first + k) / 2 * 3;
            const auto v0 = hn::TableLookupBytes(hn::LoadU(d, from + kDoublingFrom[0]), shuffle0);
            const auto v1 = hn::TableLookupBytes(hn::LoadU(d, from + kDoublingFrom[1]), shuffle1);
            const auto v2 = hn::TableLookupBytes(hn::LoadU(d, from + kDoublingFrom[2]), shuffle2);
            std::uint8_t* to = out + (first + k) * 3;
            for (std::int32_t t = 0; t <= copies; ++t) {
                std::uint8_t* row = to + t * outStride;
                hn::StoreU(v0, d, row);
                hn::StoreU(v1, d, row + 16);
                hn::StoreU(v2, d, row + 32);
            }
        }
    }
#endif
}
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
// The byte shuffles of fiveSixFiveRow: for each 128-bit half (8 pixels), the 16-bit words of
// blue and red bytes and of green ones, out of two 16-byte parts of the source, which start
// `first` and `second` bytes from the half's first pixel (0 and 16 for the low half, -8 and 8
// for the high one). A byte that is not in a part comes out 0.
struct FiveSixFiveShuffles {
    alignas(32) std::int8_t blueRed[2][32];
    alignas(32) std::int8_t green[2][32];
};

constexpr FiveSixFiveShuffles makeFiveSixFiveShuffles() {
    FiveSixFiveShuffles s{};
    for (int half = 0; half < 2; ++half) {
        const int starts[2] = {half == 0 ? 0 : -8, half == 0 ? 16 : 8};
        for (int w = 0; w < 8; ++w) {
            const int wanted[2][2] = {{3 * w, 3 * w + 2}, {3 * w + 1, -1}};
            for (int kind = 0; kind < 2; ++kind) {
                for (int b = 0; b < 2; ++b) {
                    const int at = wanted[kind][b];
                    for (int part = 0; part < 2; ++part) {
                        const int index = at - starts[part];
                        const bool inside = at >= 0 && index >= 0 && index < 16 &&
                                            (part == 0 || at - starts[0] >= 16);
                        std::int8_t& entry =
                            (kind == 0 ? s.blueRed : s.green)[part][16 * half + 2 * w + b];
                        entry = inside ? static_cast<std::int8_t>(index) : std::int8_t{-128};
                    }
                }
            }
        }
    }
    return s;
}

constexpr FiveSixFiveShuffles kFiveSixFive = makeFiveSixFiveShuffles();

// 16 pixels of blue, green and red bytes as 5-6-5 words, from two vectors whose halves hold
// the source bytes as kFiveSixFive has them.
HWY_INLINE __m256i fiveSixFive(__m256i first, __m256i second) {
    const auto load = [](const std::int8_t* at) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
    };
    const __m256i blueRed =
        _mm256_or_si256(_mm256_shuffle_epi8(first, load(kFiveSixFive.blueRed[0])),
                        _mm256_shuffle_epi8(second, load(kFiveSixFive.blueRed[1])));
    const __m256i green = _mm256_or_si256(_mm256_shuffle_epi8(first, load(kFiveSixFive.green[0])),
                                          _mm256_shuffle_epi8(second, load(kFiveSixFive.green[1])));
    const __m256i blue = _mm256_and_si256(_mm256_srli_epi16(blueRed, 3), _mm256_set1_epi16(0x1F));
    const __m256i red = _mm256_and_si256(blueRed, _mm256_set1_epi16(static_cast<short>(0xF800)));
    const __m256i six = _mm256_and_si256(_mm256_slli_epi16(green, 3), _mm256_set1_epi16(0x07E0));
    return _mm256_or_si256(_mm256_or_si256(blue, red), six);
}

// 24-bit pictures of blue, green and red bytes to 5-6-5 at their own size (the kTo565 layout),
// 32 pixels from 96 bytes: each 16 pixels' words from two vectors of the source, whose halves
// are the 16-byte parts kFiveSixFive reads. Blocks as vectorRow's.
void fiveSixFiveRow(const Plan&, const Layout&, const std::uint8_t* boxTop, std::uint8_t* out,
                    std::int32_t blocks, std::int32_t last, std::int32_t copies,
                    std::ptrdiff_t outStride) {
    const std::int32_t lanes = static_cast<std::int32_t>(hn::Lanes(D8()));
    const std::int32_t count = last < 0 ? blocks : blocks + 1;
    for (std::int32_t b = 0; b < count; ++b) {
        const std::ptrdiff_t first = b < blocks ? std::ptrdiff_t{b} * lanes : last;
        for (std::int32_t k = 0; k < lanes; k += 32) {
            const std::uint8_t* from = boxTop + (first + k) * 3;
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
            const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
            const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 64));
            const __m256i low = fiveSixFive(a, _mm256_permute2x128_si256(a, m, 0x21));
            const __m256i high = fiveSixFive(_mm256_permute2x128_si256(m, z, 0x21), z);
            std::uint8_t* to = out + (first + k) * 2;
            for (std::int32_t t = 0; t <= copies; ++t) {
                std::uint8_t* row = to + t * outStride;
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), low);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 32), high);
            }
        }
    }
}
#endif
