// gamekit pack: writes pack files from files and folders, and lists, prints and extracts their
// entries through the pack-file directory. Files are written through the platform's one writer,
// so that no half-written file is ever left under its final name.
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gamekit/support/file.h"
#include "gamekit/support/pack.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/host.h"
#include "tools/picture_file.h"

namespace gamekit::cli {

namespace {

// The limit is exclusive: 1 << 24 is 16,777,216, so the largest file or pack that passes is
// 16,777,215 bytes (0xFFFFFF). Both runCreate and mountOne test with >=, so a pack written here is
// never too large to be mounted here again.
constexpr std::int64_t kPackLimit = std::int64_t{1} << 24;  // sizes are kept in 24 bits

// For the paths that report and give up in one step.
bool failed(const std::string& message) {
    fail(message);
    return false;
}

// ---- create ------------------------------------------------------------------------------

struct Source {
    std::string name;  // as stored: backslashes between folders
    std::string hostPath;
};

struct Collector {
    std::vector<Source> sources;
    HostFileInfo out;  // the pack being written, when it exists
    bool outExists = false;
    bool dereference = false;  // symbolic links are followed, as tar's --dereference does
    // The folders being walked, outermost first: a link that leads back into one is a loop.
    std::vector<HostFileInfo> walked;
    std::vector<std::string> excludes;  // --exclude patterns, with slashes between folders
    std::string error;
};

// A tar pattern against a text: '*' any run of characters, '/' too; '?' any one; [SET] one of
// the set ('!' or '^' first for one outside it, a-z for a range); a backslash takes the next
// character as it is.
bool globMatches(const char* pattern, const char* text) {
    const char* starPattern = nullptr;
    const char* starText = nullptr;
    while (*text != '\0') {
        bool matched = false;
        const char* next = pattern + 1;
        if (*pattern == '*') {
            starPattern = pattern++;
            starText = text;
            continue;
        }
        if (*pattern == '?') {
            matched = true;
        } else if (*pattern == '[') {
            const char* at = pattern + 1;
            const bool negated = *at == '!' || *at == '^';
            if (negated) ++at;
            bool inSet = false;
            bool closed = false;
            for (bool first = true; *at != '\0'; first = false) {
                if (*at == ']' && !first) {
                    closed = true;
                    break;
                }
                char low = *at == '\\' && at[1] != '\0' ? *++at : *at;
                char high = low;
                if (at[1] == '-' && at[2] != ']' && at[2] != '\0') {
                    at += 2;
                    high = *at == '\\' && at[1] != '\0' ? *++at : *at;
                }
                if (*text >= low && *text <= high) inSet = true;
                ++at;
            }
            if (closed) {
                matched = inSet != negated;
                next = at + 1;
            } else {
                matched = *text == '[';  // no closing bracket: a bracket as it is
            }
        } else if (*pattern == '\\' && pattern[1] != '\0') {
            matched = pattern[1] == *text;
            next = pattern + 2;
        } else {
            matched = *pattern != '\0' && *pattern == *text;
        }
        if (matched) {
            pattern = next;
            ++text;
        } else if (starPattern != nullptr) {
            pattern = starPattern + 1;
            text = ++starText;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// Whether --exclude leaves the entry of that name out, as tar's patterns do: a pattern matches
// the whole name, or any end of it that starts after a slash, or a folder at the front of either
// (so that "tmp" leaves out every tmp folder and all in it).
bool isExcluded(const Collector& collector, std::string name) {
    if (collector.excludes.empty() || name.empty()) return false;
    std::replace(name.begin(), name.end(), '\\', '/');
    for (const std::string& pattern : collector.excludes) {
        for (std::size_t start = 0; start != std::string::npos;) {
            for (std::size_t end = name.find('/', start);; end = name.find('/', end + 1)) {
                const std::string part =
                    name.substr(start, end == std::string::npos ? end : end - start);
                if (globMatches(pattern.c_str(), part.c_str())) return true;
                if (end == std::string::npos) break;
            }
            const std::size_t slash = name.find('/', start);
            start = slash == std::string::npos ? slash : slash + 1;
        }
    }
    return false;
}

// A pattern as given, with backslashes between folders turned into slashes: a backslash that
// stands before one of * ? [ ] \ keeps the next character as it is.
std::string excludePattern(const std::string& given) {
    std::string pattern;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i] == '\\' && i + 1 < given.size() &&
            std::strchr("*?[]\\", given[i + 1]) != nullptr) {
            pattern += given.substr(i, 2);
            ++i;
        } else {
            pattern += given[i] == '\\' ? '/' : given[i];
        }
    }
    while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    return pattern;
}

// Whether the file is the pack being written.
bool isOut(const Collector& collector, const HostFileInfo& info) {
    return collector.outExists && sameHostFile(info, collector.out);
}

bool addSource(Collector& collector, const std::string& name, const std::string& hostPath) {
    if (name.size() >= static_cast<std::size_t>(kPackNameBytes)) {
        collector.error = shownName(hostPath) + ": the entry name '" + shownName(name) +
                          "' is longer than " + std::to_string(kPackNameBytes - 1) + " characters";
        return false;
    }
    if (collector.sources.size() >= static_cast<std::size_t>(kMaxPackEntries)) {
        collector.error = "more than " + std::to_string(kMaxPackEntries) + " entries";
        return false;
    }
    collector.sources.push_back({name, hostPath});
    return true;
}

// A backslash separates folders inside a pack, so a host name holding one would come back as
// another path.
bool checkComponent(Collector& collector, const std::string& component,
                    const std::string& hostPath) {
    if (component.find('\\') == std::string::npos) return true;
    collector.error = shownName(hostPath) + ": a name with a backslash cannot be stored in a pack";
    return false;
}

// A symbolic link met without --dereference is left out, and said so.
void skipLink(const std::string& hostPath) {
    std::fprintf(stderr,
                 "gamekit: pack create: %s: a symbolic link, not followed and not packed "
                 "(--dereference follows links)\n",
                 shownName(hostPath).c_str());
}

bool collectFolder(Collector& collector, const std::string& folder, const std::string& prefix);

// A folder's files, unless the folder is one of those being walked (reached again through a
// link), which would never end.
bool collectFolderOnce(Collector& collector, const std::string& folder, const HostFileInfo& info,
                       const std::string& prefix) {
    for (const HostFileInfo& outer : collector.walked) {
        if (sameHostFile(outer, info)) {
            collector.error = shownName(folder) + ": a symbolic link that leads back into a " +
                              "folder being packed";
            return false;
        }
    }
    collector.walked.push_back(info);
    const bool collected = collectFolder(collector, folder, prefix);
    collector.walked.pop_back();
    return collected;
}

bool collectFolder(Collector& collector, const std::string& folder, const std::string& prefix) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        collector.error = shownName(folder) + ": cannot read the folder: " + errnoText();
        return false;
    }
    std::vector<std::string> names;
    while (dirent* item = readdir(listing)) {
        // A writer's new file, of a write under way or of a dead writer, is no source.
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0 &&
            !isReplacementFile((folder + "/" + item->d_name).c_str())) {
            names.emplace_back(item->d_name);
        }
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string hostPath = folder + "/" + name;
        if (isExcluded(collector, prefix + name)) continue;
        if (!checkComponent(collector, name, hostPath)) return false;
        HostFileInfo info;
        if (!hostFileInfo(hostPath, false, &info)) {
            collector.error = shownName(hostPath) + ": " + errnoText();
            return false;
        }
        // Whoever can write into a folder being packed could link another user's file into it:
        // links are taken only when asked for.
        if (info.kind == HostKind::kLink) {
            if (!collector.dereference) {
                skipLink(hostPath);
                continue;
            }
            if (!hostFileInfo(hostPath, true, &info)) {
                collector.error =
                    shownName(hostPath) + ": a symbolic link that leads nowhere: " + errnoText();
                return false;
            }
        }
        if (info.kind == HostKind::kFolder) {
            if (!collectFolderOnce(collector, hostPath, info, prefix + name + "\\")) return false;
        } else if (info.kind == HostKind::kFile) {
            if (isOut(collector, info)) continue;
            if (!addSource(collector, prefix + name, hostPath)) return false;
        } else {
            collector.error = shownName(hostPath) + ": neither a file nor a folder";
            return false;
        }
    }
    return true;
}

