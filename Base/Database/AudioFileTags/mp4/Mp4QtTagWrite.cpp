#include "Base/Database/AudioFileTags/mp4/Mp4QtTag.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/TagReadRoad.h"
#include "Base/Database/AudioFileTags/mp4/Mp4Values.h"
#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"
#include "Base/Database/ContentEntryTrack.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint64_t kMaxMovieAtom = 256u << 20;
// Positions and sizes of the rewrite are 32-bit, as are "stco" offsets.
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;

// A copied top-level atom: where it was and where it goes.
struct Segment {
    std::uint64_t uIn;
    std::uint64_t uSize;
    std::uint64_t uOut;
};

// The new position of a chunk offset: the copied atom that holds it moved
// by a distance of its own. False when no copied atom holds it (it points
// into the movie atom, a dropped "free" atom or beyond the file).
bool mapOffset(const std::vector<Segment>& segments, std::uint64_t uOffset, std::uint64_t& uMapped)
{
    auto it = std::upper_bound(segments.begin(), segments.end(), uOffset,
                               [](std::uint64_t u, const Segment& s) { return u < s.uIn; });
    if (it == segments.begin())
        return false;
    --it;
    if (uOffset - it->uIn >= it->uSize)
        return false;
    uMapped = uOffset - it->uIn + it->uOut;
    return true;
}

// The chunk offsets of every track of a movie atom's payload, table by
// table, in file order; false for a damaged path or a table whose entry
// count exceeds its payload.
bool collectChunkOffsets(OM::GP::BoundedReader payload, int nLevel, std::vector<std::vector<std::uint64_t>>& tables)
{
    static const std::uint32_t kPath[] = {mp4::kTrak, mp4::kMdia, mp4::kMinf, mp4::kStbl};
    mp4::Atom atom;
    for (;;) {
        switch (mp4::nextAtom(payload, atom, 0)) {
        case mp4::eStep::eEnd:
            return true;
        case mp4::eStep::eBroken:
            return false;
        case mp4::eStep::eAtom:
            break;
        }
        if (nLevel < 4 && atom.uType == kPath[nLevel]) {
            if (!collectChunkOffsets(atom.payload, nLevel + 1, tables))
                return false;
        } else if (nLevel == 4 && (atom.uType == mp4::kStco || atom.uType == mp4::kCo64)) {
            const std::size_t uEntry = atom.uType == mp4::kCo64 ? 8 : 4;
            atom.payload.skip(mp4::kVersionFlagsSize);
            const std::uint32_t uCount = atom.payload.u32be();
            if (!atom.payload.ok() || uCount > atom.payload.remaining() / uEntry)
                return false;
            std::vector<std::uint64_t> entries(uCount);
            for (std::uint64_t& u : entries)
                u = uEntry == 8 ? atom.payload.u64be() : atom.payload.u32be();
            tables.push_back(std::move(entries));
        }
    }
}

// The level whose end gets the path to a new item list: moov when the movie
// has no user data, udta when no user data holds a meta atom (QuickTime text
// atoms only), 0 when a meta atom is there to hold the list.
std::uint32_t itemPathLevel(OM::GP::BoundedReader movie)
{
    bool bUserData = false;
    mp4::Atom atom;
    while (mp4::nextAtom(movie, atom, 0) == mp4::eStep::eAtom) {
        if (atom.uType != mp4::kUdta)
            continue;
        bUserData = true;
        mp4::Atom child;
        while (mp4::nextAtom(atom.payload, child, 0) == mp4::eStep::eAtom) {
            if (child.uType == mp4::kMeta)
                return 0;
        }
    }
    return bUserData ? mp4::kUdta : mp4::kMoov;
}

