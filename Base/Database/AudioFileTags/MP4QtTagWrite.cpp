/*
 * Rewrites an MP4 file's tags by rebuilding its movie atom in memory and copying every other
 * top-level atom byte for byte, with "free" atoms dropped. writeTagInternal checks the top-level
 * layout and has rebuildContainer build the new movie atom. rebuildContainer descends to the item
 * list, where rebuildIlst, keepStandardItem, addIlstTags and rebuildPrivateItem keep matching
 * items, drop stale ones and append the track's values. The stco/co64 tables that rebuildContainer
 * records are then patched so that each chunk offset follows its data. The result goes to a
 * temporary file through SafeFileReplace, is walked again and compared, and only then is
 * committed. The members m_bIlstWritten, m_uItemsDone, m_bPrivateItemWritten and m_vecPrivateTag
 * carry state between these steps, so they are reset at the start of a write or of an item list.
 */
#include "Base/Database/AudioFileTags/MP4QtTag.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/Mp4Values.h"
#include "Base/Database/AudioFileTags/SafeFileReplace.h"
#include "Base/Database/AudioFileTags/TagLibId3v2FileTag.h"
#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/TagReadRoad.h"
#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/String.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Cap on bytes read into memory for a movie atom (256 MiB), both from the original file and when
// the new file is read back.
constexpr std::uint64_t kMaxMovieAtom = 256u << 20;
// Positions and sizes of the rewrite are 32-bit, as are "stco" offsets.
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;

// Bits of MP4QtTag::m_uItemsDone, one per standard item of addIlstTags.
enum : std::uint32_t {
    eItemDay = 1u << 0,
    eItemTitle = 1u << 1,
    eItemAlbum = 1u << 2,
    eItemArtist = 1u << 3,
    eItemGenre = 1u << 4,
    eItemComment = 1u << 5,
    eItemTrack = 1u << 6,
    eItemTempo = 1u << 7,
    eItemLabel = 1u << 8,
    eItemKey = 1u << 9,
    eItemRating = 1u << 10,
    eItemRemixer = 1u << 11,
};

// Writes an 8-byte header from the atom's stored size and type, then its payload bytes unchanged.
void copyAtom(std::vector<unsigned char>& out, const mp4::Atom& atom)
{
    mp4::putU32(out, atom.uSize);
    mp4::putU32(out, atom.uType);
    out.insert(out.end(), atom.payload.data(), atom.payload.data() + atom.payload.size());
}

// A copied top-level atom: where it was and where it goes.
struct Segment {
    // Offset of the atom in the original file.
    std::uint64_t uIn;
    // Whole size of the atom, header included, which is also its size in the new file.
    std::uint64_t uSize;
    // Offset of the atom in the new file.
    std::uint64_t uOut;
};

// The new position of a chunk offset: the copied atom that holds it moved
// by a distance of its own. False when no copied atom holds it (it points
// into the movie atom, a dropped "free" atom or beyond the file).
bool mapOffset(const std::vector<Segment>& segments, std::uint64_t uOffset, std::uint64_t& uMapped)
{
    // Segments are pushed in scan order, so uIn rises and upper_bound finds the first segment
    // starting after the offset. Example: ftyp {0,32,0}, a movie atom at 32 grown from 500 to 516
    // bytes, a dropped free atom at 532, and mdat {540,1000,548}. Offset 600 steps back to mdat
    // and maps to 600-540+548 = 608.
    auto it = std::upper_bound(segments.begin(), segments.end(), uOffset,
                               [](std::uint64_t u, const Segment& s) { return u < s.uIn; });
    if (it == segments.begin())
        return false;
    --it;
    // The subtraction cannot wrap because this segment starts at or before the offset. An offset
    // equal to uIn+uSize lies past the atom and is refused.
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
    // Indexed by nLevel: level 0 looks for trak, level 3 for stbl, and level 4 is inside stbl,
    // where the offset tables are read.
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
        // Only atoms on the trak/mdia/minf/stbl path are entered; every other atom is stepped
        // over.
        if (nLevel < 4 && atom.uType == kPath[nLevel]) {
            if (!collectChunkOffsets(atom.payload, nLevel + 1, tables))
                return false;
        } else if (nLevel == 4 && (atom.uType == mp4::kStco || atom.uType == mp4::kCo64)) {
            // co64 entries are 64-bit and stco entries 32-bit.
            const std::size_t uEntry = atom.uType == mp4::kCo64 ? 8 : 4;
            // The 4 bytes of version and flags come before the entry count.
            atom.payload.skip(mp4::kVersionFlagsSize);
            const std::uint32_t uCount = atom.payload.u32be();
            // Dividing avoids overflow in count times entry size. Example: a count of 10 with 30
            // bytes left in an stco gives 30/4 = 7, so the table is refused.
            if (!atom.payload.ok() || uCount > atom.payload.remaining() / uEntry)
                return false;
            std::vector<std::uint64_t> entries(uCount);
            for (std::uint64_t& u : entries)
                u = uEntry == 8 ? atom.payload.u64be() : atom.payload.u32be();
            tables.push_back(std::move(entries));
        }
    }
}

} // namespace

