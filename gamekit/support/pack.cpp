// The pack-file directory over the file functions: two static tables, filled by walking the
// record headers of each mounted pack, and the loading of an entry's bytes from its pack.
#include "gamekit/support/pack.h"
#include "gamekit/support/pack_records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gamekit {

PackRecord packEntries[kMaxPackEntries];
std::int32_t packEntryCount = 0;
PackRecord openPacks[kMaxOpenPacks];
std::int32_t openPackCount = 0;

namespace {

char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool fitsPackName(const char* name) {
    return std::strlen(name) < static_cast<std::size_t>(kPackNameBytes);
}

// Reads the stream's next byte, which lies at position: the walk keeps the stream there, so
// that it reads from one buffer without seeking. False when position is at or beyond the end
// of the pack (nothing is read then), or when the file gives nothing.
bool readNextByteBefore(FileHandle file, std::int64_t position, std::int32_t size,
                        std::uint8_t* byte) {
    return position < size && readBytes(file, byte, 1) == 1;
}

void enterPack(PackRecord* pack, const char* name, FileHandle file, bool* complete) {
    std::memcpy(pack->name, name, std::strlen(name) + 1);
    pack->file = file;
    if (file == nullptr) return;
    pack->sizeAndUses = static_cast<std::uint32_t>(fileSize(file)) & kPackSizeMask;
    if (pack->sizeAndUses != 0) {
        *complete =
            scanPack(file, static_cast<std::int32_t>(pack->sizeAndUses), PackScanAction::add);
    }
}

void removeRecordAt(PackRecord* table, std::int32_t* count, std::int32_t index) {
    for (std::int32_t i = index + 1; i < *count; ++i) table[i - 1] = table[i];
    --*count;
    table[*count] = PackRecord{};
}

// A name too long for the record is refused whole (cut, it could name another pack), and
// before anything changes, so that a file passed in stays the caller's. A full table takes no
// fourth pack.
PackRecord* takePackRecord(const char* name) {
    if (name == nullptr || !fitsPackName(name)) return nullptr;
    return addRecord(openPacks, &openPackCount, kMaxOpenPacks, name);
}

// A key that two matching names always share: their ASCII upper case without any ".zz" endings
// (in any case). Names of different keys never match.
std::uint32_t nameKey(const char* name) {
    std::size_t length = std::strlen(name);
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    while (length >= 3 && name[length - 3] == '.' && lower(name[length - 2]) == 'z' &&
           lower(name[length - 1]) == 'z') {
        length -= 3;
    }
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < length; ++i) {
        hash = (hash ^ static_cast<std::uint8_t>(upperAscii(name[i]))) * 16777619u;
    }
    return hash;
}

struct KeyedEntry {
    std::uint32_t key;
    std::int32_t index;
    bool operator<(const KeyedEntry& other) const {
        return key < other.key || (key == other.key && index < other.index);
    }
};

std::vector<KeyedEntry> entryKeys() {
    std::vector<KeyedEntry> keys;
    for (std::int32_t i = 0; i < packEntryCount; ++i)
        keys.push_back({nameKey(packEntries[i].name), i});
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool isTakenInFullTable(const std::vector<KeyedEntry>& keys, const char* name) {
    const std::uint32_t key = nameKey(name);
    auto at = std::lower_bound(keys.begin(), keys.end(), KeyedEntry{key, -1});
    for (; at != keys.end() && at->key == key; ++at) {
        if (packNamesMatch(packEntries[at->index].name, name)) return true;
    }
    return false;
}

}  // namespace

bool packNamesMatch(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) return false;
    while (*first != '\0' && *second != '\0') {
        if (upperAscii(*first) != upperAscii(*second)) return false;
        ++first;
        ++second;
    }
    if (*first == '\0' && *second == '\0') return true;
    const char* rest = (*first == '\0') ? second : first;
    return std::strcmp(rest, ".zz") == 0;
}

