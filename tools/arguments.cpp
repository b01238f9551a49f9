/*
 * Parses the arguments of a sub-command against its table of options and prints help text fitted
 * to a column width. runGroup drives a command: it finds the sub-command by name, answers a
 * request for help at once, has parse fill an Invocation, and passes that to the sub-command's run
 * function. Faults in the arguments come back from parse as text and end as one line on standard
 * error. Help takes two layers: printIndented moves overflowing words from line to line of prose,
 * and printWrapped breaks a single long line into pieces.
 */
#include "tools/arguments.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "tools/cli.h"

namespace gamekit::cli {
namespace {

bool isHelpRequest(const std::string& argument) {
    return argument == "--help" || argument == "-h";
}

// "-5" and "-0.5" are numbers, never options: set-int takes negative values.
bool looksLikeOption(const std::string& argument) {
    // A lone "-" is an operand. "--" does count as an option here, so parse has to pick it out
    // before looking names up.
    if (argument.size() < 2 || argument[0] != '-') return false;
    // isdigit is undefined for negative values, which a plain char can hold for bytes above 127.
    const unsigned char next = static_cast<unsigned char>(argument[1]);
    return std::isdigit(next) == 0 && next != '.';
}

// The optimal string alignment distance: insertions, deletions, changes and swaps of two
// neighbours each count one.
std::size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the cost of turning the first i characters of a into the first j of b; row and
    // column 0 stand for the empty string, hence the extra one in each size.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // A swap reads two rows back, so the whole table is kept. For "pakc" and "pack" the
            // last cell takes d[2][2] + 1 = 1, where two changes would cost 2.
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

// A line that is empty or all blanks gives its own size, so callers test for a blank line with
// "result >= size()".
std::size_t leadingBlanks(const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

}  // namespace

void printWrapped(const std::string& line, std::size_t width, std::size_t continuation,
                  std::FILE* out) {
    std::string rest = line;
    // The first piece carries its indent inside the line itself, so only later pieces get a lead.
    std::size_t lead = 0;
    for (;;) {
        if (lead + rest.size() <= width) {
            std::fprintf(out, "%*s%s\n", static_cast<int>(lead), "", rest.c_str());
            return;
        }
        // The last blank that fits, outside brackets where one is not far back, so that an
        // option's "[--name VALUE]" stays whole; else the first blank at all.
        const std::size_t room = width > lead ? width - lead : 1;
        // Both are lengths of the piece to print: anyCut is the last usable blank, outsideCut the
        // last one not inside brackets. A blank at index room still serves, as the piece before it
        // is exactly room long.
        std::size_t anyCut = std::string::npos;
        std::size_t outsideCut = std::string::npos;
        int depth = 0;
        // Starting past the indent keeps it from being taken as a break. The first character seen
        // is then no blank, so rest[i - 1] is not read at index 0.
        for (std::size_t i = leadingBlanks(rest); i < rest.size(); ++i) {
            if (rest[i] == '[') ++depth;
            if (rest[i] == ']') --depth;
            // Only the first blank of a run counts, which keeps trailing blanks off the printed
            // piece.
            if (rest[i] != ' ' || rest[i - 1] == ' ') continue;
            // Beyond the room the search goes on only while no cut is known, so a word too long
            // for the width overflows instead of being split.
            if (i > room && anyCut != std::string::npos) break;
            anyCut = i;
            if (depth == 0) outsideCut = i;
            if (i > room) break;
        }
        // The cut outside brackets wins if it leaves at least two thirds of the room filled: with
        // a room of 60, one at 40 is taken, while one at 39 gives way to anyCut.
        std::size_t cut =
            outsideCut != std::string::npos && outsideCut * 3 >= room * 2 ? outsideCut : anyCut;
        if (cut == std::string::npos) {
            std::fprintf(out, "%*s%s\n", static_cast<int>(lead), "", rest.c_str());
            return;
        }
        std::fprintf(out, "%*s%s\n", static_cast<int>(lead), "", rest.substr(0, cut).c_str());
        // The cut lies after at least one word, so every round shortens rest and the loop ends.
        rest.erase(0, rest.find_first_not_of(' ', cut));
        lead = continuation;
    }
}

namespace {

// "tga16, tga24: ..." or "png: ...": a line that names what it tells of, an item of a list.
bool namesAnItem(const std::string& body) {
    const std::size_t colon = body.find(": ");
    if (colon == std::string::npos) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        // A blank is allowed before the colon only after a comma: "tga16, tga24: x" passes, "the
        // file: x" does not.
        if (body[i] == ' ' && (i == 0 || body[i - 1] != ',')) return false;
    }
    return true;
}

bool startsAParagraph(const std::string& body) {
    return body[0] == '-' || namesAnItem(body);
}

// Whether the next line goes on with the sentence of the line before it: prose at the same
// indent, or the hanging lines under an option or an item; not a new option, item or list.
bool goesOn(const std::string& previous, const std::string& next) {
    const std::size_t before = leadingBlanks(previous);
    const std::size_t after = leadingBlanks(next);
    // A blank line on either side ends the sentence. This also ensures previous is not empty when
    // its last character is read below.
    if (after >= next.size() || before >= previous.size()) return false;
    // An option or item named in the middle of a sentence goes on with it.
    const bool sentenceEnded = std::strchr(".:;)", previous.back()) != nullptr;
    if ((sentenceEnded && startsAParagraph(next.substr(after))) || after < before) return false;
    // A deeper line is a hanging one, unless the line before ended in a colon and so opened a
    // block of its own.
    return after == before || previous.back() != ':';
}

// Lines of help text, each after the indent. A line too long for the width hands its last
// words on to the next line where that one goes on with its sentence, else to a line of its
// own under it, so that text written to any width comes out whole and at most width wide.
void printIndented(const char* text, const char* indent, std::FILE* out,
                   std::size_t width = kHelpColumns) {
    if (text == nullptr) return;
    std::vector<std::string> lines;
    // A newline at the very end adds no empty line, while two in a row inside the text keep the
    // blank line between them.
    for (const char* at = text; *at != '\0';) {
        const char* end = std::strchr(at, '\n');
        const std::size_t length = end == nullptr ? std::strlen(at) : end - at;
        lines.emplace_back(at, length);
        at += length + (end == nullptr ? 0 : 1);
    }
    const std::size_t margin = std::strlen(indent);
    std::string carried;            // words handed on by the line before
    std::size_t carriedIndent = 0;  // where they go when the next line does not take them
    bool continuation = false;      // the line before went on with the one before it
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Decided on the lines as written, not as printed, so words moved earlier do not change
        // where paragraphs begin.
        const bool goesOnHere = i > 0 && goesOn(lines[i - 1], line);
        // Words left over must come out before a line that does not take them, blank lines
        // included, or they would land in the wrong paragraph.
        if (!carried.empty() && !goesOnHere) {
            printWrapped(std::string(margin + carriedIndent, ' ') + carried, width,
                         margin + carriedIndent, out);
            carried.clear();
        }
        if (leadingBlanks(line) >= line.size()) {
            std::fputc('\n', out);
            continuation = false;
            continue;
        }
        const std::size_t blanks = leadingBlanks(line);
        const std::string body = line.substr(blanks);
        const bool first = !goesOnHere;
        if (first) continuation = false;
        // Overflow of a line that opens an option or item hangs two columns deeper than the line:
        // "- text" with no blanks of its own, under an indent of 6, goes on at column 8.
        const std::size_t hanging =
            first || !continuation ? blanks + (startsAParagraph(body) && first ? 2 : 0) : blanks;
        std::string words = carried.empty() ? body : carried + " " + body;
        carried.clear();
        const std::size_t room = width > margin + blanks ? width - margin - blanks : 1;
        if (words.size() > room) {
            // With a width of 20 and an indent of 2 the room is 18: "alpha beta gamma delta" is
            // cut at the blank at index 16, and "delta" is carried. If no blank fits, the first
            // one after the long word is used.
            std::size_t cut = words.rfind(' ', room);
            if (cut == std::string::npos || cut == 0) cut = words.find(' ');
            if (cut != std::string::npos) {
                carried = words.substr(words.find_first_not_of(' ', cut));
                words.erase(cut);
            }
        }
        std::fprintf(out, "%s%*s%s\n", indent, static_cast<int>(blanks), "", words.c_str());
        carriedIndent = first ? hanging : blanks;
        continuation = !first;
    }
    // The last line has no successor to take its words, so they get lines of their own.
    if (!carried.empty()) {
        printWrapped(std::string(margin + carriedIndent, ' ') + carried, width,
                     margin + carriedIndent, out);
    }
}

void printSynopsis(const Group& group, const SubCommand& command, std::FILE* out,
                   const char* indent = "  ", std::size_t width = kHelpColumns) {
    // The length of head sets the column for later pieces: "  gamekit pack create" is 21 long, so
    // they begin after 22 blanks.
    const std::string head = std::string(indent) + "gamekit " + group.name + " " + command.name;
    // The operands and options go on under the first of them.
    printWrapped(head + (command.synopsis[0] == '\0' ? "" : " ") + command.synopsis, width,
                 head.size() + 1, out);
}

// Usage errors come back as their message; the empty string when the arguments parse.
std::string parse(const SubCommand& command, int argc, char** argv, Invocation* invocation) {
    // Cleared by the first "--"; from then on each argument is an operand, even a second "--".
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
        // Only the long form splits at '='. "-C=dir" is looked up whole, and npos makes substr
        // below take the full argument.
        const std::string::size_type equals =
            argument.compare(0, 2, "--") == 0 ? argument.find('=') : std::string::npos;
        const std::string name = argument.substr(0, equals);
        const Option* option = findOption(command, name);
        if (option == nullptr) {
            // --help is not looked up in the table because runGroup answers it earlier, so it is
            // added here for the hint.
            std::vector<std::string> names = {"--help"};
            for (const Option& known : command.options) names.emplace_back(known.name);
            const std::string hint = didYouMean(name, names);
            return "unknown option '" + name + "'" +
                   (hint.empty() ? " (an operand that begins with '-' goes after --)" : hint);
        }
        std::string value;
        if (!option->takesValue) {
            // This also refuses "--name=" with nothing after the sign.
            if (equals != std::string::npos) return name + " takes no value";
        } else if (equals != std::string::npos) {
            // Split at the first '=', so "--a=b=c" gives "b=c" and "--a=" gives an empty value.
            value = argument.substr(equals + 1);
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like, even one that begins with '-'.
            value = argv[++i];
        } else {
            return name + " needs a value";
        }
        // An option without a value is stored with an empty one. This list and
        // operandsBeforeOption grow together, so the same index in both means the same option.
        invocation->options.emplace_back(name, value);
        invocation->operandsBeforeOption.push_back(invocation->operands.size());
    }
    if (!invocation->dashes) invocation->operandsBeforeDashes = invocation->operands.size();
    // Operands are counted only after the whole scan, so a faulty option is reported ahead of a
    // wrong number of operands.
    const std::size_t count = invocation->operands.size();
    if (count < command.leastOperands) {
        return std::string("missing operands: expected ") + command.synopsis;
    }
    // kAnyNumber is the largest size_t, so no count exceeds it. The index is valid because count
    // is greater than mostOperands, and it names the first operand too many.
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
    // One above the limit, so the first name within the limit replaces it.
    std::size_t best = most + 1;
    std::vector<std::string> nearest;
    for (const std::string& name : names) {
        const std::size_t distance = editDistance(wanted, name);
        if (distance > most || distance > best) continue;
        // A closer name drops those found so far; equally close ones are kept in the order of
        // names.
        if (distance < best) nearest.clear();
        best = distance;
        nearest.push_back(name);
    }
    if (nearest.empty()) return "";
    std::string hint = " (did you mean ";
    for (std::size_t i = 0; i < nearest.size(); ++i) {
        // Three names read "'a', 'b' or 'c'".
        if (i > 0) hint += i + 1 == nearest.size() ? " or " : ", ";
        hint += "'" + nearest[i] + "'";
    }
    return hint + "?)";
}

