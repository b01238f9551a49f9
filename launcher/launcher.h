// The launcher's entry: starts install.dat beside the program as the game, unless a window of
// class "game" titled "game" shows that the game or another launcher runs already.
#pragma once

#include <cstdint>

#include "gamekit/platform/services.h"

namespace gamekit {

// The fixed command line that the game gets on every start, without the program's name in
// front; the build setting LAUNCHER_GAME_COMMAND_LINE, each of its bytes one unit. Defined in
// the source that the build generates for each launcher program.
extern const char16_t kGameCommandLine[];

// Marks the run with a hidden window of class and title "game" (the lookup and the mark under a
// named lock, so that of two launchers started at once one starts the game; after 5 s of
// waiting for the lock it goes on without, as where the lock cannot be had), starts the game,
// keeps the mark until the game's own window is there, the game has ended or 2 s have passed,
// then removes it and returns without waiting for the game. When the game cannot be started, a
// message box with the caption "CreateProcess" and the text "install.dat" says so. Only the
// instance is used; the result is 0 on every path.
std::int32_t launcherMain(InstanceHandle instance, InstanceHandle previousInstance,
                          const char16_t* commandLine, std::int32_t showCommand);

}  // namespace gamekit
