#pragma once
// A look at the state of a file system object, as stat() and lstat() give
// it, without its access time.
//
// A FUSE driver's node forgets the access time it holds whenever a read goes
// to the driver, and stat() asks the driver again for every field once one is
// forgotten: a look after a read would cost the driver a round trip each
// time. Nothing here uses the access time, so a look leaves it out and is
// answered from the kernel's copy for as long as that copy is valid. The
// access time it gives is whatever the kernel holds.

#include <sys/stat.h>

namespace OM {
namespace GP {

// The state of the object at pPath: followed as stat() follows a symbolic
// link, or, with bFollowLinks false, of the link itself as lstat() gives it.
// False with errno set, as stat().
bool stateOf(const char* pPath, struct stat& st, bool bFollowLinks = true) noexcept;
// The state of the object open at nFd, as fstat() gives it.
bool stateOf(int nFd, struct stat& st) noexcept;

} // namespace GP
} // namespace OM