// What a PATH operand is; *link when it is a symbolic link left out (reported).
bool operandInfo(Collector& collector, const std::string& path, HostFileInfo* info, bool* link) {
    *link = false;
    if (hostFileInfo(path, false, info) && info->kind == HostKind::kLink &&
        !collector.dereference) {
        skipLink(path);
        *link = true;
        return true;
    }
    if (!hostFileInfo(path, true, info)) {
        collector.error = path + ": " + errnoText();
        return false;
    }
    return true;
}

bool relativeInside(const std::string& path);
std::string tidyPath(const std::string& path);

// A PATH without -C. A file keeps its path as its entry's name, as tar does, when that path is
// relative and stays below the current folder; one given by an absolute path or through '..'
// is named by its own name. A folder's files are named by their paths inside it.
bool collectPath(Collector& collector, const std::string& path) {
    const bool keepsPath = relativeInside(path) && !tidyPath(path).empty();
    const std::string given = keepsPath ? tidyPath(path) : path.substr(path.find_last_of('/') + 1);
    if (keepsPath && isExcluded(collector, given)) return true;
    HostFileInfo info;
    bool link = false;
    if (!operandInfo(collector, path, &info, &link)) return false;
    if (link) return true;
    if (info.kind == HostKind::kFolder) return collectFolderOnce(collector, path, info, "");
    if (info.kind != HostKind::kFile) {
        collector.error = path + ": neither a file nor a folder";
        return false;
    }
    if (!checkComponent(collector, given, path) || isExcluded(collector, given)) {
        return collector.error.empty();
    }
    std::string stored = given;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    return addSource(collector, stored, path);
}

