// gamekit ini. (To be completed.)
#include "tools/cli.h"
#include "tools/commands.h"

namespace gamekit::cli {

const char kIniUsage[] = "  gamekit ini ...\n";

int runIni(int, char**) {
    return usageError("ini: not available yet", kIniUsage);
}

}  // namespace gamekit::cli
