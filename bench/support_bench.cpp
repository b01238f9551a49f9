// Speed of the support layer and how it grows: reading and writing the last key of an INI file
// of 200 keys, and mounting a pack of 400 entries, each again at 2, 4 and 8 times the size.
// The first size of a series is set against plain stdio or memory search on the same bytes;
// every larger size against the first, so that its ratio is the growth. A case's label names
// its reference; scripts/bench.sh divides.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "gamekit/support/ini.h"
#include "gamekit/support/pack.h"

namespace gamekit {
namespace {

// The folder of the files the cases use, made under /tmp and removed at the end. The framework
// takes it as a handheld absolute path (backslashes); stdio takes the host path.
std::string hostFolder;
std::vector<std::string> madeFiles;

std::string handheldPath(const std::string& host) {
    std::string path = host;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string host = hostFolder + "/" + name;
    std::FILE* file = std::fopen(host.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::perror(host.c_str());
        std::exit(1);
    }
    madeFiles.push_back(host);
    return host;
}

// --- INI store ---------------------------------------------------------------------------

constexpr int kKeysPerSection = 20;
constexpr int kBaseKeys = 200;

std::string sectionName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "section%03d", index);
    return name;
}

std::string keyName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "key%05d", index);
    return name;
}

// keys lines "keyNNNNN=value NNNNN" in sections of kKeysPerSection, CR LF line ends.
std::string iniText(int keys) {
    std::string text;
    for (int k = 0; k < keys; ++k) {
        if (k % kKeysPerSection == 0) {
            if (k > 0) text += "\r\n";
            text += "[" + sectionName(k / kKeysPerSection) + "]\r\n";
        }
        text += keyName(k) + "=value " + std::to_string(k) + "\r\n";
    }
    return text;
}

struct IniFile {
    std::string handheld;
    std::string host;
    std::string text;
    std::string section;  // of the last key
    std::string key;      // the last key
};

const IniFile& iniFile(int keys) {
    static std::vector<IniFile*> files;
    for (IniFile* file : files) {
        if (file->key == keyName(keys - 1)) return *file;
    }
    auto* file = new IniFile;
    file->text = iniText(keys);
    file->host = writeFile("s" + std::to_string(keys) + ".ini", file->text);
    file->handheld = handheldPath(file->host);
    file->section = sectionName((keys - 1) / kKeysPerSection);
    file->key = keyName(keys - 1);
    files.push_back(file);
    return *file;
}

// Reads from the cached text: the first read, which loads the file, comes before the timing.
void iniRead(benchmark::State& state, int keys) {
    const IniFile& file = iniFile(keys);
    const char* name = file.handheld.c_str();
    if (getIniString(name, file.section.c_str(), file.key.c_str())[0] == '\0') {
        state.SkipWithError("the key is not found");
        return;
    }
    for (auto _ : state) {
        const char* value = getIniString(name, file.section.c_str(), file.key.c_str());
        benchmark::DoNotOptimize(value);
    }
}

// The bytes the store must look through at least: a search of the text for the key's line.
void iniSearch(benchmark::State& state, int keys) {
    const IniFile& file = iniFile(keys);
    const std::string line = "\n" + file.key + "=";
    for (auto _ : state) {
        const void* found = memmem(file.text.data(), file.text.size(), line.data(), line.size());
        benchmark::DoNotOptimize(found);
    }
}

// Values of the same length, so that every write writes the same bytes.
void iniWrite(benchmark::State& state, int keys) {
    const IniFile& file = iniFile(keys);
    const char* name = file.handheld.c_str();
    const char* values[2] = {"changed A", "changed B"};
    int turn = 0;
    getIniString(name, file.section.c_str(), file.key.c_str());  // loads it before the timing
    for (auto _ : state) {
        if (setIniString(name, file.section.c_str(), file.key.c_str(), values[turn]) <= 0) {
            state.SkipWithError("the key was not written");
            break;
        }
        turn ^= 1;
    }
}

// What a write costs at least: the whole text written to the file by stdio.
void iniRewrite(benchmark::State& state, int keys) {
    const IniFile& file = iniFile(keys);
    const std::string host = file.host + ".copy";
    for (auto _ : state) {
        std::FILE* out = std::fopen(host.c_str(), "wb");
        if (out == nullptr) {
            state.SkipWithError("the copy cannot be written");
            break;
        }
        std::fwrite(file.text.data(), 1, file.text.size(), out);
        std::fclose(out);
    }
    std::remove(host.c_str());
}

// --- Pack directory ----------------------------------------------------------------------

constexpr int kBaseEntries = 400;
constexpr int kBaseEntryBytes = 1024;

void putLength(std::string& bytes, std::uint32_t length) {
    for (int k = 0; k < 4; ++k) bytes += static_cast<char>((length >> (8 * k)) & 0xFF);
}

// A pack of format 2 (names padded to an even position) of entries of entryBytes each.
std::string packBytes(int entries, int entryBytes) {
    std::string bytes(1, '\2');
    for (int e = 0; e < entries; ++e) {
        putLength(bytes, static_cast<std::uint32_t>(entryBytes));
        char name[48];
        std::snprintf(name, sizeof name, "data\\pictures\\entry%04d.tga", e);
        bytes += name;
        bytes += '\0';
        if (bytes.size() % 2 != 0) bytes += '\0';
        bytes.append(static_cast<std::size_t>(entryBytes), static_cast<char>(e));
    }
    return bytes;
}

struct PackFile {
    std::string handheld;
    std::string host;
    int entries;
    int entryBytes;
};

