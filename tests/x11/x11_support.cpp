// Helpers for the tests of the X11 backend (see x11_support.h).
#include "tests/x11/x11_support.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace gamekit::testing {
namespace {

// How long a wait for a window may take before the test gives up on it: far longer than any
// window takes to come, only so that a fault ends the test instead of hanging it.
constexpr int kGiveUpMilliseconds = 60000;

// Process id of the Xvfb owned by this program, or -1 when there is none to stop.
pid_t privateServer = -1;

void stopPrivateServer() {
    if (privateServer <= 0) return;
    kill(privateServer, SIGTERM);
    int status = 0;
    while (waitpid(privateServer, &status, 0) < 0 && errno == EINTR) {
    }
    privateServer = -1;
}

// Returns the first executable match in folder order, or an empty string. With "/a:/b" it tries
// "/a/" plus the program, moves to index 3, tries "/b/", and ends at index 6.
std::string findInPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= folders.size()) {
        std::size_t end = folders.find(':', at);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = folders.substr(at, end - at) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return "";
}

}  // namespace

// Returns a display name such as ":7" and hands the running process to the caller, who must end
// and reap it. On failure it returns an empty string, fills *why and leaves *server untouched.
std::string startXvfb(pid_t* server, std::string* why) {
    std::string xvfb = findInPath("Xvfb");
    if (xvfb.empty()) {
        *why = "Xvfb is not installed (scripts/deps.sh installs it)";
        return "";
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        *why = "no pipe for Xvfb";
        return "";
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Ends with the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come, so a changed
        // parent id ends the child here.
        if (getppid() != parent) _exit(1);
        int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        dup2(ready[1], 3);
        execl(xvfb.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten",
              "tcp", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the atexit handlers inherited from the
        // parent, one of which may stop the parent's own server.
        _exit(127);
    }
    // While the parent held this end open, the read below would never see end of file if Xvfb died
    // early.
    close(ready[1]);
    std::string number;
    char c;
    ssize_t n;
    // Blocks until Xvfb writes its display number and a newline, so the server is known to be up.
    // End of file without digits means failure, as it does after a failed fork.
    while ((n = read(ready[0], &c, 1)) == 1 || (n < 0 && errno == EINTR)) {
        if (n == 1 && c == '\n') break;
        if (n == 1) number += c;
    }
    close(ready[0]);
    if (pid < 0 || number.empty()) {
        *why = "Xvfb did not start";
        if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        return "";
    }
    *server = pid;
    return ":" + number;
}

namespace {

// Starts Xvfb on a display number of its own choice for the whole test program.
std::string startPrivateServer(std::string* why) {
    pid_t pid = -1;
    const std::string name = startXvfb(&pid, why);
    if (name.empty()) return "";
    privateServer = pid;
    // Registered only once a server runs, so a failed start leaves nothing to stop at exit.
    std::atexit(&stopPrivateServer);
    return name;
}

// The monotonic clock keeps deadlines right when the system time is changed.
std::int64_t nowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

struct Channel {
    unsigned shift = 0;
    unsigned bits = 0;
};
// Splits a contiguous colour mask into its position and width: 0xFF00 gives shift 8 and bits 8. A
// zero mask gives 0 for both.
Channel channelOf(unsigned long mask) {
    Channel channel;
    while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++channel.shift;
    while ((mask & 1) != 0) mask >>= 1, ++channel.bits;
    return channel;
}
// Scales a channel to 8 bits by shifting alone: 10-bit 1023 becomes 255, while 5-bit 31 becomes
// 248, so full intensity on a narrow visual is not 255.
std::uint8_t channelValue(unsigned long pixel, const Channel& channel) {
    unsigned long value = (pixel >> channel.shift) & ((1ul << channel.bits) - 1);
    return static_cast<std::uint8_t>(channel.bits >= 8 ? value >> (channel.bits - 8)
                                                       : value << (8 - channel.bits));
}

// Works bit by bit without a table; the subtraction gives an all-ones mask when the low bit is
// set. Inverting on entry and exit lets an earlier result be passed in to continue over more
// bytes.
std::uint32_t crc32(const std::string& bytes, std::uint32_t crc = 0) {
    crc = ~crc;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The length counts the data alone, but the checksum covers the type and the data. The type must
// have at least four characters.
void putChunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, crc32(body));
}

// The test looks at windows that other programs may take away at any moment: their errors
// mean "gone", not the end of the test as with Xlib's default.
int ignoreError(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

// The first call picks the display and later calls repeat its outcome, including a failure and its
// reason.
bool useTestDisplay(std::string* why) {
    static std::string name;
    static std::string reason;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const char* given = std::getenv("GAMEKIT_TEST_DISPLAY");
        name =
            given != nullptr && *given != '\0' ? std::string(given) : startPrivateServer(&reason);
        if (!name.empty()) {
            setenv("DISPLAY", name.c_str(), 1);
            // DISPLAY has to be set before this call, because testDisplay opens whatever it names
            // and keeps that first result, even a null one.
            if (testDisplay() == nullptr) {
                reason = "the display " + name + " cannot be opened";
                name.clear();
            }
        }
    }
    if (name.empty()) {
        *why = reason;
        return false;
    }
    // Set again on each successful call, so a test that changed these variables does not affect
    // the next one.
    setenv("DISPLAY", name.c_str(), 1);
    setenv("GAMEKIT_PLATFORM", "x11", 1);
    return true;
}

// One connection is shared by all the helpers and opened on first use. The error handler it
// installs applies to the whole process.
Display* testDisplay() {
    static Display* connection = [] {
        Display* opened = XOpenDisplay(nullptr);
        if (opened != nullptr) XSetErrorHandler(&ignoreError);
        return opened;
    }();
    return connection;
}

// Returns the first window that satisfies the predicate, or None after the time limit. The
// predicate may run several times on one window, since each creation, property change or mapping
// asks it again.
Window waitForWindow(const std::function<bool(Window)>& matches) {
    Display* d = testDisplay();
    Window root = DefaultRootWindow(d);
    // Selected before the tree is read, so a window created in between shows up in the list, as an
    // event, or both.
    XSelectInput(d, root, SubstructureNotifyMask);
    // Windows that are there already are watched for changes before they are looked at, so
    // that no change between the look and the watch is missed.
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(d, root, &root, &parent, &children, &count);
    std::vector<Window> present(children, children + count);
    if (children != nullptr) XFree(children);
    for (Window w : present) XSelectInput(d, w, PropertyChangeMask | StructureNotifyMask);
    XSync(d, False);
    for (Window w : present) {
        if (matches(w)) return w;
    }
    std::int64_t giveUp = nowMilliseconds() + kGiveUpMilliseconds;
    for (;;) {
        // Drained completely before poll, because events Xlib has already read into its queue no
        // longer make the socket readable.
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            Window changed = None;
            if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
                changed = event.xcreatewindow.window;
                // The root's selection reports creation and mapping of its children but not their
                // property changes, so a new window needs its own.
                XSelectInput(d, changed, PropertyChangeMask | StructureNotifyMask);
                XSync(d, False);
            } else if (event.type == PropertyNotify) {
                changed = event.xproperty.window;
            } else if (event.type == MapNotify) {
                changed = event.xmap.window;
            }
            if (changed != None && matches(changed)) return changed;
        }
        std::int64_t left = giveUp - nowMilliseconds();
        if (left <= 0) return None;
        pollfd wanted{ConnectionNumber(d), POLLIN, 0};
        // The result is not needed: after an event, a timeout or an interruption the loop checks
        // both the queue and the time left.
        poll(&wanted, 1, static_cast<int>(left));
    }
}

