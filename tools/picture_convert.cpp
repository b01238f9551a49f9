// gamekit picture convert and bitmap. (To be completed.)
#include "tools/cli.h"
#include "tools/commands.h"

namespace gamekit::cli {

int runPictureConvert(int, char**) { return fail("picture convert: not available yet"); }
int runPictureBitmap(int, char**) { return fail("picture bitmap: not available yet"); }

}  // namespace gamekit::cli
