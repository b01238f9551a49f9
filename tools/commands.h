// The command groups of gamekit. Each takes the arguments after its group's name (argv[0] is
// the group's name) and returns the exit code.
#pragma once

namespace gamekit::cli {

int runIni(int argc, char** argv);
int runPack(int argc, char** argv);
int runPicture(int argc, char** argv);
int runWindow(int argc, char** argv);

extern const char kIniUsage[];
extern const char kPackUsage[];
extern const char kPictureUsage[];
extern const char kWindowUsage[];

}  // namespace gamekit::cli

namespace gamekit::cli {

// gamekit picture convert and gamekit picture bitmap; argv[0] is the sub-command's name.
int runPictureConvert(int argc, char** argv);
int runPictureBitmap(int argc, char** argv);

}  // namespace gamekit::cli
