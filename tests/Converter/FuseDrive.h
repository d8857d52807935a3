#pragma once
// Drives served through FUSE by the drivers users have (exfat-fuse, fusefat),
// over an image in a test's folder and mounted in a mount namespace of the
// test process's own, so that nothing of the host's is seen or touched.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "AudioFixture.h"

namespace cratevert_test {

// Whether FUSE is to be had, and a mount namespace of this process's own,
// in which the mounts below are made.
inline bool enterPrivateFuseNamespace(const std::string& drive)
{
    const int nFuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (nFuse < 0)
        return false;
    ::close(nFuse);
    ::mkdir(drive.c_str(), 0755);
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// An exFAT drive at `drive` through exfat-fuse, on a loop device (set in
// loop) over a 16 MiB image made at `image`; false when this machine gives
// none.
inline bool mountExfatImage(const std::string& image, const std::string& drive, std::string& loop)
{
    std::string shown;
    if (!enterPrivateFuseNamespace(drive) ||
        !audiotest::shell("command -v mount.exfat-fuse >/dev/null && command -v mkfs.exfat >/dev/null && "
                          "truncate -s 16M " +
                              audiotest::quote(image) + " && mkfs.exfat " + audiotest::quote(image) +
                              " >/dev/null 2>&1 && losetup -f --show " + audiotest::quote(image) + " 2>/dev/null",
                          &shown) ||
        shown.empty())
        return false;
    loop = shown.substr(0, shown.find('\n'));
    return audiotest::shell("mount.exfat-fuse " + audiotest::quote(loop) + " " + audiotest::quote(drive) +
                            " >/dev/null 2>&1");
}

// A FAT drive at `drive` through fusefat, over an image of the size made at
// `image` by the command given; false when this machine gives none. This
// driver never moves a file's times.
inline bool mountFatImage(const std::string& image, const std::string& drive, const std::string& size = "32M",
                          const std::string& mkfs = "mkfs.vfat")
{
    return enterPrivateFuseNamespace(drive) &&
           audiotest::shell("command -v fusefat >/dev/null && command -v mkfs.vfat >/dev/null && truncate -s " + size +
                            " " + audiotest::quote(image) + " && " + mkfs + " " + audiotest::quote(image) +
                            " >/dev/null 2>&1 && fusefat -o rw+ " + audiotest::quote(image) + " " +
                            audiotest::quote(drive) + " >/dev/null 2>&1");
}

// Unmounts a drive mounted above and frees its loop device, if any.
inline void unmountFuseDrive(const std::string& drive, const std::string& loop)
{
    (void)std::system(("fusermount -u " + audiotest::quote(drive) + " >/dev/null 2>&1").c_str());
    if (!loop.empty())
        (void)std::system(("losetup -d " + audiotest::quote(loop) + " >/dev/null 2>&1").c_str());
}

} // namespace cratevert_test
