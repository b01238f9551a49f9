// The INI settings store: a two-slot cache of whole file texts in loading order, bounded
// scanners over a slot's text, and writes that splice a new block and write the whole text
// back. Every scan stops at the text's length; the texts carry no terminator.
#include "gamekit/support/ini.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "gamekit/platform/runtime.h"
#include "gamekit/support/file.h"

namespace gamekit {
namespace {

struct IniCacheSlot {
    std::uint8_t* text;  // the file's bytes, no terminator; null when missing, empty or erased
    std::int32_t length;
    char fileName[kIniFileNameBytes];  // as the caller gave it; empty for a free slot
    int readError;  // why the file is there but could not be read whole: it is never written
};

// The first slot holds the older of the two files loaded last.
IniCacheSlot cache[2] = {};
char valueBuffer[kIniValueBytes];
const char kEmptyValue[] = "";

bool isBlank(std::uint8_t c) {
    return c == ' ' || c == '\t';
}
bool isLineBreak(std::uint8_t c) {
    return c == '\r' || c == '\n';
}
std::uint8_t upperAscii(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

// A name that the slot cannot hold whole is never cached: a cut name would be another file.
bool fitsSlot(const char* file) {
    return file != nullptr && file[0] != '\0' &&
           std::strlen(file) < static_cast<std::size_t>(kIniFileNameBytes);
}

IniCacheSlot* findCachedIni(const char* file) {
    if (!fitsSlot(file)) return nullptr;
    // The caller's own spelling first: reads that name a cached file as it was loaded, the
    // common case, then cost no look at the file system.
    for (IniCacheSlot& slot : cache) {
        if (slot.fileName[0] != '\0' && std::strcmp(file, slot.fileName) == 0) return &slot;
    }
    for (IniCacheSlot& slot : cache) {
        if (slot.fileName[0] != '\0' && sameFile(file, slot.fileName)) return &slot;
    }
    return nullptr;
}

// A missing or empty file, or a block that cannot be had, leaves no text and length 0. A file
// read to be written back is never waited on (a pipe at its name).
void readIntoSlot(IniCacheSlot& slot, bool toRewrite = false) {
    std::free(slot.text);
    slot.text = nullptr;
    slot.length = 0;
    std::uint8_t* block = nullptr;
    std::int32_t read = toRewrite ? readWholeFileToRewrite(slot.fileName, &block)
                                  : readWholeFile(slot.fileName, &block);
    const int error = lastWholeFileRead();
    slot.readError = error == ENOENT ? 0 : error;
    if (slot.readError != 0) {
        std::free(block);
    } else if (read > 0) {
        slot.text = block;
        slot.length = read;
    } else {
        std::free(block);
    }
}

IniCacheSlot* loadIniFile(const char* file, bool toRewrite = false) {
    std::free(cache[0].text);
    cache[0] = cache[1];
    cache[1] = IniCacheSlot{};
    std::memcpy(cache[1].fileName, file, std::strlen(file) + 1);
    readIntoSlot(cache[1], toRewrite);
    return &cache[1];
}

IniCacheSlot* slotFor(const char* file, bool toRewrite = false) {
    IniCacheSlot* slot = findCachedIni(file);
    return slot != nullptr ? slot : loadIniFile(file, toRewrite);
}

std::int32_t skipBlanksAndBreaks(const IniCacheSlot& slot, std::int32_t pos) {
    while (pos < slot.length && (isBlank(slot.text[pos]) || isLineBreak(slot.text[pos]))) ++pos;
    return pos;
}

std::int32_t nextLine(const IniCacheSlot& slot, std::int32_t pos) {
    while (pos < slot.length && !isLineBreak(slot.text[pos])) ++pos;
    return skipBlanksAndBreaks(slot, pos);
}

// The position after the whole name matched at pos, or -1 when it does not match there.
std::int32_t matchName(const IniCacheSlot& slot, std::int32_t pos, const char* name) {
    for (; *name != '\0'; ++name, ++pos) {
        if (pos >= slot.length) return -1;
        if (upperAscii(slot.text[pos]) != upperAscii(static_cast<std::uint8_t>(*name))) return -1;
    }
    return pos;
}

// The position right after the first matching header's `]`, or -1.
std::int32_t findSection(const IniCacheSlot& slot, const char* name) {
    std::int32_t pos = skipBlanksAndBreaks(slot, 0);
    while (pos < slot.length) {
        if (slot.text[pos] == '[') {
            std::int32_t end = matchName(slot, pos + 1, name);
            if (end >= 0 && end < slot.length && slot.text[end] == ']') return end + 1;
        }
        pos = nextLine(slot, pos);
    }
    return -1;
}

// The start of the first matching key's value in the body that begins at start, or -1.
std::int32_t findKey(const IniCacheSlot& slot, std::int32_t start, const char* key) {
    std::int32_t pos = skipBlanksAndBreaks(slot, start);
    while (pos < slot.length) {
        if (slot.text[pos] == '[') return -1;
        std::int32_t at = matchName(slot, pos, key);
        if (at >= 0) {
            while (at < slot.length && isBlank(slot.text[at])) ++at;
            if (at < slot.length && slot.text[at] == '=') {
                while (at < slot.length && (slot.text[at] == '=' || isBlank(slot.text[at]))) ++at;
                return at;
            }
        }
        pos = nextLine(slot, pos);
    }
    return -1;
}

// Replaces the slot's text by prefix + inserted + tail in a new block. A block that cannot be
// had (or a text that would pass 2 GiB) changes nothing and gives false.
bool spliceText(IniCacheSlot& slot, std::int32_t prefixLength, const char* inserted,
                std::int32_t insertedCount, const std::uint8_t* tail, std::int32_t tailCount) {
    const std::int64_t total = std::int64_t{prefixLength} + insertedCount + tailCount;
    if (total <= 0 || total > std::numeric_limits<std::int32_t>::max()) return false;
    auto* block = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(total)));
    if (block == nullptr) return false;
    if (prefixLength > 0) std::memcpy(block, slot.text, static_cast<std::size_t>(prefixLength));
    std::memcpy(block + prefixLength, inserted, static_cast<std::size_t>(insertedCount));
    if (tailCount > 0) {
        std::memcpy(block + prefixLength + insertedCount, tail,
                    static_cast<std::size_t>(tailCount));
    }
    std::free(slot.text);
    slot.text = block;
    slot.length = static_cast<std::int32_t>(total);
    return true;
}

// Whether a line added at pos needs CR LF in front to begin a line of its own.
bool needsLineBreak(const IniCacheSlot& slot, std::int32_t pos) {
    for (std::int32_t i = pos - 1; i >= 0; --i) {
        if (isLineBreak(slot.text[i])) return false;
        if (!isBlank(slot.text[i])) return true;
    }
    return false;
}

// Formats one line into the line buffer; the count, or -1 when it does not fit. A line that
// does not fit refuses the whole write: a cut line would store another key or value.
int formatLine(char (&line)[kIniLineBytes], const char* format, const char* first,
               const char* second = nullptr) {
    int n = second == nullptr ? std::snprintf(line, sizeof line, format, first)
                              : std::snprintf(line, sizeof line, format, first, second);
    return n < 0 || n >= kIniLineBytes ? -1 : n;
}

}  // namespace

