// gamekit window. (To be completed.)
#include "tools/cli.h"
#include "tools/commands.h"

namespace gamekit::cli {

const char kWindowUsage[] = "  gamekit window ...\n";

int runWindow(int, char**) {
    return usageError("window: not available yet", kWindowUsage);
}

}  // namespace gamekit::cli
