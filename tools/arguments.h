// The command-line conventions of every gamekit command, in one place: options anywhere among
// the operands, "--opt value" and "--opt=value", "--" ends the options, "--help" and "-h"
// print the sub-command's help, and a usage error is one line with a pointer to the help.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace gamekit::cli {

// "--size" or "-C"; one that takes a value is given as "--size V" or "--size=V".
struct Option {
    const char* name;
    bool takesValue;
};

struct Group;
struct SubCommand;

// One run of a sub-command, as parsed.
struct Invocation {
    const Group* group = nullptr;
    const SubCommand* command = nullptr;
    std::vector<std::string> operands;
    // How many operands came before "--"; all of them when there was none.
    std::size_t operandsBeforeDashes = 0;
    bool dashes = false;
    std::vector<std::pair<std::string, std::string>> options;  // in the order given
    // For each option, how many operands came before it: where an option that applies to the
    // operands after it (pack create's -C) stands.
    std::vector<std::size_t> operandsBeforeOption;

    bool has(const char* name) const;
    // The value given last for the option, or null.
    const std::string* value(const char* name) const;

    // "gamekit: GROUP SUB: MESSAGE; see 'gamekit GROUP --help'" on standard error, one line;
    // returns kExitUsage.
    int usage(const std::string& message) const;
    // "gamekit: GROUP SUB: MESSAGE" on standard error; returns kExitFailed.
    int failure(const std::string& message) const;
    // "GROUP SUB", for messages.
    std::string name() const;
};

struct SubCommand {
    const char* name;
    const char* synopsis;     // what follows "gamekit GROUP SUB" in the help
    const char* description;  // lines of help; each line is indented when printed
    std::span<const Option> options;
    std::size_t leastOperands;
    std::size_t mostOperands;  // kAnyNumber for no bound
    int (*run)(const Invocation& invocation);
};

inline constexpr std::size_t kAnyNumber = static_cast<std::size_t>(-1);

struct Group {
    const char* name;
    const char* summary;  // one line: what the group is for
    std::span<const SubCommand> commands;
    const char* notes;  // lines after the commands: limits and rules of the whole group
};

// The width of the help: lines are broken to fit it.
inline constexpr std::size_t kHelpColumns = 80;

// Writes the line broken at blanks into pieces of at most width columns where it can; the
// pieces after the first begin with continuation blanks.
void printWrapped(const std::string& line, std::size_t width, std::size_t continuation,
                  std::FILE* out);

// Lines of help text after the indent, fitted to the width: a line too long hands its last
// words on to the next line where that one goes on with its sentence.
void printHelpText(const char* text, const char* indent, std::size_t width, std::FILE* out);
// "gamekit GROUP SUB SYNOPSIS" after the indent, fitted to the width between options.
void printCommandSynopsis(const Group& group, const SubCommand& command, const char* indent,
                          std::size_t width, std::FILE* out);

// The man page of the group, or of the whole tool for null, from its SYNOPSIS on: the help's
// texts and the options, exit status, environment and examples, as lines of at most 72
// columns with "@SH SECTION" lines between the sections (tools/man_page.cmake makes roff).
void printManual(const Group* group, std::FILE* out);

// The help of a group: every sub-command with its description, then the notes.
void printGroupHelp(const Group& group, std::FILE* out);
// The help of one sub-command: its line and description, then the group's notes.
void printCommandHelp(const Group& group, const SubCommand& command, std::FILE* out);
// The one-line synopsis of every sub-command of the group.
void printGroupSynopses(const Group& group, std::FILE* out);

// Runs the sub-command that argv[1] names (argv[0] is the group's name) with the rest of the
// arguments; the exit code.
int runGroup(const Group& group, int argc, char** argv);

// " (did you mean 'NAME'?)" for the names nearest to a mistyped one (by edit distance, a swap
// of two letters counting one), or empty when none is near enough to be meant.
std::string didYouMean(const std::string& wanted, const std::vector<std::string>& names);
// The names of the group's sub-commands, in table order.
std::vector<std::string> commandNames(const Group& group);

// A usage error outside any sub-command: "gamekit: MESSAGE; see 'gamekit HINT--help'" where
// HINT is the group name and a blank, or empty; returns kExitUsage.
int usageLine(const std::string& message, const std::string& group);

}  // namespace gamekit::cli
