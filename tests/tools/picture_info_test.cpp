// gamekit picture info, run as a user would on picture files written here, and the picture
// group's usage errors.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"
#include "tests/tools/picture_tool.h"

namespace gamekit::testing {
namespace {

// Writes one picture per combination of format and pixel kind, then compares the whole standard
// output with a single line of format, width, height and bits per pixel. Sizes are never square,
// so a swap of width and height would show.
TEST(PictureInfo, PrintsTheClassAndSizeOfEachKindOfPicture) {
    TempFolder folder;
    TgaFields truecolour;
    truecolour.width = 640;
    truecolour.height = 480;
    // The payload has its full length, 640 * 480 * 3 bytes, because a TGA file shorter than its
    // header announces is refused, as the test of failing files below shows.
    writeBytes(folder.file("title.tga"), tgaFile(truecolour, {}, Bytes(640 * 480 * 3, 1)));
    TgaFields grey;
    grey.imageType = 3;
    grey.width = 3;
    grey.height = 5;
    grey.bits = 8;
    // The upper-case extension here and in grey.JPG checks that letter case in the name does not
    // matter.
    writeBytes(folder.file("GREY.TGA"), tgaFile(grey, {}, Bytes(15, 2)));
    // One index byte for each of the 7 * 2 pixels. The expected depth is that of the index, 8, not
    // that of the colours in the map.
    writeBytes(folder.file("mapped.tga"),
               tgaFile(colourMappedFields(7, 2), rampColourMap(), Bytes(14, 3)));
    writeBytes(folder.file("photo.jpg"), encodeJpeg(testPattern(33, 17, 3), 33, 17, 3));
    writeBytes(folder.file("grey.JPG"), encodeJpeg(testPattern(5, 4, 1), 5, 4, 1, true));
    struct Case {
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {"title.tga", "tga 640 480 24\n"}, {"GREY.TGA", "tga 3 5 8\n"},
        {"mapped.tga", "tga 7 2 8\n"},     {"photo.jpg", "jpeg 33 17 24\n"},
        {"grey.JPG", "jpeg 5 4 8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Relative to the current folder, and absolute.
        const RunResult relative =
            run({GAMEKIT_TOOL_PATH, "picture", "info", c.name}, "", folder.path());
        EXPECT_EQ(relative.exitCode, 0) << relative.err;
        EXPECT_EQ(relative.out, c.line);
        EXPECT_EQ(relative.err, "");
        const RunResult absolute = run({GAMEKIT_TOOL_PATH, "picture", "info", folder.file(c.name)});
        EXPECT_EQ(absolute.exitCode, 0) << absolute.err;
        EXPECT_EQ(absolute.out, c.line);
    }
}

TEST(PictureInfo, HelpInThePlaceOfFileIsAFileNameAndOnlyTheOptionsAskForHelp) {
    TempFolder folder;
    // The folder is empty, so "help" taken as a file name finds nothing and exits 1. Exit 0 would
    // mean it was taken as a request for help, and exit 2 a usage error.
    const RunResult named = run({GAMEKIT_TOOL_PATH, "picture", "info", "help"}, "", folder.path());
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.out, "");
    for (const char* option : {"--help", "-h"}) {
        const RunResult asked = run({GAMEKIT_TOOL_PATH, "picture", "info", option});
        EXPECT_EQ(asked.exitCode, 0) << option;
        EXPECT_NE(asked.out.find("gamekit picture info"), std::string::npos) << option;
    }
}

TEST(PictureInfo, FilesThatCannotBeLoadedExitOneWithTheReason) {
    TempFolder folder;
    TgaFields shortFile;
    shortFile.width = 100;
    shortFile.height = 100;
    // An 18-byte header and 10 bytes of pixels make the 28 bytes in the message; the header
    // announces 18 + 100 * 100 * 3 = 30018.
    writeBytes(folder.file("short.tga"), tgaFile(shortFile, {}, Bytes(10, 0)));
    TgaFields compressed;
    compressed.imageType = 10;
    compressed.width = 1;
    compressed.height = 1;
    writeBytes(folder.file("rle.tga"), tgaFile(compressed, {}, Bytes(4, 0)));
    // Complete as a TGA picture, with 18 + 30000 bytes, so the JPEG errors expected below show
    // that the extension picks the decoder, not the content.
    writeBytes(folder.file("fake.jpg"), tgaFile(shortFile, {}, Bytes(30000, 0)));
    writeFile(folder.file("empty.jpg"), "");
    writeFile(folder.file("notes.txt"), "a picture? no");
    struct Case {
        const char* name;
        const char* reason;
    };
    // Each row checks one fragment of the error output. fake.jpg has two rows because both the
    // decoder's own reason and the tool's line naming the file must appear.
    const Case cases[] = {
        {"missing.tga", "missing.tga: cannot be read"},
        {"short.tga", "short.tga: 28 bytes, fewer than the 30018 that its header announces"},
        {"fake.jpg", "Not a JPEG file: starts with 0x00 0x00"},
        {"fake.jpg", "fake.jpg: cannot be decoded as a JPEG picture"},
        {"empty.jpg", "empty.jpg: cannot be decoded as a JPEG picture"},
        {"notes.txt", "notes.txt: not a picture file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result =
            run({GAMEKIT_TOOL_PATH, "picture", "info", c.name}, "", folder.path());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(contains(result.err, c.reason));
        EXPECT_TRUE(contains(result.err, "gamekit: picture info: "));
    }
}

// The frame header's size of a stream replaced.
Bytes announcing(Bytes stream, int width, int height) {
    // Written as i + 8 < size, not i < size - 8, which would wrap around for a stream shorter than
    // 8 bytes.
    for (std::size_t i = 0; i + 8 < stream.size(); ++i) {
        if (stream[i] == 0xFF && stream[i + 1] == 0xC0) {
            stream[i + 5] = static_cast<std::uint8_t>(height >> 8);
            stream[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
            stream[i + 7] = static_cast<std::uint8_t>(width >> 8);
            stream[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
            break;
        }
    }
    return stream;
}

TEST(PictureInfo, NoMemoryForThePixelsIsAFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under a limit of address space";
#endif
    GAMEKIT_SKIP_UNDER_EMULATOR(kAddressLimitUnderEmulator);
    // 64 MiB of pixels, under a limit of about 40 MB of address space for the whole tool.
    TempFolder folder;
    // One grey byte per pixel makes 8192 * 8192 = 67108864 bytes once decoded, while the file
    // holds only the data of an 8x8 picture and stays small.
    writeBytes(folder.file("big.jpg"),
               announcing(encodeJpeg(testPattern(8, 8, 1), 8, 8, 1), 8192, 8192));
    const RunResult unlimited =
        run({GAMEKIT_TOOL_PATH, "picture", "info", "big.jpg"}, "", folder.path());
    // The run without a limit is the control: if it fails, the limited runs prove nothing, so the
    // test stops here.
    ASSERT_EQ(unlimited.exitCode, 0) << unlimited.err;
    EXPECT_EQ(unlimited.out, "jpeg 8192 8192 8\n");
    // ulimit is built into the shell and counts in KiB. With && the tool starts only if the limit
    // was set, and exec puts it in the shell's place. The shell splits the arguments at spaces, so
    // they must need no quoting.
    const auto limited = [&](const std::string& arguments) {
        return run({"/bin/sh", "-c",
                    std::string("ulimit -v 40000 && exec ") + GAMEKIT_TOOL_PATH + " " + arguments},
                   "", folder.path());
    };
    // info reads the header alone and takes nothing of the picture's size, so it answers the
    // same under the limit, whatever the compiler makes of the code.
    const RunResult info = limited("picture info big.jpg");
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out, "jpeg 8192 8192 8\n");
    // A decode of the whole picture (to scale it; a picture at its own size is streamed a row
    // at a time) needs the pixels' memory: without it, a failure with the reason, and no output.
    const RunResult scaled = limited("picture convert big.jpg big.tga --size 8192x8192");
    EXPECT_EQ(scaled.exitCode, 1);
    EXPECT_EQ(scaled.out, "");
    // The reason matters as well as the exit code, since the stream also lacks most of its pixel
    // data and could fail for that instead.
    EXPECT_TRUE(contains(scaled.err, "Not enough memory for the decoded picture"));
    EXPECT_TRUE(contains(scaled.err, "big.jpg: cannot be decoded as a JPEG picture"));
    EXPECT_FALSE(fileExists(folder.file("big.tga")));
}

TEST(PictureCommand, UsageErrorsExitTwoWithTheUsage) {
    // In turn: no sub-command, no file, one file too many, an unknown sub-command. The named files
    // don't exist, yet exit 2 is expected, not the 1 of an unreadable file.
    const std::vector<std::vector<std::string>> calls = {
        {"picture"},
        {"picture", "info"},
        {"picture", "info", "a.tga", "b.tga"},
        {"picture", "frobnicate"},
    };
    for (const auto& call : calls) {
        std::vector<std::string> argv = {GAMEKIT_TOOL_PATH};
        argv.insert(argv.end(), call.begin(), call.end());
        SCOPED_TRACE(argv.back());
        const RunResult result = run(argv);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(contains(result.err, "; see 'gamekit picture --help'\n"));
        // The first line break must be the last character, so the error is exactly one line. Empty
        // output would also pass, as npos equals 0 - 1 in size_t; the check above rules that out.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        const RunResult group = run({GAMEKIT_TOOL_PATH, "picture", help});
        EXPECT_EQ(group.exitCode, 0);
        const RunResult info = run({GAMEKIT_TOOL_PATH, "picture", "info", help});
        EXPECT_EQ(info.exitCode, 0);
        for (const char* line : {"gamekit picture info FILE", "gamekit picture convert IN OUT",
                                 "gamekit picture bitmap IN OUT.bmp"}) {
            EXPECT_TRUE(contains(group.out, line));
        }
        // A sub-command's help is its own.
        EXPECT_TRUE(contains(info.out, "gamekit picture info FILE"));
        EXPECT_FALSE(contains(info.out, "gamekit picture convert IN OUT"));
    }
}

}  // namespace
}  // namespace gamekit::testing
