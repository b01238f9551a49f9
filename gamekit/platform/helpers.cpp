// Text, path and window helpers over the platform services.
#include "gamekit/platform/helpers.h"

#include <cstring>

namespace gamekit {
namespace {

char16_t programFolderBuffer[kModuleNameUnits];
char16_t besidePathBuffer[kBesidePathUnits];

// Widening into a fixed buffer: texts beyond its capacity are cut rather than overrun it.
void toWideBounded(const char* text, char16_t* output, int capacity) {
    int i = 0;
    for (; i < capacity - 1 && text[i] != '\0'; ++i) {
        output[i] = static_cast<unsigned char>(text[i]);
    }
    output[i] = 0;
}

int wideLength(const char16_t* text) {
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// The program's folder into the 260-unit buffer; false, and the buffer empty, when the
// platform has no name for the program.
bool fetchProgramFolder(char16_t* buffer) {
    buffer[0] = 0;
    if (getModuleFileName(nullptr, buffer, kModuleNameUnits) == 0) {
        buffer[0] = 0;
        return false;
    }
    buffer[kModuleNameUnits - 1] = 0;
    int i = wideLength(buffer);
    while (i > 0 && buffer[i - 1] != u'\\') --i;
    if (i > 0) buffer[i - 1] = 0;
    return true;
}

}  // namespace

void toWide(const char* text, char16_t* output) {
    std::size_t i = 0;
    for (; text[i] != '\0'; ++i) output[i] = static_cast<unsigned char>(text[i]);
    output[i] = 0;
}

void fromWide(const char16_t* text, char* output) {
    std::size_t i = 0;
    for (; text[i] != 0; ++i) output[i] = static_cast<char>(text[i] & 0xFF);
    output[i] = '\0';
}

char* folderOf(const char* path, char* output) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    std::size_t length = std::strlen(path);
    char last = path[length - 1];
    if (last == '\\' || last == '/') return nullptr;
    std::size_t i = length;
    while (i > 0 && path[i - 1] != '\\' && path[i - 1] != '/') --i;
    std::size_t cut = i == 0 ? 0 : i - 1;
    std::memmove(output, path, cut);
    output[cut] = '\0';
    return output;
}

char* programFolderText(std::int32_t capacity, char* output) {
    char16_t moduleName[kModuleNameUnits];
    moduleName[0] = 0;
    // Without a name the folder is unknown: null, never the root or the current folder.
    if (getModuleFileName(nullptr, moduleName, kModuleNameUnits) == 0) return nullptr;
    moduleName[kModuleNameUnits - 1] = 0;
    // The name has at most 259 characters; a smaller output gets a cut copy, never an overrun.
    if (capacity <= 0) return nullptr;
    if (capacity < kModuleNameUnits) {
        char narrow[kModuleNameUnits];
        fromWide(moduleName, narrow);
        char* folder = folderOf(narrow, narrow);
        if (folder == nullptr) return nullptr;
        std::size_t n = std::strlen(folder);
        if (n >= static_cast<std::size_t>(capacity)) n = capacity - 1;
        std::memcpy(output, folder, n);
        output[n] = '\0';
        return output;
    }
    fromWide(moduleName, output);
    return folderOf(output, output);
}

const char16_t* programFolder() {
    fetchProgramFolder(programFolderBuffer);
    return programFolderBuffer;
}

const char16_t* pathBesideProgram(const char* name) {
    // Without the program's folder, or when folder and name do not fit the 255 units, the
    // result is the empty path: a cut path could name another file, which would then be
    // opened or started.
    besidePathBuffer[0] = 0;
    if (!fetchProgramFolder(programFolderBuffer)) return besidePathBuffer;
    const char16_t* folder = programFolderBuffer;
    const int folderLength = wideLength(folder);
    const std::size_t nameLength = name == nullptr ? 0 : std::strlen(name);
    if (static_cast<std::size_t>(folderLength) + 1 + nameLength > kBesidePathUnits - 1) {
        return besidePathBuffer;
    }
    int n = 0;
    for (; n < folderLength; ++n) besidePathBuffer[n] = folder[n];
    besidePathBuffer[n++] = u'\\';
    for (std::size_t i = 0; i < nameLength; ++i) {
        besidePathBuffer[n++] = static_cast<unsigned char>(name[i]);
    }
    besidePathBuffer[n] = 0;
    return besidePathBuffer;
}

void reportError(const char* fileName, const char* message, std::uint32_t boxType) {
    char16_t text[kConvertedTextUnits];
    char16_t caption[kConvertedTextUnits];
    toWideBounded(fileName, text, kConvertedTextUnits);
    toWideBounded(message, caption, kConvertedTextUnits);
    messageBox(nullptr, text, caption, boxType);
}

void setControlText(WindowHandle window, const char* text) {
    char16_t wide[kConvertedTextUnits];
    toWideBounded(text, wide, kConvertedTextUnits);
    setWindowText(window, wide);
}

void getControlText(WindowHandle window, char* output) {
    char16_t wide[kConvertedTextUnits];
    wide[0] = 0;
    if (getWindowText(window, wide, kControlTextBytes) <= 0) wide[0] = 0;
    wide[kControlTextBytes - 1] = 0;
    fromWide(wide, output);
}

void placeDialog(WindowHandle window) {
    Rect rect{0, 0, 0, 0};
    getWindowRect(window, &rect);
    std::int32_t width = rect.right - rect.left;
    std::int32_t height = rect.bottom - rect.top;
    std::int32_t y = (getSystemMetric(kMetricScreenHeight) - height) / 4;
    if (y < 20) y = 20;
    std::int32_t x = (getSystemMetric(kMetricScreenWidth) - width) / 2;
    moveWindow(window, x, y, width, height, true);
    showWindow(window, kShowNormal);
    setForegroundWindow(window);
}

}  // namespace gamekit