// Whether the rewrite gives the file's own bytes: no "free" atom to drop,
// and the movie atom rebuilt as it was.
bool rewritesAsItIs(const mp4::FileScan& scan, const mp4::FileAtom& movie, const std::vector<unsigned char>& oldPayload,
                    const std::vector<unsigned char>& newMovie)
{
    for (const mp4::FileAtom& atom : scan.atoms) {
        if (atom.uType == mp4::kFree)
            return false;
    }
    return newMovie.size() == movie.uSize && newMovie.size() - mp4::kHeaderSize == oldPayload.size() &&
           std::equal(oldPayload.begin(), oldPayload.end(), newMovie.begin() + mp4::kHeaderSize);
}

} // namespace

int Mp4QtTag::writeTagInternal(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag,
                               bool bWithAnalysisData, bool /*bPrivateTagOnly*/)
{
    m_bIlstWritten = false;
    m_uUnchangedItems = 0;
    m_uItemPathAt = 0;
    AudioFileInput in;
    if (!beginWrite(track, bWritePrivateTag, bWithAnalysisData, in))
        return 1;
    const std::string& sPath = in.path();
    std::string sError;
    if (!in.hasU32BE(4, mp4::kFtyp))
        return failWrite(sPath, "not an MP4 file (no \"ftyp\" atom first)");
    if (in.size() > kMaxFileSize)
        return failWrite(sPath, "files of 4 GiB and more are not rewritten");

    // The top-level layout must be one the chunk-offset correction can
    // carry over exactly.
    const mp4::FileScan scan = mp4::scanFile(in);
    if (scan.bBroken)
        return failWrite(sPath, "damaged file: " + scan.sError);
    if (scan.bEndedAtSizeZero)
        return failWrite(sPath, "an atom without size (running to the end of the file) is not rewritten");
    const mp4::FileAtom* pMovie = nullptr;
    for (const mp4::FileAtom& atom : scan.atoms) {
        if (atom.uHeaderSize != mp4::kHeaderSize)
            return failWrite(sPath, "atoms with 64-bit sizes are not rewritten");
        if (atom.uType == mp4::kMoof)
            return failWrite(sPath, "fragmented movies are not rewritten");
        if (atom.uType == mp4::kMoov) {
            if (pMovie)
                return failWrite(sPath, "a file with several movie atoms is not rewritten");
            pMovie = &atom;
        }
    }

    m_vecPrivateTag.clear();
    if (m_bWritePrivateTag && !encodeCarriedPrivateTag(m_spTrack, m_bWithAnalysisData, m_vecPrivateTag))
        return failWrite(sPath, "the private tag does not encode");

    // The new movie atom, built whole before anything is written.
    std::vector<unsigned char> oldMovie;
    std::vector<unsigned char> newMovie;
    std::vector<OffsetTable> tables;
    if (pMovie) {
        if (!in.readAt(pMovie->payloadOffset(), pMovie->payloadSize(), oldMovie, kMaxMovieAtom))
            return failWrite(sPath, "the movie atom can not be read");
        OM::GP::BoundedReader payload(oldMovie, OM::GP::Endian::eBigEndian);
        // The values a read takes from the movie: the items of those the
        // track holds stay as they are. An item list whose values could not
        // all be read is not written back.
        mp4::MovieValues values;
        mp4::readMovieValues(payload, values, 0, nullptr);
        if (values.damagedItem() != 0)
            return failWrite(sPath, "the item \"" + mp4::typeText(values.damagedItem()) +
                                        "\" of the item list is damaged: its values overrun it");
        m_uUnchangedItems = unchangedItems(values);
        m_uItemPathAt = itemPathLevel(payload);
        mp4::putU32(newMovie, 0);
        mp4::putU32(newMovie, mp4::kMoov);
        if (!rebuildContainer(payload, mp4::kMoov, newMovie, tables))
            return failWrite(sPath, m_sError);
        mp4::patchU32(newMovie, 0, static_cast<std::uint32_t>(newMovie.size()));
    }
    // Without an item list the tags would silently not be stored; a file
    // without a movie atom to hold one is refused.
    if (!m_bIlstWritten)
        return failWrite(sPath, "the file has no item list (moov/udta/meta/ilst) to hold the tags");

    // Where every kept top-level atom goes; "free" atoms are dropped.
    std::vector<Segment> segments;
    std::uint64_t uOut = 0;
    for (const mp4::FileAtom& atom : scan.atoms) {
        if (atom.uType == mp4::kFree)
            continue;
        if (&atom == pMovie) {
            uOut += newMovie.size();
            continue;
        }
        segments.push_back({atom.uOffset, atom.uSize, uOut});
        uOut += atom.uSize;
    }
    if (uOut > kMaxFileSize)
        return failWrite(sPath, "the rewritten file would reach 4 GiB");

    // Every chunk offset follows the data it points at.
    for (const OffsetTable& table : tables) {
        const std::size_t uEntry = table.b64 ? 8 : 4;
        OM::GP::BoundedReader r(newMovie.data() + table.uPayloadPos, table.uPayloadSize, OM::GP::Endian::eBigEndian);
        r.skip(mp4::kVersionFlagsSize);
        const std::uint32_t uCount = r.u32be();
        if (!r.ok() || uCount > r.remaining() / uEntry)
            return failWrite(sPath, "a chunk-offset table holds more entries than its size");
        std::size_t uPos = table.uPayloadPos + 8;
        for (std::uint32_t i = 0; i < uCount; ++i, uPos += uEntry) {
            const std::uint64_t uOld = uEntry == 8 ? r.u64be() : r.u32be();
            std::uint64_t uNew = 0;
            if (!mapOffset(segments, uOld, uNew))
                return failWrite(sPath, "a chunk offset (" + std::to_string(uOld) +
                                            ") points outside the copied media data");
            if (uEntry == 8) {
                mp4::patchU32(newMovie, uPos, static_cast<std::uint32_t>(uNew >> 32));
                mp4::patchU32(newMovie, uPos + 4, static_cast<std::uint32_t>(uNew));
            } else {
                mp4::patchU32(newMovie, uPos, static_cast<std::uint32_t>(uNew));
            }
        }
    }

    // A file that holds what the write would give (a conversion repeated
    // without a change) is left as it is: nothing is written, its stamp
    // stays, and it is done once what it holds is on the drive. The one
    // place a write ends without touching its file.
    if (rewritesAsItIs(scan, *pMovie, oldMovie, newMovie)) {
        HeldBytes held = HeldBytes::forDriveOf(in.fd(), in.state().st_dev);
        held.note(pMovie->payloadOffset(), oldMovie.data(), oldMovie.size());
        return keepAsIs(in, std::move(held));
    }

    SafeFileReplace out(sPath);
    if (!beginReplace(out, in))
        return 1;
    // The movie atom is built anew from what was read of it; every other
    // top-level atom but the media data is held as copied.
    out.expectHeld(pMovie->payloadOffset(), oldMovie.data(), oldMovie.size());
    for (const mp4::FileAtom& atom : scan.atoms) {
        if (atom.uType == mp4::kFree)
            continue;
        const bool bOk = &atom == pMovie          ? out.write(newMovie.data(), newMovie.size())
                         : atom.uType == mp4::kMdat ? out.copyFrom(in.fd(), atom.uOffset, atom.uSize)
                                                    : out.copyHeldFrom(in.fd(), atom.uOffset, atom.uSize);
        if (!bOk)
            return failWrite(sPath, out.error());
    }

    // The new file, walked again: the same atoms, the copied ones
    // byte-identical, the movie atom as built, and every chunk offset
    // pointing at the data its old one pointed at.
    AudioFileInput check;
    if (!check.open(out.tempPath(), sError))
        return failWrite(sPath, "the new file can not be read back: " + sError);
    const mp4::FileScan newScan = mp4::scanFile(check);
    if (newScan.bBroken || newScan.bEndedAtSizeZero || check.size() != uOut)
        return failWrite(sPath, "the new file does not walk as written");
    std::size_t uSegment = 0;
    std::size_t uNewAtom = 0;
    for (const mp4::FileAtom& atom : scan.atoms) {
        if (atom.uType == mp4::kFree)
            continue;
        if (uNewAtom >= newScan.atoms.size())
            return failWrite(sPath, "the new file lost an atom");
        const mp4::FileAtom& written = newScan.atoms[uNewAtom++];
        bool bSame = written.uType == atom.uType;
        if (bSame && &atom == pMovie) {
            std::vector<unsigned char> back;
            bSame = check.readAt(written.uOffset, written.uSize, back, kMaxMovieAtom) && back == newMovie;
        } else if (bSame) {
            const Segment& segment = segments[uSegment++];
            bSame = written.uOffset == segment.uOut && written.uSize == atom.uSize &&
                    sameFileBytes(in.fd(), atom.uOffset, check.fd(), written.uOffset, atom.uSize);
        }
        if (!bSame)
            return failWrite(sPath, "the new file differs from the original outside the movie atom");
    }
    if (uNewAtom != newScan.atoms.size())
        return failWrite(sPath, "the new file holds atoms that were not written");
    if (pMovie) {
        std::vector<std::vector<std::uint64_t>> oldOffsets;
        std::vector<std::vector<std::uint64_t>> newOffsets;
        if (!collectChunkOffsets(OM::GP::BoundedReader(oldMovie, OM::GP::Endian::eBigEndian), 0, oldOffsets) ||
            !collectChunkOffsets(OM::GP::BoundedReader(newMovie.data() + 8, newMovie.size() - 8,
                                                       OM::GP::Endian::eBigEndian),
                                 0, newOffsets) ||
            oldOffsets.size() != newOffsets.size())
            return failWrite(sPath, "the chunk-offset tables of the new file do not match the original's");
        for (std::size_t t = 0; t < oldOffsets.size(); ++t) {
            if (oldOffsets[t].size() != newOffsets[t].size())
                return failWrite(sPath, "a chunk-offset table of the new file changed its length");
            for (std::size_t i = 0; i < oldOffsets[t].size(); ++i) {
                std::uint64_t uExpected = 0;
                if (!mapOffset(segments, oldOffsets[t][i], uExpected) || uExpected != newOffsets[t][i])
                    return failWrite(sPath, "a chunk offset of the new file points at other data");
            }
        }
    }

    if (!out.commit())
        return failWrite(sPath, out.error());
    return 0;
}

