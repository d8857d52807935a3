#include "Base/Database/AudioFileTags/xiph/XiphCommentCheck.h"

#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"

#include "OM/GP/BoundedReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace xiphcheck {

namespace {

// A comment header is a few KiB, a few MiB with pictures in it; one beyond
// this is taken for damage rather than read.
constexpr std::size_t kMaxComment = 64u << 20;
// More metadata blocks before the comment than any encoder writes.
constexpr int kMaxFlacBlocks = 1024;

bool fail(std::string& sError, const std::string& sWhy)
{
    sError = sWhy;
    return false;
}

// Exactly n bytes at an offset of the file. A read the drive fails (a pulled
// drive) sets sReadError to its cause: the bytes are then not missing from
// the file, and the check says why instead of calling the file damaged.
bool readExactly(int fd, std::uint64_t uSize, std::uint64_t uAt, std::size_t n, unsigned char* pOut,
                 std::string& sReadError)
{
    if (n > uSize || uAt > uSize - n)
        return false;
    std::size_t uRead = 0;
    if (!fileio::preadAll(fd, pOut, n, static_cast<off_t>(uAt), uRead)) {
        sReadError = std::string("can not read the file (") + std::strerror(errno ? errno : EIO) + ")";
        return false;
    }
    return uRead == n;
}

// The fields of a comment whose vendor text begins at the reader's
// position: each a length and that many bytes.
bool fieldsFit(OM::GP::BoundedReader in, std::string& sError)
{
    const std::uint32_t uVendor = in.u32();
    if (!in.ok() || !in.skip(uVendor))
        return fail(sError, "damaged Vorbis comment: the vendor text runs past the comment");
    const std::uint32_t uCount = in.u32();
    if (!in.ok() || !in.checkCount(uCount, 4))
        return fail(sError, "damaged Vorbis comment: " + std::to_string(uCount) +
                                " fields do not fit the comment's " + std::to_string(in.size()) + " bytes");
    for (std::uint32_t i = 0; i < uCount; ++i) {
        const std::uint32_t uLength = in.u32();
        if (!in.ok() || !in.skip(uLength))
            return fail(sError, "damaged Vorbis comment: field " + std::to_string(i + 1) + " of " +
                                    std::to_string(uCount) + " runs past the comment");
    }
    return true;
}

// The Ogg page checksum: CRC-32 of polynomial 0x04C11DB7, not reflected,
// starting at 0, over the page with its checksum field as zeros.
const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> s_table = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int j = 0; j < 8; ++j)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            table[i] = r;
        }
        return table;
    }();
    return s_table;
}

} // namespace

std::uint32_t pageChecksum(const std::vector<unsigned char>& page)
{
    const std::array<std::uint32_t, 256>& table = crcTable();
    std::uint32_t uCrc = 0;
    for (std::size_t i = 0; i < page.size(); ++i) {
        const unsigned char c = (i >= 22 && i < 26) ? 0 : page[i];
        uCrc = (uCrc << 8) ^ table[((uCrc >> 24) ^ c) & 0xFF];
    }
    return uCrc;
}

