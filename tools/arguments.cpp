#include "tools/arguments.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tools/cli.h"

namespace gamekit::cli {
namespace {

bool isHelpRequest(const std::string& argument) {
    return argument == "--help" || argument == "-h";
}

// "-5" and "-0.5" are numbers, never options: set-int takes negative values.
bool looksLikeOption(const std::string& argument) {
    if (argument.size() < 2 || argument[0] != '-') return false;
    const unsigned char next = static_cast<unsigned char>(argument[1]);
    return std::isdigit(next) == 0 && next != '.';
}

// The optimal string alignment distance: insertions, deletions, changes and swaps of two
// neighbours each count one.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

const Option* findOption(const SubCommand& command, const std::string& name) {
    for (const Option& option : command.options) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

void printIndented(const char* text, const char* indent, std::FILE* out) {
    if (text == nullptr) return;
    while (*text != '\0') {
        const char* end = std::strchr(text, '\n');
        const std::size_t length = end == nullptr ? std::strlen(text) : end - text;
        if (length > 0) std::fputs(indent, out);
        std::fwrite(text, 1, length, out);
        std::fputc('\n', out);
        text += length + (end == nullptr ? 0 : 1);
    }
}

void printSynopsis(const Group& group, const SubCommand& command, std::FILE* out) {
    std::fprintf(out, "  gamekit %s %s%s%s\n", group.name, command.name,
                 command.synopsis[0] == '\0' ? "" : " ", command.synopsis);
}

// Usage errors come back as their message; the empty string when the arguments parse.
std::string parse(const SubCommand& command, int argc, char** argv, Invocation* invocation) {
    bool options = true;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!options || !looksLikeOption(argument)) {
            invocation->operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options = false;
            invocation->dashes = true;
            invocation->operandsBeforeDashes = invocation->operands.size();
            continue;
        }
        const std::string::size_type equals =
            argument.compare(0, 2, "--") == 0 ? argument.find('=') : std::string::npos;
        const std::string name = argument.substr(0, equals);
        const Option* option = findOption(command, name);
        if (option == nullptr) {
            std::vector<std::string> names = {"--help"};
            for (const Option& known : command.options) names.emplace_back(known.name);
            const std::string hint = didYouMean(name, names);
            return "unknown option '" + name + "'" +
                   (hint.empty() ? " (an operand that begins with '-' goes after --)" : hint);
        }
        std::string value;
        if (!option->takesValue) {
            if (equals != std::string::npos) return name + " takes no value";
        } else if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return name + " needs a value";
        }
        invocation->options.emplace_back(name, value);
        invocation->operandsBeforeOption.push_back(invocation->operands.size());
    }
    if (!invocation->dashes) invocation->operandsBeforeDashes = invocation->operands.size();
    const std::size_t count = invocation->operands.size();
    if (count < command.leastOperands) {
        return std::string("missing operands: expected ") + command.synopsis;
    }
    if (count > command.mostOperands) {
        return "unexpected operand '" + invocation->operands[command.mostOperands] +
               "': expected " + command.synopsis;
    }
    return "";
}

}  // namespace

std::vector<std::string> commandNames(const Group& group) {
    std::vector<std::string> names;
    for (const SubCommand& command : group.commands) names.emplace_back(command.name);
    return names;
}

std::string didYouMean(const std::string& wanted, const std::vector<std::string>& names) {
    // Short names are near everything within two edits.
    const std::size_t most = wanted.size() <= 4 ? 1 : 2;
    std::size_t best = most + 1;
    std::vector<std::string> nearest;
    for (const std::string& name : names) {
        const std::size_t distance = editDistance(wanted, name);
        if (distance > most || distance > best) continue;
        if (distance < best) nearest.clear();
        best = distance;
        nearest.push_back(name);
    }
    if (nearest.empty()) return "";
    std::string hint = " (did you mean ";
    for (std::size_t i = 0; i < nearest.size(); ++i) {
        if (i > 0) hint += i + 1 == nearest.size() ? " or " : ", ";
        hint += "'" + nearest[i] + "'";
    }
    return hint + "?)";
}

bool Invocation::has(const char* option) const {
    return value(option) != nullptr;
}

const std::string* Invocation::value(const char* option) const {
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        if (it->first == option) return &it->second;
    }
    return nullptr;
}

std::string Invocation::name() const {
    return std::string(group->name) + " " + command->name;
}

int Invocation::usage(const std::string& message) const {
    std::fprintf(stderr, "gamekit: %s: %s; see 'gamekit %s --help'\n", name().c_str(),
                 message.c_str(), group->name);
    return kExitUsage;
}

int Invocation::failure(const std::string& message) const {
    return fail(name() + ": " + message);
}

int usageLine(const std::string& message, const std::string& group) {
    std::fprintf(stderr, "gamekit: %s; see 'gamekit %s%s--help'\n", message.c_str(), group.c_str(),
                 group.empty() ? "" : " ");
    return kExitUsage;
}

void printGroupSynopses(const Group& group, std::FILE* out) {
    for (const SubCommand& command : group.commands) printSynopsis(group, command, out);
}

void printCommandHelp(const Group& group, const SubCommand& command, std::FILE* out) {
    std::fprintf(out, "usage:\n");
    printSynopsis(group, command, out);
    printIndented(command.description, "      ", out);
    if (group.notes != nullptr) {
        std::fputc('\n', out);
        printIndented(group.notes, "  ", out);
    }
}

void printGroupHelp(const Group& group, std::FILE* out) {
    std::fprintf(out, "gamekit %s: %s\n\nusage:\n", group.name, group.summary);
    for (const SubCommand& command : group.commands) {
        printSynopsis(group, command, out);
        printIndented(command.description, "      ", out);
    }
    if (group.notes != nullptr) {
        std::fputc('\n', out);
        printIndented(group.notes, "  ", out);
    }
}

int runGroup(const Group& group, int argc, char** argv) {
    if (argc < 2) return usageLine(std::string(group.name) + ": missing sub-command", group.name);
    const std::string wanted = argv[1];
    if (isHelpRequest(wanted) || wanted == "help") {
        printGroupHelp(group, stdout);
        return kExitOk;
    }
    for (const SubCommand& command : group.commands) {
        if (wanted != command.name) continue;
        Invocation invocation;
        invocation.group = &group;
        invocation.command = &command;
        // A request for help wins over every fault of the other arguments.
        for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
            if (isHelpRequest(argv[i])) {
                printCommandHelp(group, command, stdout);
                return kExitOk;
            }
        }
        setCommandName(invocation.name());
        const std::string problem = parse(command, argc - 2, argv + 2, &invocation);
        if (!problem.empty()) return invocation.usage(problem);
        return command.run(invocation);
    }
    return usageLine(std::string(group.name) + ": unknown sub-command '" + wanted + "'" +
                         didYouMean(wanted, commandNames(group)),
                     group.name);
}

}  // namespace gamekit::cli