// A path under -C: a folder's files named below the name, a file by the name itself (empty
// for the folder itself, whose files are then named from it).
bool collectNamed(Collector& collector, const std::string& hostPath, const std::string& name) {
    if (isExcluded(collector, name)) return true;
    HostFileInfo info;
    bool link = false;
    if (!operandInfo(collector, hostPath, &info, &link)) return false;
    if (link) return true;
    std::string stored = name;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    if (info.kind == HostKind::kFolder) {
        return collectFolderOnce(collector, hostPath, info, stored.empty() ? "" : stored + "\\");
    }
    if (info.kind != HostKind::kFile) {
        collector.error = hostPath + ": neither a file nor a folder";
        return false;
    }
    if (name.find('\\') != std::string::npos) {
        collector.error = hostPath + ": a name with a backslash cannot be stored in a pack";
        return false;
    }
    return addSource(collector, stored, hostPath);
}

// Two entries whose names the directory takes for one would lose the second.
bool checkUnique(Collector& collector) {
    for (std::size_t i = 0; i < collector.sources.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (packNamesMatch(collector.sources[i].name.c_str(),
                               collector.sources[j].name.c_str())) {
                collector.error = shownName(collector.sources[j].hostPath) + " and " +
                                  shownName(collector.sources[i].hostPath) +
                                  " would be found under the same entry name";
                return false;
            }
        }
    }
    return true;
}

bool readHostFile(const std::string& path, std::string* bytes, std::string* error) {
    HostInput input(path);
    if (!input.opened()) {
        *error = shownName(path) + ": cannot open: " + errnoText();
        return false;
    }
    bytes->clear();
    char buffer[65536];
    for (;;) {
        const long n = input.readSome(buffer, sizeof buffer);
        if (n < 0) {
            *error = shownName(path) + ": cannot read: " + errnoText();
            return false;
        }
        if (n == 0) break;
        bytes->append(buffer, static_cast<std::size_t>(n));
        if (static_cast<std::int64_t>(bytes->size()) >= kPackLimit) {
            *error = shownName(path) + ": a file of 16 MiB or more cannot be packed";
            return false;
        }
    }
    return true;
}

