/*
 * Gives tests temporary folders, whole-file access, child processes and a stream that counts what
 * is taken from it, all through Linux calls. The largest part forks a program, joins it to three
 * pipes and serves them from one poll loop until both outputs have ended and the input is closed.
 * The counting stream works through callbacks that share one heap record with the object that owns
 * it.
 */
#include "tests/common/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gamekit::testing {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gamekit-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // With an error code remove_all reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string folderOfLength(const std::string& base, std::size_t length) {
    std::string path = base;
    std::filesystem::create_directories(path);
    while (path.size() < length) {
        // Each part at most 200 characters, and never a last part of fewer than 1.
        std::size_t left = length - path.size() - 1;
        // With 201 characters left, a part of 200 would leave 1, room for a slash but no name. So
        // 150 are taken, and after the next slash the last part gets 50.
        std::size_t part = left > 200 ? (left - 200 < 2 ? 150 : 200) : left;
        path += '/';
        path.append(part, 'd');
        std::filesystem::create_directory(path);
    }
    return path;
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool fileExists(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return lstat(path.c_str(), &info) == 0;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void copyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

std::string handheld(const std::string& hostPath) {
    std::string path = hostPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

RunResult run(const std::vector<std::string>& argv, const std::string& input,
              const std::string& folder, const std::vector<std::string>& environment) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the started program, while the dup2 copies
    // stay open there. Otherwise the program would hold a writer of its own input and never see it
    // end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // This comes before execv, so a relative argv[0] is looked up from the new folder. Status
        // 126 means the folder could not be entered, 127 that execv failed.
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
        for (const std::string& setting : environment) putenv(strdup(setting.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held a writing end of the output pipes, its own reads would never reach the
    // end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A program that stops reading its input early then makes write fail instead of killing the
    // test process. The setting stays in force after run returns.
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        // poll skips negative descriptors, which is how finished pipes leave the loop.
        in[1] = -1;
    }
    RunResult result;
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    int open = 2;
    while (open > 0 || fds[2].fd >= 0) {
        if (poll(fds, 3, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP can come while bytes are still waiting, so the pipe is closed only when read
            // returns 0 or fails.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                char buffer[4096];
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
                }
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(fds[2].fd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // Closing the pipe is what tells the program that its input has ended.
            if (n <= 0 || written == input.size()) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::u16string units(const std::string& bytes) {
    std::u16string out;
    // The unsigned type prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (unsigned char c : bytes) out += static_cast<char16_t>(c);
    return out;
}

void setEnvironment(const char* name, const char* value) {
    setenv(name, value, 1);
}

std::string programFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

long processId() {
    return static_cast<long>(getpid());
}

const char* const kProgramEnding = "";

bool fileNamesIgnoreCase() {
    return false;
}

const char* whyNoLongProgramNames() {
    return nullptr;
}

const char* fullDevice() {
    return fileExists("/dev/full") ? "\\dev\\full" : nullptr;
}

std::string makeShortFolder() {
    char pattern[] = "/tmp/gkpack-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// position moves with seeks, while read only grows, so bytes taken again after seeking back count
// twice.
struct CountedStream::Source {
    std::string bytes;
    std::size_t position = 0;
    std::size_t read = 0;
};

CountedStream::CountedStream(std::string bytes) : source_(new Source{std::move(bytes)}) {
    cookie_io_functions_t functions{};
    functions.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto* source = static_cast<Source*>(cookie);
        // With 10 bytes, position 8 and a size of 4096, n is 2; the next call returns 0, which
        // stdio takes as end of file.
        const std::size_t n = std::min(size, source->bytes.size() - source->position);
        std::memcpy(buffer, source->bytes.data() + source->position, n);
        source->position += n;
        source->read += n;
        return static_cast<ssize_t>(n);
    };
    // stdio expects the resulting absolute position back in offset; a target before the start is
    // refused.
    functions.seek = [](void* cookie, off64_t* offset, int whence) -> int {
        auto* source = static_cast<Source*>(cookie);
        const off64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<off64_t>(source->position)
                                                  : static_cast<off64_t>(source->bytes.size());
        if (base + *offset < 0) return -1;
        source->position = static_cast<std::size_t>(base + *offset);
        *offset = static_cast<off64_t>(source->position);
        return 0;
    };
    // No close callback is set, so fclose leaves the Source to the destructor.
    file_ = fopencookie(source_, "rb", functions);
}

// A stream that outlives this object (in a table that closes it later) is only closed.
CountedStream::~CountedStream() {
    delete source_;
}

std::size_t CountedStream::reached() const {
    return source_->read;
}

const char* testEmulator() {
    const char* emulator = std::getenv("GAMEKIT_TEST_EMULATOR");
    // A variable set to an empty string counts as unset.
    return emulator != nullptr && emulator[0] != 0 ? emulator : nullptr;
}

}  // namespace gamekit::testing
