// What the game needs of the system beyond the framework: its process id, the requests to end
// it early that come from outside its window (signals on POSIX, the console's Ctrl+C or close
// on Windows), and the window's size for its inside. One source file per system.
#pragma once

#include <cstdint>

namespace gamekit::demo {

// Holds the requests from now on, so that one that comes early waits for the game to ask and
// still ends it cleanly. Called first.
void holdEndingRequests();

// A request to end that has come, or comes within milliseconds: its name ("SIGTERM", "Ctrl+C");
// null when none did.
const char* takeEndingRequest(std::int32_t milliseconds);

long processId();

// The size to ask of createWindow and moveWindow for a window of the style whose inside, where
// its picture goes, is width by height. A Windows window's size takes in its frame and title
// bar, as the system's own CreateWindowExW does; on Linux the window manager's frame lies
// around the window, so the size is the inside's.
void windowSizeFor(std::uint32_t style, std::int32_t* width, std::int32_t* height);

}  // namespace gamekit::demo