// Writes the length as four bytes, lowest first, whatever the host's byte order: 300 (0x12C)
// becomes 2C 01 00 00. As files stay below kPackLimit, the fourth byte is 0 for every entry
// written here.
void appendLength(std::string& pack, std::uint32_t length) {
    for (int i = 0; i < 4; ++i) pack.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
}

// A PATH under -C DIR: the entry keeps the path as given, so it must stay inside DIR.
bool relativeInside(const std::string& path) {
    if (path.empty() || path[0] == '/') return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        if (path.compare(start, slash == std::string::npos ? slash : slash - start, "..") == 0 &&
            (slash == std::string::npos ? path.size() - start : slash - start) == 2) {
            return false;
        }
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// The path without "./" parts and doubled or trailing slashes; "." stays empty.
std::string tidyPath(const std::string& path) {
    std::string tidy;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") tidy += (tidy.empty() ? "" : "/") + part;
        start = slash + 1;
    }
    return tidy;
}

// A host path that does not start from the current folder: /x, and on Windows \\x or C:.
bool isAbsoluteHostPath(const std::string& path) {
    return !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                             (path.size() >= 2 && path[1] == ':' &&
                              std::isalpha(static_cast<unsigned char>(path[0])) != 0));
}

// Why a game could not load the entry as the picture its name says it is, or empty. The game's
// picture layer takes the class by ".tga" (first) or ".jpg" anywhere in the name; the file's
// signature and header say the rest, read as `picture info` reads them.
std::string unloadableBecause(const Source& source) {
    const std::string fileName = source.name.substr(source.name.find_last_of('\\') + 1);
    const char* chosen = gameClassOfName(fileName);
    if (chosen == nullptr && pictureKindOfName(fileName) == PictureKind::kUnknown) return "";
    const PictureKind kind = pictureKindOfFile(source.hostPath);
    if (kind == PictureKind::kPng) return "a PNG picture; the picture layer reads TGA and JPEG";
    if (chosen == nullptr) {
        return "the picture layer knows a picture by \".tga\" or \".jpg\" in its name";
    }
    const bool jpegClass = std::strcmp(chosen, "JpegImage") == 0;
    if (kind == PictureKind::kJpeg && !jpegClass) {
        return std::string("the game makes a ") + chosen +
               " for this name, and it is a JPEG picture";
    }
    PictureFile file;
    std::string error;
    if (!readPictureHeader(source.hostPath, &file, &error)) return error;
    if (file.kind == PictureKind::kTga && jpegClass) {
        return std::string("the game makes a ") + chosen +
               " for this name, and it is a TGA picture";
    }
    return file.frameworkRefusal;
}

// Packed all the same: the pack may be meant for more than the picture layer.
void warnIfUnloadable(const Source& source) {
    const std::string reason = unloadableBecause(source);
    if (reason.empty()) return;
    std::string shown = source.name;
    std::replace(shown.begin(), shown.end(), '\\', '/');
    warn(shownName(shown) + ": warning: a game's picture layer cannot load this entry (" + reason +
         "); 'gamekit picture convert " + shownName(source.hostPath) +
         " OUT.tga' makes one it loads");
}

