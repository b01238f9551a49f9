// gamekit pack. (To be completed.)
#include "tools/cli.h"
#include "tools/commands.h"

namespace gamekit::cli {

const char kPackUsage[] = "  gamekit pack ...\n";

int runPack(int, char**) {
    return usageError("pack: not available yet", kPackUsage);
}

}  // namespace gamekit::cli
