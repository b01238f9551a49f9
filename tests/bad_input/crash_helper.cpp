// A child program for the crash tests: it writes a file through the framework and stops itself
// (SIGSTOP) at a chosen point of the write, for the test to kill it there; or it logs a message
// and aborts. Stopping points, so that no test has to guess with a timer:
//   data     inside the write of the bytes: a file-size limit halfway makes the kernel raise
//            SIGXFSZ, whose handler stops the process;
//   synced   in the sync of the new file, before it takes the old one's place;
//   renamed  in the sync of the folder, after it took the old one's place;
//   full     no stop: the file-size limit halfway makes the write fail (SIGXFSZ ignored);
//   none     no stop.
// Usage:
//   crash_helper write PATH SIZE POINT        SIZE bytes of 'n' as the whole new file
//   crash_helper ini PATH SECTION KEY VALUE POINT
//   crash_helper log MESSAGE                  logMessage, then abort()
// write and ini print the result of the call and exit 0.
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gamekit/support/file.h"
#include "gamekit/support/ini.h"

namespace {

int stopAtSync = 0;  // which call of fsync stops the process: 1 the file's, 2 the folder's
int syncCalls = 0;

void stopHere(int) {
    raise(SIGSTOP);
}

// Stops the process in the middle of writing once the file reaches limit bytes.
void limitFileSize(rlim_t limit, bool stop) {
    signal(SIGXFSZ, stop ? stopHere : SIG_IGN);
    rlimit bound = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &bound) != 0) {
        std::perror("setrlimit");
        std::exit(3);
    }
}

bool preparePoint(const char* point, std::size_t size) {
    const std::string name = point;
    if (name == "data" || name == "full") {
        limitFileSize(size / 2, name == "data");
    } else if (name == "synced") {
        stopAtSync = 1;
    } else if (name == "renamed") {
        stopAtSync = 2;
    } else if (name != "none") {
        return false;
    }
    return true;
}

std::string handheld(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::size_t fileBytes(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

}  // namespace

// Stands in for the C library's fsync in this program: the framework's calls come here.
extern "C" int fsync(int fd) {
    if (++syncCalls == stopAtSync) raise(SIGSTOP);
    return static_cast<int>(syscall(SYS_fsync, fd));
}

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 5) {
        const std::size_t size = std::strtoul(argv[3], nullptr, 10);
        if (!preparePoint(argv[4], size)) return 2;
        std::vector<char> bytes(size, 'n');
        std::printf("%d\n", gamekit::writeWholeFile(handheld(argv[2]).c_str(), bytes.data(),
                                                    static_cast<std::int32_t>(size)));
        return 0;
    }
    if (command == "ini" && argc == 7) {
        // The new text is a little longer than the old one: the limit falls inside it.
        if (!preparePoint(argv[6], fileBytes(argv[2]))) return 2;
        std::printf("%d\n",
                    gamekit::setIniString(handheld(argv[2]).c_str(), argv[3], argv[4], argv[5]));
        return 0;
    }
    if (command == "log" && argc == 3) {
        gamekit::logMessage("%s", argv[2]);
        std::abort();
    }
    std::fprintf(stderr,
                 "usage: crash_helper write PATH SIZE POINT | ini PATH SECTION KEY VALUE "
                 "POINT | log MESSAGE\n");
    return 2;
}