int runCreate(const Invocation& invocation) {
    long format = 2;
    if (const std::string* text = invocation.value("--format")) {
        char* end = nullptr;
        errno = 0;
        format = std::strtol(text->c_str(), &end, 10);
        if (text->empty() || *end != '\0' || errno != 0 || format < 0 || format > 255) {
            return invocation.usage("--format takes 0 to 255, not '" + *text + "'");
        }
    }
    const std::vector<std::string>& positional = invocation.operands;
    const std::string& out = positional[0];
    // As in tar, -C DIR applies to the PATHs after it, and a relative DIR is found in the one
    // before it. OUT is never looked for there.
    std::vector<std::string> folders(positional.size());
    std::vector<bool> under(positional.size(), false);
    std::string current;
    bool changed = false;
    Collector collector;
    for (std::size_t o = 0; o < invocation.options.size(); ++o) {
        const auto& [name, value] = invocation.options[o];
        if (name == "--exclude") {
            if (value.empty()) return invocation.usage("--exclude needs a pattern");
            collector.excludes.push_back(excludePattern(value));
            continue;
        }
        if (name != "-C") continue;
        if (value.empty()) return invocation.usage("-C needs a folder");
        const std::size_t from = std::max<std::size_t>(invocation.operandsBeforeOption[o], 1);
        if (from >= positional.size()) {
            return invocation.usage("-C " + value + " is followed by no PATH (it applies to " +
                                    "the PATHs after it)");
        }
        current = changed && !isAbsoluteHostPath(value) ? current + "/" + value : value;
        changed = true;
        for (std::size_t i = from; i < positional.size(); ++i) {
            folders[i] = current;
            under[i] = true;
        }
    }

    collector.dereference = invocation.has("--dereference");
    collector.outExists = hostFileInfo(out, true, &collector.out);
    for (std::size_t i = 1; i < positional.size(); ++i) {
        const std::string& path = positional[i];
        const std::string* folder = under[i] ? &folders[i] : nullptr;
        if (folder == nullptr) {
            if (!collectPath(collector, path)) return invocation.failure(collector.error);
            continue;
        }
        // As tar does: PATH is found in DIR and keeps its path from there as its entry name.
        if (!relativeInside(path)) {
            return invocation.failure(path + ": under -C, a PATH must be relative and stay " +
                                      "inside " + *folder);
        }
        const std::string name = tidyPath(path);
        if (!collectNamed(collector, *folder + "/" + name, name)) {
            return invocation.failure(collector.error);
        }
    }
    if (!checkUnique(collector)) return invocation.failure(collector.error);
    for (const Source& source : collector.sources) warnIfUnloadable(source);

    std::string pack(1, static_cast<char>(format));
    std::string bytes;
    std::string error;
    for (const Source& source : collector.sources) {
        if (!readHostFile(source.hostPath, &bytes, &error)) return invocation.failure(error);
        appendLength(pack, static_cast<std::uint32_t>(bytes.size()));
        pack.append(source.name);
        pack.push_back('\0');
        if (format >= 2 && pack.size() % 2 != 0) pack.push_back('\0');
        pack.append(bytes);
        if (static_cast<std::int64_t>(pack.size()) >= kPackLimit) {
            return invocation.failure(out +
                                      ": the pack would reach 16 MiB, more than a pack can hold");
        }
    }
    return reportWrite(
        invocation.name(), out,
        replaceFile(handheldPath(out).c_str(), pack.data(), pack.size(), ReplaceSync::full));
}

// ---- reading packs -----------------------------------------------------------------------