void printHelpText(const char* text, const char* indent, std::size_t width, std::FILE* out) {
    printIndented(text, indent, out, width);
}

void printCommandSynopsis(const Group& group, const SubCommand& command, const char* indent,
                          std::size_t width, std::FILE* out) {
    printSynopsis(group, command, out, indent, width);
}

bool Invocation::has(const char* option) const {
    // An option that takes no value holds an empty string, not null, so it is found as well.
    return value(option) != nullptr;
}

const std::string* Invocation::value(const char* option) const {
    // Searched from the end so that the last one given wins. The pointer returned refers into
    // options and holds only while that vector is unchanged.
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        if (it->first == option) return &it->second;
    }
    return nullptr;
}

// Reads both pointers without a check; runGroup sets them before anything can call this.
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

// An empty group gives 'gamekit --help', and "pack" gives 'gamekit pack --help'.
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
    // The test also keeps a stray blank line from ending the help of a group without notes.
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
    // Checked before the table, so a sub-command called "help" could not be reached.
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
            // The scan knows nothing of options with values, so "--size --help" prints the help
            // too. After "--" the same word is an ordinary operand.
            if (isHelpRequest(argv[i])) {
                printCommandHelp(group, command, stdout);
                return kExitOk;
            }
        }
        setCommandName(invocation.name());
        // Skips the names of the group and the sub-command. The run function is reached only when
        // this returns an empty string, so it can rely on the operand count being within the
        // bounds.
        const std::string problem = parse(command, argc - 2, argv + 2, &invocation);
        if (!problem.empty()) return invocation.usage(problem);
        return command.run(invocation);
    }
    return usageLine(std::string(group.name) + ": unknown sub-command '" + wanted + "'" +
                         didYouMean(wanted, commandNames(group)),
                     group.name);
}

}  // namespace gamekit::cli
