// gamekit.exe pack extract on Windows: names that Windows cannot hold as a file's own (a
// device's name, a drive, a stream, a dot or a space at the end) are refused with the reason
// and nothing of them is made; a link or junction planted at a folder on the way is never
// followed; a link at a file's name is replaced, not written through, and one to a folder there
// refused.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/test_support.h"

namespace gamekit {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::RunResult;
using testing::TempFolder;
using testing::writeFile;

using Files = std::vector<std::pair<std::string, std::string>>;

// A pack of format 0 holding the records as given, names as stored (backslashes between
// folders).
std::string rawPack(const Files& records) {
    std::string pack(1, '\0');
    for (const auto& [name, data] : records) {
        for (int i = 0; i < 4; ++i) pack += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
        pack += name + std::string(1, '\0') + data;
    }
    return pack;
}

// The files under a folder, by their paths inside it with slashes, and their bytes.
Files filesUnder(const std::string& folder) {
    Files files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) {
            std::string name = fs::relative(item.path(), folder).generic_string();
            files.emplace_back(name, readFile(item.path().string()));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

RunResult extract(const TempFolder& temp, const std::string& target) {
    return testing::run({GAMEKIT_TOOL_EXE, "pack", "extract", "-C", target, "p.pak"}, "",
                        temp.path());
}

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// Our own form of the system's reparse data of a junction (a mount point).
struct MountPoint {
    DWORD tag;
    WORD length;
    WORD reserved;
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
    wchar_t path[MAX_PATH * 2];
};

bool makeJunction(const std::string& at, const std::string& to) {
    if (!CreateDirectoryW(wide(at).c_str(), nullptr)) return false;
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(wide(to).c_str(), MAX_PATH, full, nullptr);
    HANDLE folder = CreateFileW(wide(at).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    bool made = false;
    if (folder != INVALID_HANDLE_VALUE && length > 0 && length < MAX_PATH) {
        const std::wstring target = L"\\??\\" + std::wstring(full, length);
        MountPoint point = {};
        point.tag = IO_REPARSE_TAG_MOUNT_POINT;
        point.substituteLength = static_cast<WORD>(target.size() * sizeof(wchar_t));
        point.printOffset = static_cast<WORD>(point.substituteLength + sizeof(wchar_t));
        std::copy(target.begin(), target.end(), point.path);
        // The four offsets and lengths, the two names and their two ends.
        point.length = static_cast<WORD>(8 + point.printOffset + sizeof(wchar_t));
        DWORD returned = 0;
        made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &point, point.length + 8u, nullptr,
                               0, &returned, nullptr) != 0;
    }
    const DWORD error = GetLastError();
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    if (!made) RemoveDirectoryW(wide(at).c_str());
    SetLastError(error);  // the caller tells why none was made
    return made;
}

// The file's name on the Unix system under Wine, or empty elsewhere.
std::string unixName(const std::string& path) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) return "";
    char* name = toUnix(wide(path).c_str());
    if (name == nullptr) return "";
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Wine shows a Unix symbolic link as its link, and runs Unix programs: ln makes one.
bool makeUnixLink(const std::string& at, const std::string& to) {
    const std::string from = unixName(to);
    const std::string parent = unixName(fs::path(at).parent_path().string());
    if (from.empty() || parent.empty()) return false;
    const std::string name = parent + "/" + fs::path(at).filename().string();
    return testing::run({"Z:\\bin\\ln", "-s", from, name}).exitCode == 0;
}

// Plants a link at `at` to the folder `to`: a junction where the system makes one, else (Wine
// 8 makes none: FSCTL_SET_REPARSE_POINT fails there) a Unix symbolic link. Says which.
std::string plantFolderLink(const std::string& at, const std::string& to) {
    if (makeJunction(at, to)) return "a junction";
    const std::string why =
        "no junction can be made here: FSCTL_SET_REPARSE_POINT failed with "
        "error " +
        std::to_string(GetLastError());
    if (makeUnixLink(at, to)) return "a Unix symbolic link (" + why + ")";
    return "";
}

// A symbolic link to a file: the system's where it makes one (Wine 8's CreateSymbolicLinkW
// says it did and makes nothing), else a Unix one.
std::string plantFileLink(const std::string& at, const std::string& to) {
    if (CreateSymbolicLinkW(wide(at).c_str(), wide(to).c_str(),
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        GetFileAttributesW(wide(at).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return "a symbolic link";
    }
    if (makeUnixLink(at, to)) return "a Unix symbolic link";
    return "";
}

TEST(Win32Extract, NamesWindowsCannotHoldAreRefusedWithTheReasonAndTheRestWritten) {
    struct Refused {
        const char* stored;  // as the pack holds it
        const char* shown;   // as the message names the entry
        const char* reason;
    };
    const char* const device = "is the name of a device on Windows";
    const char* const ending = "ends in a dot or a space, which Windows drops from a name";
    const char* const colon = "holds a ':', which Windows reads as a drive or a stream";
    const char* const outside = "refused: an absolute name, or one with a '..' part";
    const Refused refused[] = {
        {"CON", "CON: refused: 'CON' ", device},
        {"nul.txt", "nul.txt: refused: 'nul.txt' ", device},
        {"Com1.dat", "Com1.dat: refused: 'Com1.dat' ", device},
        {"lpt9", "lpt9: refused: 'lpt9' ", device},
        {"AUX .tar.gz", "AUX .tar.gz: refused: 'AUX .tar.gz' ", device},
        {"levels\\PRN\\one.lvl", "levels/PRN/one.lvl: refused: 'PRN' ", device},
        {"nul\\inside.txt", "nul/inside.txt: refused: 'nul' ", device},
        {"conout$", "conout$: refused: 'conout$' ", device},
        {"dots.", "dots.: refused: 'dots.' ", ending},
        {"space ", "space : refused: 'space ' ", ending},
        {"folder.\\f.txt", "folder./f.txt: refused: 'folder.' ", ending},
        {"C:x", "C:x: refused: 'C:x' ", colon},
        {"C:\\x", "C:/x: refused: 'C:' ", colon},
        {"file.txt:stream", "file.txt:stream: refused: 'file.txt:stream' ", colon},
        {"wild*", "wild*: refused: 'wild*' ",
         "holds a character that Windows does not take in a name"},
        {"\\\\server\\share\\x", "//server/share/x: ", outside},
        {"\\\\?\\C:\\x", "//?/C:/x: ", outside},
        {"\\x", "/x: ", outside},
        {"..\\up.txt", "../up.txt: ", outside},
        {"a\\..\\..\\up.txt", "a/../../up.txt: ", outside},
    };
    const Files kept = {
        {"CONSOLE.txt", "a longer name than a device's"},
        {"com10", "no device"},
        {"file.txt", "the file, no stream"},
        {"levels/one.lvl", "level 1"},
        {"name.with.dots", "dots inside"},
    };
    Files records;
    for (const Refused& item : refused) records.emplace_back(item.stored, "x");
    for (const auto& [name, data] : kept) {
        std::string stored = name;
        std::replace(stored.begin(), stored.end(), '/', '\\');
        records.emplace_back(stored, data);
    }
    TempFolder temp;
    writeFile(temp.file("p.pak"), rawPack(records));
    const RunResult extracted = extract(temp, "target");
    EXPECT_EQ(extracted.exitCode, 1) << extracted.err;
    for (const Refused& item : refused) {
        EXPECT_NE(extracted.err.find(std::string(item.shown) + item.reason), std::string::npos)
            << item.stored << "\n"
            << extracted.err;
    }
    EXPECT_EQ(filesUnder(temp.file("target")), kept);
    // Nothing beside the target: no drive's file, no file of a stream's name.
    std::vector<std::string> beside;
    for (const auto& item : fs::directory_iterator(temp.path())) {
        beside.push_back(item.path().filename().string());
    }
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"p.pak", "target"}));
}