// A name as the directory holds it: entries are listed with slashes between folders and stored
// with backslashes, and a user may give either.
std::string entryName(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Why the file is no pack at all, or empty when it is one (perhaps a damaged one). A pack is
// its format byte and records up to its end; a file of the format byte alone is an empty pack.
// A file whose first record is not whole is no pack: the chain of records starts with it, so
// nothing of the file could be an entry (such a file cannot be told from a pack damaged there).
// Nor is one whose first name is empty, since an empty name marks an unused record of the
// directory and no entry can be found under it. Later records that fail make a damaged pack,
// whose first entries are still read.
std::string notAPack(const std::string& path, std::int64_t size) {
    if (size == 0) return "empty, without the format byte that begins a pack";
    if (size == 1) return "";
    HostInput input(path);
    if (!input.opened()) return "";  // the mount says why
    std::uint8_t header[1 + 4 + kPackRecordNameBytes];
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::int64_t>(size, static_cast<std::int64_t>(sizeof header)));
    if (!input.read(0, header, count)) return "";
    if (count < 5) return "its first record's header is cut short";
    const std::uint8_t* name = header + 5;
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(name, '\0', count - 5));
    if (end == nullptr) return "its first record's name does not end within the file";
    if (end == name) return "its first record has an empty name";
    const std::uint32_t length =
        static_cast<std::uint32_t>(header[1]) | static_cast<std::uint32_t>(header[2]) << 8 |
        static_cast<std::uint32_t>(header[3]) << 16 | static_cast<std::uint32_t>(header[4]) << 24;
    std::int64_t data = 5 + (end - name) + 1;
    if (header[0] >= 2 && data % 2 != 0) ++data;
    if (data + length > size) {
        return "its first record's " + std::to_string(length) + " bytes would pass its end";
    }
    return "";
}

struct MountedPack {
    std::string argument;
    FileHandle file;
    // Holds "#1", "#2" and so on; with the few packs that mount allows, the text and its NUL fit
    // easily.
    char label[8];
};

// Mounts the packs under short labels (a host path may be longer than a pack name), in the
// order given. A damaged pack is mounted with what can be read of it, and noted.
class Mounts {
  public:
    // Unmounts whatever was mounted, also after mount stopped halfway, so callers can return at
    // any point. Entries found in the directory must not be used after this object is gone.
    ~Mounts() {
        for (MountedPack& pack : packs_) unmountPack(pack.label);
    }

    bool mount(const Invocation& invocation, const std::vector<std::string>& arguments) {
        if (arguments.size() > static_cast<std::size_t>(kMaxOpenPacks)) {
            invocation.usage("at most " + std::to_string(kMaxOpenPacks) + " packs at once");
            exitCode_ = kExitUsage;
            return false;
        }
        for (const std::string& argument : arguments) {
            if (!mountOne(argument)) {
                exitCode_ = kExitFailed;
                return false;
            }
        }
        return true;
    }

    // Finds the pack by its file handle, which each entry shares with the pack it came from. The
    // pointer returned points into packs_, so it is valid only while this object lives and mounts
    // nothing more.
    const char* packOf(const PackRecord& entry) const {
        for (const MountedPack& pack : packs_) {
            if (pack.file == entry.file) return pack.argument.c_str();
        }
        return "";
    }

    bool damaged() const { return damaged_; }
    int exitCode() const { return exitCode_; }

  private:
    bool mountOne(const std::string& argument) {
        HostFileInfo info;
        if (!hostFileInfo(argument, true, &info)) return failed(argument + ": " + errnoText());
        if (info.kind != HostKind::kFile) return failed(argument + ": not a file");
        if (info.size >= kPackLimit) {
            return failed(argument + ": 16 MiB or more, too large for a pack");
        }
        const std::string problem = notAPack(argument, info.size);
        if (!problem.empty()) {
            return failed(argument + ": not a pack file (or a pack damaged from its first " +
                          "record on): " + problem);
        }
        FileHandle file = openFile(handheldPath(argument).c_str(), kModeRead);
        if (file == nullptr) return failed(argument + ": cannot open: " + errnoText());
        MountedPack pack{argument, file, {}};
        std::snprintf(pack.label, sizeof pack.label, "#%zu", packs_.size() + 1);
        std::int32_t result = mountOpenPack(pack.label, file);
        if (result == kPackRefused) {
            closeFile(file);
            return failed(argument + ": cannot be mounted");
        }
        packs_.push_back(pack);
        if (result == kPackDamaged) {
            fail(argument +
                 ": some records were left out (a damaged pack, or more entries than the directory "
                 "holds)");
            damaged_ = true;
        }
        return true;
    }

    std::vector<MountedPack> packs_;
    bool damaged_ = false;
    int exitCode_ = kExitOk;
};