bool Mp4QtTag::rebuildContainer(OM::GP::BoundedReader& payload, std::uint32_t uLevelType,
                                std::vector<unsigned char>& out, std::vector<OffsetTable>& tables)
{
    if (uLevelType == mp4::kMeta) {
        const std::size_t uHeader = mp4::metaHeaderSize(payload);
        if (payload.remaining() < uHeader)
            return fail("the \"meta\" atom is too short");
        out.insert(out.end(), payload.current(), payload.current() + uHeader);
        payload.skip(uHeader);
    }
    mp4::Atom atom;
    for (;;) {
        const mp4::eStep eStep = mp4::nextAtom(payload, atom, 0);
        if (eStep != mp4::eStep::eAtom) {
            // The zero word that may end the user data stays behind its
            // last atom, whatever is added.
            const bool bZeroWord = eStep == mp4::eStep::eBroken && uLevelType == mp4::kUdta && mp4::atZeroWord(payload);
            if (eStep == mp4::eStep::eBroken && !bZeroWord)
                return fail("damaged atom inside the movie atom");
            if (eStep == mp4::eStep::eEnd && !payload.atEnd())
                return fail("an atom of size 0 inside the movie atom");
            // A "meta" atom without items (as ffmpeg leaves it when told to
            // write no metadata) gets an item list of its own.
            if (uLevelType == mp4::kMeta && !m_bIlstWritten && !addItemList(out))
                return false;
            if (uLevelType == m_uItemPathAt) {
                m_uItemPathAt = 0;
                if (!addItemPath(uLevelType, out))
                    return false;
            }
            if (bZeroWord)
                out.insert(out.end(), payload.current(), payload.current() + mp4::kZeroWordSize);
            return true;
        }
        // "free" atoms are dropped from the levels rebuilt, but for the
        // user data: what another program keeps there stays as it is.
        if (atom.uType == mp4::kFree && uLevelType != mp4::kUdta)
            continue;
        if (uLevelType == mp4::kMoov && atom.uType == mp4::kMvex)
            return fail("fragmented movies are not rewritten");

        std::uint32_t uChildLevel = 0;
        switch (uLevelType) {
        case mp4::kMoov:
            uChildLevel = atom.uType == mp4::kTrak || atom.uType == mp4::kUdta ? atom.uType : 0;
            break;
        case mp4::kTrak:
            uChildLevel = atom.uType == mp4::kMdia ? atom.uType : 0;
            break;
        case mp4::kMdia:
            uChildLevel = atom.uType == mp4::kMinf ? atom.uType : 0;
            break;
        case mp4::kMinf:
            uChildLevel = atom.uType == mp4::kStbl ? atom.uType : 0;
            break;
        case mp4::kUdta:
            uChildLevel = atom.uType == mp4::kMeta ? atom.uType : 0;
            break;
        case mp4::kMeta:
            uChildLevel = atom.uType == mp4::kIlst ? atom.uType : 0;
            break;
        default:
            break;
        }

        if (uLevelType == mp4::kStbl && (atom.uType == mp4::kStco || atom.uType == mp4::kCo64)) {
            tables.push_back({out.size() + mp4::kHeaderSize, atom.payload.size(), atom.uType == mp4::kCo64});
            mp4::copyAtom(out, atom);
        } else if (uChildLevel == 0) {
            mp4::copyAtom(out, atom);
        } else {
            const std::size_t uStart = out.size();
            mp4::putU32(out, 0);
            mp4::putU32(out, atom.uType);
            const bool bOk = uChildLevel == mp4::kIlst ? rebuildIlst(atom.payload, out)
                                                       : rebuildContainer(atom.payload, uChildLevel, out, tables);
            if (!bOk)
                return false;
            mp4::patchU32(out, uStart, static_cast<std::uint32_t>(out.size() - uStart));
        }
    }
}

