// Device contexts and bitmap sections over gdi32, and the bitmap a window shows, drawn when
// the system asks the window to paint.
#include <cstring>
#include <map>

#include "gamekit/platform/win32/win32.h"

namespace gamekit::win32 {
namespace {

static_assert(sizeof(BitmapInfoHeader) == sizeof(BITMAPINFOHEADER));
static_assert(offsetof(BitmapInfoHeader, coloursImportant) ==
              offsetof(BITMAPINFOHEADER, biClrImportant));

// What the system may read behind the header: three masks of bit fields or a palette of up to
// 256 colours. The framework's header comes alone, so those are zero here rather than read
// from beyond the caller's record.
struct BitmapInfoWithColours {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

std::map<HWND, HBITMAP> shownBitmaps;

bool isDrawable(const DIBSECTION& section) {
    return section.dsBmih.biCompression == BI_RGB &&
           (section.dsBmih.biBitCount == 24 || section.dsBmih.biBitCount == 32);
}

bool sectionOf(BitmapHandle bitmap, DIBSECTION* section) {
    return bitmap != nullptr && GetObjectW(reinterpret_cast<HBITMAP>(bitmap), sizeof *section,
                                           section) == static_cast<int>(sizeof *section);
}

}  // namespace

BrushHandle getStockObject(std::int32_t which) {
    return GetStockObject(which);
}

DeviceContext getDeviceContext(WindowHandle window) {
    if (window != nullptr && !IsWindow(hwndOf(window))) return nullptr;
    return reinterpret_cast<DeviceContext>(GetDC(hwndOf(window)));
}

std::int32_t releaseDeviceContext(WindowHandle window, DeviceContext context) {
    if (context == nullptr) return 0;
    return ReleaseDC(hwndOf(window), reinterpret_cast<HDC>(context));
}

BitmapHandle createDibSection(DeviceContext context, const BitmapInfoHeader* header,
                              std::uint32_t colourUsage, void** bits, void* section,
                              std::uint32_t offset) {
    if (bits != nullptr) *bits = nullptr;
    if (header == nullptr || header->size != sizeof(BITMAPINFOHEADER)) return nullptr;
    BitmapInfoWithColours info = {};
    std::memcpy(&info.header, header, sizeof info.header);
    void* pixels = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(reinterpret_cast<HDC>(context), reinterpret_cast<const BITMAPINFO*>(&info),
                         colourUsage, &pixels, static_cast<HANDLE>(section), offset);
    if (bitmap == nullptr) return nullptr;
    // The system's section memory starts zeroed, as the contract asks.
    if (bits != nullptr) *bits = pixels;
    return reinterpret_cast<BitmapHandle>(bitmap);
}

bool deleteObject(BitmapHandle bitmap) {
    if (bitmap == nullptr) return false;
    HBITMAP handle = reinterpret_cast<HBITMAP>(bitmap);
    // A window that showed it shows nothing more.
    for (auto item = shownBitmaps.begin(); item != shownBitmaps.end();) {
        if (item->second == handle) {
            InvalidateRect(item->first, nullptr, TRUE);
            item = shownBitmaps.erase(item);
        } else {
            ++item;
        }
    }
    return DeleteObject(handle) != FALSE;
}

bool setWindowBitmap(WindowHandle window, BitmapHandle bitmap) {
    if (!isOwnWindow(window)) return false;
    HWND handle = hwndOf(window);
    if (bitmap == nullptr) {
        shownBitmaps.erase(handle);
    } else {
        DIBSECTION section;
        if (!sectionOf(bitmap, &section) || !isDrawable(section)) return false;
        shownBitmaps[handle] = reinterpret_cast<HBITMAP>(bitmap);
    }
    InvalidateRect(handle, nullptr, TRUE);
    UpdateWindow(handle);
    return true;
}

bool paintBitmap(HWND window, HDC context) {
    const auto found = shownBitmaps.find(window);
    if (found == shownBitmaps.end()) return false;
    BITMAP size;
    if (GetObjectW(found->second, sizeof size, &size) == 0) return false;
    HDC memory = CreateCompatibleDC(context);
    if (memory == nullptr) return false;
    HGDIOBJ before = SelectObject(memory, found->second);
    BitBlt(context, 0, 0, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, before);
    DeleteDC(memory);
    return true;
}

void forgetWindow(HWND window) {
    shownBitmaps.erase(window);
}

}  // namespace gamekit::win32