// Returns 0 on success, 1 when beginWrite fails, and failWrite's result otherwise. Steps run in a
// fixed order: check the layout, build the movie atom, compute new positions, patch offsets,
// write, verify, commit. Every failure return comes before the commit.
int MP4QtTag::writeTagInternal(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag,
                               bool bWithAnalysisData, bool /*bPrivateTagOnly*/)
{
    // Reset so that the check after the rebuild reflects only this call.
    m_bIlstWritten = false;
    AudioFileInput in;
    if (!beginWrite(track, bWritePrivateTag, bWithAnalysisData, in))
        return 1;
    const std::string& sPath = in.path();
    std::string sError;
    // The type field of the first atom sits at offset 4, after its 4-byte size.
    if (!in.hasU32BE(4, mp4::kFtyp))
        return failWrite(sPath, "not an MP4 file (no \"ftyp\" atom first)");
    if (in.size() > kMaxFileSize)
        return failWrite(sPath, "files of 4 GiB and more are not rewritten");

    // The top-level layout must be one the chunk-offset correction can
    // carry over exactly.
    const mp4::FileScan scan = mp4::scanFile(in);
    if (scan.bBroken)
        return failWrite(sPath, "damaged file: " + scan.sError);
    // Such an atom's extent is only known from the file's end, so segments could not be sized.
    if (scan.bEndedAtSizeZero)
        return failWrite(sPath, "an atom without size (running to the end of the file) is not rewritten");
    const mp4::FileAtom* pMovie = nullptr;
    for (const mp4::FileAtom& atom : scan.atoms) {
        // Segments copy atoms whole and the chunk-offset mapping counts on 8-byte headers, so a
        // top-level atom with a 16-byte header is refused.
        if (atom.uHeaderSize != mp4::kHeaderSize)
            return failWrite(sPath, "atoms with 64-bit sizes are not rewritten");
        // Fragments hold data positions outside the stco/co64 tables that this rewrite corrects.
        if (atom.uType == mp4::kMoof)
            return failWrite(sPath, "fragmented movies are not rewritten");
        // pMovie points into scan.atoms, which is const here, so the pointer stays valid and is
        // later compared by address.
        if (atom.uType == mp4::kMoov) {
            if (pMovie)
                return failWrite(sPath, "a file with several movie atoms is not rewritten");
            pMovie = &atom;
        }
    }

    // Encoded once before the rebuild, because rebuildPrivateItem both writes these bytes and
    // passes them to privateTagDecodes when it judges old tags.
    m_vecPrivateTag.clear();
    if (m_bWritePrivateTag && !encodeCarriedPrivateTag(m_spTrack, m_bWithAnalysisData, m_vecPrivateTag))
        return failWrite(sPath, "the private tag does not encode");

    // The new movie atom, built whole before anything is written.
    std::vector<unsigned char> oldMovie;
    std::vector<unsigned char> newMovie;
    std::vector<OffsetTable> tables;
    if (pMovie) {
        // The payload is read without its header and limited to kMaxMovieAtom bytes.
        if (!in.readAt(pMovie->payloadOffset(), pMovie->payloadSize(), oldMovie, kMaxMovieAtom))
            return failWrite(sPath, "the movie atom can not be read");
        OM::GP::BoundedReader payload(oldMovie, OM::GP::Endian::eBigEndian);
        // A size of 0 as a placeholder, patched once the whole atom has been built.
        mp4::putU32(newMovie, 0);
        mp4::putU32(newMovie, mp4::kMoov);
        // tables receives the position of each stco/co64 payload inside newMovie, counted from
        // newMovie's first byte.
        if (!rebuildContainer(payload, mp4::kMoov, newMovie, tables))
            return failWrite(sPath, m_sError);
        mp4::patchU32(newMovie, 0, static_cast<std::uint32_t>(newMovie.size()));
    }
    // Without an item list the tags would silently not be stored; a file
    // without "udta" or "meta" on the way to one is refused.
    if (!m_bIlstWritten)
        return failWrite(sPath, "the file has no item list (moov/udta/meta/ilst) to hold the tags");

    // Where every kept top-level atom goes; "free" atoms are dropped.
    std::vector<Segment> segments;
    // Running write position in the new file. Dropped free atoms and a resized movie atom shift
    // every later atom.
    std::uint64_t uOut = 0;
    for (const mp4::FileAtom& atom : scan.atoms) {
        if (atom.uType == mp4::kFree)
            continue;
        // The movie atom is not a segment, so a chunk offset pointing into it fails mapOffset.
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
        // The table was copied unchanged, so its entries still hold the old offsets.
        const std::size_t uEntry = table.b64 ? 8 : 4;
        OM::GP::BoundedReader r(newMovie.data() + table.uPayloadPos, table.uPayloadSize, OM::GP::Endian::eBigEndian);
        r.skip(mp4::kVersionFlagsSize);
        const std::uint32_t uCount = r.u32be();
        // Checked again because the positions were recorded blindly by rebuildContainer, which did
        // not parse the table.
        if (!r.ok() || uCount > r.remaining() / uEntry)
            return failWrite(sPath, "a chunk-offset table holds more entries than its size");
        // The first entry follows 4 bytes of version and flags and the 4-byte count.
        std::size_t uPos = table.uPayloadPos + 8;
        for (std::uint32_t i = 0; i < uCount; ++i, uPos += uEntry) {
            // Entry i is read before its bytes are patched, and later entries are untouched, so
            // every read sees an old value.
            const std::uint64_t uOld = uEntry == 8 ? r.u64be() : r.u32be();
            std::uint64_t uNew = 0;
            if (!mapOffset(segments, uOld, uNew))
                return failWrite(sPath, "a chunk offset (" + std::to_string(uOld) +
                                            ") points outside the copied media data");
            // A co64 entry is stored as high then low 32 bits.
            if (uEntry == 8) {
                mp4::patchU32(newMovie, uPos, static_cast<std::uint32_t>(uNew >> 32));
                mp4::patchU32(newMovie, uPos + 4, static_cast<std::uint32_t>(uNew));
            } else {
                // A 32-bit entry fits because the new file size was checked against kMaxFileSize.
                mp4::patchU32(newMovie, uPos, static_cast<std::uint32_t>(uNew));
            }
        }
    }

    // The file walked above is the one replaced: the name must still lead
    // to it, as it was opened.
    SafeFileReplace out(sPath);
    if (!out.begin(in.fd(), &in.state()))
        return failWrite(sPath, out.error());
    // Same order and same skipping of free atoms as when the segments were built, so the written
    // layout matches the computed one.
    for (const mp4::FileAtom& atom : scan.atoms) {
        if (atom.uType == mp4::kFree)
            continue;
        // copyFrom takes uSize bytes from the atom's original offset in the opened file.
        const bool bOk = &atom == pMovie ? out.write(newMovie.data(), newMovie.size())
                                         : out.copyFrom(in.fd(), atom.uOffset, atom.uSize);
        if (!bOk)
            return failWrite(sPath, out.error());
    }

    // The new file, walked again: the same atoms, the copied ones
    // byte-identical, the movie atom as built, and every chunk offset
    // pointing at the data its old one pointed at.
    AudioFileInput check;
    // The temporary file is read back before the original is replaced.
    if (!check.open(out.tempPath(), sError))
        return failWrite(sPath, "the new file can not be read back: " + sError);
    const mp4::FileScan newScan = mp4::scanFile(check);
    // The new size must be exactly the sum computed while building the segments.
    if (newScan.bBroken || newScan.bEndedAtSizeZero || check.size() != uOut)
        return failWrite(sPath, "the new file does not walk as written");
    // uSegment advances only over copied atoms, in the order the segments were pushed, so
    // segments[uSegment] belongs to the atom being checked.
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
            // The whole atom, header included, must equal the bytes that were built.
            bSame = check.readAt(written.uOffset, written.uSize, back, kMaxMovieAtom) && back == newMovie;
        } else if (bSame) {
            const Segment& segment = segments[uSegment++];
            bSame = written.uOffset == segment.uOut && written.uSize == atom.uSize &&
                    sameFileBytes(in.fd(), atom.uOffset, check.fd(), written.uOffset, atom.uSize);
        }
        if (!bSame)
            return failWrite(sPath, "the new file differs from the original outside the movie atom");
    }
    // The new file must have exactly as many atoms as were written.
    if (uNewAtom != newScan.atoms.size())
        return failWrite(sPath, "the new file holds atoms that were not written");
    if (pMovie) {
        std::vector<std::vector<std::uint64_t>> oldOffsets;
        std::vector<std::vector<std::uint64_t>> newOffsets;
        // The old and new tables are read by an independent walk, which checks that the positions
        // recorded during the rebuild hit the real tables. The new movie atom's 8-byte header is
        // skipped so both walks start at a payload.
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
                // Each new entry must equal the old one mapped through the same segments.
                if (!mapOffset(segments, oldOffsets[t][i], uExpected) || uExpected != newOffsets[t][i])
                    return failWrite(sPath, "a chunk offset of the new file points at other data");
            }
        }
    }

    // The original is replaced only here.
    if (!out.commit())
        return failWrite(sPath, out.error());
    return 0;
}

