// The pack-file directory: an in-memory index of the files inside mounted pack files, looked
// up by name in one table whatever pack holds them. A pack is a format byte, then records of a
// 4-byte little-endian length, a NUL-terminated name and the data. Single-threaded; no locks.
#pragma once

#include <cstdint>

#include "gamekit/support/file.h"

namespace gamekit {

inline constexpr int kPackNameBytes = 44;          // a name of 43 characters and its NUL
inline constexpr int kMaxPackEntries = 400;        // entries of all mounted packs together
inline constexpr int kMaxOpenPacks = 3;            // packs mounted at once
inline constexpr int kPackRecordNameBytes = 1024;  // a record's name in a pack, with its NUL
inline constexpr std::uint32_t kPackSizeMask = 0x00FFFFFF;  // sizes keep 24 bits
inline constexpr int kPackUseShift = 24;                    // the use count is the top 8 bits
inline constexpr std::uint32_t kMaxPackUses = 255;

// A record of both tables. An entry: a contained file, its pack's open file, the position of
// its bytes in the pack and, while they are loaded, their address and use count. A pack: its
// name, its open file and its size. Empty: an empty name and every other field 0.
struct PackRecord {
    char name[kPackNameBytes];
    std::uint8_t* data;         // the loaded bytes; null when not loaded (entries only)
    FileHandle file;            // the pack's open file; null when it could not be opened
    std::int32_t offset;        // the entry's first byte in the pack (entries only)
    std::uint32_t sizeAndUses;  // bits 0-23 the size; bits 24-31 the use count (entries only)
};

// The tables. The used records are the first count ones, in the order of adding; names are
// unique in each table under packNamesMatch. Static construction empties them.
extern PackRecord packEntries[kMaxPackEntries];
extern std::int32_t packEntryCount;
extern PackRecord openPacks[kMaxOpenPacks];
extern std::int32_t openPackCount;

inline std::uint32_t packRecordSize(const PackRecord& record) {
    return record.sizeAndUses & kPackSizeMask;
}
inline std::uint32_t packRecordUses(const PackRecord& record) {
    return record.sizeAndUses >> kPackUseShift;
}

// Whether two names are equal without regard to the case of ASCII letters, or one is the other
// followed by exactly ".zz" (lower case only). No name matches a null name.
bool packNamesMatch(const char* first, const char* second);

enum class PackScanAction { add, remove };

// Walks the records of the pack in file, of size bytes, entering (add) or removing (remove)
// each contained name. Reads only the record headers, and nothing at or beyond size. Returns
// true when the records end exactly at size and none was left out; false when the walk stopped
// at a damaged record or passed over a name too long to enter.
bool scanPack(FileHandle file, std::int32_t size, PackScanAction action);

// Mounts the pack file of that name (opened with openFile, kModeRead): adds it to openPacks and
// enters its files. Nothing changes when a mounted pack's name matches, when openPacks is full,
// or when the name is null or longer than kPackNameBytes - 1. A pack that cannot be opened
// stays in openPacks, without a file or entries, until unmounted.
void mountPack(const char* name);

// What mountOpenPack did.
inline constexpr std::int32_t kPackMounted = 0;   // mounted, every record entered
inline constexpr std::int32_t kPackDamaged = 1;   // mounted, but some records were left out
inline constexpr std::int32_t kPackRefused = -1;  // not mounted; the file is still the caller's

// Mounts a pack that the caller has opened, under a name of the caller's choosing (for packs
// whose path is longer than a pack name). The directory owns the file from then on, as
// mountPack's, and unmountPack closes it. Refused as mountPack, or for a null file.
std::int32_t mountOpenPack(const char* name, FileHandle file);

// Removes the entries of every name in the pack's records (whichever pack an entry came from,
// and any other entry still holding the pack's file), closes the pack and removes it from
// openPacks. Nothing happens when no mounted pack matches the name.
void unmountPack(const char* name);

// The first entry whose name matches; null when none does. The entry lives in packEntries and
// moves when an earlier entry is removed.
PackRecord* findPackEntry(const char* name);

// Enters a file: the name is copied, the size keeps its low 24 bits, the use count is 0. Null,
// nothing changed, when an entry's name matches, the table is full, or the name is null or
// longer than kPackNameBytes - 1 (a cut name could collide with another).
PackRecord* addPackEntry(const char* name, std::uint8_t* data, std::int32_t size, FileHandle file,
                         std::int32_t offset);

// Removes the first entry whose name matches; later entries move up one place, in order.
void removePackEntry(const char* name);

// Gives back loaded bytes by an address from their first byte to one past their last (both
// included). For an entry with a file, lowers the use count: 1 when holders remain. Otherwise
// the entry's data address is cleared and the result is 0: the holder then frees the bytes.
// 0, nothing changed, when the address lies in no entry's loaded bytes.
std::int32_t releasePackEntry(const void* address);

// Loading an entry's bytes. These are not operations of the directory's tables; they read the
// entry's pack through its file.

// Reads the entry's bytes into a new block (at least 1 byte, so also for an empty entry) and
// returns their count; the caller frees the block with std::free. -1, *block untouched, for a
// null entry, an entry without a file, or a pack that no longer holds all of its bytes.
std::int32_t readPackEntry(const PackRecord* entry, std::uint8_t** block);

// Gives the entry's loaded bytes to one more holder: reads them (readPackEntry) when they are
// not loaded, sets the data address and raises the use count. Each holder gives them back with
// releasePackEntry and frees them when it returns 0. Null, nothing changed, when they cannot
// be read, the entry has no file, or it has kMaxPackUses holders already.
std::uint8_t* loadPackEntry(PackRecord* entry);

}  // namespace gamekit
