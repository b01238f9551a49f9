// Text, path and window helpers at the seam between the framework's 8-bit strings and the
// platform's UTF-16 services. Conversions map byte to unit one to one, with no code page.
// Results in static buffers are overwritten by the next call: none of this is reentrant.
#pragma once

#include <cstdint>

#include "gamekit/platform/services.h"

namespace gamekit {

inline constexpr int kConvertedTextUnits = 256;  // a widened string: 255 characters and a 0
inline constexpr int kModuleNameUnits = 260;     // what the platform is asked for
inline constexpr int kBesidePathUnits = 256;     // the path beside the program, with its 0
inline constexpr int kControlTextBytes = 255;    // what getControlText's output must hold

// Each byte becomes one unit of the same value, then a 0 unit. The output must hold
// strlen(text) + 1 units.
void toWide(const char* text, char16_t* output);

// The low 8 bits of each unit become one byte, then a NUL.
void fromWide(const char16_t* text, char* output);

// The path before its last slash or backslash, into output (which may be the path itself);
// the empty string when there is none. Null, output untouched, for a null or empty path and
// for a path that ends in a separator.
char* folderOf(const char* path, char* output);

// The program's folder as 8-bit text in output, or null (also when the platform has no name
// for the program). capacity is the size of output; its one caller passes 260.
char* programFolderText(std::int32_t capacity, char* output);

// The program's folder (the full name of the running program cut before its last backslash),
// in a static buffer; empty when the platform has no name for the program.
const char16_t* programFolder();

// The program's folder, a backslash and the widened name, in a static buffer of 256 units.
// Overwrites programFolder's buffer too. The empty path, which names no file, when the
// program's folder is unknown or folder, backslash and name take more than 255 units.
const char16_t* pathBesideProgram(const char* name);

// A message box with no owner: the file name as its text, the message as its caption.
// Returns when the user has closed it.
void reportError(const char* fileName, const char* message, std::uint32_t boxType);

void setControlText(WindowHandle window, const char* text);

// The window's text, at most 254 characters, into output, which must hold 255 bytes; the
// empty string when the window has none.
void getControlText(WindowHandle window, char* output);

// Centres the window horizontally, a quarter of the free height below the top (at least 20
// pixels), keeping its size; then shows it and makes it the foreground window.
void placeDialog(WindowHandle window);

}  // namespace gamekit