// Copies a container's children into out, recursing along moov/trak/mdia/minf/stbl and
// moov/udta/meta/ilst. Each rebuilt container is sized after its children are written, stco/co64
// payload positions go into tables, and free atoms are dropped. Failures go through fail and
// return false.
bool MP4QtTag::rebuildContainer(OM::GP::BoundedReader& payload, std::uint32_t uLevelType,
                                std::vector<unsigned char>& out, std::vector<OffsetTable>& tables)
{
    // In this layout a meta atom has 4 bytes of version and flags before its children, and they
    // are copied unchanged.
    if (uLevelType == mp4::kMeta) {
        if (payload.remaining() < mp4::kVersionFlagsSize)
            return fail("the \"meta\" atom is too short");
        out.insert(out.end(), payload.current(), payload.current() + mp4::kVersionFlagsSize);
        payload.skip(mp4::kVersionFlagsSize);
    }
    mp4::Atom atom;
    for (;;) {
        switch (mp4::nextAtom(payload, atom, 0)) {
        case mp4::eStep::eEnd:
            // nextAtom reports the end before the payload is used up when a child has size 0.
            if (!payload.atEnd())
                return fail("an atom of size 0 inside the movie atom");
            // Only while no item list has been written anywhere in this rebuild, so a second meta
            // atom without one gets none.
            if (uLevelType == mp4::kMeta && !m_bIlstWritten) {
                // A "meta" atom without items (as ffmpeg leaves it when told
                // to write no metadata) gets an item list of its own.
                const std::size_t uStart = out.size();
                mp4::putU32(out, 0);
                mp4::putU32(out, mp4::kIlst);
                OM::GP::BoundedReader empty;
                if (!rebuildIlst(empty, out))
                    return false;
                mp4::patchU32(out, uStart, static_cast<std::uint32_t>(out.size() - uStart));
            }
            return true;
        case mp4::eStep::eBroken:
            return fail("damaged atom inside the movie atom");
        case mp4::eStep::eAtom:
            break;
        }
        // Dropping is safe inside containers because each rebuilt container's size is recomputed
        // from out.
        if (atom.uType == mp4::kFree)
            continue;
        if (uLevelType == mp4::kMoov && atom.uType == mp4::kMvex)
            return fail("fragmented movies are not rewritten");

        // A nonzero uChildLevel means the child is rebuilt as a container of that type; 0 means it
        // is copied as is.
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
            // The position is taken before copyAtom grows out: the current end plus the 8-byte
            // header is where the payload will start.
            tables.push_back({out.size() + mp4::kHeaderSize, atom.payload.size(), atom.uType == mp4::kCo64});
            copyAtom(out, atom);
        } else if (uChildLevel == 0) {
            copyAtom(out, atom);
        } else {
            const std::size_t uStart = out.size();
            mp4::putU32(out, 0);
            mp4::putU32(out, atom.uType);
            const bool bOk = uChildLevel == mp4::kIlst ? rebuildIlst(atom.payload, out)
                                                       : rebuildContainer(atom.payload, uChildLevel, out, tables);
            if (!bOk)
                return false;
            // The size covers the header and everything the child added to out.
            mp4::patchU32(out, uStart, static_cast<std::uint32_t>(out.size() - uStart));
        }
    }
}

