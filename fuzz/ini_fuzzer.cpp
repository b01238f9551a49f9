// Fuzz target for the INI settings store. The input is an INI text, then a NUL and a script of
// operations: the text runs up to the input's last NUL (an input without one is all text and
// runs a fixed script). The text is written as one settings file beside two that start out
// missing; the script then reads, writes, lists, erases and forgets with names and values of
// its own (arbitrary bytes, very long ones, or tame ones whose results are checked), across
// the three files so that the two-slot cache loads, drops and refreshes. Covers findSection
// and findKey on any text, the splices of setIniString (new sections, new keys, changed
// values, refused lines), listIniSections with small capacities, and releaseIniCache.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "gamekit/support/ini.h"

namespace {

using namespace gamekit;
using namespace gamekit::fuzz;

constexpr int kFiles = 3;
constexpr int kMaxOperations = 40;
constexpr std::size_t kListingCapacity = 1 << 16;

struct SettingsFile {
    std::string name;  // as the store is given it
    std::string host;
};

const SettingsFile& settingsFile(int index) {
    static const SettingsFile files[kFiles] = {
        {scratchName("a.ini"), scratchPath("a.ini")},
        {scratchName("b.ini"), scratchPath("b.ini")},
        {scratchName("c.ini"), scratchPath("c.ini")},
    };
    return files[index];
}

// A name or value with its kind: tame ones hold letters, digits and a few marks only, so that
// what the store promises for them can be checked.
struct Text {
    std::string bytes;
    bool tame;
};

Text fuzzedName(FuzzedDataProvider& script) {
    static const char kTame[] = "abAB01_.-";
    switch (script.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            std::string name;
            const std::size_t length = script.ConsumeIntegralInRange<std::size_t>(1, 6);
            for (std::size_t i = 0; i < length; ++i) {
                name += kTame[script.ConsumeIntegralInRange<std::size_t>(0, sizeof kTame - 2)];
            }
            return {name, true};
        }
        case 1:
            // Longer than any line the store writes.
            return {std::string(script.ConsumeIntegralInRange<std::size_t>(1000, 1100), 'k'),
                    false};
        default:
            return {script.ConsumeRandomLengthString(64), false};
    }
}

Text fuzzedValue(FuzzedDataProvider& script) {
    switch (script.ConsumeIntegralInRange(0, 2)) {
        case 0: {
            // Printable, not starting with a blank or '=' (which a read skips): read back whole.
            std::string value = script.ConsumeRandomLengthString(300);
            for (char& c : value) {
                if (c < 0x20 || c > 0x7E) c = 'v';
            }
            if (!value.empty() && (value[0] == ' ' || value[0] == '=')) value[0] = 'v';
            return {value, true};
        }
        case 1:
            return {std::string(script.ConsumeIntegralInRange<std::size_t>(250, 1100), 'v'), false};
        default:
            return {script.ConsumeRandomLengthString(64), false};
    }
}

void checkValue(const char* value) {
    FUZZ_CHECK(value != nullptr);
    const std::size_t length = std::strlen(value);
    FUZZ_CHECK(length < static_cast<std::size_t>(kIniValueBytes));
    touchBytes(value, length + 1);
}

bool equalNoCase(const std::string& first, const char* second) {
    if (first.size() != std::strlen(second)) return false;
    for (std::size_t i = 0; i < first.size(); ++i) {
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (upper(first[i]) != upper(second[i])) return false;
    }
    return true;
}

// Lists the file into a buffer of exactly capacity bytes and checks the list's shape: names,
// each with its NUL, then one more NUL, all inside the buffer. Returns the names up to the
// first empty one (where a reader stops), or all of them when the whole list fit; checks that
// a given section is among those.
std::vector<std::string> listSections(const SettingsFile& file, std::int32_t capacity,
                                      const std::string* section = nullptr) {
    auto* output = static_cast<char*>(std::malloc(static_cast<std::size_t>(capacity)));
    FUZZ_CHECK(output != nullptr);
    const std::int32_t needed = listIniSections(file.name.c_str(), output, capacity);
    FUZZ_CHECK(needed >= 1);
    touchBytes(output, static_cast<std::size_t>(needed < capacity ? needed : capacity));
    const bool whole = needed <= capacity;
    if (whole) FUZZ_CHECK(output[needed - 1] == '\0');
    std::vector<std::string> names;
    std::int32_t at = 0;
    for (;;) {
        if (whole && at == needed - 1) break;
        const void* end = std::memchr(output + at, '\0', static_cast<std::size_t>(capacity - at));
        FUZZ_CHECK(end != nullptr);
        const auto length = static_cast<std::int32_t>(static_cast<const char*>(end) - output) - at;
        if (length == 0 && !whole) break;
        names.emplace_back(output + at, static_cast<std::size_t>(length));
        at += length + 1;
        FUZZ_CHECK(at < capacity);
    }
    if (section != nullptr && whole) {
        bool listed = false;
        for (const std::string& name : names)
            listed = listed || equalNoCase(*section, name.c_str());
        FUZZ_CHECK(listed);
    }
    std::free(output);
    return names;
}