// Gives an empty string when the window is gone, the property is missing or its format is not
// 8-bit. The length limit counts 32-bit units, so at most 262144 bytes are returned.
std::string propertyBytes(Window window, const char* property) {
    Display* d = testDisplay();
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    if (XGetWindowProperty(d, window, XInternAtom(d, property, False), 0, 65536, False,
                           AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
        format == 8) {
        bytes.assign(reinterpret_cast<const char*>(data), items);
    }
    if (data != nullptr) XFree(data);
    return bytes;
}

// WM_CLASS holds the instance name and then the class name, each ended by a zero byte:
// "game\0Game\0" gives "Game".
std::string classOf(Window window) {
    std::string bytes = propertyBytes(window, "WM_CLASS");
    std::size_t end = bytes.find('\0');
    if (end == std::string::npos) return "";
    std::string rest = bytes.substr(end + 1);
    return rest.substr(0, rest.find('\0'));
}

// A mapped window with an unmapped ancestor does not count, and neither does one that is gone.
bool isViewable(Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(testDisplay(), window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// Packs the pixel as 0xRRGGBB. Coordinates are not checked; at width 640, x 2 and y 1 start at
// byte (640 + 2) * 3 = 1926.
std::uint32_t RgbImage::at(int x, int y) const {
    std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
}

// A window that is gone or cannot be read yields the untouched default image, as the size is set
// only after the pixels have arrived.
RgbImage capture(Window window) {
    Display* d = testDisplay();
    RgbImage image;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, window, &attributes) == 0) return image;
    XImage* pixels = XGetImage(d, window, 0, 0, static_cast<unsigned>(attributes.width),
                               static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (pixels == nullptr) return image;
    // The channel layout comes from the window's visual, so the result is red, green, blue
    // whatever order the server uses.
    Channel red = channelOf(attributes.visual->red_mask);
    Channel green = channelOf(attributes.visual->green_mask);
    Channel blue = channelOf(attributes.visual->blue_mask);
    image.width = attributes.width;
    image.height = attributes.height;
    image.rgb.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            unsigned long pixel = XGetPixel(pixels, x, y);
            image.rgb.push_back(channelValue(pixel, red));
            image.rgb.push_back(channelValue(pixel, green));
            image.rgb.push_back(channelValue(pixel, blue));
        }
    }
    XDestroyImage(pixels);
    return image;
}