const PackFile& packFile(int entries, int entryBytes) {
    static std::vector<PackFile*> files;
    for (PackFile* file : files) {
        if (file->entries == entries && file->entryBytes == entryBytes) return *file;
    }
    auto* file = new PackFile;
    file->entries = entries;
    file->entryBytes = entryBytes;
    file->host =
        writeFile("p" + std::to_string(entries) + "x" + std::to_string(entryBytes) + ".pak",
                  packBytes(entries, entryBytes));
    file->handheld = handheldPath(file->host);
    files.push_back(file);
    return *file;
}

// The unmount, which walks the pack again, is left out of the time.
void packMount(benchmark::State& state, int entries, int entryBytes) {
    const PackFile& pack = packFile(entries, entryBytes);
    const char* name = pack.handheld.c_str();
    for (auto _ : state) {
        mountPack(name);
        if (packEntryCount != entries) {
            state.SkipWithError("the pack did not mount whole");
            break;
        }
        state.PauseTiming();
        unmountPack(name);
        state.ResumeTiming();
    }
    unmountPack(name);
}

// What a mount must do at least: open the pack and walk its record headers with stdio.
void packWalk(benchmark::State& state, int entries, int entryBytes) {
    const PackFile& pack = packFile(entries, entryBytes);
    for (auto _ : state) {
        std::FILE* file = std::fopen(pack.host.c_str(), "rb");
        int found = 0;
        if (file != nullptr && std::getc(file) != EOF) {
            long position = 1;
            unsigned char length[4];
            while (std::fread(length, 1, 4, file) == 4) {
                position += 4;
                int c;
                while ((c = std::getc(file)) > 0) ++position;
                ++position;
                if (position % 2 != 0) ++position;
                position += length[0] | length[1] << 8 | length[2] << 16 | length[3] << 24;
                std::fseek(file, position, SEEK_SET);
                ++found;
            }
            std::fclose(file);
        }
        if (found != entries) {
            state.SkipWithError("the walk did not find every record");
            break;
        }
        benchmark::DoNotOptimize(found);
    }
}

// --- Registration ------------------------------------------------------------------------

using Case = void (*)(benchmark::State&, int, int);

// One series: the first size against its stdio or memory reference, the others against it.
void registerSeries(const std::string& name, const std::string& referenceName, Case product,
                    Case reference, const int (&sizes)[4][2], const char* (&sizeNames)[4]) {
    benchmark::RegisterBenchmark(referenceName.c_str(), [reference,
                                                         sizes](benchmark::State& state) {
        reference(state, sizes[0][0], sizes[0][1]);
    })->Unit(benchmark::kMicrosecond);
    std::string first;
    for (int s = 0; s < 4; ++s) {
        const std::string full = name + ", " + sizeNames[s];
        const std::string label = s == 0 ? referenceName : first;
        const int a = sizes[s][0], b = sizes[s][1];
        benchmark::RegisterBenchmark(full.c_str(), [product, label, a, b](benchmark::State& state) {
            state.SetLabel(label);
            product(state, a, b);
        })->Unit(benchmark::kMicrosecond);
        if (s == 0) first = full;
    }
}

void registerAll() {
    const int keySizes[4][2] = {
        {kBaseKeys, 0}, {2 * kBaseKeys, 0}, {4 * kBaseKeys, 0}, {8 * kBaseKeys, 0}};
    const char* keyNames[4] = {"200 keys", "400 keys (x2)", "800 keys (x4)", "1600 keys (x8)"};
    registerSeries(
        "ini/read of the last key", "reference/memmem of the key's line in 200 keys",
        [](benchmark::State& s, int keys, int) { iniRead(s, keys); },
        [](benchmark::State& s, int keys, int) { iniSearch(s, keys); }, keySizes, keyNames);
    registerSeries(
        "ini/write of the last key", "reference/fwrite of the text of 200 keys",
        [](benchmark::State& s, int keys, int) { iniWrite(s, keys); },
        [](benchmark::State& s, int keys, int) { iniRewrite(s, keys); }, keySizes, keyNames);

    // The table holds 400 entries, so a pack grows by the bytes of its entries; how the cost
    // grows with the number of entries is the second series, up to the table's 400.
    const int dataSizes[4][2] = {{kBaseEntries, kBaseEntryBytes},
                                 {kBaseEntries, 2 * kBaseEntryBytes},
                                 {kBaseEntries, 4 * kBaseEntryBytes},
                                 {kBaseEntries, 8 * kBaseEntryBytes}};
    const char* dataNames[4] = {"400 entries of 1 KiB", "400 entries of 2 KiB (x2)",
                                "400 entries of 4 KiB (x4)", "400 entries of 8 KiB (x8)"};
    registerSeries("pack/mount", "reference/stdio walk of 400 entries of 1 KiB", packMount,
                   packWalk, dataSizes, dataNames);
    const int countSizes[4][2] = {{kBaseEntries / 8, kBaseEntryBytes},
                                  {kBaseEntries / 4, kBaseEntryBytes},
                                  {kBaseEntries / 2, kBaseEntryBytes},
                                  {kBaseEntries, kBaseEntryBytes}};
    const char* countNames[4] = {"50 entries of 1 KiB", "100 entries of 1 KiB (x2)",
                                 "200 entries of 1 KiB (x4)", "400 entries of 1 KiB (x8)"};
    registerSeries("pack/mount", "reference/stdio walk of 50 entries of 1 KiB", packMount, packWalk,
                   countSizes, countNames);
}

}  // namespace
}  // namespace gamekit

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    char folder[] = "/tmp/gkbench.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    gamekit::hostFolder = folder;
    gamekit::registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gamekit::releaseIniCache();
    for (const std::string& file : gamekit::madeFiles) std::remove(file.c_str());
    rmdir(folder);
    return 0;
}