namespace {

std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool oggCommentReadsWhole(int fd, std::uint64_t uSize, std::string& sError, CommentBytes* pComment,
                          std::vector<unsigned char>* pHeaderPages, std::string& sReadError)
{
    constexpr std::size_t kPageHeader = 27;
    std::uint64_t uAt = 0;
    bool bFirst = true;
    std::uint32_t uSerial = 0;
    int nPacket = 0;
    std::vector<unsigned char> packet;
    std::vector<unsigned char> page;
    for (;;) {
        // Past the comment, which only a caller asking for the header pages
        // reads on, the setup header's pages are taken as they are (what
        // they hold is the library's to judge), up to a comment's bound.
        const bool bPastComment = nPacket > 1;
        if (bPastComment && (!pHeaderPages || pHeaderPages->size() > kMaxComment))
            return true;
        unsigned char header[kPageHeader + 255];
        if (!readExactly(fd, uSize, uAt, kPageHeader, header, sReadError))
            return bFirst || bPastComment || fail(sError, "damaged Ogg stream: it ends before its comment header");
        if (std::memcmp(header, "OggS", 4) != 0) {
            // Not an Ogg stream at all: the library decides.
            return bFirst || bPastComment ||
                   fail(sError, "damaged Ogg stream: no page at offset " + std::to_string(uAt));
        }
        const std::size_t uSegments = header[26];
        if (!readExactly(fd, uSize, uAt + kPageHeader, uSegments, header + kPageHeader, sReadError))
            return bPastComment || fail(sError, "damaged Ogg stream: a page header runs past the end of the file");
        std::size_t uBody = 0;
        for (std::size_t i = 0; i < uSegments; ++i)
            uBody += header[kPageHeader + i];
        page.resize(kPageHeader + uSegments + uBody);
        if (!readExactly(fd, uSize, uAt, page.size(), page.data(), sReadError))
            return bPastComment || fail(sError, "damaged Ogg stream: a page runs past the end of the file");
        if (pHeaderPages)
            pHeaderPages->insert(pHeaderPages->end(), page.begin(), page.end());
        if (bPastComment) {
            for (std::size_t i = 0; i < uSegments; ++i) {
                if (page[kPageHeader + i] < 255)
                    return true;
            }
            uAt += page.size();
            continue;
        }
        const std::uint32_t uPageSerial = le32(page.data() + 14);
        if (bFirst) {
            uSerial = uPageSerial;
            bFirst = false;
        }
        // The tag library reads an Ogg file as one stream: with another
        // stream's pages among the headers it finds no comment, and a save
        // would rewrite the pages of both.
        if (uPageSerial != uSerial)
            return fail(sError, "an Ogg file of several multiplexed streams is not read or written");
        if (pageChecksum(page) != le32(page.data() + 22))
            return fail(sError, "damaged Ogg stream: the page at offset " + std::to_string(uAt) +
                                    " of its headers has a wrong checksum");
        const unsigned char* pBody = page.data() + kPageHeader + uSegments;
        for (std::size_t i = 0; i < uSegments; ++i) {
            const std::size_t uLacing = page[kPageHeader + i];
            if (nPacket == 1)
                packet.insert(packet.end(), pBody, pBody + uLacing);
            pBody += uLacing;
            if (uLacing == 255)
                continue;
            if (nPacket == 1) {
                static const unsigned char kCommentHeader[] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
                if (packet.size() < sizeof kCommentHeader ||
                    std::memcmp(packet.data(), kCommentHeader, sizeof kCommentHeader) != 0)
                    return true; // no Vorbis stream: the library decides
                OM::GP::BoundedReader in(packet.data() + sizeof kCommentHeader,
                                         packet.size() - sizeof kCommentHeader);
                if (!fieldsFit(in, sError))
                    return false;
                if (pComment) {
                    packet.erase(packet.begin(), packet.begin() + sizeof kCommentHeader);
                    pComment->bytes.swap(packet);
                    pComment->bFound = true;
                }
                if (!pHeaderPages)
                    return true;
            } else if (nPacket == 2) {
                return true;
            }
            ++nPacket;
        }
        if (nPacket == 1 && packet.size() > kMaxComment)
            return fail(sError, "damaged Ogg stream: the comment header runs beyond " +
                                    std::to_string(kMaxComment) + " bytes");
        uAt += page.size();
    }
}

bool flacCommentReadsWhole(int fd, std::uint64_t uSize, std::string& sError, CommentBytes* pComment,
                           std::string& sReadError)
{
    unsigned char head[10];
    std::uint64_t uAt = 0;
    // An ID3v2 tag in front, which some writers put there, is passed over.
    if (readExactly(fd, uSize, 0, sizeof head, head, sReadError) && std::memcmp(head, "ID3", 3) == 0) {
        uAt = 10 + std::uint64_t(syncSafeValue(head + 6));
        if (head[5] & 0x10)
            uAt += 10;
    }
    if (!readExactly(fd, uSize, uAt, 4, head, sReadError) || std::memcmp(head, "fLaC", 4) != 0)
        return true; // not where this check looks: the library decides
    uAt += 4;
    if (pComment) {
        pComment->bFlacBlocks = true;
        pComment->uBlockAt = uAt;
    }
    for (int nBlock = 0; nBlock < kMaxFlacBlocks; ++nBlock) {
        if (!readExactly(fd, uSize, uAt, 4, head, sReadError))
            return fail(sError, "damaged FLAC file: its metadata ends before its audio");
        const std::size_t uLength = (std::size_t(head[1]) << 16) | (std::size_t(head[2]) << 8) | head[3];
        const bool bLast = (head[0] & 0x80) != 0;
        if (uLength > uSize - uAt - 4)
            return fail(sError, "damaged FLAC file: a metadata block runs past the end of the file");
        if ((head[0] & 0x7F) == 4) {
            std::vector<unsigned char> block(uLength);
            if (!readExactly(fd, uSize, uAt + 4, uLength, block.data(), sReadError))
                return fail(sError, "damaged FLAC file: the comment block can not be read");
            if (!fieldsFit(OM::GP::BoundedReader(block), sError))
                return false;
            if (pComment) {
                pComment->bytes.swap(block);
                pComment->bFound = true;
                pComment->uBlockAt = uAt;
            }
            return true;
        }
        if (bLast)
            return true;
        uAt += 4 + uLength;
    }
    return true;
}

} // namespace