bool writePng(const std::string& path, const RgbImage& image) {
    std::string raw;
    for (int y = 0; y < image.height; ++y) {
        raw += '\0';  // no filter
        raw.append(reinterpret_cast<const char*>(image.rgb.data()) +
                       static_cast<std::size_t>(y) * image.width * 3,
                   static_cast<std::size_t>(image.width) * 3);
    }
    // A zlib stream of stored blocks of at most 65535 bytes, then the Adler-32 of the data.
    std::string zlib = "\x78\x01";
    std::size_t at = 0;
    // Runs at least once, so even empty data gets the final block that the stream needs.
    do {
        std::size_t size = std::min<std::size_t>(raw.size() - at, 65535);
        bool last = at + size == raw.size();
        zlib += static_cast<char>(last ? 1 : 0);
        zlib += static_cast<char>(size & 0xFF);
        zlib += static_cast<char>(size >> 8);
        // A stored block repeats its length inverted: 4590 is 0x11EE, written as EE 11 and then 11
        // EE.
        zlib += static_cast<char>(~size & 0xFF);
        zlib += static_cast<char>((~size >> 8) & 0xFF);
        zlib.append(raw, at, size);
        at += size;
    } while (at < raw.size());
    // The first sum starts at 1 and the second adds up its successive values, both modulo 65521.
    // The single byte 0x61 gives 98 and 98, so 0x00620062.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(zlib, (b << 16) | a);

    std::string header;
    put32(header, static_cast<std::uint32_t>(image.width));
    put32(header, static_cast<std::uint32_t>(image.height));
    // The explicit length is needed because the literal contains zero bytes, which would otherwise
    // end it early.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", "");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Written under another name and renamed when complete, so a reader never finds a half-written
    // image at the final path.
    std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(png.data(), static_cast<std::streamsize>(png.size()));
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string screenshotPath(const std::string& name) {
    return std::string(GAMEKIT_BINARY_DIR) + "/tests/x11/screenshots/" + name;
}

// Runs argv[0] with pipes on its input and output and a temporary file for its errors. execv does
// not search PATH, so argv must be non-empty and begin with a usable path.
Started::Started(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    char name[] = "/tmp/gamekit-x11-errors.XXXXXX";
    int errors = mkostemp(name, O_CLOEXEC);
    // Taken after mkostemp, which replaces the X characters in the array with the real name.
    errorFile_ = name;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(errors, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    // With this copy left open, readLine would never see the end of the output after the program
    // exits.
    close(out[1]);
    close(errors);
    input_ = in[1];
    output_ = out[0];
}

// A program not yet waited for is killed and reaped; SIGKILL cannot be caught, so the wait does
// not hang on a stubborn one.
Started::~Started() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        wait();
    }
    closeInput();
    if (output_ >= 0) close(output_);
    if (!errorFile_.empty()) unlink(errorFile_.c_str());
}

// Blocks until a whole line is there. Reading "a\nb" returns "a" and keeps "b" for the next call;
// at end of output it returns false and an unfinished line stays in the buffer.
bool Started::readLine(std::string* line) {
    for (;;) {
        std::size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            *line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return true;
        }
        char chunk[512];
        ssize_t n = output_ >= 0 ? read(output_, chunk, sizeof chunk) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

// Lets the program see end of file on its input. Resetting the descriptor makes a repeated call,
// such as the destructor's, harmless.
void Started::closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

// Returns the exit code, or 128 plus the signal number, so SIGKILL gives 137. Once reaped the id
// is cleared and further calls return -1.
int Started::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads the file afresh, so a call while the program runs gives what it has written so far.
std::string Started::errors() const {
    std::ifstream in(errorFile_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace gamekit::testing
