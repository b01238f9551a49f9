// Helpers for the tests of the X11 backend: a display to run on (the one named by
// $GAMEKIT_TEST_DISPLAY, else a private Xvfb), the test's own connection to watch windows
// come, their pixels, PNG screenshots, and programs that run beside the test.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gamekit::testing {

// Points DISPLAY and GAMEKIT_PLATFORM at the test display for the test process and the programs
// it starts; false, with the reason, when there is none.
bool useTestDisplay(std::string* why);

// Starts an X server (Xvfb) of its own, which ends with the test program at the latest; the
// display's name, or empty with the reason. Xvfb names the display once it takes connections,
// so nothing is waited for by time. The caller may end it sooner with SIGTERM.
std::string startXvfb(pid_t* server, std::string* why);

// The test's own connection to the display (not the backend's), opened once.
Display* testDisplay();

// Waits until a child of the root satisfies matches, checking again whenever a window appears,
// changes a property or is mapped; the window, or None when none has after a generous time
// (a guard against hanging, not a measure).
Window waitForWindow(const std::function<bool(Window)>& matches);

// Properties read from the server.
std::string propertyBytes(Window window, const char* property);
std::string classOf(Window window);  // the class part of WM_CLASS
bool isViewable(Window window);

// Pixels of a window as 8-bit red, green, blue, rows top first.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;         // width * height * 3
    std::uint32_t at(int x, int y) const;  // 0xRRGGBB
};
RgbImage capture(Window window);

// Writes the image as a PNG file (stored deflate blocks, no compression); false when it cannot.
bool writePng(const std::string& path, const RgbImage& image);

// Where the tests leave their screenshots: screenshots/ in the build tree's folder of the tests.
std::string screenshotPath(const std::string& name);

// A program started beside the test with standard input and output on pipes, standard error
// kept in a file of its own.
class Started {
  public:
    explicit Started(const std::vector<std::string>& argv);
    ~Started();  // kills it if it still runs
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of its standard output without the newline; false at its end.
    bool readLine(std::string* line);
    // Closes its standard input.
    void closeInput();
    // Waits for its end; the exit code, or 128 + the signal.
    int wait();
    // Everything it wrote on standard error (after its end).
    std::string errors() const;

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string errorFile_;
    std::string buffered_;
};

}  // namespace gamekit::testing
