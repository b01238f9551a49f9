// The command groups of gamekit, each a table of its sub-commands.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "tools/arguments.h"

namespace gamekit::cli {

extern const Group kIniGroup;
extern const Group kPackGroup;
extern const Group kPictureGroup;
extern const Group kWindowGroup;

// Every group, in the order of the help.
extern const std::span<const Group* const> kGroups;

// gamekit picture convert and gamekit picture bitmap.
int runPictureConvert(const Invocation& invocation);
int runPictureBitmap(const Invocation& invocation);
extern const std::span<const Option> kConvertOptions;
extern const std::span<const Option> kBitmapOptions;

// What `picture convert --layout` takes: the named layouts, and "raw:" for raw:BPP[:STRIDE].
std::vector<std::string> convertLayoutNames();
// The names of bitmap's --layout.
std::vector<std::string> bitmapLayoutNames();

}  // namespace gamekit::cli
