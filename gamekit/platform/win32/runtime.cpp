// runtime.h on Windows. A handheld path is a Windows path on the current drive (backslashes or
// slashes), each byte of the framework's 8-bit text one unit of the system's wide text.
#include <cstdio>
#include <string>

#include "gamekit/platform/host_path.h"
#include "gamekit/platform/runtime.h"
#include "gamekit/platform/win32/win32.h"

namespace gamekit {
namespace {

std::wstring wideOf(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

}  // namespace

std::FILE* openStream(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    return _wfopen(wideOf(hostPathOf(path)).c_str(), wideOf(mode).c_str());
}

std::FILE* openStreamWithoutWaiting(const char* path) {
    return openStream(path, "rb");
}

// Windows compares names without regard to case, and takes either slash as a separator.
bool sameFileName(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) return false;
    const std::wstring a = wideOf(hostPathOf(first));
    const std::wstring b = wideOf(hostPathOf(second));
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace gamekit