TEST(Win32Extract, ALinkAtAFolderOnTheWayIsNotFollowedAndOneAtAFileIsReplaced) {
    TempFolder temp;
    fs::create_directories(temp.file("target"));
    fs::create_directories(temp.file("outside"));
    writeFile(temp.file("secret"), "secret");
    const std::string folderLink = plantFolderLink(temp.file("target/link"), temp.file("outside"));
    ASSERT_FALSE(folderLink.empty()) << "no link to a folder can be made here";
    std::cout << "the link at a folder on the way: " << folderLink << "\n";
    const std::string fileLink = plantFileLink(temp.file("target/file.txt"), temp.file("secret"));
    std::cout << "the link at a file's name: " << (fileLink.empty() ? "none made" : fileLink)
              << "\n";
    // A link to a folder at a file's name is a folder there: refused, as a folder is.
    ASSERT_FALSE(plantFolderLink(temp.file("target/folder.txt"), temp.file("outside")).empty());
    writeFile(temp.file("p.pak"), rawPack({{"link\\x.txt", "through the link"},
                                           {"folder.txt", "onto the link"},
                                           {"LINK\\deeper\\y.txt", "deeper through it"},
                                           {"file.txt", "new"},
                                           {"plain\\z.txt", "plain"}}));

    const RunResult extracted = extract(temp, "target");
    EXPECT_EQ(extracted.exitCode, 1) << extracted.err;
    EXPECT_NE(extracted.err.find("link/x.txt: 'link' is a link or junction, not followed"),
              std::string::npos)
        << extracted.err;
    EXPECT_NE(extracted.err.find("LINK/deeper/y.txt: 'LINK' is a link or junction, not followed"),
              std::string::npos)
        << extracted.err;
    EXPECT_NE(extracted.err.find("folder.txt: nothing written: a folder is at its name"),
              std::string::npos)
        << extracted.err;
    EXPECT_TRUE(fs::is_empty(temp.file("outside")));
    EXPECT_EQ(readFile(temp.file("secret")), "secret");
    EXPECT_EQ(readFile(temp.file("target/file.txt")), "new");
    EXPECT_EQ(readFile(temp.file("target/plain/z.txt")), "plain");
}