int runList(const Invocation& invocation) {
    const std::vector<std::string>& args = invocation.operands;
    Mounts mounts;
    if (!mounts.mount(invocation, args)) return mounts.exitCode();
    for (std::int32_t i = 0; i < packEntryCount; ++i) {
        const PackRecord& entry = packEntries[i];
        std::printf("%s\t%u\t%d\t%s\n", shownName(entry.name).c_str(), packRecordSize(entry),
                    entry.offset, shownName(mounts.packOf(entry)).c_str());
    }
    if (std::fflush(stdout) != 0) return fail("cannot write to standard output");
    return mounts.damaged() ? kExitFailed : kExitOk;
}

int runCat(const Invocation& invocation) {
    const std::vector<std::string>& args = invocation.operands;
    const std::string& name = args.back();
    Mounts mounts;
    if (!mounts.mount(invocation, std::vector<std::string>(args.begin(), args.end() - 1))) {
        return mounts.exitCode();
    }
    const PackRecord* entry = findPackEntry(entryName(name).c_str());
    if (entry == nullptr) return fail(shownName(name) + ": no such entry");
    std::uint8_t* block = nullptr;
    std::int32_t size = readPackEntry(entry, &block);
    if (size < 0) {
        return fail(shownName(name) + ": cannot be read from " + shownName(mounts.packOf(*entry)));
    }
    bool written = std::fwrite(block, 1, static_cast<std::size_t>(size), stdout) ==
                       static_cast<std::size_t>(size) &&
                   std::fflush(stdout) == 0;
    std::free(block);
    if (!written) return fail("cannot write to standard output");
    return mounts.damaged() ? kExitFailed : kExitOk;
}

// ---- extract -----------------------------------------------------------------------------

// The folders and file name of an entry's name; false for a name that could lead outside the
// target folder (absolute, or with a '..' part) or that names no file.
bool splitEntryName(const std::string& name, std::vector<std::string>* parts) {
    if (name.empty() || name[0] == '/') return false;
    parts->clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? slash : slash - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts->push_back(part);
        if (slash == std::string::npos) {
            return !part.empty() && part != ".";
        }
        start = slash + 1;
    }
}

int runExtract(const Invocation& invocation) {
    const std::string* folder = invocation.value("-C");
    const std::string targetPath = folder != nullptr ? *folder : ".";
    if (targetPath.empty()) return invocation.usage("-C needs a folder");
    // The operands before -- are packs, those after it the names to extract.
    const std::vector<std::string>& operands = invocation.operands;
    const auto split =
        operands.begin() + static_cast<std::ptrdiff_t>(invocation.operandsBeforeDashes);
    const std::vector<std::string> packs(operands.begin(), split);
    const std::vector<std::string> names(split, operands.end());
    const bool all = !invocation.dashes;
    if (packs.empty()) return invocation.usage("missing operands: expected a PACK");

    Mounts mounts;
    if (!mounts.mount(invocation, packs)) return mounts.exitCode();
    ExtractTarget target;
    std::string problem;
    if (!target.open(targetPath, &problem)) return fail(problem);

    std::vector<const PackRecord*> entries;
    bool anyFailed = mounts.damaged();
    if (all) {
        for (std::int32_t e = 0; e < packEntryCount; ++e) entries.push_back(&packEntries[e]);
    }
    for (const std::string& name : names) {
        const PackRecord* entry = findPackEntry(entryName(name).c_str());
        if (entry == nullptr) {
            anyFailed = true;
            fail(shownName(name) + ": no such entry");
        } else {
            entries.push_back(entry);
        }
    }
    std::vector<std::string> parts;
    for (const PackRecord* entry : entries) {
        if (!splitEntryName(entry->name, &parts)) {
            anyFailed = true;
            fail(shownName(entry->name) + ": refused: an absolute name, or one with a '..' " +
                 "part or no file name");
            continue;
        }
        std::uint8_t* block = nullptr;
        std::int32_t size = readPackEntry(entry, &block);
        if (size < 0) {
            anyFailed = true;
            fail(shownName(entry->name) + ": cannot be read from " +
                 shownName(mounts.packOf(*entry)));
            continue;
        }
        std::string error;
        if (!target.write(parts, block, static_cast<std::size_t>(size), &error)) {
            anyFailed = true;
            fail(shownName(entry->name) + ": " + error);
        }
        std::free(block);
    }
    return anyFailed ? kExitFailed : kExitOk;
}