// Resets the item state for this list, keeps or drops each item, then appends the track's values
// that were not kept and a private item if none was met.
bool MP4QtTag::rebuildIlst(OM::GP::BoundedReader& payload, std::vector<unsigned char>& out)
{
    m_bIlstWritten = true;
    m_bPrivateItemWritten = false;
    m_uItemsDone = 0;
    mp4::Atom atom;
    for (;;) {
        switch (mp4::nextAtom(payload, atom, 0)) {
        case mp4::eStep::eEnd:
            if (!payload.atEnd())
                return fail("an item of size 0 in the item list");
            if (!addIlstTags(out))
                return false;
            // With no private item in the list, a new one is added; when m_bWritePrivateTag is
            // false it holds only its header.
            return m_bPrivateItemWritten || rebuildPrivateItem(nullptr, out);
        case mp4::eStep::eBroken:
            return fail("damaged item in the item list");
        case mp4::eStep::eAtom:
            break;
        }
        switch (atom.uType) {
        // Free items are dropped.
        case mp4::kFree:
            break;
        case mp4::kPrivateItem:
            // Every private item keeps its place; the first takes the new
            // tag, so the file carries one tag this program reads.
            if (!rebuildPrivateItem(&atom.payload, out))
                return false;
            break;
        case mp4::kTitle:
        case mp4::kAlbum:
        case mp4::kArtist:
        case mp4::kGenreText:
        case mp4::kComment:
        case mp4::kTempo:
        case mp4::kGenreId:
        case mp4::kTrackNumber:
        case mp4::kDay:
            // An item is kept only when it matches the track and no earlier item of its kind was
            // kept. A dropped item is then rewritten by addIlstTags from the track.
            if (keepStandardItem(atom.uType, atom.payload))
                copyAtom(out, atom);
            break;
        case mp4::kFreeform: {
            std::string sName;
            OM::GP::WString sValue;
            // Freeform items that do not parse or have a name outside the known set are copied as
            // is; known ones follow the same rule as the standard items.
            if (!mp4::readITunesFreeform(atom.payload, sName, sValue) || !mp4::isKnownFreeformName(sName) ||
                keepStandardItem(atom.uType, atom.payload))
                copyAtom(out, atom);
            break;
        }
        default:
            copyAtom(out, atom);
            break;
        }
    }
}

