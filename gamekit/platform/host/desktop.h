// The desktop: a folder that holds one file per top-level window of the user's processes, so
// that one process finds another's windows. Each file is locked by its owner for the window's
// lifetime; a file that nobody holds belongs to a process that has ended. Internal to the host
// backend.
#pragma once

#include <cstdint>
#include <string>

namespace gamekit::host {

// What the desktop knows of a window.
struct WindowEntry {
    std::u16string className;
    std::u16string title;
    std::int32_t processId;
};

// A window's file on the desktop. Both descriptors are close-on-exec, so that no child
// inherits the lock.
struct PublishedWindow {
    int desktop = -1;  // the desktop folder that the file is in
    int file = -1;     // the file, locked
    std::string name;  // its name in the folder
};

// The desktop folder's path: $GAMEKIT_DESKTOP, else $XDG_RUNTIME_DIR/gamekit-desktop, else
// ~/.local/state/gamekit/desktop (its parents made where missing), else
// /tmp/gamekit-desktop-<uid> when the home takes no folder.
std::string desktopPath();

// Opens the desktop folder (a descriptor the caller closes), creating it with mode 0700; -1
// when it is refused: a symbolic link, not a folder, owned by another user, or open to its
// group or others.
int openDesktop();

// Puts the entry on the desktop under a new name; false, with published untouched, when the
// desktop is refused or the file cannot be written.
bool publishWindow(const WindowEntry& entry, PublishedWindow* published);

// Replaces the window's file by one for the changed entry under the same name, atomically for
// readers; false, with the old file kept, when the new one cannot be written.
bool republishWindow(const WindowEntry& entry, PublishedWindow* published);

// Removes the window's file and closes its descriptors.
void withdrawWindow(PublishedWindow* published);

// Calls visit with the file name and entry of each window on the desktop whose owner still
// runs, until visit returns false; removes the files of ended processes, and the temporaries
// that ended writers left, on the way. Visits nothing, and gives false, when the desktop is
// refused.
bool scanDesktop(bool (*visit)(const std::string& name, const WindowEntry& entry, void* context),
                 void* context);

}  // namespace gamekit::host