bool Mp4QtTag::addItemPath(std::uint32_t uLevelType, std::vector<unsigned char>& out)
{
    const std::size_t uUserData = out.size();
    if (uLevelType == mp4::kMoov) {
        mp4::putU32(out, 0);
        mp4::putU32(out, mp4::kUdta);
    }
    // The meta atom as iTunes makes it: version and flags, then a handler
    // atom of 33 bytes (version and flags, a predefined 0, the handler type
    // "mdir", the maker "appl", two reserved words and an empty name).
    const std::size_t uMeta = out.size();
    mp4::putU32(out, 0);
    mp4::putU32(out, mp4::kMeta);
    mp4::putU32(out, 0);
    mp4::putU32(out, 33);
    mp4::putU32(out, mp4::kHandler);
    for (std::uint32_t u : {0u, 0u, mp4::fourCC("mdir"), mp4::fourCC("appl"), 0u, 0u})
        mp4::putU32(out, u);
    out.push_back(0);
    if (!addItemList(out))
        return false;
    mp4::patchU32(out, uMeta, static_cast<std::uint32_t>(out.size() - uMeta));
    if (uLevelType == mp4::kMoov)
        mp4::patchU32(out, uUserData, static_cast<std::uint32_t>(out.size() - uUserData));
    return true;
}

bool Mp4QtTag::addItemList(std::vector<unsigned char>& out)
{
    const std::size_t uStart = out.size();
    mp4::putU32(out, 0);
    mp4::putU32(out, mp4::kIlst);
    OM::GP::BoundedReader empty;
    if (!rebuildIlst(empty, out))
        return false;
    mp4::patchU32(out, uStart, static_cast<std::uint32_t>(out.size() - uStart));
    return true;
}
