// Every command group of gamekit, in the order of its help.
#include "tools/commands.h"

namespace gamekit::cli {
namespace {

const Group* const kGroupList[] = {&kIniGroup, &kPackGroup, &kPictureGroup, &kWindowGroup};

}  // namespace

constinit const std::span<const Group* const> kGroups = kGroupList;

}  // namespace gamekit::cli
