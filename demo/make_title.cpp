// Draws the demo game's title picture at build time: a sky that darkens upwards, a sun, a band
// of ground and the word GAME in big blocky letters of a tiny 5x7 font. Saved by the picture
// layer as a 24-bit TGA file, bottom row first. Usage: make_title OUT.tga
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gamekit/image/tga.h"
#include "gamekit/platform/host_path.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 120;
constexpr int kGroundTop = 92;
constexpr int kSunX = 168;
constexpr int kSunY = 24;
constexpr int kSunRadius = 14;
constexpr int kLetterScale = 6;  // each font dot is a square of this side
constexpr int kLetterGap = 6;
constexpr int kLettersTop = 40;
constexpr int kShadow = 2;

struct Colour {
    std::uint8_t red, green, blue;
};

// Rows top first, the leftmost dot in bit 4.
struct Glyph {
    char letter;
    std::uint8_t rows[7];
};
constexpr Glyph kFont[] = {
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
};
constexpr char kWord[] = "GAME";

// Pixels as blue, green, red bytes, rows top first while drawing.
struct Canvas {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(3 * kWidth * kHeight);

    void put(int x, int y, Colour c) {
        if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
        std::uint8_t* p = &bytes[3 * (y * kWidth + x)];
        p[0] = c.blue;
        p[1] = c.green;
        p[2] = c.red;
    }
    void fill(int left, int top, int width, int height, Colour c) {
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) put(x, y, c);
        }
    }
};

std::uint8_t blend(int from, int to, int at, int of) {
    return static_cast<std::uint8_t>(from + (to - from) * at / of);
}

const Glyph* glyphOf(char letter) {
    for (const Glyph& g : kFont) {
        if (g.letter == letter) return &g;
    }
    return nullptr;
}

void drawWord(Canvas& canvas, int left, int top, Colour colour) {
    for (int i = 0; kWord[i] != '\0'; ++i) {
        const Glyph* glyph = glyphOf(kWord[i]);
        const int x0 = left + i * (5 * kLetterScale + kLetterGap);
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
                if ((glyph->rows[row] >> (4 - column) & 1) == 0) continue;
                canvas.fill(x0 + column * kLetterScale, top + row * kLetterScale, kLetterScale,
                            kLetterScale, colour);
            }
        }
    }
}

void draw(Canvas& canvas) {
    for (int y = 0; y < kGroundTop; ++y) {
        const Colour sky = {blend(30, 170, y, kGroundTop), blend(50, 210, y, kGroundTop),
                            blend(130, 250, y, kGroundTop)};
        canvas.fill(0, y, kWidth, 1, sky);
    }
    for (int y = kSunY - kSunRadius; y <= kSunY + kSunRadius; ++y) {
        for (int x = kSunX - kSunRadius; x <= kSunX + kSunRadius; ++x) {
            const int dx = x - kSunX, dy = y - kSunY;
            if (dx * dx + dy * dy <= kSunRadius * kSunRadius) canvas.put(x, y, {255, 220, 60});
        }
    }
    const int groundRows = kHeight - kGroundTop;
    for (int y = kGroundTop; y < kHeight; ++y) {
        const int at = y - kGroundTop;
        canvas.fill(0, y, kWidth, 1,
                    {blend(60, 30, at, groundRows), blend(160, 90, at, groundRows),
                     blend(50, 30, at, groundRows)});
    }
    const int wordWidth = 4 * 5 * kLetterScale + 3 * kLetterGap;
    const int left = (kWidth - wordWidth) / 2;
    drawWord(canvas, left + kShadow, kLettersTop + kShadow, {20, 20, 60});
    drawWord(canvas, left, kLettersTop, {255, 255, 255});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_title OUT.tga\n");
        return 2;
    }
    Canvas canvas;
    draw(canvas);
    // The file is stored bottom row first, as TGA files usually are.
    std::vector<std::uint8_t> stored(canvas.bytes.size());
    const std::size_t row = 3 * kWidth;
    for (int y = 0; y < kHeight; ++y) {
        std::copy_n(&canvas.bytes[y * row], row, &stored[(kHeight - 1 - y) * row]);
    }
    gamekit::TgaImage writer;
    if (writer.saveFile(gamekit::handheldPathOf(argv[1]).c_str(), stored.data(), 24, kWidth,
                        kHeight) != gamekit::kImageDone) {
        std::fprintf(stderr, "make_title: %s: cannot be written\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
