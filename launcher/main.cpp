// The program entry of start: hands the launcher its instance and exits with its result. The
// launcher reads no argument, so none is passed on.
#include "launcher/launcher.h"

int main() {
    return gamekit::launcherMain(nullptr, nullptr, u"", gamekit::kShowNormal);
}
