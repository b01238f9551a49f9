// A game and the tool give the same bytes for the same job: a picture loaded by name (from its
// folder or a mounted pack), scaled, dithered and converted into a named layout by the
// framework's calls, against `gamekit picture convert --size --dither --layout` of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamekit/image/picture.h"
#include "gamekit/support/file.h"
#include "gamekit/support/pack.h"
#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"

namespace gamekit::testing {
namespace {

// A pack of format 2 holding one file.
Bytes packOf(const std::string& name, const Bytes& bytes) {
    Bytes pack = {2};
    const auto size = static_cast<std::uint32_t>(bytes.size());
    for (int k = 0; k < 4; ++k) pack.push_back(static_cast<std::uint8_t>(size >> (8 * k)));
    pack.insert(pack.end(), name.begin(), name.end());
    pack.push_back(0);
    if (pack.size() % 2 != 0) pack.push_back(0);
    pack.insert(pack.end(), bytes.begin(), bytes.end());
    return pack;
}

// The game's way: load, a copy scaled and dithered to the bits, converted at its own
// size into the layout. Empty when a step fails.
Bytes gamePath(const std::string& name, std::int32_t width, std::int32_t height,
               const PixelLayout& layout, DitherBits bits) {
    PictureHandle picture = loadPicture(name.c_str());
    if (picture == nullptr) return {};
    PictureHandle screen = ditheredCopy(*picture, width, height, bits);
    if (screen == nullptr) return {};
    const std::int32_t stride = width * layout.bytesPerPixel;
    Bytes pixels(static_cast<std::size_t>(stride * height), 0);
    if (screen->convertPixels(pixels.data(), stride, layout, -1, -1) != kImageDone) return {};
    return pixels;
}

TEST(GamePath, GivesTheToolsBytesForLoadScaleDitherAndConvert) {
    TempFolder folder;
    TempFolder desktop;
    const std::string pictures[] = {"bottom-up.tga", "alpha.tga", "photo.jpg", "grey.jpg"};
    writeBytes(folder.file(pictures[0]), simpleTga(24, 0x08, 13, 9, testPattern(13, 9, 3)));
    writeBytes(folder.file(pictures[1]), simpleTga(32, 0x28, 13, 9, testPattern(13, 9, 4)));
    writeBytes(folder.file(pictures[2]), encodeJpeg(testPattern(13, 9, 3), 13, 9, 3));
    writeBytes(folder.file(pictures[3]), encodeJpeg(testPattern(13, 9, 1), 13, 9, 1));
    // The layouts by the tool's names and the framework's records, dithered to their own bits
    // and, where red and blue differ, to others.
    const struct {
        const char* name;
        PixelLayout layout;
        DitherBits bits;
    } layouts[] = {
        {"rgb565", kLayoutRgb565, ditherBitsOf(kLayoutRgb565)},
        {"rgb555", kLayoutRgb555, ditherBitsOf(kLayoutRgb555)},
        {"rgb888", kLayoutRgb888, ditherBitsOf(kLayoutRgb888)},
        {"bgr888", kLayoutBgr888, ditherBitsOf(kLayoutBgr888)},
        {"rgba8888", kLayoutRgba8888, ditherBitsOf(kLayoutRgba8888)},
        {"rgb565", kLayoutRgb565, {2, 6, 4}},
        {"bgr888", kLayoutBgr888, {1, 3, 7}},
    };
    const struct { std::int32_t width, height; } sizes[] = {{8, 5}, {13, 9}, {20, 3}};

    for (const std::string& picture : pictures) {
        // The same file in a pack, under a name of another letter case.
        const std::string packFile = folder.file("one.pak");
        const std::string entry = "gfx/" + picture;
        const std::string bytes = readFile(folder.file(picture));
        writeBytes(packFile, packOf(entry, Bytes(bytes.begin(), bytes.end())));
        FileHandle pack = openFile(handheld(packFile).c_str(), kModeRead);
        ASSERT_NE(pack, nullptr);
        ASSERT_EQ(mountOpenPack("one.pak", pack), kPackMounted);
        for (const auto& l : layouts) {
            for (const auto& size : sizes) {
                SCOPED_TRACE(picture + " " + l.name + " " + std::to_string(size.width) + "x" +
                             std::to_string(size.height));
                const DitherBits& bits = l.bits;
                const RunResult result =
                    run({GAMEKIT_TOOL_PATH, "picture", "convert", picture, "out.raw", "--size",
                         std::to_string(size.width) + "x" + std::to_string(size.height), "--dither",
                         std::to_string(bits.red) + "," + std::to_string(bits.green) + "," +
                             std::to_string(bits.blue),
                         "--layout", l.name, "--fill", "0"},
                        "", folder.path(), {"GAMEKIT_DESKTOP=" + desktop.path() + "/desktop"});
                ASSERT_EQ(result.exitCode, 0) << result.err;
                const std::string tool = readFile(folder.file("out.raw"));
                const Bytes fromFolder = gamePath(handheld(folder.file(picture)), size.width,
                                                  size.height, l.layout, bits);
                ASSERT_FALSE(fromFolder.empty());
                EXPECT_EQ(std::string(fromFolder.begin(), fromFolder.end()), tool);
                EXPECT_EQ(gamePath("GFX/" + picture, size.width, size.height, l.layout, bits),
                          fromFolder);
            }
        }
        unmountPack("one.pak");
    }
}

}  // namespace
}  // namespace gamekit::testing