const char* getIniString(const char* file, const char* section, const char* key) {
    if (!fitsSlot(file) || section == nullptr || key == nullptr) return kEmptyValue;
    const IniCacheSlot& slot = *slotFor(file);
    std::int32_t sectionAt = findSection(slot, section);
    if (sectionAt < 0) return kEmptyValue;
    std::int32_t start = findKey(slot, sectionAt, key);
    if (start < 0) return kEmptyValue;
    std::int32_t end = start;
    while (end < slot.length && !isLineBreak(slot.text[end])) ++end;
    // A value longer than the buffer is cut to its first kIniValueBytes - 1 characters.
    std::int32_t count = end - start;
    if (count > kIniValueBytes - 1) count = kIniValueBytes - 1;
    std::memcpy(valueBuffer, slot.text + start, static_cast<std::size_t>(count));
    valueBuffer[count] = '\0';
    return valueBuffer;
}

bool hasIniKey(const char* file, const char* section, const char* key) {
    if (!fitsSlot(file) || section == nullptr || key == nullptr) return false;
    const IniCacheSlot& slot = *slotFor(file);
    const std::int32_t sectionAt = findSection(slot, section);
    return sectionAt >= 0 && findKey(slot, sectionAt, key) >= 0;
}

std::int32_t copyIniString(const char* file, const char* section, const char* key, char* output,
                           std::int32_t capacity) {
    const bool found = hasIniKey(file, section, key);
    const char* value = found ? getIniString(file, section, key) : "";
    const std::size_t length = std::strlen(value);
    if (output != nullptr && capacity > 0) {
        const std::size_t count = length < static_cast<std::size_t>(capacity)
                                      ? length
                                      : static_cast<std::size_t>(capacity) - 1;
        std::memcpy(output, value, count);
        output[count] = '\0';
    }
    return found ? static_cast<std::int32_t>(length) : -1;
}

