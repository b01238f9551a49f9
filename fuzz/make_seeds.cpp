// Writes the seed corpora of the INI, TGA and JPEG fuzz targets into OUT/ini, OUT/tga and
// OUT/jpeg: small valid files made by the project itself (settings written by the INI store,
// pictures saved by TgaImage::saveFile, streams from libjpeg's compression side), a few
// variants of each, and copies with script or parameter bytes behind them. The pack seeds are
// made by make-corpus.sh with `gamekit pack create`.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gamekit/image/tga.h"
#include "gamekit/support/ini.h"
#include "tests/image/fixtures.h"

namespace {

using gamekit::testing::Bytes;

std::string outFolder;

void makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

void writeSeed(const std::string& kind, const std::string& name, const Bytes& bytes) {
    const std::string path = outFolder + "/" + kind + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr ||
        (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(file);
}

Bytes readHostFile(const std::string& path) {
    Bytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    return bytes;
}

std::string handheld(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// Deterministic filler bytes: the scripts and parameters behind a file.
Bytes filler(std::size_t count, std::uint32_t seed) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes.push_back(static_cast<std::uint8_t>((seed >> 16) | 1));  // never a NUL
    }
    return bytes;
}

Bytes joined(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Bytes replaced(const Bytes& text, const std::string& from, const std::string& to) {
    std::string s(text.begin(), text.end());
    for (std::size_t at = s.find(from); at != std::string::npos;
         at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return Bytes(s.begin(), s.end());
}

void makeIniSeeds() {
    const std::string host = outFolder + "/ini/.work.ini";
    const std::string name = handheld(host);
    std::remove(host.c_str());
    gamekit::setIniString(name.c_str(), "window", "title", "hello game");
    gamekit::setIniInt(name.c_str(), "window", "width", 240);
    gamekit::setIniInt(name.c_str(), "window", "height", 320);
    gamekit::setIniFloat(name.c_str(), "speed", "scale", 1.5f);
    gamekit::setIniString(name.c_str(), "paths", "data", "data.pak");
    gamekit::setIniString(name.c_str(), "paths", "title", "title.jpg");
    gamekit::releaseIniCache();
    const Bytes text = readHostFile(host);
    std::remove(host.c_str());

    writeSeed("ini", "store.ini", text);
    writeSeed("ini", "lf.ini", replaced(text, "\r\n", "\n"));
    writeSeed("ini", "cr.ini", replaced(text, "\r\n", "\r"));
    const std::string odd =
        "; a comment line\r\nstray=before any header\r\n  [window]  width = 100  \r\n"
        "\r\n\r\n\theight===7\r\n[Window]\r\nwidth=1\r\n[bad header\r\n[ spaced ]\r\nkey=1\r\n"
        "[]\r\n=\r\n[last]no line end";
    writeSeed("ini", "odd.ini", Bytes(odd.begin(), odd.end()));
    for (std::uint32_t n = 0; n < 4; ++n) {
        Bytes script = joined(joined(text, Bytes{0}), filler(48 + 16 * n, n + 1));
        writeSeed("ini", "script" + std::to_string(n) + ".ini", script);
    }
    writeSeed("ini", "empty-text.ini", joined(Bytes{0}, filler(64, 99)));
}

// Saved by the picture class, in both row orders.
void saveTga(const std::string& name, const Bytes& pixels, int bits, int width, int height) {
    const std::string host = outFolder + "/tga/" + name;
    gamekit::TgaImage picture;
    if (picture.saveFile(handheld(host).c_str(), pixels.data(), bits, width, height) != 0) {
        std::fprintf(stderr, "cannot save %s\n", host.c_str());
        std::exit(1);
    }
    // The same file with parameter bytes for the pixel operations behind it.
    writeSeed("tga", "params-" + name, joined(readHostFile(host), filler(24, bits + width)));
}

void makeTgaSeeds() {
    using gamekit::testing::testPattern;
    saveTga("grey8.tga", testPattern(5, 4, 1), 8, 5, 4);
    saveTga("rgb16.tga", testPattern(4, 3, 2), 16, 4, 3);
    saveTga("rgb24.tga", testPattern(3, 2, 3), 24, 3, 2);
    saveTga("rgb24-top.tga", testPattern(7, 5, 3), 24, 7, -5);
    saveTga("rgba32.tga", testPattern(6, 6, 4), 32, 6, 6);
    saveTga("rgb24-wide.tga", testPattern(40, 2, 3), 24, 40, 2);
    saveTga("one.tga", testPattern(1, 1, 3), 24, 1, 1);

    // saveFile writes no colour map, so this one is put together field by field.
    gamekit::testing::TgaFields fields = gamekit::testing::colourMappedFields(4, 4);
    writeSeed(
        "tga", "mapped8.tga",
        gamekit::testing::tgaFile(fields, gamekit::testing::rampColourMap(), testPattern(4, 4, 1)));
}

void makeJpegSeeds() {
    using gamekit::testing::encodeJpeg;
    using gamekit::testing::testPattern;
    writeSeed("jpeg", "rgb.jpg", encodeJpeg(testPattern(3, 2, 3), 3, 2, 3));
    writeSeed("jpeg", "grey.jpg", encodeJpeg(testPattern(5, 4, 1), 5, 4, 1));
    writeSeed("jpeg", "cmyk.jpg", encodeJpeg(testPattern(8, 8, 4), 8, 8, 4));
    writeSeed("jpeg", "progressive.jpg", encodeJpeg(testPattern(17, 9, 3), 17, 9, 3, true));
    writeSeed("jpeg", "low-quality.jpg", encodeJpeg(testPattern(24, 16, 3), 24, 16, 3, false, 10));
    writeSeed("jpeg", "comment.jpg",
              encodeJpeg(testPattern(4, 4, 3), 4, 4, 3, false, 90, "made for the fuzzer"));
    writeSeed("jpeg", "two-components.jpg", encodeJpeg(testPattern(4, 4, 2), 4, 4, 2));
    // At the bound on scans and one beyond it.
    writeSeed("jpeg", "scans100.jpg",
              gamekit::testing::encodeJpegWithScans(testPattern(8, 8, 3), 8, 8, 100));
    writeSeed("jpeg", "scans101.jpg",
              gamekit::testing::encodeJpegWithScans(testPattern(8, 8, 3), 8, 8, 101));
    Bytes small = encodeJpeg(testPattern(16, 16, 3), 16, 16, 3);
    writeSeed("jpeg", "params-rgb.jpg", joined(small, filler(32, 7)));
    // The same stream announcing 65500 x 65500 pixels in its frame header.
    for (std::size_t i = 0; i + 8 < small.size(); ++i) {
        if (small[i] == 0xFF && small[i + 1] == 0xC0) {
            small[i + 5] = small[i + 7] = 0xFF;
            small[i + 6] = small[i + 8] = 0xDC;
            break;
        }
    }
    writeSeed("jpeg", "huge-frame.jpg", small);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
        return 2;
    }
    makeFolder(argv[1]);
    // The store and the picture class take absolute names in the framework's form.
    char absolute[PATH_MAX];
    if (realpath(argv[1], absolute) == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    outFolder = absolute;
    for (const char* kind : {"ini", "tga", "jpeg"}) makeFolder(outFolder + "/" + kind);
    makeIniSeeds();
    makeTgaSeeds();
    makeJpegSeeds();
    return 0;
}
