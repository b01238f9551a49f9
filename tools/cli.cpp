/*
 * Builds the texts that gamekit commands put on standard error and pairs them with exit codes. A
 * message to warn or fail passes through withCommandName, which reads the one piece of shared
 * state, the command name, so setCommandName has to run before the messages that should carry it.
 * reportWrite turns the outcome of a file write into an exit code and sends its failures through
 * fail. shownName works apart from that state: it walks a name byte by byte and escapes what would
 * upset a terminal.
 */
#include "tools/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gamekit::cli {

namespace {

std::string commandName;

// With the name "ini set", "a.ini: no such file" gains the prefix, while a message that already
// starts "ini set: ", as reportWrite's do, stays as it is. The colon and space are part of the
// comparison, so "ini set-int: ..." does not pass for "ini set".
std::string withCommandName(const std::string& message) {
    if (commandName.empty()) return message;
    const std::string prefix = commandName + ": ";
    if (message.compare(0, prefix.size(), prefix) == 0) return message;
    return prefix + message;
}

}  // namespace

void setCommandName(const std::string& name) {
    commandName = name;
}

void warn(const std::string& message) {
    std::fprintf(stderr, "gamekit: %s\n", withCommandName(message).c_str());
}

int fail(const std::string& message) {
    warn(message);
    return kExitFailed;
}

namespace {

void appendEscaped(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    switch (byte) {
        case '\n':
            out += "\\n";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\\':
            out += "\\\\";
            return;
        default:
            // Both hex digits are written even when the first is 0, so byte 0x07 becomes \x07.
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
    }
}

// The length of the well-formed UTF-8 sequence that begins at the byte, or 0.
std::size_t sequenceLength(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    // Keeps the loop below inside the string: a three-byte lead with only one byte after it gives
    // 0.
    if (text.size() - at < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if (next < 0x80 || next > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string shownName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // The backslash is escaped too, so that a real line break and a name holding a backslash
        // and an n are shown differently.
        if (byte < 0x20 || byte == 0x7F || byte == '\\') {
            appendEscaped(out, byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out += name[i++];
            continue;
        }
        const std::size_t length = sequenceLength(name, i);
        // A length of 2 guarantees that the byte at i + 1 exists. C2 9B is shown as \xc2\x9b,
        // while C2 A0 is kept.
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            // A C1 control written in UTF-8.
            appendEscaped(out, byte);
            appendEscaped(out, static_cast<unsigned char>(name[i + 1]));
            i += 2;
        } else if (length > 0) {
            out.append(name, i, length);
            i += length;
        } else {
            // A byte outside any sequence: a C1 control to a terminal of 8-bit characters.
            if (byte <= 0x9F) {
                appendEscaped(out, byte);
            } else {
                out += name[i];
            }
            ++i;
        }
    }
    return out;
}

std::string handheldPath(const std::string& hostPath) {
    return handheldPathOf(hostPath);
}

std::string errnoText() {
    return std::strerror(errno);
}

int reportWrite(const std::string& command, const std::string& shown, const ReplaceResult& result) {
    // Copied at once, because a later strerror call may overwrite the text it returned.
    const std::string cause = std::strerror(result.error);
    switch (result.status) {
        case ReplaceStatus::replaced:
            return kExitOk;
        case ReplaceStatus::writtenInPlace:
            std::fprintf(stderr,
                         "gamekit: %s: %s: written in place (its folder takes no new file)\n",
                         command.c_str(), shown.c_str());
            return kExitOk;
        case ReplaceStatus::nothingWritten:
            // No error: the write was refused before the writer was reached.
            return fail(command + ": " + shown + ": nothing written" +
                        (result.error != 0 ? ": " + cause : std::string()));
        case ReplaceStatus::damaged:
            break;
    }
    return fail(command + ": " + shown + ": written in place and failed midway (" + cause +
                "): the file is damaged");
}

}  // namespace gamekit::cli
