// gamekit picture. (To be completed.)
#include "tools/cli.h"
#include "tools/commands.h"

namespace gamekit::cli {

const char kPictureUsage[] = "  gamekit picture ...\n";

int runPicture(int, char**) {
    return usageError("picture: not available yet", kPictureUsage);
}

}  // namespace gamekit::cli
