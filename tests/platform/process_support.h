// Helpers for tests that involve other processes: a window held by `gamekit window hold`, the
// probe program's reports, waiting for a process that is not a child, and a desktop folder of
// the test's own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace gamekit::testing {

// A top-level window held by another process (`gamekit window hold CLASS TITLE`), on the
// desktop of the environment the test process has when it is made. The constructor returns
// once the window is on the desktop, or once the tool has failed (then ready() is false).
class HeldWindow {
  public:
    HeldWindow(const std::string& className, const std::string& title);
    ~HeldWindow();  // kills the holder if it still runs
    HeldWindow(const HeldWindow&) = delete;
    HeldWindow& operator=(const HeldWindow&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    // The line the tool printed: CLASS<TAB>TITLE<TAB>PID.
    const std::string& line() const { return line_; }

    // Closes the holder's standard input and waits for its end; its exit code.
    int release();
    // Sends the signal and waits for the holder's end; its exit code, or 128 + the signal.
    int stop(int signal);

  private:
    int wait();

    pid_t pid_ = -1;
    int input_ = -1;
    bool ready_ = false;
    std::string line_;
};

// A desktop folder for the test, set as GAMEKIT_DESKTOP for the test process and the programs
// it starts, and unset again at the end of its scope. The folder itself does not exist until
// a window needs it.
class PrivateDesktop {
  public:
    PrivateDesktop();
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    const std::string& path() const { return path_; }
    // The names of the files in the folder, in name order, without reading any of them (so
    // nothing is cleaned up on the way).
    std::vector<std::string> files() const;

  private:
    TempFolder base_;
    std::string path_;
};

// What the probe program reported in a folder: its arguments, one string each.
std::vector<std::string> probeArguments(const std::string& reportFolder);
// One of its other reports ("descriptors", "signals", "session", "folder", "pid").
std::string probeReport(const std::string& reportFolder, const std::string& name);

// Waits until the process (not necessarily a child) has ended; false if it cannot be watched.
bool waitForEnd(pid_t pid);

// Whether a reader has the fifo open, that is, whether the waiting probe still runs; when it
// does, lets the probe go.
bool releaseWaitingProbe(const std::string& fifo);

}  // namespace gamekit::testing
