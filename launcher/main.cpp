// The program entry of start.
#include "launcher/launcher.h"

int main() {
    return gamekit::launcherMain(nullptr, nullptr, u"", 5);
}