TEST(Win32Extract, AFolderAtAnEntrysNameIsRefusedAndAFileIsReplacedWhole) {
    TempFolder temp;
    fs::create_directories(temp.file("target/folder.txt"));
    fs::create_directories(temp.file("target/sub"));
    writeFile(temp.file("target/sub/old.txt"), "old contents, longer than the new");
    writeFile(temp.file("target/file"), "a file where a folder would go");
    writeFile(temp.file("p.pak"), rawPack({{"folder.txt", "onto a folder"},
                                           {"SUB\\OLD.TXT", "new"},
                                           {"file\\f.txt", "into a file"}}));
    const RunResult extracted = extract(temp, "target");
    EXPECT_EQ(extracted.exitCode, 1) << extracted.err;
    EXPECT_NE(extracted.err.find("folder.txt: nothing written: a folder is at its name"),
              std::string::npos)
        << extracted.err;
    EXPECT_NE(extracted.err.find("file/f.txt: cannot enter the folder 'file'"), std::string::npos)
        << extracted.err;
    EXPECT_TRUE(fs::is_directory(temp.file("target/folder.txt")));
    // Found without regard to case, as Windows finds names (which spelling the replaced file
    // keeps is the file system's); no new file left beside it.
    Files files = filesUnder(temp.file("target"));
    for (auto& [name, data] : files) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    EXPECT_EQ(files, (Files{{"file", "a file where a folder would go"}, {"sub/old.txt", "new"}}));
}

}  // namespace
}  // namespace gamekit
