// The demo game's settings, read from its INI file: the screen's colour layout that the title
// picture is dithered to, how long the game stays, and the title picture's name in the pack.
#pragma once

#include <cstdint>

#include "gamekit/support/pack.h"

namespace gamekit::demo {

inline constexpr std::int32_t kDefaultRedBits = 5;  // the handheld's 16-bit screen, 5-6-5
inline constexpr std::int32_t kDefaultGreenBits = 6;
inline constexpr std::int32_t kDefaultBlueBits = 5;
inline constexpr std::int32_t kDefaultStaySeconds = 5;
inline constexpr char kDefaultTitle[] = "title.tga";

struct GameSettings {
    std::int32_t redBits;
    std::int32_t greenBits;
    std::int32_t blueBits;
    std::int32_t staySeconds;
    char title[kPackNameBytes];  // an entry name of the pack
};

// The settings of the file (a name as the file layer takes it), each missing or unusable one
// replaced by its default after a line in the error log: [screen] red, green and blue (0 to 8
// bits), [game] stay (whole seconds, 0 or more) and [game] title (a pack entry's name). A
// missing file is one line, not one a key. Returns how many lines were logged.
std::int32_t readGameSettings(const char* file, GameSettings* settings);

}  // namespace gamekit::demo
