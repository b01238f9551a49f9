// gamekit ini: reads and writes settings through the INI store, so that the file on disk
// changes exactly as the framework would change it. File arguments are host paths, turned into
// the framework's absolute form.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gamekit/support/file.h"
#include "gamekit/support/ini.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace gamekit::cli {

// clang-format off
const char kIniUsage[] =
    "  gamekit ini get FILE SECTION KEY           the value (empty line when missing)\n"
    "  gamekit ini get-int FILE SECTION KEY       the integer, %d\n"
    "  gamekit ini get-float FILE SECTION KEY     the float, %.9g\n"
    "  gamekit ini set FILE SECTION KEY VALUE     exit status 1 when nothing could be written\n"
    "  gamekit ini set-int FILE SECTION KEY N     N a decimal 32-bit integer, written with %d\n"
    "  gamekit ini set-float FILE SECTION KEY X   X a finite decimal number, written with %f\n"
    "  gamekit ini sections FILE                  one section name a line, up to the first empty name\n"
    "  gamekit ini erase FILE                     empties FILE, creating it when missing\n";
// clang-format on

namespace {

// What the list of one file may take before the tool gives up on it.
constexpr std::int32_t kFirstListBytes = 64 * 1024;
constexpr std::int32_t kLongestListBytes = 64 * 1024 * 1024;

struct Target {
    std::string shown;  // the path as the user gave it, for messages
    std::string name;   // the framework's absolute form
};

// The file argument in the framework's form; false, with the message, when the store cannot
// hold its name.
bool targetOf(const char* command, const char* argument, Target& target, int& exitCode) {
    target.shown = argument;
    target.name = handheldPath(argument);
    if (target.name.size() >= static_cast<std::size_t>(kIniFileNameBytes)) {
        exitCode =
            fail(std::string("ini ") + command + ": " + target.shown + ": path too long (at most " +
                 std::to_string(kIniFileNameBytes - 1) + " characters as an absolute path)");
        return false;
    }
    return true;
}

// The store has no escaping: a name or value that its own rules would read back differently,
// or that would split into lines, is refused before anything is written.
std::string writeProblem(const char* section, const char* key, const char* value) {
    auto hasLineBreak = [](const char* text) { return std::strpbrk(text, "\r\n") != nullptr; };
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) {
        return "SECTION, KEY and VALUE must not hold a line break";
    }
    if (section[0] == '\0') return "SECTION must not be empty";
    if (std::strchr(section, ']') != nullptr) return "SECTION must not hold ']'";
    const std::size_t keyLength = std::strlen(key);
    if (keyLength == 0) return "KEY must not be empty";
    if (std::strchr(key, '=') != nullptr) return "KEY must not hold '='";
    if (key[0] == '[' || isBlank(key[0]) || isBlank(key[keyLength - 1])) {
        return "KEY must not begin with '[' and must neither begin nor end with a blank";
    }
    if (value[0] == '=' || isBlank(value[0])) {
        return "VALUE must not begin with '=' or a blank (they are not read back)";
    }
    return "";
}

