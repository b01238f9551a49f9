// gamekit picture: the sub-commands, and `info`, which reads a picture file as the tool reads
// it and prints its kind and size.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/arguments.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/picture_file.h"

namespace gamekit::cli {
namespace {

// A note of the command: through the prefix of its every message; the command still succeeds.
void note(const Invocation& invocation, const std::string& path, const std::string& text) {
    (void)invocation.failure(path + ": note: " + text);
}

// What the game's name rule makes of the file, where it is not simply the picture's kind.
std::string classNote(const std::string& path, PictureKind kind) {
    // This is only the wording of the rule, quoted in each of the three messages below. The choice
    // itself comes from gameClassOfName, so a change to the order or the suffixes there has to be
    // repeated here by hand.
    const char* rule = "createImageForFile looks for \".tga\", then \".jpg\", anywhere in the name";
    // Any kind other than kTga counts as JPEG, here and in the wording of picture below. The
    // caller therefore has to keep PNG files out, which runInfo does.
    const char* wanted = kind == PictureKind::kTga ? "TgaImage" : "JpegImage";
    const char* chosen = gameClassOfName(path);
    const std::string picture =
        std::string("a ") + (kind == PictureKind::kTga ? "TGA" : "JPEG") + " picture";
    // Null means that no class matches the name. This case has to come first, because strcmp and
    // the string joins below need a real string.
    if (chosen == nullptr) {
        return std::string("the game makes no picture of this name (") + rule + "), though it is " +
               picture;
    }
    // Class names are compared as text, so the two literals in wanted must be spelled exactly as
    // gameClassOfName returns them. Example: a JPEG stored as "a.tga.jpg" has ".tga" in its name,
    // so by the rule chosen is "TgaImage" while wanted is "JpegImage", and this message is given.
    if (std::strcmp(chosen, wanted) != 0) {
        return std::string("the game makes a ") + chosen + " for this name (" + rule +
               "), which cannot read it: it is " + picture;
    }
    // From here on the game's class suits the content, and only the name can still mislead a
    // reader. For a JPEG called "a.jpg.png" the rule finds ".jpg" and JpegImage is right, yet if
    // the name counts as kPng the last message is given. An unknown name kind claims nothing, so
    // it gets no note.
    const PictureKind named = pictureKindOfName(path);
    if (named != PictureKind::kUnknown && named != kind) {
        // Two words are enough: by the rule, a JPEG with ".tga" in its name has already returned
        // above with the class mismatch.
        return std::string("named as a ") + (named == PictureKind::kPng ? "PNG" : "JPEG") +
               " file, but it is " + picture + ", and the game reads it as one: it makes a " +
               chosen + " for this name (" + rule + ")";
    }
    // Empty means that there is nothing to report; runInfo tests for it before it prints a note.
    return "";
}

// Only an unreadable header makes this command fail. The result goes to standard output as one
// line, and everything after it is advice sent through invocation.failure with its return value
// dropped, so the exit status stays kExitOk.
int runInfo(const Invocation& invocation) {
    const std::string& path = invocation.operands[0];
    PictureFile file;
    std::string error;
    // From the header: a small file may claim a huge picture, which is never made here.
    if (!readPictureHeader(path, &file, &error)) return invocation.failure(path + ": " + error);
    // The help text of info in kCommands promises this order of fields, so the two have to change
    // together.
    std::printf("%s %d %d %d\n", pictureKindName(file.kind), file.width, file.height, file.bits);
    // Standard output is usually buffered when it goes to a file or pipe. Without the flush, the
    // notes on standard error could appear ahead of the line they refer to.
    std::fflush(stdout);
    if (!file.decoderWarning.empty()) {
        (void)invocation.failure(path + ": warning: " + file.decoderWarning);
    }
    // classNote knows just TGA and JPEG and would call a PNG a JPEG picture. A PNG gets its
    // explanation from refusal below instead.
    if (file.kind != PictureKind::kPng) {
        const std::string name = classNote(path, file.kind);
        if (!name.empty()) note(invocation, path, name);
    }
    // Null means no such ink model to report. The test also guards the join below, since adding a
    // null pointer to a std::string is undefined.
    if (file.inkModel != nullptr) {
        note(invocation, path,
             std::string("a ") + file.inkModel +
                 " JPEG: the tool turns its cyan, magenta, yellow and black into red, green and "
                 "blue, but the game's picture layer hands the four components through as they "
                 "are");
    }
    // Read here, but not by the game: say why, and what to do.
    const char* refusal = nullptr;
    if (file.kind == PictureKind::kPng) refusal = "the picture layer reads TGA and JPEG, not PNG";
    // This comes second so that a specific reason from the reader replaces the general PNG
    // sentence, and at most one refusal is printed. The pointer borrows the string's own storage,
    // so file.frameworkRefusal must stay unchanged until the note is made.
    if (!file.frameworkRefusal.empty()) refusal = file.frameworkRefusal.c_str();
    if (refusal != nullptr) {
        // The suggested command works without --layout: for an OUT named .tga, convert picks
        // tga24, or tga32 when the picture has alpha. Both are uncompressed, as the picture layer
        // needs.
        note(invocation, path,
             std::string("the picture layer cannot load this file (") + refusal +
                 "); 'gamekit picture convert " + path + " OUT.tga' makes one it loads");
    }
    // A script cannot tell from the status that the game would reject the file; only the notes say
    // so.
    return kExitOk;
}

// clang-format off
const SubCommand kCommands[] = {
    {"info", "FILE",
     "KIND WIDTH HEIGHT BITS, e.g. \"tga 640 480 24\" (BITS: bits per pixel of the file); a\n"
     "note on standard error when the picture layer itself cannot load the file, and why,\n"
     "for a CMYK or YCCK JPEG, whose four components the game gets as they are, and where\n"
     "the class that the game's createImageForFile makes for the name (TgaImage for \".tga\"\n"
     "anywhere in it, else JpegImage for \".jpg\") is not KIND's or the name's ending says\n"
     "another kind. KIND is told by the content: PNG and JPEG by their signatures, TGA by\n"
     "the name.",
     {}, 1, 1, &runInfo},
    {"convert", "IN OUT [--size WxH] [--dither R,G,B] [--layout L] [--fields F | --channel C@P] [--fill BYTE] [--background R,G,B] [--flip] [--flop] [--auto-orient] [--allow-large]",
     "reads IN, scales it with the picture layer's box filter, optionally dithers the\n"
     "scaled picture and writes OUT. Prints nothing on success.\n"
     "--size WxH: the size of OUT in pixels, 1 to 32767 a side; -1 keeps the picture's own\n"
     "  on that side (default -1x-1); 120x or x90 sets one side and keeps the picture's\n"
     "  aspect ratio for the other (to the nearest pixel, at least 1).\n"
     "--dither R,G,B: reduces red, green and blue to that many bits each (0 to 8) by error\n"
     "  diffusion, after the scaling, so that OUT has 2^R, 2^G and 2^B levels.\n"
     "--background R,G,B: lays a picture with alpha over that colour (0 to 255 each), so\n"
     "  that OUT is opaque; without it, an OUT whose layout holds no alpha drops the\n"
     "  picture's, with a warning on standard error.\n"
     "--flip, --flop: turns the picture upside down, or mirrors it left to right, before\n"
     "  the scaling. --auto-orient: first turns a JPEG picture upright as its EXIF\n"
     "  orientation says.\n"
     "--layout L (by default png for an OUT named .png, else tga32 for a picture with\n"
     "  alpha and tga24 for one without):\n"
     "  tga16, tga24, tga32: an uncompressed TGA file, top row first, of 5 bits a channel,\n"
     "    8 bits a channel, or 8 bits and a fourth byte (the picture's alpha when it has\n"
     "    one and no --fill is given; else the --fill byte).\n"
     "  png: a PNG file of 8 bits a channel, with the picture's alpha when it has one.\n"
     "  rgb565, rgb555: raw 16-bit pixels, little-endian, red in the top bits.\n"
     "  rgb888, bgr888: raw 3-byte pixels, bytes red, green, blue (rgb888) or blue, green,\n"
     "    red (bgr888).\n"
     "  rgba8888: raw 4-byte pixels, bytes red, green, blue, alpha (the picture's, or 255).\n"
     "  raw:BPP[:STRIDE]: raw pixels of BPP bytes (1 to 4), little-endian, rows top first\n"
     "    and STRIDE bytes apart (default width x BPP), every byte first set to --fill\n"
     "    (0 to 255, default 0), then filled by --fields RC@RP,GC@GP,BC@BP (the bit count\n"
     "    and lowest bit of red, green and blue in the pixel; default 8@16,8@8,8@0), or by\n"
     "    --channel C@P, one field of C bits at bit P from the picture's one channel (blue\n"
     "    of TGA, red of JPEG, grey, or the fourth byte of 32-bit pictures).\n"
     "--allow-large: decodes a picture whose pixels take more than 256 MiB.\n"
     "OUT's name must not say another format than the one written (a .png, .tga, .bmp or\n"
     ".jpg name). Raw outputs are at most 256 MiB.",
     kConvertOptions, 2, 2, &runPictureConvert},
    {"bitmap", "IN OUT.bmp [--size WxH] [--dither R,G,B] [--background R,G,B] [--layout L] [--flip] [--flop] [--auto-orient] [--allow-large]",
     "the screen bitmap of IN, as a game gets it from the picture layer, written as a\n"
     "BMP file (rows top first, padded to 4 bytes). --size, --dither, --background,\n"
     "--flip, --flop and --auto-orient as for convert: a dithered 5-6-5 look of a screen\n"
     "in one step.\n"
     "--layout L: bmp24 (default), 24 bits of blue, green, red, as the picture layer\n"
     "  makes the bitmap; bmp565, a 16-bit BMP file of 5-6-5 pixels (BI_BITFIELDS).\n"
     "--allow-large: makes one of a picture whose pixels, or whose bitmap, take more than\n"
     "  256 MiB.",
     kBitmapOptions, 2, 2, &runPictureBitmap},
};
// clang-format on

}  // namespace

// Joins the sub-command table, private to this file, to the name typed after gamekit. The limits
// in the text are written out by hand and not built from constants such as kMaxConversionSide, so
// a changed limit must be copied here and into the help of convert.
const Group kPictureGroup = {
    "picture",
    "pictures: TGA, JPEG and PNG files, converted into pixel layouts",
    kCommands,
    "Pictures read: TGA (uncompressed and run-length encoded, colour-mapped with maps of any\n"
    "length and entries of 15, 16, 24 or 32 bits, true colour of 15, 16, 24 or 32 bits,\n"
    "grey, grey with alpha), JPEG (grey, colour, CMYK and YCCK turned into red, green and\n"
    "blue as Adobe's inverted CMYK; at most 64 Mi samples)\n"
    "and PNG (every colour type, 16-bit channels reduced to 8, interlaced or not), by the\n"
    "content's PNG or JPEG signature, else by the name (.tga anywhere in it, .jpg, .jpeg or\n"
    ".png), at most 32767 pixels a side and 128 Mi pixels.\n"
    "info reads the header alone (and walks a TGA file's pixel data a piece at a time); a\n"
    "picture whose decoded pixels take more than 256 MiB is decoded only with --allow-large.\n"
    "The game's picture layer itself reads uncompressed TGA files of 8, 16, 24 or 32 bits\n"
    "(colour maps of 256 entries of 24 bits) and JPEG; convert writes such TGA files.",
};

}  // namespace gamekit::cli
