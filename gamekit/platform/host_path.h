// The one mapping between the handheld's paths and the host's. The framework speaks the
// handheld's paths (backslashes, absolute when they begin with one); a host program that takes
// paths from its user (the tool, the demo's build) turns them into handheld paths first, and
// the platform turns handheld paths into host paths to open them.
#pragma once

#include <string>

namespace gamekit {

// The host path of a handheld path, either separator accepted: on POSIX every backslash
// becomes a slash; on Windows every slash a backslash. Nothing else changes: a relative path
// stays relative.
std::string hostPathOf(const char* handheldPath);

// The handheld absolute path of a host path, which is taken relative to the current folder
// when it is not absolute. On POSIX: the current folder, a slash and the path (the path alone
// when it begins with a slash), every slash then a backslash; "." and ".." parts and doubled
// separators are kept, for the system to follow as it would the host path (through links). On
// Windows: the system's full path of it, without its drive letter on the current drive and
// behind "\\?\" on another. The empty path names the current folder.
std::string handheldPathOf(const std::string& hostPath);

}  // namespace gamekit
