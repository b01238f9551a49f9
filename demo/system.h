// What the game needs of the system beyond the framework: its process id, and the requests to
// end it early that come from outside its window (signals on POSIX, the console's Ctrl+C or
// close on Windows). One source file per system.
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

}  // namespace gamekit::demo
