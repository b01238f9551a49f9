// Fuzz target for the pack-file directory. The input is a pack file, mounted twice under two
// names (the second mount's names are all taken). Covers scanPack on damaged records (cut
// lengths and names, names without a NUL, lengths beyond the pack, odd offsets of format 2),
// addPackEntry's refusals (long names, a full table), findPackEntry, loadPackEntry and
// releasePackEntry by addresses inside the loaded bytes, lookups of names taken from the input,
// a second mount of a mounted pack, and unmountPack of both; the tables must be empty after.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "gamekit/support/pack.h"

namespace {

using namespace gamekit;
using namespace gamekit::fuzz;

bool isEmptyRecord(const PackRecord& record) {
    static const PackRecord empty = {};
    return std::memcmp(&record, &empty, sizeof record) == 0;
}

void checkTablesEmpty() {
    FUZZ_CHECK(packEntryCount == 0 && openPackCount == 0);
    for (const PackRecord& record : packEntries) FUZZ_CHECK(isEmptyRecord(record));
    for (const PackRecord& record : openPacks) FUZZ_CHECK(isEmptyRecord(record));
}

// Every entry lies inside the pack, is found under its own name, and loads the pack's bytes.
void checkEntries(const std::uint8_t* data, std::size_t size, FileHandle packFile) {
    for (std::int32_t i = 0; i < packEntryCount; ++i) {
        PackRecord& entry = packEntries[i];
        FUZZ_CHECK(entry.file == packFile);
        FUZZ_CHECK(entry.data == nullptr && packRecordUses(entry) == 0);
        FUZZ_CHECK(std::strlen(entry.name) < static_cast<std::size_t>(kPackNameBytes));
        FUZZ_CHECK(std::strchr(entry.name, '\\') == nullptr);
        const std::uint32_t entrySize = packRecordSize(entry);
        FUZZ_CHECK(entry.offset >= 1 &&
                   std::uint64_t{static_cast<std::uint32_t>(entry.offset)} + entrySize <= size);
        FUZZ_CHECK(findPackEntry(entry.name) == &entry);

        // Two holders: the first release keeps the bytes, the second gives them back.
        std::uint8_t* bytes = loadPackEntry(&entry);
        FUZZ_CHECK(bytes != nullptr);
        FUZZ_CHECK(loadPackEntry(&entry) == bytes);
        FUZZ_CHECK(packRecordUses(entry) == 2);
        touchBytes(bytes, entrySize);
        FUZZ_CHECK(std::memcmp(bytes, data + entry.offset, entrySize) == 0);
        FUZZ_CHECK(releasePackEntry(bytes + entrySize) == 1);
        FUZZ_CHECK(releasePackEntry(bytes + entrySize / 2) == 0);
        FUZZ_CHECK(entry.data == nullptr);
        std::free(bytes);
    }
}

// Names taken from the input's bytes, looked up and given back as addresses of no entry.
void lookUpInputNames(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    for (int n = 0; n < 8 && at < size; ++n) {
        const std::size_t length = data[at] % 48;
        ++at;
        std::string name(reinterpret_cast<const char*>(data + at),
                         length < size - at ? length : size - at);
        at += name.size();
        name = name.c_str();  // up to its first NUL, as a C string
        const PackRecord* found = findPackEntry(name.c_str());
        if (found != nullptr) touchBytes(found->name, sizeof found->name);
        FUZZ_CHECK(releasePackEntry(name.c_str()) == 0);  // no entry's bytes are loaded
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string first = scratchName("a.pak");
    static const std::string second = scratchName("b.pak");
    static const std::string firstHost = scratchPath("a.pak");
    static const std::string secondHost = scratchPath("b.pak");
    if (size > kPackSizeMask) return 0;  // a pack's size keeps 24 bits
    FUZZ_CHECK(first.size() < static_cast<std::size_t>(kPackNameBytes));
    writeScratchFile(firstHost, data, size);
    writeScratchFile(secondHost, data, size);

    mountPack(first.c_str());
    FUZZ_CHECK(openPackCount == 1 && openPacks[0].file != nullptr);
    FUZZ_CHECK(packRecordSize(openPacks[0]) == size);
    FUZZ_CHECK(packEntryCount <= kMaxPackEntries);
    checkEntries(data, size, openPacks[0].file);
    lookUpInputNames(data, size);

    const std::int32_t entries = packEntryCount;
    mountPack(first.c_str());  // mounted already: nothing changes
    FUZZ_CHECK(openPackCount == 1 && packEntryCount == entries);
    // The same records again: every name is taken, so nothing is added.
    mountPack(second.c_str());
    FUZZ_CHECK(openPackCount == 2 && packEntryCount == entries);

    // Unmounting the second pack removes the same names, whichever pack holds them.
    unmountPack(second.c_str());
    FUZZ_CHECK(openPackCount == 1 && packEntryCount == 0);
    unmountPack(first.c_str());
    unmountPack(first.c_str());  // no longer mounted: nothing happens
    checkTablesEmpty();
    return 0;
}
