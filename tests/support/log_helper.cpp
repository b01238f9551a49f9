// A child program for the error log's tests: the log is opened once per run, so its first use
// can only be seen in a fresh process. Each argument is logged as one message and the count
// that logMessage returned is printed, one a line.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "gamekit/platform/helpers.h"
#include "gamekit/support/file.h"

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The counts are lines ending in a line feed alone, as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    for (int i = 1; i < argc; ++i) {
        std::int32_t written = 0;
        if (std::strcmp(argv[i], "--unblock") == 0) {
            // The tests block the log with a folder of its name; this takes the folder away.
            char folder[gamekit::kModuleNameUnits];
            if (gamekit::programFolderText(gamekit::kModuleNameUnits, folder) == nullptr) return 1;
            // The folder's handheld name: backslashes between folders, slashes on the host.
            for (char* c = folder; *c != 0; ++c) {
                if (*c == '\\') *c = '/';
            }
            std::error_code ignored;
            std::filesystem::remove(std::string(folder) + "/gerr.log", ignored);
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
