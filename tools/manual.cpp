// The man pages of gamekit, made of the help's own texts (so that the two never disagree) and
// what a man page adds: the options of every sub-command, the exit status, the environment
// and examples. Printed as text with "@SH SECTION" lines; tools/man_page.cmake makes roff of it.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/arguments.h"
#include "tools/commands.h"

namespace gamekit::cli {
namespace {

// A man page's text is indented by 7 columns: 72 keep its lines within 80.
constexpr std::size_t kManualColumns = 72;

// One row for each group that has its own environment text and examples. manualOf finds the row by
// name, and printManual prints its two texts under ENVIRONMENT and EXAMPLES.
struct GroupManual {
    // Must equal the Group's name exactly, letter case included. A group without a matching row
    // still gets a page, but with "None." under ENVIRONMENT and only a heading under EXAMPLES.
    const char* group;
    // A text that begins with "No variable" is also a mark: the general page leaves it out. A
    // group that has variables must therefore not begin its text so.
    const char* environment;
    const char* examples;
};

// clang-format off
const GroupManual kGroupManuals[] = {
    {"ini",
     "No variable changes what the ini commands do.\n",
     "gamekit ini set game.ini screen red 5\n"
     "gamekit ini get game.ini screen red\n"
     "    prints 5\n"
     "gamekit ini get-int game.ini screen depth\n"
     "    prints 0: no such key\n"
     "gamekit ini sections game.ini\n"},
    {"pack",
     "No variable changes what the pack commands do.\n",
     "gamekit pack create data.pak title.tga game.ini\n"
     "gamekit pack create data.pak -C assets . --exclude '*.psd'\n"
     "    every file of assets/ but .psd files, named from assets/\n"
     "gamekit pack list data.pak\n"
     "gamekit pack cat data.pak gfx/title.tga > title.tga\n"
     "gamekit pack extract -C out data.pak -- title.tga\n"},
    {"picture",
     "GAMEKIT_SIMD\n"
     "    portable, ssse3, sse4, avx2, avx512 or neon: the highest kernel\n"
     "    tier that the conversions and the dithering take.\n",
     "gamekit picture info title.tga\n"
     "    prints tga 200 120 24\n"
     "gamekit picture convert title.png title.tga\n"
     "gamekit picture convert title.tga small.tga --size 120x --dither 5,6,5\n"
     "gamekit picture bitmap title.tga title.bmp\n"},
    {"window",
     "GAMEKIT_PLATFORM\n"
     "    host or x11: the backend of the platform services; by default x11\n"
     "    where $DISPLAY can be opened, else host.\n"
     "GAMEKIT_DESKTOP\n"
     "    the desktop folder of the host backend; by default\n"
     "    $XDG_RUNTIME_DIR/gamekit-desktop, else\n"
     "    ~/.local/state/gamekit/desktop.\n"
     "GAMEKIT_SCREEN\n"
     "    WIDTHxHEIGHT, the host backend's screen (default 240x320).\n"
     "DISPLAY\n"
     "    the X11 display of the x11 backend.\n",
     "gamekit window hold tool \"held by a tool\" < /dev/null\n"
     "gamekit window list\n"},
};
// clang-format on

const GroupManual* manualOf(const Group& group) {
    for (const GroupManual& manual : kGroupManuals) {
        if (std::strcmp(manual.group, group.name) == 0) return &manual;
    }
    // Not an error: printManual checks for null at both places where it calls this.
    return nullptr;
}

// The heading has to begin a line, so whatever is printed before it must end with a newline.
void section(const char* name, std::FILE* out) {
    std::fprintf(out, "@SH %s\n", name);
}

// A line of nothing but blanks gives its full length and an empty line gives 0. The result is thus
// never past the end of the line, which keeps the substr and compare calls in optionText in range,
// and a result equal to the length marks a line without text.
std::size_t blanksOf(const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

// How the synopsis writes the option with its value ("--format N"), else its name alone.
std::string optionForm(const SubCommand& command, const Option& option) {
    const std::string synopsis = command.synopsis;
    const std::size_t length = std::strlen(option.name);
    // The name may first turn up inside a longer option, so each occurrence is tried until one
    // stands as a whole word.
    for (std::size_t at = synopsis.find(option.name); at != std::string::npos;
         at = synopsis.find(option.name, at + 1)) {
        // An option that ends the synopsis has no character after it; it counts as closed by a
        // bracket, so it passes the next test.
        const char after = at + length < synopsis.size() ? synopsis[at + length] : ']';
        if (after != ' ' && after != ']') continue;
        // The form runs to the closing bracket or to the bar before an alternative: "[--exclude
        // PATTERN]..." gives "--exclude PATTERN", and "[--dereference]" gives the name alone.
        const std::size_t end = synopsis.find_first_of("]|", at);
        // With neither sign found, npos is passed on as the count and takes the rest of the
        // synopsis.
        std::string form = synopsis.substr(at, end == std::string::npos ? end : end - at);
        while (!form.empty() && form.back() == ' ') form.pop_back();
        return form;
    }
    // Reached when the synopsis does not show the option as a whole word; VALUE then stands in for
    // the value's own name.
    return option.takesValue ? std::string(option.name) + " VALUE" : option.name;
}

// What the description tells of the option, as one paragraph: the line that begins with its
// form and a colon ("--size WxH: ...") and the lines that hang under it; empty when the
// description tells of it otherwise.
std::string optionText(const SubCommand& command, const Option& option) {
    // The description must write the option just as the synopsis does, followed by a colon and a
    // blank. For pack create's -C this looks for "-C DIR: "; another value name in either text
    // would make the lookup come back empty.
    const std::string head = optionForm(command, option) + ": ";
    std::string text;
    // npos means that the option's first line is not found yet; afterwards this holds that line's
    // indentation.
    std::size_t hanging = std::string::npos;
    const char* at = command.description;
    while (*at != '\0') {
        const char* end = std::strchr(at, '\n');
        const std::string line(at, end == nullptr ? std::strlen(at) : end - at);
        // Steps over the newline too, except after a last line without one, where it must stop on
        // the terminating zero for the loop to end.
        at += line.size() + (end == nullptr ? 0 : 1);
        const std::size_t blanks = blanksOf(line);
        if (hanging != std::string::npos) {
            // The paragraph ends at a line indented no deeper than its first, or at one without
            // text. For "-C DIR:" at column 0, the lines indented by 2 are taken in and "--exclude
            // PATTERN:" at column 0 ends it.
            if (blanks <= hanging || blanks >= line.size()) break;
            // The line's break and indentation become one blank, so that printHelpText gets one
            // running text to lay out at the deeper indentation of OPTIONS.
            text += " " + line.substr(blanks);
        } else if (line.compare(blanks, head.size(), head) == 0) {
            text = line.substr(blanks + head.size());
            hanging = blanks;
        }
    }
    return text;
}

// A null group stands for the general page, which gets only the rules common to all sub-commands.
void printOptions(const Group* group, std::FILE* out) {
    printHelpText(
        "Every sub-command takes these:\n"
        "-h, --help: prints the sub-command's help, whatever else is given.\n"
        "--: every argument after it is an operand, also one that begins with\n"
        "  '-'.\n"
        "Options may come before, between or after the operands, as --name VALUE or\n"
        "--name=VALUE. A negative number is never an option.",
        "", kManualColumns, out);
    if (group == nullptr) return;
    for (const SubCommand& command : group->commands) {
        // Without this, sub-commands such as pack list and pack cat would get a heading with
        // nothing under it.
        if (command.options.empty()) continue;
        std::fprintf(out, "\ngamekit %s %s:\n", group->name, command.name);
        for (const Option& option : command.options) {
            std::fprintf(out, "  %s\n", optionForm(command, option).c_str());
            const std::string text = optionText(command, option);
            // An option without a paragraph of its own points to DESCRIPTION, where printManual
            // prints the sub-command's whole description.
            const std::string shown = text.empty() ? "see gamekit " + std::string(group->name) +
                                                         " " + command.name + " under DESCRIPTION."
                                                   : text;
            printHelpText(shown.c_str(), "      ", kManualColumns, out);
        }
    }
}

}  // namespace

// Writes one page, section by section: the general one when group is null, else that group's. The
// sub-commands' synopses and descriptions come from the same tables as the help, so a change there
// shows up here too.
void printManual(const Group* group, std::FILE* out) {
    section("SYNOPSIS", out);
    if (group == nullptr) {
        std::fputs(
            "gamekit GROUP SUB-COMMAND [ARGUMENT...]\n"
            "gamekit help [GROUP [SUB-COMMAND]]\n"
            "gamekit GROUP [SUB-COMMAND] --help\n"
            "gamekit --version\n",
            out);
    } else {
        for (const SubCommand& command : group->commands) {
            printCommandSynopsis(*group, command, "", kManualColumns, out);
        }
    }

    section("DESCRIPTION", out);
    if (group == nullptr) {
        printHelpText(
            "gamekit is the command-line tool of the gamekit framework: it reads and "
            "writes settings files, pack files and pictures as the framework does, and puts "
            "windows on the desktop as the launcher looks for them. Each group has a man "
            "page of its own.",
            "", kManualColumns, out);
        for (const Group* each : kGroups) {
            std::fprintf(out, "\n%s: %s\n", each->name, each->summary);
            for (const SubCommand& command : each->commands) {
                printCommandSynopsis(*each, command, "  ", kManualColumns, out);
            }
        }
    } else {
        // The full stop is added here, so a group's summary is written without one.
        std::fprintf(out, "%s.\n", group->summary);
        for (const SubCommand& command : group->commands) {
            std::fputc('\n', out);
            printCommandSynopsis(*group, command, "", kManualColumns, out);
            printHelpText(command.description, "    ", kManualColumns, out);
        }
        // Notes are optional; a null pointer leaves out both the text and the blank line before
        // it.
        if (group->notes != nullptr) {
            std::fputc('\n', out);
            printHelpText(group->notes, "", kManualColumns, out);
        }
    }

    section("OPTIONS", out);
    printOptions(group, out);

    section("EXIT STATUS", out);
    std::fputs(
        "0   done\n"
        "1   failed: the reason is on standard error, after gamekit GROUP SUB:\n"
        "2   a usage error: one line that names the fault and the help to read\n",
        out);

    section("ENVIRONMENT", out);
    if (group != nullptr) {
        const GroupManual* manual = manualOf(*group);
        printHelpText(manual != nullptr ? manual->environment : "None.", "", kManualColumns, out);
    } else {
        // The variables of every group that has some.
        for (const GroupManual& manual : kGroupManuals) {
            // 11 is the length of "No variable". The ini and pack texts are skipped here, the
            // picture and window texts are printed.
            if (std::strncmp(manual.environment, "No variable", 11) != 0) {
                printHelpText(manual.environment, "", kManualColumns, out);
            }
        }
    }

    section("EXAMPLES", out);
    if (group == nullptr) {
        std::fputs(
            "gamekit help pack\n"
            "gamekit pack create --help\n"
            "gamekit --version\n",
            out);
    } else if (const GroupManual* manual = manualOf(*group)) {
        printHelpText(manual->examples, "", kManualColumns, out);
    }
}

}  // namespace gamekit::cli
