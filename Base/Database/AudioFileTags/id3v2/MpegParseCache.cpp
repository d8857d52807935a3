#include "Base/Database/AudioFileTags/id3v2/MpegParseCache.h"

#include "Base/Database/AudioFileTags/id3v2/MpegTagWriter.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"

#include "OM/GP/FreeMemory.h"

#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr std::uint64_t kTailSize = TagLibFdStream::kKeptEnd;

// Bytes of a file, in a buffer that keeps its room from track to track and
// is not cleared before it is read into.
struct Regions {
    std::unique_ptr<unsigned char[]> pData;
    std::size_t uSize = 0;
    std::size_t uCapacity = 0;

    unsigned char* resize(std::size_t uNew)
    {
        if (uNew > uCapacity) {
            pData.reset(new unsigned char[uNew]);
            uCapacity = uNew;
        }
        uSize = uNew;
        return pData.get();
    }
    bool operator==(const Regions& other) const
    {
        return uSize == other.uSize && (uSize == 0 || std::memcmp(pData.get(), other.pData.get(), uSize) == 0);
    }
};

struct Kept {
    std::string sPath;
    struct stat state {};
    // The bytes of the tag regions as parsed: the file's times tell a change
    // only to the clock tick, so the regions the write renders from are
    // compared as well.
    Regions regions;
    ParsedMpegFile parsed;
};

// The bytes up to the end of the ID3v2 tag (as far as the parse found one)
// and the last 128 bytes, where an ID3v1 tag would be. pSeen: the stream of
// the parse, whose reads serve what they held; the rest is read from the
// file.
bool readRegions(int nFd, const struct stat& st, const Id3v2TaggedFile& file, Regions& out,
                 const TagLibFdStream* pSeen = nullptr)
{
    const std::uint64_t uSize = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t uHead = std::min<std::uint64_t>(file.uTagAt + file.uTagSpace, uSize);
    const std::uint64_t uTail = std::min(kTailSize, uSize);
    unsigned char* pOut = out.resize(static_cast<std::size_t>(uHead + uTail));
    const auto region = [&](std::uint64_t uAt, std::uint64_t uCount, unsigned char* pOut) {
        if (uCount == 0 || (pSeen && pSeen->copySeen(uAt, static_cast<std::size_t>(uCount), pOut)))
            return true;
        std::size_t uRead = 0;
        return fileio::preadAll(nFd, pOut, static_cast<std::size_t>(uCount), static_cast<off_t>(uAt), uRead) &&
               uRead == uCount;
    };
    return region(0, uHead, pOut) && region(uSize - uTail, uTail, pOut + uHead);
}

Kept s_kept;
// The regions as the write finds them, compared with the kept ones.
Regions s_now;

// A track that ran out of memory may have left a parse kept and the region
// buffers the size of its tag (twice a tag of a hundred megabytes): they
// are let go of when the process gives its memory back.
void letGo()
{
    mpegparse::drop();
    s_kept.regions = Regions();
    s_now = Regions();
}
[[maybe_unused]] const bool s_bLetsGo = OM::GP::letGoOnGiveBack(&letGo);

} // namespace

namespace mpegparse {

void keep(const std::string& sPath, ParsedMpegFile parsed)
{
    drop();
    if (!parsed.file.pSource || !parsed.file.mpeg() || !parsed.file.pSource->isOpen())
        return;
    // What the parse's own reads saw: the file's state when it was sized
    // and the bytes of the regions.
    const TagLibFdStream* pStream = parsed.file.pSource->stream();
    const int nFd = pStream->fd();
    struct stat st;
    if (const struct stat* pSized = pStream->sizedState())
        st = *pSized;
    else if (::fstat(nFd, &st) != 0)
        return;
    if (!readRegions(nFd, st, parsed.file, s_kept.regions, pStream))
        return;
    s_kept.sPath = sPath;
    s_kept.state = st;
    s_kept.parsed = std::move(parsed);
}

ParsedMpegFile take(const std::string& sPath, const struct stat& now)
{
    ParsedMpegFile parsed = std::move(s_kept.parsed);
    const struct stat& then = s_kept.state;
    const bool bSame = parsed.file.mpeg() && s_kept.sPath == sPath && sameFileState(then, now);
    Regions& regions = s_now;
    const bool bUnchanged = bSame && readRegions(parsed.file.pSource->stream()->fd(), now, parsed.file, regions) &&
                            regions == s_kept.regions;
    drop();
    if (!bUnchanged)
        return ParsedMpegFile();
    // The read takes the sample rate from the first valid frame header (never
    // 0), and only once it found one; an empty one proves nothing.
    const TagLib::MPEG::Properties* pProperties = parsed.file.mpeg()->audioProperties();
    if (pProperties && pProperties->sampleRate() > 0)
        parsed.eHasFrame = ParsedMpegFile::Known::eYes;
    return parsed;
}

void drop()
{
    s_kept.parsed = ParsedMpegFile();
    s_kept.sPath.clear();
    s_kept.regions.uSize = 0;
}

} // namespace mpegparse
