// A child program for the error log's tests: the log is opened once per run, so its first use
// can only be seen in a fresh process. Each argument is logged as one message and the count
// that logMessage returned is printed, one a line.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "gamekit/support/file.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::int32_t written = 0;
        if (std::strcmp(argv[i], "--unblock") == 0) {
            // The tests block the log with a folder of its name; this takes the folder away.
            std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
            std::error_code ignored;
            std::filesystem::remove(self.parent_path() / "gerr.log", ignored);
            continue;
        }
        if (std::strcmp(argv[i], "--formatted") == 0) {
            written = gamekit::logMessage("%d|%05d|%-4s|%x\n", -12, 42, "ab", 255);
        } else {
            written = gamekit::logMessage("%s", argv[i]);
        }
        std::printf("%d\n", written);
    }
    return 0;
}