const Option kCreateOptions[] = {
    {"--format", true}, {"-C", true}, {"--dereference", false}, {"--exclude", true}};
const Option kExtractOptions[] = {{"-C", true}};

// clang-format off
const SubCommand kCommands[] = {
    {"create", "OUT [--format N] [--dereference] [--exclude PATTERN]... [-C DIR] PATH...",
     "packs the files named, and folders with all the files in them, in name\n"
     "order, with backslashes between folders in the names stored. A file\n"
     "keeps its path as its name when that path is relative and stays below\n"
     "the current folder (gfx/ui/icon.tga); a file given by an absolute path\n"
     "or through '..' is named by its own name. A folder's files are named\n"
     "by their paths inside it.\n"
     "-C DIR: as in tar, applies to the PATHs after it: each is found in DIR\n"
     "  and keeps its path from there as its name (-C DIR . packs all of\n"
     "  DIR); a relative DIR is found in the one before, and OUT is never\n"
     "  looked for in DIR.\n"
     "--exclude PATTERN: leaves out the entries whose names match, as tar's\n"
     "  --exclude; repeatable. * (slashes too), ? and [SET] match the whole\n"
     "  name, any end of it after a slash, or a folder in front (\"tmp\"\n"
     "  leaves out every tmp folder).\n"
     "--format N: the format byte, 0 to 255 (default 2: data at even\n"
     "  offsets).\n"
     "--dereference: packs the files and folders that symbolic links lead\n"
     "  to; without it links, named or met in a folder, are left out with a\n"
     "  note.\n"
     "A warning names each entry that a game's picture layer could not load\n"
     "as its name says (a run-length TGA, a PNG, a picture past its limits).\n"
     "Names of more than 43 characters, more than 400 entries, names the\n"
     "directory would take for one another (letter case, a \".zz\" ending),\n"
     "files of 16 MiB or more and packs that would reach 16 MiB are refused,\n"
     "and nothing is written.",
     kCreateOptions, 2, kAnyNumber, &runCreate},
    {"list", "PACK...",
     "NAME<TAB>SIZE<TAB>OFFSET<TAB>PACK of every entry, in directory order,\n"
     "with slashes between folders",
     {}, 1, kAnyNumber, &runList},
    {"cat", "PACK... NAME",
     "the entry's bytes on standard output; NAME is the last operand",
     {}, 2, kAnyNumber, &runCat},
    {"extract", "[-C DIR] PACK... [-- NAME...]",
     "writes the entries (all of them, or the NAMEs after --) under DIR, by\n"
     "default the current folder, creating folders; a name that is absolute\n"
     "or has a '..' part is refused and nothing of it is written, and\n"
     "symbolic links in DIR are not followed. On Windows junctions are not\n"
     "followed either, and names that Windows cannot hold (a device's name\n"
     "such as CON or nul.txt, a dot or a space at the end, a ':') are\n"
     "refused.\n"
     "-C DIR: the folder written into.",
     kExtractOptions, 1, kAnyNumber, &runExtract},
};
// clang-format on

}  // namespace

const Group kPackGroup = {
    "pack",
    "pack files: one file holding many, found by name",
    kCommands,
    "At most 3 packs are mounted at once, in the order given; the directory\n"
    "holds 400 entries. Entry names are found without regard to the case of\n"
    "ASCII letters, with or without a \".zz\" ending, with slashes or\n"
    "backslashes between folders. A pack is below 16 MiB. A file whose\n"
    "first record is not whole, or has an empty name, is not a pack file.",
};

}  // namespace gamekit::cli
