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
#include "Linux/MountTable.h"
#include "TempDir.h"

namespace cratevert_test {

// A mount namespace of this process's own, whose mounts are not the host's.
// The platform library's mount table is opened anew in it: the one it had
// open still shows the namespace it was opened in, where a drive mounted
// now is not seen (and the test's paths would be taken as the root's).
inline bool enterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    OM::GP::Linux::reopenMountTable();
    return true;
}

// Whether FUSE is to be had, and a mount namespace of this process's own,
// in which the mounts below are made.
inline bool enterPrivateFuseNamespace(const std::string& drive)
{
    const int nFuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (nFuse < 0)
        return false;
    ::close(nFuse);
    ::mkdir(drive.c_str(), 0755);
    return enterPrivateMountNamespace();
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

// Which driver serves a test's drive; eNone: a plain folder of the test's,
// whose names do not fold.
enum class Driver { eExfatFuse, eFusefat, eNone };

// A test's drive, the folder "drive" in the test's folder, served by the
// driver asked for over an image beside it; unmounted when the object dies
// (before the test's folder is removed, when declared after it).
class FuseDrive {
public:
    explicit FuseDrive(const omtest::TempDir& dir) : m_dir(dir) {}
    ~FuseDrive()
    {
        if (m_bFuse || !m_sLoop.empty())
            unmountFuseDrive(path(), m_sLoop);
    }
    FuseDrive(const FuseDrive&) = delete;
    FuseDrive& operator=(const FuseDrive&) = delete;

    // False when this machine gives no such drive.
    bool mount(Driver driver)
    {
        m_driver = driver;
        if (driver == Driver::eNone)
            return ::mkdir(path().c_str(), 0755) == 0;
        m_bFuse = driver == Driver::eExfatFuse ? mountExfatImage(m_dir.file("exfat.img"), path(), m_sLoop)
                                               : mountFatImage(m_dir.file("fat.img"), path());
        return m_bFuse;
    }

    // Unmounts the drive and mounts its image again: what the drive holds,
    // with nothing cached of it.
    bool remount() const
    {
        if (!audiotest::shell("fusermount -u " + audiotest::quote(path()) + " 2>&1"))
            return false;
        return m_driver == Driver::eExfatFuse
                   ? audiotest::shell("mount.exfat-fuse " + audiotest::quote(m_sLoop) + " " +
                                      audiotest::quote(path()) + " >/dev/null 2>&1")
                   : audiotest::shell("fusefat -o rw+ " + audiotest::quote(m_dir.file("fat.img")) + " " +
                                      audiotest::quote(path()) + " >/dev/null 2>&1");
    }

    // Whether the drive is served through FUSE (else a plain folder).
    bool fuse() const { return m_bFuse; }
    std::string path() const { return m_dir.file("drive"); }

private:
    const omtest::TempDir& m_dir;
    Driver m_driver = Driver::eNone;
    bool m_bFuse = false;
    std::string m_sLoop;
};

// Writes a whole file anew (these drivers cannot cut a file short).
inline bool putWhole(const std::string& path, const std::string& bytes)
{
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

} // namespace cratevert_test
