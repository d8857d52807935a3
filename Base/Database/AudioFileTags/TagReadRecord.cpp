/*
 * Keeps one record, in file-scope state, of the last tag read for the write that follows it.
 * readBegins() arms the record and opened() fills it once with the path, descriptor and the stat
 * taken at open. noteRead() appends the bytes read while keepsReadsOf() holds, and readEnded()
 * stops recording, keeping or dropping what was gathered. writeBegins() stops any further
 * recording and writeEnded() clears it. changedSinceRead() and forEachRead() answer only for the
 * path that was recorded.
 */
#include "Base/Database/AudioFileTags/TagReadRecord.h"

#include "Base/Database/AudioFileTags/replace/HeldBytes.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"

#include <utility>
#include <vector>

namespace tagread {

namespace {

struct Region {
    std::uint64_t uAt;
    std::vector<unsigned char> bytes;
};

struct Record {
    std::string sPath;
    int nFd = -1;
    // The file's stat as the open took it, before any byte was read; changedSinceRead() compares
    // against it.
    struct stat state {};
    bool bKnown = false;
    // Between readBegins() and readEnded().
    bool bReading = false;
    // Whether the drive needs the bytes read.
    bool bKeepBytes = false;
    std::vector<Region> regions;
};

Record s_record;

// Leaves bReading alone: readBegins() sets it itself right after, and writeEnded() relies on
// writeBegins() having cleared it.
void clear()
{
    s_record.sPath.clear();
    s_record.nFd = -1;
    s_record.bKnown = false;
    s_record.bKeepBytes = false;
    s_record.regions.clear();
}

} // namespace

void readBegins()
{
    fileio::conversionBoundary();
    clear();
    s_record.bReading = true;
}

void opened(const std::string& sPath, int nFd, const struct stat& st)
{
    // bKnown stops a second open within the same read from replacing the first. bReading false, as
    // during a write, records nothing.
    if (!s_record.bReading || s_record.bKnown)
        return;
    s_record.sPath = sPath;
    s_record.nFd = nFd;
    s_record.state = st;
    s_record.bKnown = true;
    s_record.bKeepBytes = HeldBytes::timesMayHideChange(nFd, st.st_dev);
}

void noteRead(int nFd, std::uint64_t uAt, const void* p, std::size_t n)
{
    // An empty read adds no region, so every kept region has at least one byte.
    if (!keepsReadsOf(nFd) || n == 0)
        return;
    const auto* pBytes = static_cast<const unsigned char*>(p);
    s_record.regions.push_back(Region{uAt, std::vector<unsigned char>(pBytes, pBytes + n)});
}

bool keepsReadsOf(int nFd)
{
    return s_record.bReading && s_record.bKeepBytes && nFd == s_record.nFd;
}

void readEnded(bool bRead)
{
    s_record.bReading = false;
    // The path, stat and regions stay when bRead, but the descriptor is forgotten, so
    // keepsReadsOf() fails for any later read, whatever descriptor number it uses.
    s_record.nFd = -1;
    if (!bRead)
        clear();
}

void writeBegins()
{
    s_record.bReading = false;
    s_record.nFd = -1;
}

void writeEnded()
{
    fileio::conversionBoundary();
    clear();
}

bool changedSinceRead(const std::string& sPath, const struct stat& now)
{
    // False with no record, or with a record of another path, so such a write compares only as the
    // stamp check found the file.
    return s_record.bKnown && s_record.sPath == sPath && !fileio::sameFileState(s_record.state, now);
}

void forEachRead(const std::string& sPath, const std::function<void(std::uint64_t, const void*, std::size_t)>& note)
{
    if (!s_record.bKnown || s_record.sPath != sPath)
        return;
    for (const Region& region : s_record.regions)
        note(region.uAt, region.bytes.data(), region.bytes.size());
}

void addReadTo(const std::string& sPath, HeldBytes& held)
{
    // Each kept region is passed to held.note() at the offset it was read from.
    forEachRead(sPath, [&](std::uint64_t uAt, const void* p, std::size_t n) { held.note(uAt, p, n); });
}

std::string changedText(const std::string& sPath)
{
    return sPath + " was changed by another program since it was read";
}

} // namespace tagread