PackRecord* findRecord(PackRecord* table, std::int32_t count, const char* name) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (packNamesMatch(table[i].name, name)) return &table[i];
    }
    return nullptr;
}

PackRecord* addRecord(PackRecord* table, std::int32_t* count, std::int32_t capacity,
                      const char* name) {
    // A full table takes nothing, whatever the name: the caller sees the same none as for a
    // taken name, and no name is compared.
    if (*count >= capacity) return nullptr;
    if (findRecord(table, *count, name) != nullptr) return nullptr;
    return &table[(*count)++];
}

void removeRecord(PackRecord* table, std::int32_t* count, const char* name) {
    PackRecord* found = findRecord(table, *count, name);
    if (found != nullptr) removeRecordAt(table, count, static_cast<std::int32_t>(found - table));
}

bool scanPack(FileHandle file, std::int32_t size, PackScanAction action) {
    seekTo(file, 0);
    std::uint8_t format = 0;
    if (!readNextByteBefore(file, 0, size, &format)) return size <= 0;
    bool complete = true;
    std::vector<KeyedEntry> fullTableKeys;
    // Positions are kept wide, so that no length can wrap them; every step moves forward
    // and nothing at or past size is read, so the walk ends.
    std::int64_t position = 1;
    while (position < size) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t byte = 0;
            if (!readNextByteBefore(file, position, size, &byte)) return false;
            length |= static_cast<std::uint32_t>(byte) << (8 * i);
            ++position;
        }
        char name[kPackRecordNameBytes];
        int nameLength = 0;
        for (;;) {
            // A name with no NUL in its buffer, or cut by the end of the pack, ends the walk.
            if (nameLength == kPackRecordNameBytes) return false;
            std::uint8_t byte = 0;
            if (!readNextByteBefore(file, position, size, &byte)) return false;
            ++position;
            name[nameLength] = byte == '\\' ? '/' : static_cast<char>(byte);
            if (byte == 0) break;
            ++nameLength;
        }
        const std::int64_t streamAt = position;
        if (format >= 2 && position % 2 != 0) ++position;
        // An entry whose bytes do not all lie inside the pack is not entered, and the walk
        // cannot find the next record behind it. That holds for an empty last record without
        // its pad byte too: the format puts every record's data at an even offset, and a pack
        // one byte short is told from a whole one only so.
        if (position > size || length > static_cast<std::uint64_t>(size - position)) return false;
        // A name too long for an entry is passed over in both directions, never entered cut:
        // a cut name could match another entry.
        if (nameLength >= kPackNameBytes) {
            complete = false;
        } else if (action == PackScanAction::add) {
            // A taken name is passed over by design; one that finds the table full is lost.
            // Once a name is lost to a full table nothing later can be entered or change the
            // answer, so the walk ends there: a pack of a million records costs what one of
            // 401 does.
            if (packEntryCount >= kMaxPackEntries) {
                // Full, the table no longer changes: the keys of its names tell a lost name
                // without a comparison, and a taken one with the few entries of its key.
                if (fullTableKeys.empty()) fullTableKeys = entryKeys();
                if (!isTakenInFullTable(fullTableKeys, name)) return false;
            } else if (addPackEntry(name, nullptr, static_cast<std::int32_t>(length), file,
                                    static_cast<std::int32_t>(position)) == nullptr &&
                       findPackEntry(name) == nullptr) {
                complete = false;
            }
        } else {
            // An empty table has nothing left to remove.
            if (packEntryCount == 0) return complete;
            removePackEntry(name);
        }
        position += length;
        // A seek drops the stream's buffer: taken only when there is something to pass over,
        // so that records without data are read from one buffer.
        if (position != streamAt) seekTo(file, static_cast<std::int32_t>(position));
    }
    return complete;
}

void mountPack(const char* name) {
    PackRecord* pack = takePackRecord(name);
    if (pack == nullptr) return;
    bool complete = true;
    enterPack(pack, name, openFile(name, kModeRead), &complete);
}

