// A program that the platform and launcher tests start. It reports what it was given and what
// it finds: its arguments, open descriptors, session, signals and its folder as the platform
// sees it. With GAMEKIT_PROBE_REPORT naming a folder it writes one file per item there,
// otherwise it prints its folder lines. With GAMEKIT_PROBE_WAIT naming a fifo it then lets go
// of its standard streams and stays until a writer of that fifo has come and gone.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gamekit/platform/helpers.h"

namespace {

std::string openDescriptors() {
    std::vector<int> numbers;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return "unknown\n";
    while (dirent* item = readdir(folder)) {
        if (item->d_name[0] == '.') continue;
        int fd = std::atoi(item->d_name);
        if (fd != dirfd(folder)) numbers.push_back(fd);
    }
    closedir(folder);
    std::sort(numbers.begin(), numbers.end());
    std::string out;
    for (int fd : numbers) {
        if (!out.empty()) out += ' ';
        out += std::to_string(fd);
    }
    return out + "\n";
}

// "default" when no signal is blocked or ignored, else which are: what a parent can hand on
// through exec. (Handlers cannot pass exec; those here are the runtime's own, a sanitizer's.)
std::string signalState() {
    std::string out;
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    for (int sig = 1; sig < 32; ++sig) {
        if (sigismember(&blocked, sig) == 1) out += "blocked " + std::to_string(sig) + "\n";
        struct sigaction action;
        if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
            out += "ignored " + std::to_string(sig) + "\n";
        }
    }
    return out.empty() ? "default\n" : out;
}

std::string narrow(const char16_t* text) {
    std::string out;
    for (std::size_t i = 0; text[i] != 0; ++i) out += static_cast<char>(text[i] & 0xFF);
    return out;
}

std::string folderLines() {
    std::string out = narrow(gamekit::programFolder()) + "\n";
    char text[260];
    const char* folder = gamekit::programFolderText(260, text);
    out += (folder != nullptr ? std::string(folder) : std::string("(null)")) + "\n";
    out += narrow(gamekit::pathBesideProgram("install.dat")) + "\n";
    return out;
}

void writeReport(const std::string& folder, const char* name, const std::string& bytes) {
    std::string path = folder + "/" + name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

void waitForWriter(int fifo) {
    pollfd fd = {fifo, POLLIN, 0};
    for (;;) {
        if (poll(&fd, 1, -1) < 0) continue;
        if (fd.revents & POLLIN) {
            char buffer[64];
            if (read(fifo, buffer, sizeof buffer) <= 0) return;
        } else if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything here opens a descriptor of its own.
    std::string descriptors = openDescriptors();
    const char* report = std::getenv("GAMEKIT_PROBE_REPORT");
    if (report == nullptr) {
        std::fputs(folderLines().c_str(), stdout);
        return 0;
    }
    std::string arguments;
    for (int i = 0; i < argc; ++i) arguments += std::string(argv[i]) + '\0';
    writeReport(report, "descriptors", descriptors);
    writeReport(report, "signals", signalState());
    writeReport(report, "session", getsid(0) == getpid() ? "own\n" : "inherited\n");
    writeReport(report, "folder", folderLines());
    writeReport(report, "pid", std::to_string(getpid()) + "\n");
    // Last, so that a test that sees it finds the rest complete.
    writeReport(report, "arguments", arguments);

    const char* wait = std::getenv("GAMEKIT_PROBE_WAIT");
    if (wait == nullptr) return 0;
    // Open for reading without waiting, so that a writer can tell at once that the probe is
    // there; then the standard streams go, so nobody waits on them while the probe stays.
    int fifo = open(wait, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    if (fifo >= 0) waitForWriter(fifo);
    return 0;
}
