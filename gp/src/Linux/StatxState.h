#pragma once
// The fields of a statx() answer in the struct stat the rest of the code
// reads.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace OM {
namespace GP {
namespace Linux {

inline struct timespec timespecOf(const struct statx_timestamp& t)
{
    struct timespec ts = {};
    ts.tv_sec = t.tv_sec;
    ts.tv_nsec = t.tv_nsec;
    return ts;
}

inline void fillStat(const struct statx& stx, struct stat& st)
{
    st = {};
    st.st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    st.st_ino = stx.stx_ino;
    st.st_mode = stx.stx_mode;
    st.st_nlink = stx.stx_nlink;
    st.st_uid = stx.stx_uid;
    st.st_gid = stx.stx_gid;
    st.st_rdev = makedev(stx.stx_rdev_major, stx.stx_rdev_minor);
    st.st_size = static_cast<off_t>(stx.stx_size);
    st.st_blksize = static_cast<blksize_t>(stx.stx_blksize);
    st.st_blocks = static_cast<blkcnt_t>(stx.stx_blocks);
    st.st_atim = timespecOf(stx.stx_atime);
    st.st_mtim = timespecOf(stx.stx_mtime);
    st.st_ctim = timespecOf(stx.stx_ctime);
}

} // namespace Linux
} // namespace GP
} // namespace OM