std::uint64_t oggPagesEnd(int nFd, std::uint64_t uSize)
{
    // A page takes at most 27 + 255 + 255 * 255 bytes: the window holds the
    // whole last page unless the bytes after it come close to its size.
    constexpr std::uint64_t kWindow = 128u << 10;
    constexpr std::size_t kPageHeader = 27;
    const std::uint64_t uStart = uSize - std::min(uSize, kWindow);
    std::vector<unsigned char> tail(static_cast<std::size_t>(uSize - uStart));
    std::size_t uRead = 0;
    if (!fileio::preadAll(nFd, tail.data(), tail.size(), static_cast<off_t>(uStart), uRead) ||
        uRead != tail.size())
        return 0;
    if (tail.size() < kPageHeader)
        return 0;
    // The last page is met first; "OggS" in the audio of a page or in the
    // bytes after the pages is rare, and a tail made of them costs at most
    // this many checksums.
    constexpr int kMaxCandidates = 64;
    int nCandidates = 0;
    std::vector<unsigned char> page;
    for (std::size_t uAt = tail.size() - kPageHeader + 1; uAt-- > 0 && nCandidates < kMaxCandidates;) {
        if (std::memcmp(tail.data() + uAt, "OggS", 4) != 0)
            continue;
        const std::size_t uSegments = tail[uAt + 26];
        std::size_t uEnd = uAt + kPageHeader + uSegments;
        for (std::size_t i = 0; i < uSegments && uEnd <= tail.size(); ++i)
            uEnd += tail[uAt + kPageHeader + i];
        if (uEnd > tail.size())
            continue;
        ++nCandidates;
        page.assign(tail.begin() + static_cast<std::ptrdiff_t>(uAt), tail.begin() + static_cast<std::ptrdiff_t>(uEnd));
        if (pageChecksum(page) == le32(page.data() + 22))
            return uStart + uEnd;
    }
    return 0;
}

bool commentReadsWhole(int fd, bool bOgg, std::string& sError, CommentBytes* pComment,
                       std::vector<unsigned char>* pHeaderPages)
{
    if (pComment)
        *pComment = CommentBytes();
    if (pHeaderPages)
        pHeaderPages->clear();
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail(sError, std::string("can not read the file (") + std::strerror(errno) + ")");
    const auto uSize = static_cast<std::uint64_t>(st.st_size);
    std::string sReadError;
    const bool bWhole = bOgg ? oggCommentReadsWhole(fd, uSize, sError, pComment, pHeaderPages, sReadError)
                             : flacCommentReadsWhole(fd, uSize, sError, pComment, sReadError);
    if (!sReadError.empty())
        return fail(sError, sReadError);
    return bWhole;
}

} // namespace xiphcheck
