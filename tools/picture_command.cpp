// gamekit picture: the sub-command dispatch, and `info`, which loads a picture file through
// the picture layer and prints its class and size.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "gamekit/image/image.h"
#include "gamekit/image/jpeg.h"
#include "gamekit/image/tga.h"
#include "gamekit/support/file.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace gamekit::cli {

// clang-format off
const char kPictureUsage[] =
    "  gamekit picture info FILE                  CLASS WIDTH HEIGHT BITS, e.g. \"tga 640 480 24\"\n"
    "  gamekit picture convert IN OUT [--size WxH] [--dither B0,B1,B2] [--layout L] [--fields F | --channel C@P] [--fill BYTE]\n"
    "      loads IN, optionally dithers the picture's own pixels (B0, B1, B2: the bit counts for\n"
    "      bytes 0, 1 and 2 of each pixel), converts into a buffer and writes OUT. Prints nothing\n"
    "      on success.\n"
    "      --size: destination width and height, -1 for the picture's own on that axis (default -1x-1).\n"
    "      --layout tga16 | tga24 | tga32 (default tga24): OUT is a top-row-first TGA written by the\n"
    "        picture layer's save, converted with fields 5@10,5@5,5@0 (16) or 8@16,8@8,8@0 (24, 32).\n"
    "      --layout raw:BPP[:STRIDE]: OUT is the raw destination buffer of BPP bytes per pixel, rows\n"
    "        top first, STRIDE bytes a row (default width x BPP), every byte first set to --fill\n"
    "        (default 0), converted with --fields RC@RP,GC@GP,BC@BP (bit count @ bit position of\n"
    "        red, green and blue; default 8@16,8@8,8@0), or with --channel C@P by the one-field\n"
    "        conversion instead.\n"
    "  gamekit picture bitmap IN OUT.bmp          the screen bitmap of IN, written as a BMP file\n";
// clang-format on

namespace {

// The picture layer copies a name into a buffer of this size, NUL included.
constexpr std::size_t kLongestName = 1023;

int runInfo(int argc, char** argv) {
    if (argc != 2) return usageError("picture info: expected one FILE", kPictureUsage);
    const std::string file = argv[1];
    const std::string name = handheldPath(file);
    if (name.size() > kLongestName) return fail("picture info: " + file + ": name too long");
    std::unique_ptr<Image> picture(createImageForFile(name.c_str()));
    if (picture == nullptr) {
        return fail("picture info: " + file + ": not a picture file (.tga or .jpg)");
    }
    const bool tga = dynamic_cast<TgaImage*>(picture.get()) != nullptr;
    FileHandle probe = openFile(name.c_str(), kModeRead);
    if (probe == nullptr) return fail("picture info: " + file + ": cannot be read");
    closeFile(probe);
    if (picture->loadFile(name.c_str()) != kImageDone) {
        return fail("picture info: " + file +
                    (tga ? ": not an uncompressed TGA picture of 8, 16, 24 or 32 bits"
                         : ": cannot be decoded as a JPEG picture"));
    }
    const char* kind = tga ? "tga" : "jpeg";
    std::printf("%s %d %d %d\n", kind, picture->width, picture->height, picture->bitsPerPixel);
    return kExitOk;
}

struct SubCommand {
    const char* name;
    int (*run)(int argc, char** argv);
};

const SubCommand kSubCommands[] = {
    {"info", &runInfo},
    {"convert", &runPictureConvert},
    {"bitmap", &runPictureBitmap},
};

}  // namespace

int runPicture(int argc, char** argv) {
    if (argc < 2) return usageError("picture: missing sub-command", kPictureUsage);
    for (const SubCommand& command : kSubCommands) {
        if (std::strcmp(argv[1], command.name) != 0) continue;
        // Only the option forms: "help" could be the name of a file.
        if (argc >= 3 && isHelpOption(argv[2])) {
            std::fputs(kPictureUsage, stdout);
            return kExitOk;
        }
        return command.run(argc - 1, argv + 1);
    }
    return usageError(std::string("picture: unknown sub-command '") + argv[1] + "'", kPictureUsage);
}

}  // namespace gamekit::cli