// True when the item matches the track's value and no item of the same bit was kept earlier.
// Setting the bit makes addIlstTags skip that value and makes later duplicates be dropped.
bool MP4QtTag::keepStandardItem(std::uint32_t uType, const OM::GP::BoundedReader& payload)
{
    const ContentEntryTrack& track = *m_spTrack;
    std::uint32_t uBit = 0;
    bool bSame = false;
    OM::GP::WString sText;
    auto sameText = [&](EContentEntryProperties eProperty) {
        // The item holds U+FFFD where the track's text has a lone surrogate.
        return mp4::readDataString(payload, sText) && !sText.empty() &&
               taglibtrack::holdsText(sText, track.getText(eProperty));
    };
    switch (uType) {
    case mp4::kTitle:
        uBit = eItemTitle;
        bSame = sameText(eTitle);
        break;
    case mp4::kAlbum:
        uBit = eItemAlbum;
        bSame = sameText(eAlbum);
        break;
    case mp4::kArtist:
        uBit = eItemArtist;
        bSame = sameText(eArtist);
        break;
    case mp4::kGenreText:
        uBit = eItemGenre;
        bSame = sameText(eGenre);
        break;
    case mp4::kComment:
        uBit = eItemComment;
        bSame = sameText(eComment);
        break;
    // Genre text and genre id share eItemGenre, so whichever matching item comes first is kept and
    // the other is dropped.
    case mp4::kGenreId: {
        int nId = -1;
        uBit = eItemGenre;
        bSame = mp4::readDataGenreID(payload, nId) && !track.getText(eGenre).empty() &&
                TagLibId3v2FileTag::getGenreString(nId) == track.getText(eGenre);
        break;
    }
    case mp4::kDay: {
        // A full date ("2009-05-01") stays as long as its year is the
        // track's: the track keeps years only.
        const std::int32_t nDate = track.getInt(eReleaseDate);
        uBit = eItemDay;
        bSame = nDate > 0 && mp4::readDataString(payload, sText) &&
                mp4::releaseDateOfDayText(sText) / 65536 == nDate / 65536;
        break;
    }
    case mp4::kTrackNumber: {
        int nTrack = 0;
        int nCount = 0;
        uBit = eItemTrack;
        // Only the low 16 bits of the track's numbers are compared. Example: a track number of
        // 65539 matches an item holding 3.
        bSame = track.getInt(eTrackNum) > 0 && mp4::readDataTrkn(payload, nTrack, nCount) &&
                nTrack == (track.getInt(eTrackNum) & 0xFFFF) && nCount == (track.getInt(eOfTracks) & 0xFFFF);
        break;
    }
    case mp4::kTempo: {
        int nBpm = -1;
        const float fBpm = track.getFloat(eBpm);
        uBit = eItemTempo;
        // The track's BPM is truncated before comparing: 127.9 matches an item holding 127.
        bSame = fBpm > 0.0f && mp4::readDataBPM(payload, nBpm) &&
                nBpm == (static_cast<int>(fBpm) & 0xFFFF);
        break;
    }
    // Names outside the four below leave bSame false, so the item is not kept.
    case mp4::kFreeform: {
        std::string sName;
        if (!mp4::readITunesFreeform(payload, sName, sText))
            return false;
        if (sName == "publisher") {
            uBit = eItemLabel;
            bSame = !sText.empty() && sText == track.getText(eLabel);
        } else if (sName == "initialkey") {
            uBit = eItemKey;
            bSame = !sText.empty() && sText == track.getText(eKey);
        } else if (sName == "mixartist") {
            uBit = eItemRemixer;
            bSame = !sText.empty() && sText == track.getText(eRemixer);
        } else if (sName == "rating wmp") {
            char digits[16];
            std::snprintf(digits, sizeof(digits), "%d", static_cast<int>(track.getInt(eRating)));
            uBit = eItemRating;
            // The rating is compared as decimal text; a negative rating never matches.
            bSame = track.getInt(eRating) >= 0 && OM::GP::wstrToUTF8(sText) == digits;
        }
        break;
    }
    default:
        return false;
    }
    if (!bSame || (m_uItemsDone & uBit) != 0)
        return false;
    m_uItemsDone |= uBit;
    return true;
}