// What a write of tame names promises: the whole text reaches the file, reads give the value
// (cut to the value buffer), the section is listed, and the file read afresh says the same.
void setAndCheck(const SettingsFile& file, const Text& section, const Text& key,
                 const Text& value) {
    const std::int32_t written = setIniString(file.name.c_str(), section.bytes.c_str(),
                                              key.bytes.c_str(), value.bytes.c_str());
    FUZZ_CHECK(written >= 0);
    if (written > 0) FUZZ_CHECK(hostFileSize(file.host) == written);
    if (!section.tame || !key.tame || !value.tame) return;
    // A new header line and a new key line must both fit the line buffer (a changed value
    // alone needs less room, so a longer one may still be written).
    const bool fits = section.bytes.size() + 4 < static_cast<std::size_t>(kIniLineBytes) &&
                      key.bytes.size() + value.bytes.size() + 3 < kIniLineBytes;
    if (!fits && written == 0) return;
    FUZZ_CHECK(written > 0);
    const std::string expected = value.bytes.substr(0, kIniValueBytes - 1);
    FUZZ_CHECK(expected ==
               getIniString(file.name.c_str(), section.bytes.c_str(), key.bytes.c_str()));
    listSections(file, kListingCapacity, &section.bytes);
    releaseIniCache();
    FUZZ_CHECK(expected ==
               getIniString(file.name.c_str(), section.bytes.c_str(), key.bytes.c_str()));
}

void runScript(FuzzedDataProvider& script) {
    for (int n = 0; n < kMaxOperations && script.remaining_bytes() > 0; ++n) {
        const SettingsFile& file = settingsFile(script.ConsumeIntegralInRange(0, kFiles - 1));
        const char* name = file.name.c_str();
        switch (script.ConsumeIntegralInRange(0, 9)) {
            case 0: {
                const Text section = fuzzedName(script);
                const Text key = fuzzedName(script);
                checkValue(getIniString(name, section.bytes.c_str(), key.bytes.c_str()));
                break;
            }
            case 1: {
                const Text section = fuzzedName(script);
                const Text key = fuzzedName(script);
                getIniInt(name, section.bytes.c_str(), key.bytes.c_str());
                getIniFloat(name, section.bytes.c_str(), key.bytes.c_str());
                break;
            }
            case 2:
            case 3: {
                const Text section = fuzzedName(script);
                const Text key = fuzzedName(script);
                setAndCheck(file, section, key, fuzzedValue(script));
                break;
            }
            case 4: {
                const Text section = fuzzedName(script);
                const Text key = fuzzedName(script);
                const auto number = script.ConsumeIntegral<std::int32_t>();
                const std::int32_t written =
                    setIniInt(name, section.bytes.c_str(), key.bytes.c_str(), number);
                if (section.tame && key.tame) {
                    FUZZ_CHECK(written > 0 && hostFileSize(file.host) == written);
                    FUZZ_CHECK(getIniInt(name, section.bytes.c_str(), key.bytes.c_str()) == number);
                }
                break;
            }
            case 5: {
                const Text section = fuzzedName(script);
                const Text key = fuzzedName(script);
                float number;
                const auto bits = script.ConsumeIntegral<std::uint32_t>();
                std::memcpy(&number, &bits, sizeof number);
                const std::int32_t written =
                    setIniFloat(name, section.bytes.c_str(), key.bytes.c_str(), number);
                if (section.tame && key.tame) FUZZ_CHECK(written > 0);
                getIniFloat(name, section.bytes.c_str(), key.bytes.c_str());
                break;
            }
            case 6:
                listSections(file, script.ConsumeIntegralInRange<std::int32_t>(1, 300));
                break;
            case 7:
                eraseIniFile(name);
                FUZZ_CHECK(hostFileSize(file.host) == 0);
                break;
            case 8:
                forgetIniFile(name);
                FUZZ_CHECK(hostFileSize(file.host) == 0);
                break;
            default:
                releaseIniCache();
                break;
        }
    }
}

// For inputs that are all text: every section listed is read and written once.
void runFixedScript() {
    const SettingsFile& file = settingsFile(0);
    const std::vector<std::string> sections = listSections(file, kListingCapacity);
    for (std::size_t i = 0; i < sections.size() && i < 8; ++i) {
        const char* section = sections[i].c_str();
        checkValue(getIniString(file.name.c_str(), section, "key"));
        getIniInt(file.name.c_str(), section, "number");
        setIniString(file.name.c_str(), section, "key", "value");
        checkValue(getIniString(settingsFile(1).name.c_str(), section, "key"));
    }
    setAndCheck(file, {"fuzz", true}, {"key", true}, {"value", true});
    listSections(file, 8);
}

}  // namespace

// Every write of the store syncs its file to the disk; what this target looks at is the text,
// and a real sync per write would leave the fuzzer waiting on the disk.
extern "C" int fsync(int) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const void* lastNul = nullptr;
    for (std::size_t i = size; i > 0; --i) {
        if (data[i - 1] == 0) {
            lastNul = data + i - 1;
            break;
        }
    }
    const std::size_t textSize =
        lastNul == nullptr ? size : static_cast<const std::uint8_t*>(lastNul) - data;
    writeScratchFile(settingsFile(0).host, data, textSize);
    for (int i = 1; i < kFiles; ++i) std::remove(settingsFile(i).host.c_str());

    if (lastNul == nullptr) {
        runFixedScript();
    } else {
        FuzzedDataProvider script(data + textSize + 1, size - textSize - 1);
        runScript(script);
    }
    releaseIniCache();
    return 0;
}
