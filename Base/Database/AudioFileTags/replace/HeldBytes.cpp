/*
 * Keeps digests of the file regions a writer read or copied, but only on drives whose times may
 * not show a change, and later reads those regions back to compare them. Whether to note anything
 * is decided once, when the object is made: with a device number the active ReplaceBatch answers
 * from the per-drive kind it caches, and otherwise the file system type is asked with fstatfs.
 * stillHeldBy sorts the regions, joins nearby ones into single reads, and fails on the first
 * digest that differs.
 */
#include "Base/Database/AudioFileTags/replace/HeldBytes.h"

#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"

#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// File system types (statfs f_type) of linux/magic.h.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;

// Regions this near each other are read back in one read (a FUSE driver
// answers every read on its own): a file's chunks or boxes before its audio,
// its tags after it. A region larger than the span is read alone.
constexpr std::uint64_t kJoinedGap = 64u << 10;
constexpr std::uint64_t kJoinedSpan = 1u << 20;

} // namespace

HeldBytes HeldBytes::forDriveOf(int nFd)
{
    HeldBytes held;
    held.m_bNoting = timesMayHideChange(nFd);
    return held;
}

HeldBytes HeldBytes::forDriveOf(int nFd, dev_t uDrive)
{
    HeldBytes held;
    held.m_bNoting = timesMayHideChange(nFd, uDrive);
    return held;
}

bool HeldBytes::timesMayHideChange(int nFd, dev_t uDrive)
{
    bool bMayHide = true;
    ReplaceBatch* pBatch = ReplaceBatch::active();
    // The batch answers only for a drive it holds a descriptor on; for any other drive the file's
    // own descriptor is asked.
    if (pBatch && pBatch->timesMayHideChangeOn(uDrive, bMayHide))
        return bMayHide;
    return timesMayHideChange(nFd);
}

bool HeldBytes::timesMayHideChange(int nFd)
{
    struct statfs fs;
    if (::fstatfs(nFd, &fs) != 0)
        return true;
    const long nType = static_cast<long>(fs.f_type);
    return nType == kMsdosMagic || nType == kExfatMagic || nType == fileio::kFuseMagic;
}

void HeldBytes::note(std::uint64_t uAt, const void* p, std::size_t n)
{
    // Empty regions are never kept, so every noted region spans at least one byte.
    if (m_bNoting && n > 0)
        m_vecRegions.push_back(Region{uAt, n, fileio::digestOf(p, n)});
}

std::uint64_t HeldBytes::size() const noexcept
{
    std::uint64_t uSize = 0;
    for (const Region& region : m_vecRegions)
        uSize += region.uSize;
    return uSize;
}

bool HeldBytes::stillHeldBy(int nFd, const std::string& sPath, std::string& sError) const
{
    std::vector<const Region*> order;
    order.reserve(m_vecRegions.size());
    for (const Region& region : m_vecRegions)
        order.push_back(&region);
    // Sorting by offset lets each read gather the regions that follow, and overlapping regions are
    // joined through the max below.
    std::sort(order.begin(), order.end(), [](const Region* a, const Region* b) { return a->uAt < b->uAt; });
    std::string buffer;
    for (std::size_t uFirst = 0; uFirst < order.size();) {
        // The regions that follow the first closely enough, read together.
        const std::uint64_t uStart = order[uFirst]->uAt;
        std::uint64_t uEnd = uStart + order[uFirst]->uSize;
        std::size_t uLast = uFirst + 1;
        // Example: A at 0 with 100 bytes and B at 50000 with 10 bytes join, since 50000 is within
        // 100 + 65536 and the span is 50010. A region at 200000 starts a new read, since 50010 +
        // 65536 falls short of it.
        while (uLast < order.size() && order[uLast]->uAt <= uEnd + kJoinedGap &&
               std::max(uEnd, order[uLast]->uAt + order[uLast]->uSize) - uStart <= kJoinedSpan) {
            uEnd = std::max(uEnd, order[uLast]->uAt + order[uLast]->uSize);
            ++uLast;
        }
        // A single region larger than the span is still read whole, in one buffer.
        buffer.resize(static_cast<std::size_t>(uEnd - uStart));
        std::size_t uRead = 0;
        if (!fileio::preadAll(nFd, &buffer[0], buffer.size(), static_cast<off_t>(uStart), uRead)) {
            sError = "cannot read " + sPath + " again (" + std::strerror(errno) + ")";
            return false;
        }
        for (std::size_t i = uFirst; i < uLast; ++i) {
            const Region& region = *order[i];
            const std::size_t uOffset = static_cast<std::size_t>(region.uAt - uStart);
            // A short read, as from a file that shrank since, counts as a change, just as a
            // differing digest does.
            if (uRead < uOffset + region.uSize ||
                fileio::digestOf(buffer.data() + uOffset, static_cast<std::size_t>(region.uSize)) != region.uDigest) {
                sError = sPath + " was changed by another program";
                return false;
            }
        }
        uFirst = uLast;
    }
    return true;
}