bool parseInt(const char* text, std::int32_t& number) {
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    if (parsed < std::numeric_limits<std::int32_t>::min() ||
        parsed > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    number = static_cast<std::int32_t>(parsed);
    return true;
}

bool parseFloat(const char* text, float& number) {
    char* end = nullptr;
    double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0') return false;
    float narrowed = static_cast<float>(parsed);
    if (!std::isfinite(narrowed)) return false;
    number = narrowed;
    return true;
}

int runGet(const char* command, int argc, char** argv) {
    if (argc != 4) {
        return usageError(std::string("ini ") + command + ": expected FILE SECTION KEY", kIniUsage);
    }
    Target target;
    int exitCode = kExitOk;
    if (!targetOf(command, argv[1], target, exitCode)) return exitCode;
    const char* file = target.name.c_str();
    if (std::strcmp(command, "get") == 0) {
        std::printf("%s\n", getIniString(file, argv[2], argv[3]));
    } else if (std::strcmp(command, "get-int") == 0) {
        std::printf("%d\n", getIniInt(file, argv[2], argv[3]));
    } else {
        std::printf("%.9g\n", static_cast<double>(getIniFloat(file, argv[2], argv[3])));
    }
    return kExitOk;
}

int runSet(const char* command, int argc, char** argv) {
    if (argc != 5) {
        const char* last = std::strcmp(command, "set-int") == 0     ? "N"
                           : std::strcmp(command, "set-float") == 0 ? "X"
                                                                    : "VALUE";
        return usageError(std::string("ini ") + command + ": expected FILE SECTION KEY " + last,
                          kIniUsage);
    }
    const char* section = argv[2];
    const char* key = argv[3];
    const char* value = argv[4];
    std::int32_t whole = 0;
    float real = 0;
    if (std::strcmp(command, "set-int") == 0 && !parseInt(value, whole)) {
        return usageError(std::string("ini set-int: '") + value + "' is not a 32-bit integer",
                          kIniUsage);
    }
    if (std::strcmp(command, "set-float") == 0 && !parseFloat(value, real)) {
        return usageError(
            std::string("ini set-float: '") + value + "' is not a finite number in the float range",
            kIniUsage);
    }
    std::string problem =
        writeProblem(section, key, std::strcmp(command, "set") == 0 ? value : "0");
    if (!problem.empty())
        return usageError("ini " + std::string(command) + ": " + problem, kIniUsage);
    Target target;
    int exitCode = kExitOk;
    if (!targetOf(command, argv[1], target, exitCode)) return exitCode;
    const char* file = target.name.c_str();
    // Read, change and replace under the folder's lock: parallel sets of one file each see
    // the others' changes, and none is lost.
    const int lock = lockFolderOf(target.shown);
    std::int32_t written = 0;
    if (std::strcmp(command, "set-int") == 0) {
        written = setIniInt(file, section, key, whole);
    } else if (std::strcmp(command, "set-float") == 0) {
        written = setIniFloat(file, section, key, real);
    } else {
        written = setIniString(file, section, key, value);
    }
    unlockFolder(lock);
    const ReplaceResult result = lastWholeFileWrite();
    // No write tried at all: the store refused the line before writing.
    if (written == 0 && result.status == ReplaceStatus::nothingWritten && result.error == 0) {
        return fail(std::string("ini ") + command + ": " + target.shown +
                    ": nothing written: the line would pass " + std::to_string(kIniLineBytes - 1) +
                    " bytes");
    }
    return reportWrite(std::string("ini ") + command, target.shown, result);
}

int runSections(const char* command, int argc, char** argv) {
    if (argc != 2) return usageError("ini sections: expected FILE", kIniUsage);
    Target target;
    int exitCode = kExitOk;
    if (!targetOf(command, argv[1], target, exitCode)) return exitCode;
    std::vector<char> list(kFirstListBytes);
    std::int32_t needed =
        listIniSections(target.name.c_str(), list.data(), static_cast<std::int32_t>(list.size()));
    // The file may grow between two listings: give it one more try at the size it asked for.
    for (int attempt = 0; attempt < 2 && needed > static_cast<std::int32_t>(list.size()) &&
                          needed <= kLongestListBytes;
         ++attempt) {
        list.assign(static_cast<std::size_t>(needed), '\0');
        needed = listIniSections(target.name.c_str(), list.data(), needed);
    }
    if (needed > static_cast<std::int32_t>(list.size())) {
        return fail("ini sections: " + target.shown + ": the section names take more than " +
                    std::to_string(kLongestListBytes) + " bytes");
    }
    for (const char* name = list.data(); *name != '\0'; name += std::strlen(name) + 1) {
        std::printf("%s\n", name);
    }
    return kExitOk;
}

int runErase(const char* command, int argc, char** argv) {
    if (argc != 2) return usageError("ini erase: expected FILE", kIniUsage);
    Target target;
    int exitCode = kExitOk;
    if (!targetOf(command, argv[1], target, exitCode)) return exitCode;
    const int lock = lockFolderOf(target.shown);
    eraseIniFile(target.name.c_str());
    unlockFolder(lock);
    // The store reports nothing; the writer under it does.
    return reportWrite("ini erase", target.shown, lastWholeFileWrite());
}

struct SubCommand {
    const char* name;
    int (*run)(const char* command, int argc, char** argv);
};

const SubCommand kSubCommands[] = {
    {"get", &runGet},     {"get-int", &runGet},   {"get-float", &runGet},     {"set", &runSet},
    {"set-int", &runSet}, {"set-float", &runSet}, {"sections", &runSections}, {"erase", &runErase},
};

}  // namespace

int runIni(int argc, char** argv) {
    if (argc < 2) return usageError("ini: missing sub-command", kIniUsage);
    for (const SubCommand& command : kSubCommands) {
        if (std::strcmp(argv[1], command.name) != 0) continue;
        // Only the option forms: "help" could be the name of a file.
        if (argc == 3 && isHelpOption(argv[2])) {
            std::fputs(kIniUsage, stdout);
            return kExitOk;
        }
        int exitCode = command.run(command.name, argc - 1, argv + 1);
        releaseIniCache();
        return exitCode;
    }
    return usageError(std::string("ini: unknown sub-command '") + argv[1] + "'", kIniUsage);
}

}  // namespace gamekit::cli
