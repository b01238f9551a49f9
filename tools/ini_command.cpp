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

#include <sys/stat.h>
#include "gamekit/support/file.h"
#include "gamekit/support/ini.h"

#include "tools/cli.h"
#include "tools/commands.h"

namespace gamekit::cli {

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
bool targetOf(const Invocation& invocation, const std::string& argument, Target& target,
              int& exitCode) {
    target.shown = argument;
    target.name = handheldPath(argument);
    if (target.name.size() >= static_cast<std::size_t>(kIniFileNameBytes)) {
        exitCode = invocation.failure(target.shown + ": path too long (at most " +
                                      std::to_string(kIniFileNameBytes - 1) +
                                      " characters as an absolute path)");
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

// The shortest text that reads back as the same float: "%f" as the store itself writes it
// when that keeps the number (0.5 is written 0.500000), else as many digits as it takes, so
// that 1e-07 is never written as 0.000000.
std::string floatText(float number) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(number));
    if (std::strtof(text, nullptr) == number) return text;
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(number));
        if (std::strtof(text, nullptr) == number) break;
    }
    return text;
}

bool fileMissing(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

int runGet(const Invocation& invocation) {
    const std::vector<std::string>& operands = invocation.operands;
    Target target;
    int exitCode = kExitOk;
    if (!targetOf(invocation, operands[0], target, exitCode)) return exitCode;
    const char* file = target.name.c_str();
    const char* section = operands[1].c_str();
    const char* key = operands[2].c_str();
    const std::string command = invocation.command->name;
    // get-int and get-float answer 0 for a missing key, as the store does.
    if (command == "get" && !hasIniKey(file, section, key)) {
        if (fileMissing(target.shown)) return invocation.failure(target.shown + ": no such file");
        return invocation.failure(target.shown + ": no key '" + operands[2] + "' in section [" +
                                  operands[1] + "]");
    }
    if (command == "get") {
        std::printf("%s\n", getIniString(file, section, key));
    } else if (command == "get-int") {
        std::printf("%d\n", getIniInt(file, section, key));
    } else {
        std::printf("%.9g\n", static_cast<double>(getIniFloat(file, section, key)));
    }
    return kExitOk;
}

int runSet(const Invocation& invocation) {
    const std::string command = invocation.command->name;
    const std::vector<std::string>& operands = invocation.operands;
    const char* section = operands[1].c_str();
    const char* key = operands[2].c_str();
    std::string value = operands[3];
    if (command == "set-int") {
        std::int32_t whole = 0;
        if (!parseInt(value.c_str(), whole)) {
            return invocation.usage("'" + value + "' is not a 32-bit integer (-2147483648 to " +
                                    "2147483647)");
        }
        value = std::to_string(whole);
    } else if (command == "set-float") {
        float real = 0;
        if (!parseFloat(value.c_str(), real)) {
            return invocation.usage("'" + value +
                                    "' is not a finite number within the float range");
        }
        value = floatText(real);
    }
    const std::string problem = writeProblem(section, key, value.c_str());
    if (!problem.empty()) return invocation.usage(problem);
    // A line of the file holds KEY=VALUE and its CR LF within the store's line buffer.
    const std::size_t line = std::strlen(key) + 1 + value.size() + 2;
    const std::size_t header = std::strlen(section) + 2 + 2;
    if (line > kIniLineBytes - 1 || header > kIniLineBytes - 1) {
        return invocation.failure(operands[0] + ": nothing written: a line of the file " +
                                  "holds at most " + std::to_string(kIniLineBytes - 3) +
                                  " characters besides its line break");
    }
    Target target;
    int exitCode = kExitOk;
    if (!targetOf(invocation, operands[0], target, exitCode)) return exitCode;
    // Read, change and replace under the folder's lock: parallel sets of one file each see
    // the others' changes, and none is lost.
    const std::intptr_t lock = lockFolderOf(target.shown);
    setIniString(target.name.c_str(), section, key, value.c_str());
    unlockFolder(lock);
    return reportWrite(invocation.name(), target.shown, lastWholeFileWrite());
}

int runSections(const Invocation& invocation) {
    Target target;
    int exitCode = kExitOk;
    if (!targetOf(invocation, invocation.operands[0], target, exitCode)) return exitCode;
    if (fileMissing(target.shown)) return invocation.failure(target.shown + ": no such file");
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
        return invocation.failure(target.shown + ": the section names take more than " +
                                  std::to_string(kLongestListBytes) + " bytes");
    }
    for (const char* name = list.data(); *name != '\0'; name += std::strlen(name) + 1) {
        std::printf("%s\n", shownName(name).c_str());
    }
    return kExitOk;
}

int runErase(const Invocation& invocation) {
    Target target;
    int exitCode = kExitOk;
    if (!targetOf(invocation, invocation.operands[0], target, exitCode)) return exitCode;
    const std::intptr_t lock = lockFolderOf(target.shown);
    eraseIniFile(target.name.c_str());
    unlockFolder(lock);
    // The store reports nothing; the writer under it does.
    return reportWrite(invocation.name(), target.shown, lastWholeFileWrite());
}

// Every sub-command releases the cache before the tool exits.
template <int (*run)(const Invocation&)>
int released(const Invocation& invocation) {
    const int exitCode = run(invocation);
    releaseIniCache();
    return exitCode;
}

// clang-format off
const SubCommand kCommands[] = {
    {"get", "FILE SECTION KEY",
     "the value; when the file or the key is missing, nothing on standard\n"
     "output, the reason on standard error and exit status 1",
     {}, 3, 3, &released<runGet>},
    {"get-int", "FILE SECTION KEY",
     "the value as a whole number (the digits it begins with; 0 when there\n"
     "are none or the key is missing)",
     {}, 3, 3, &released<runGet>},
    {"get-float", "FILE SECTION KEY",
     "the value as a number with a fraction, shown with up to 9 significant\n"
     "digits",
     {}, 3, 3, &released<runGet>},
    {"set", "FILE SECTION KEY VALUE",
     "sets the value, creating the file, the section and the key as needed",
     {}, 4, 4, &released<runSet>},
    {"set-int", "FILE SECTION KEY N",
     "N a whole number from -2147483648 to 2147483647",
     {}, 4, 4, &released<runSet>},
    {"set-float", "FILE SECTION KEY X",
     "X a finite number; written with six decimals, or with the digits it\n"
     "needs to read back as the same number (1e-07 stays 1e-07)",
     {}, 4, 4, &released<runSet>},
    {"sections", "FILE",
     "one section name a line, in file order, up to the first empty name",
     {}, 1, 1, &released<runSections>},
    {"erase", "FILE",
     "empties FILE, creating it when missing",
     {}, 1, 1, &released<runErase>},
};
// clang-format on

}  // namespace

const Group kIniGroup = {
    "ini",
    "settings files: [section] headers and key=value lines",
    kCommands,
    "Sections and keys match without regard to the case of ASCII letters;\n"
    "the first of duplicates wins. Every change is written back to the file\n"
    "at once, with CR LF line ends. Values are read up to 255 characters; a\n"
    "written line holds at most 1021 characters besides its line break. A\n"
    "section name must not hold ']', a key must not hold '=' nor begin with\n"
    "'[' or a blank, and a value must not begin with '=' or a blank: the\n"
    "file format has no escaping to read them back. Paths of files are at\n"
    "most 255 characters long once made absolute.",
};

}  // namespace gamekit::cli
