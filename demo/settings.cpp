// Reading the demo game's settings through the INI store. Every setting that is missing or
// cannot be used gets its default and one line in the error log, so the game always starts.
#include "demo/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "gamekit/support/file.h"
#include "gamekit/support/ini.h"

namespace gamekit::demo {
namespace {

constexpr char kScreen[] = "screen";
constexpr char kGame[] = "game";
constexpr std::int32_t kMostBits = 8;  // a channel byte

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The whole value, blanks around it aside, as a decimal number from low to high. The store's
// own getIniInt reads "5 s" as 5 and "five" as 0, which would hide a typo.
bool parseWholeNumber(const char* value, long low, long high, std::int32_t* number) {
    while (isBlank(*value)) ++value;
    if (*value < '0' || *value > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(value, &end, 10);
    while (isBlank(*end)) ++end;
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    *number = static_cast<std::int32_t>(parsed);
    return true;
}

// One numeric setting; false after a log line when it is missing or unusable.
bool readNumber(const char* file, const char* section, const char* key, long low, long high,
                std::int32_t* number) {
    const char* value = getIniString(file, section, key);
    if (value[0] == '\0') {
        logMessage("%s: [%s] %s is missing; using %d\n", file, section, key, *number);
        return false;
    }
    if (!parseWholeNumber(value, low, high, number)) {
        logMessage("%s: [%s] %s=%s is not a number from %ld to %ld; using %d\n", file, section, key,
                   value, low, high, *number);
        return false;
    }
    return true;
}

}  // namespace

std::int32_t readGameSettings(const char* file, GameSettings* settings) {
    settings->redBits = kDefaultRedBits;
    settings->greenBits = kDefaultGreenBits;
    settings->blueBits = kDefaultBlueBits;
    settings->staySeconds = kDefaultStaySeconds;
    std::strcpy(settings->title, kDefaultTitle);

    FileHandle probe = openFile(file, kModeRead);
    if (probe == nullptr) {
        logMessage("%s: not found; using the default settings\n", file);
        return 1;
    }
    closeFile(probe);

    std::int32_t logged = 0;
    logged += !readNumber(file, kScreen, "red", 0, kMostBits, &settings->redBits);
    logged += !readNumber(file, kScreen, "green", 0, kMostBits, &settings->greenBits);
    logged += !readNumber(file, kScreen, "blue", 0, kMostBits, &settings->blueBits);
    logged += !readNumber(file, kGame, "stay", 0, INT32_MAX, &settings->staySeconds);

    const char* title = getIniString(file, kGame, "title");
    if (title[0] == '\0') {
        logMessage("%s: [%s] title is missing; using %s\n", file, kGame, settings->title);
        ++logged;
    } else if (std::strlen(title) >= sizeof settings->title) {
        // No pack entry has a longer name, so it could never be found.
        logMessage("%s: [%s] title=%s is longer than %d characters; using %s\n", file, kGame, title,
                   kPackNameBytes - 1, settings->title);
        ++logged;
    } else {
        std::strcpy(settings->title, title);
    }
    return logged;
}

}  // namespace gamekit::demo