bool readIniString(const char* file, const char* section, const char* key,
                   std::string* value) noexcept {
    if (value == nullptr) return false;
    value->clear();
    if (!hasIniKey(file, section, key)) return false;
    try {
        value->assign(getIniString(file, section, key));
    } catch (const std::bad_alloc&) {
        value->clear();
        return false;
    }
    return true;
}

std::int32_t getIniInt(const char* file, const char* section, const char* key) {
    // strtoll saturates where atoi's overflow is undefined; the clamp keeps that to 32 bits.
    long long number = std::strtoll(getIniString(file, section, key), nullptr, 10);
    if (number > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (number < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(number);
}

float getIniFloat(const char* file, const char* section, const char* key) {
    static_assert(std::numeric_limits<float>::is_iec559, "IEEE rounding to infinity expected");
    return static_cast<float>(std::strtod(getIniString(file, section, key), nullptr));
}

std::int32_t setIniString(const char* file, const char* section, const char* key,
                          const char* value) {
    if (!fitsSlot(file) || section == nullptr || key == nullptr || value == nullptr) return 0;
    IniCacheSlot& slot = *slotFor(file, true);
    // What could not be read would be lost by writing the text back: the file stays as it is.
    if (slot.readError != 0) {
        noteWholeFileNotWritten(slot.readError);
        return 0;
    }
    char line[kIniLineBytes];
    // Room for CR LF, a header line and a key line.
    char added[2 + 2 * kIniLineBytes];
    int count = 0;
    std::int32_t sectionAt = findSection(slot, section);
    std::int32_t at = -1;
    std::int32_t end = -1;
    if (sectionAt < 0) {
        // The new header goes at the end, and its key line right behind it: both are added in
        // one splice, so a refused or failed write leaves no lone header behind.
        int header = formatLine(line, "[%s]\r\n", section);
        if (header < 0) return 0;
        at = end = slot.length;
        if (needsLineBreak(slot, at)) {
            std::memcpy(added, "\r\n", 2);
            count = 2;
        }
        std::memcpy(added + count, line, static_cast<std::size_t>(header));
        count += header;
        int keyLine = formatLine(line, "%s=%s\r\n", key, value);
        if (keyLine < 0) return 0;
        std::memcpy(added + count, line, static_cast<std::size_t>(keyLine));
        count += keyLine;
    } else {
        std::int32_t valueAt = findKey(slot, sectionAt, key);
        if (valueAt < 0) {
            // The new key line becomes the first line of the section's body.
            int keyLine = formatLine(line, "%s=%s\r\n", key, value);
            if (keyLine < 0) return 0;
            at = end = nextLine(slot, sectionAt);
            if (needsLineBreak(slot, at)) {
                std::memcpy(added, "\r\n", 2);
                count = 2;
            }
            std::memcpy(added + count, line, static_cast<std::size_t>(keyLine));
            count += keyLine;
        } else {
            // The old value, its line end and the empty lines and indentation behind it go.
            count = formatLine(line, "%s\r\n", value);
            if (count < 0) return 0;
            std::memcpy(added, line, static_cast<std::size_t>(count));
            at = valueAt;
            end = nextLine(slot, valueAt);
        }
    }
    const std::uint8_t* tail = end < slot.length ? slot.text + end : nullptr;
    if (!spliceText(slot, at, added, count, tail, slot.length - end)) return 0;
    return writeWholeFile(slot.fileName, slot.text, slot.length);
}

std::int32_t setIniInt(const char* file, const char* section, const char* key, std::int32_t value) {
    std::snprintf(valueBuffer, sizeof valueBuffer, "%d", value);
    return setIniString(file, section, key, valueBuffer);
}

std::int32_t setIniFloat(const char* file, const char* section, const char* key, float value) {
    std::snprintf(valueBuffer, sizeof valueBuffer, "%f", static_cast<double>(value));
    return setIniString(file, section, key, valueBuffer);
}

std::int32_t listIniSections(const char* file, char* output, std::int32_t capacity) {
    if (output == nullptr || capacity < 1) return 0;
    output[0] = '\0';
    if (!fitsSlot(file)) return 1;
    // The listing reads the file afresh. A copy cached in the second slot is refreshed in
    // place; one in the first slot is the one that loading drops, so no stale copy is left.
    IniCacheSlot* slot = findCachedIni(file);
    if (slot == &cache[1]) {
        readIntoSlot(*slot);
    } else {
        slot = loadIniFile(file);
    }
    const std::uint8_t* text = slot->text;
    const std::int32_t length = slot->length;
    std::int64_t needed = 0;
    std::int32_t written = 0;
    bool cut = false;
    std::int32_t close = -1;  // the next `]` at or after the entry's start; length when none
    std::int32_t pos = 0;
    while (pos < length && isBlank(text[pos])) ++pos;
    while (pos < length) {
        if (text[pos] != '[') {
            pos = nextLine(*slot, pos);
            continue;
        }
        const std::int32_t start = pos + 1;
        // An entry runs to the next `]`, even across lines; without one, to the end of the text.
        // Later entries share that `]`, so it is searched for again only once passed.
        if (close < start) {
            close = start;
            while (close < length && text[close] != ']') ++close;
        }
        const std::int32_t count = close - start;
        needed += count + 1;
        // Whole names only, and room kept for the final NUL.
        if (!cut && std::int64_t{written} + count + 1 <= capacity - 1) {
            std::memcpy(output + written, text + start, static_cast<std::size_t>(count));
            output[written + count] = '\0';
            written += count + 1;
        } else {
            cut = true;
        }
        pos = nextLine(*slot, start);
    }
    output[written] = '\0';
    needed += 1;
    return static_cast<std::int32_t>(needed > std::numeric_limits<std::int32_t>::max()
                                         ? std::numeric_limits<std::int32_t>::max()
                                         : needed);
}

void eraseIniFile(const char* file) {
    // Replaced by an empty file, as every write of the store is: a file the erase cannot reach
    // stays as it was rather than being cut (lastWholeFileWrite tells).
    const bool erased = writeWholeFile(file, nullptr, 0) == 0 &&
                        lastWholeFileWrite().status != ReplaceStatus::nothingWritten;
    IniCacheSlot* slot = findCachedIni(file);
    if (slot == nullptr) return;
    if (erased) slot->readError = 0;
    std::free(slot->text);
    slot->text = nullptr;
    slot->length = 0;
}

std::int32_t forgetIniFile(const char* file) {
    eraseIniFile(file);
    IniCacheSlot* slot = findCachedIni(file);
    if (slot == nullptr) return 1;
    slot->fileName[0] = '\0';
    return 0;
}

void releaseIniCache() {
    for (IniCacheSlot& slot : cache) {
        std::free(slot.text);
        slot = IniCacheSlot{};
    }
}

}  // namespace gamekit
