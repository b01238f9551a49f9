// What the tool asks of the host system that POSIX and Windows answer differently: host files
// and folders, standard output, and the wait of `window hold`. One source a system, posix/ and
// win32/, chosen by the build. (The paths and the folder lock are declared in cli.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gamekit::cli {

// ---- files ---------------------------------------------------------------------------------

enum class HostKind { kFile, kFolder, kLink, kOther };

// A host file's kind, size and identity: two names lead to one file when their volume and
// index are equal (a device and an inode on POSIX).
struct HostFileInfo {
    HostKind kind = HostKind::kOther;
    std::int64_t size = 0;
    bool identified = false;  // volume and index are known
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

// What the host path is; a symbolic link itself unless followLinks (Windows follows every name
// to what it leads to, and so never gives kLink). False with errno set when there is nothing.
bool hostFileInfo(const std::string& path, bool followLinks, HostFileInfo* info);

inline bool sameHostFile(const HostFileInfo& first, const HostFileInfo& second) {
    return first.identified && second.identified && first.volume == second.volume &&
           first.index == second.index;
}

// A host file opened for reading, closed at the end of its scope.
class HostInput {
  public:
    explicit HostInput(const std::string& path);
    ~HostInput();
    HostInput(const HostInput&) = delete;
    HostInput& operator=(const HostInput&) = delete;

    // Whether the file is open; errno says why not.
    bool opened() const { return fd_ >= 0; }
    // False with the reason when the path is no readable file.
    bool check(std::string* error);
    // The next bytes, up to count: how many, 0 at the end of the file, -1 with errno set.
    long readSome(void* bytes, std::size_t count);
    std::int64_t size() const { return size_; }
    // Exactly count bytes from the offset.
    bool read(std::int64_t offset, void* bytes, std::size_t count);

  private:
    int fd_;
    std::int64_t size_ = 0;
};

// The folder that `pack extract` writes into. Each folder below it is entered without following
// a symbolic link (or, on Windows, a junction), so that a link in the target cannot lead the
// writing elsewhere.
class ExtractTarget {
  public:
    ExtractTarget() = default;
    ~ExtractTarget();
    ExtractTarget(const ExtractTarget&) = delete;
    ExtractTarget& operator=(const ExtractTarget&) = delete;

    // Opens the folder, made first when it is missing; false with the message (path first).
    bool open(const std::string& path, std::string* error);
    // Writes the bytes as the file of the folders and name in parts; false with the reason.
    bool write(const std::vector<std::string>& parts, const std::uint8_t* bytes, std::size_t count,
               std::string* error);

  private:
    std::intptr_t folder_ = -1;
};

// ---- standard output -----------------------------------------------------------------------

// Standard output takes the bytes as they are: no line ending is changed.
void useBinaryStandardOutput();

// ---- standard error ------------------------------------------------------------------------

// Keeps what a library writes on standard error itself (libjpeg names a fault there) from the
// terminal while it lives, for the tool to tell in its own message. When standard error
// cannot be taken over, the writes go out as before and text() is empty.
class ErrorCapture {
  public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    // Ends the capture (standard error is the terminal's again) and gives what was written,
    // its lines joined by "; ", without a line break at the end.
    std::string text();

  private:
    void end();
    // What the temporary file took, its lines joined.
    static std::string linesOf(void* file);

    int saved_ = -1;        // the descriptor of standard error before, while captured
    void* file_ = nullptr;  // the temporary file that takes the writes
    std::string text_;
};

// ---- window hold ---------------------------------------------------------------------------

// From here on an ending that comes early still ends the hold once the window is made: the end
// of standard input, or the system's requests to end. A handle for the two calls below; -1
// with the message when the hold cannot wait.
std::intptr_t startWaiting(std::string* error);
// Blocks until the end comes, handling the messages of the thread's windows meanwhile.
void waitForEnd(std::intptr_t waiting);
void stopWaiting(std::intptr_t waiting);

long ownProcessId();

// The help of `window hold`, which tells what ends a hold on this system.
extern const char kHoldDescription[];
// The help's note on the desktop that the windows are on.
extern const char kDesktopNote[];

}  // namespace gamekit::cli