std::int32_t mountOpenPack(const char* name, FileHandle file) {
    if (file == nullptr) return kPackRefused;
    PackRecord* pack = takePackRecord(name);
    if (pack == nullptr) return kPackRefused;
    bool complete = true;
    enterPack(pack, name, file, &complete);
    return complete ? kPackMounted : kPackDamaged;
}

void unmountPack(const char* name) {
    PackRecord* pack = findRecord(openPacks, openPackCount, name);
    if (pack == nullptr) return;
    FileHandle file = pack->file;
    scanPack(file, static_cast<std::int32_t>(pack->sizeAndUses & kPackSizeMask),
             PackScanAction::remove);
    // A pack changed on disk while mounted may no longer name all of its entries; none may
    // keep the handle that is closed next.
    if (file != nullptr) {
        for (std::int32_t i = packEntryCount - 1; i >= 0; --i) {
            if (packEntries[i].file == file) removeRecordAt(packEntries, &packEntryCount, i);
        }
    }
    closeFile(file);
    pack->file = nullptr;
    // The pack's own name, copied: removeRecord overwrites the record it is given.
    char packName[kPackNameBytes];
    std::memcpy(packName, pack->name, sizeof packName);
    removeRecord(openPacks, &openPackCount, packName);
}

PackRecord* findPackEntry(const char* name) {
    return findRecord(packEntries, packEntryCount, name);
}

PackRecord* addPackEntry(const char* name, std::uint8_t* data, std::int32_t size, FileHandle file,
                         std::int32_t offset) {
    if (name == nullptr || !fitsPackName(name)) return nullptr;
    PackRecord* entry = addRecord(packEntries, &packEntryCount, kMaxPackEntries, name);
    if (entry == nullptr) return nullptr;
    std::memcpy(entry->name, name, std::strlen(name) + 1);
    entry->data = data;
    entry->file = file;
    entry->offset = offset;
    entry->sizeAndUses = static_cast<std::uint32_t>(size) & kPackSizeMask;
    return entry;
}

void removePackEntry(const char* name) {
    removeRecord(packEntries, &packEntryCount, name);
}

std::int32_t releasePackEntry(const void* address) {
    auto at = reinterpret_cast<std::uintptr_t>(address);
    for (std::int32_t i = 0; i < packEntryCount; ++i) {
        PackRecord& entry = packEntries[i];
        if (entry.data == nullptr) continue;
        auto first = reinterpret_cast<std::uintptr_t>(entry.data);
        if (first > at || first + packRecordSize(entry) < at) continue;
        // A release with no holder left clears the address instead of wrapping the count.
        if (entry.file != nullptr && packRecordUses(entry) > 0) {
            entry.sizeAndUses -= 1u << kPackUseShift;
            if (packRecordUses(entry) > 0) return 1;
        }
        entry.data = nullptr;
        return 0;
    }
    return 0;
}

std::int32_t readPackEntry(const PackRecord* entry, std::uint8_t** block) {
    if (entry == nullptr || entry->file == nullptr || block == nullptr) return -1;
    auto size = static_cast<std::int32_t>(packRecordSize(*entry));
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (bytes == nullptr) return -1;
    seekTo(entry->file, entry->offset);
    // Fewer bytes than the size means the pack changed since it was mounted: a failure, not a
    // shorter entry.
    if (size > 0 && readBytes(entry->file, bytes, size) != size) {
        std::free(bytes);
        return -1;
    }
    *block = bytes;
    return size;
}

std::uint8_t* loadPackEntry(PackRecord* entry) {
    if (entry == nullptr || entry->file == nullptr) return nullptr;
    if (packRecordUses(*entry) >= kMaxPackUses) return nullptr;
    if (entry->data == nullptr) {
        std::uint8_t* block = nullptr;
        if (readPackEntry(entry, &block) < 0) return nullptr;
        entry->data = block;
        entry->sizeAndUses &= kPackSizeMask;
    }
    entry->sizeAndUses += 1u << kPackUseShift;
    return entry->data;
}

}  // namespace gamekit
