// The command groups of gamekit, each a table of its sub-commands.
#pragma once

#include <span>

#include "tools/arguments.h"

namespace gamekit::cli {

extern const Group kIniGroup;
extern const Group kPackGroup;
extern const Group kPictureGroup;
extern const Group kWindowGroup;

// gamekit picture convert and gamekit picture bitmap.
int runPictureConvert(const Invocation& invocation);
int runPictureBitmap(const Invocation& invocation);
extern const std::span<const Option> kConvertOptions;
extern const std::span<const Option> kBitmapOptions;

}  // namespace gamekit::cli