// Writes an item for each track value that is set and whose bit keepStandardItem did not mark.
// Always returns true.
bool MP4QtTag::addIlstTags(std::vector<unsigned char>& out)
{
    const ContentEntryTrack& track = *m_spTrack;
    auto pending = [this](std::uint32_t uBit) { return (m_uItemsDone & uBit) == 0; };
    const std::int32_t nDate = track.getInt(eReleaseDate);
    if (nDate > 0 && pending(eItemDay)) {
        char year[16];
        // Only the year is written, for example 2009 from 2009*65536 plus its lower part.
        std::snprintf(year, sizeof(year), "%i", static_cast<int>(nDate / 65536));
        mp4::writeDataString(out, mp4::kDay, OM::GP::StringASCII(OM::GP::CharSequence<char>(year)));
    }
    static const struct {
        std::uint32_t uBit;
        std::uint32_t uType;
        EContentEntryProperties eProperty;
    } kTexts[] = {{eItemTitle, mp4::kTitle, eTitle},
                  {eItemAlbum, mp4::kAlbum, eAlbum},
                  {eItemArtist, mp4::kArtist, eArtist},
                  {eItemGenre, mp4::kGenreText, eGenre},
                  {eItemComment, mp4::kComment, eComment}};
    for (const auto& text : kTexts) {
        if (pending(text.uBit) && !track.getText(text.eProperty).empty())
            mp4::writeDataString(out, text.uType, track.getText(text.eProperty));
    }
    if (pending(eItemTrack) && track.getInt(eTrackNum) > 0)
        mp4::writeDataTrkn(out, track.getInt(eTrackNum), track.getInt(eOfTracks));
    if (pending(eItemTempo) && track.getFloat(eBpm) > 0.0f)
        mp4::writeDataBPM(out, static_cast<int>(track.getFloat(eBpm)));
    if (pending(eItemLabel) && !track.getText(eLabel).empty())
        mp4::writeDataITunes(out, "publisher", track.getText(eLabel));
    if (pending(eItemKey) && !track.getText(eKey).empty())
        mp4::writeDataITunes(out, "initialkey", track.getText(eKey));
    // A rating of 0 is written as "0"; only negative ratings are left out.
    if (pending(eItemRating) && track.getInt(eRating) >= 0) {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%d", static_cast<int>(track.getInt(eRating)));
        mp4::writeDataITunes(out, "rating wmp", OM::GP::StringASCII(OM::GP::CharSequence<char>(digits)));
    }
    if (pending(eItemRemixer) && !track.getText(eRemixer).empty())
        mp4::writeDataITunes(out, "mixartist", track.getText(eRemixer));
    return true;
}

