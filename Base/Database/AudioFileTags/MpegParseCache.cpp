/*
 * Holds at most one parsed MPEG file, with its path and the fstat of its open source, between
 * keep() and take(). take() returns it only for the same path while device, inode, size,
 * modification time and change time all still match. In every case take() empties the slot, so a
 * parse is handed out at most once.
 */
#include "Base/Database/AudioFileTags/MpegParseCache.h"

#include <utility>

namespace {

struct Kept {
    std::string sPath;
    struct stat state {};
    ParsedMpegFile parsed;
};

Kept s_kept;

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

namespace mpegparse {

void keep(const std::string& sPath, ParsedMpegFile parsed)
{
    drop();
    if (!parsed.pSource || !parsed.pFile || !parsed.pSource->isOpen())
        return;
    struct stat st;
    if (::fstat(parsed.pSource->stream()->fd(), &st) != 0)
        return;
    s_kept.sPath = sPath;
    s_kept.state = st;
    s_kept.parsed = std::move(parsed);
}

ParsedMpegFile take(const std::string& sPath, const struct stat& now)
{
    // Moved out before the comparison, so the drop() below cannot release what is returned.
    ParsedMpegFile parsed = std::move(s_kept.parsed);
    const struct stat& then = s_kept.state;
    const bool bSame = parsed.pFile && s_kept.sPath == sPath && then.st_dev == now.st_dev &&
                       then.st_ino == now.st_ino && then.st_size == now.st_size &&
                       sameTime(then.st_mtim, now.st_mtim) && sameTime(then.st_ctim, now.st_ctim);
    drop();
    if (!bSame)
        return ParsedMpegFile();
    return parsed;
}

void drop()
{
    s_kept.parsed.pFile.reset();
    s_kept.parsed.pSource.reset();
    s_kept.sPath.clear();
}

} // namespace mpegparse
