// host_path.h on Windows: a handheld path is a Windows path on the current drive.
#include "gamekit/platform/host_path.h"
#include "gamekit/platform/win32/win32.h"

namespace gamekit {

std::string hostPathOf(const char* handheldPath) {
    std::string path = handheldPath == nullptr ? std::string() : std::string(handheldPath);
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// The framework's absolute names on Windows begin with a backslash and are on the current
// drive. So the full path loses its drive letter when that is the current drive's; another
// drive's path keeps it behind "\\?\", which the system takes as given.
std::string handheldPathOf(const std::string& hostPath) {
    char full[MAX_PATH + 1];
    const DWORD length =
        GetFullPathNameA(hostPath.empty() ? "." : hostPath.c_str(), sizeof full, full, nullptr);
    std::string path = length > 0 && length < sizeof full ? std::string(full, length) : hostPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    if (path.size() >= 2 && path[1] == ':') {
        char here[MAX_PATH + 1];
        const DWORD hereLength = GetCurrentDirectoryA(sizeof here, here);
        const bool sameDrive =
            hereLength >= 2 && here[1] == ':' && (here[0] | 0x20) == (path[0] | 0x20);
        path = sameDrive ? path.substr(2) : "\\\\?\\" + path;
    }
    return path;
}

}  // namespace gamekit