// Rebuilds one private item, or makes a new one when pPayload is null. Old private tags for which
// privateTagDecodes holds are dropped, and every other child is copied. Only the first private
// item of the list receives the new tag.
bool MP4QtTag::rebuildPrivateItem(OM::GP::BoundedReader* pPayload, std::vector<unsigned char>& out)
{
    const bool bFirst = !m_bPrivateItemWritten;
    m_bPrivateItemWritten = true;
    const std::size_t uStart = out.size();
    mp4::putU32(out, 0);
    mp4::putU32(out, mp4::kPrivateItem);
    if (pPayload) {
        mp4::Atom atom;
        mp4::eStep eStep;
        while ((eStep = mp4::nextAtom(*pPayload, atom, 0)) == mp4::eStep::eAtom) {
            if (atom.uType == mp4::kFree)
                continue;
            const unsigned char* pTag = nullptr;
            std::size_t uTag = 0;
            // A child is dropped only when it is a private tag that privateTagDecodes accepts
            // against the track and the newly encoded tag.
            if (atom.uType == mp4::kPrivateTag && mp4::privateTagOf(atom.payload, pTag, uTag) &&
                taglibtrack::privateTagDecodes(pTag, uTag, *m_spTrack, m_vecPrivateTag))
                continue;
            copyAtom(out, atom);
        }
        // Stopping before the payload's end means a child of size 0.
        if (eStep == mp4::eStep::eBroken || !pPayload->atEnd())
            return fail("damaged private item");
    }
    if (bFirst && m_bWritePrivateTag)
        mp4::writeDataArray(out, mp4::kPrivateTag, m_vecPrivateTag);
    // A later private item left with nothing but its header is removed; the first one stays even
    // when empty.
    if (!bFirst && out.size() == uStart + mp4::kHeaderSize) {
        out.resize(uStart);
        return true;
    }
    // The size covers the header and every child written after uStart.
    mp4::patchU32(out, uStart, static_cast<std::uint32_t>(out.size() - uStart));
    return true;
}
