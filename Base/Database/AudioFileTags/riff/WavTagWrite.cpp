#include "Base/Database/AudioFileTags/riff/WavTag.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/TagReadRoad.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2TagEdit.h"
#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"
#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/String.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

constexpr std::uint64_t kMaxRiffSize = 0xFFFFFFFFu;
// What the first INFO list may take beside the private tag: item and chunk
// headers, the copies and texts the track gives anew.
constexpr std::size_t kListGrowth = 4096;

// One piece of the new RIFF body: a chunk copied from the original (its
// header and pad byte made anew), or bytes built in memory.
struct Piece {
    riff::FileChunk chunk;
    bool bCopied;
    std::vector<unsigned char> bytes; // a whole chunk, when built
    std::vector<unsigned char> original; // the body it was built from
    std::uint64_t size() const
    {
        return bCopied ? riff::kHeaderSize + std::uint64_t(chunk.uSize) + (chunk.uSize & 1) : bytes.size();
    }
};

// Our text item, which a list that holds a private item holds before it: the
// tag library reads every INFO item as text, drops the private item, and
// leaves out each item it reads no text from (an empty one, one of zero
// bytes, one in code page 1252). Whatever items the user clears there, and
// whatever others it can not read, the list it saves then holds this one:
// without any, it would save a "LIST" too short for its type, and ffmpeg
// refuses the file.
void putOwnText(std::vector<unsigned char>& out)
{
    riff::putChunk(out, riff::kOwnText, reinterpret_cast<const unsigned char*>(riff::kOwnTextBody),
                   sizeof riff::kOwnTextBody - 1);
}

bool isInfoItem(std::uint32_t uId)
{
    if (uId == riff::kTrackNumber)
        return true;
    for (const WavTag::InfoText& text : WavTag::kInfoTexts) {
        if (text.uId == uId)
            return true;
    }
    return false;
}

// An INFO text item: UTF-8 up to the text's first zero unit.
void writeDataString(std::vector<unsigned char>& out, std::uint32_t uId, const OM::GP::WString& sText)
{
    const std::size_t uEnd = sText.find(static_cast<OM::GP::WChar>(0));
    const std::string sUtf8 =
        OM::GP::wstrToUTF8(OM::GP::CharSequence<OM::GP::WChar>(sText.c_str(), uEnd == OM::GP::WString::npos
                                                                                   ? sText.size()
                                                                                   : uEnd));
    riff::putChunk(out, uId, reinterpret_cast<const unsigned char*>(sUtf8.data()), sUtf8.size());
}

// Whether the new RIFF body is the file's own: the same chunks, those
// built anew holding the bytes they were built from, every pad byte there
// and zero as the writer writes it.
bool holdsPieces(const AudioFileInput& in, std::uint32_t uRiffSize, std::size_t uChunks,
                 const std::vector<Piece>& pieces)
{
    if (pieces.size() != uChunks)
        return false;
    std::uint64_t uBody = 4;
    for (const Piece& piece : pieces) {
        const riff::FileChunk& chunk = piece.chunk;
        if (!piece.bCopied) {
            const std::vector<unsigned char>& bytes = piece.bytes;
            if (bytes.size() != riff::kHeaderSize + piece.original.size() ||
                !std::equal(piece.original.begin(), piece.original.end(), bytes.begin() + riff::kHeaderSize))
                return false;
        }
        if ((chunk.uSize & 1) != 0) {
            unsigned char pad = 1;
            if (!in.readAt(chunk.bodyOffset() + chunk.uSize, &pad, 1) || pad != 0)
                return false;
        }
        uBody += piece.size();
    }
    return uBody == uRiffSize;
}

// Whether the file holds the bytes at the offset. They are compared piece by
// piece: a list built in memory may be larger than a chunk read whole.
bool holdsBytes(const AudioFileInput& file, std::uint64_t uOffset, const std::vector<unsigned char>& bytes)
{
    constexpr std::size_t kPiece = 1u << 20;
    std::vector<unsigned char> piece(std::min(bytes.size(), kPiece));
    for (std::size_t uAt = 0; uAt < bytes.size(); uAt += kPiece) {
        const std::size_t uSize = std::min(bytes.size() - uAt, kPiece);
        if (!file.readAt(uOffset + uAt, piece.data(), uSize) ||
            !std::equal(piece.begin(), piece.begin() + uSize, bytes.begin() + uAt))
            return false;
    }
    return true;
}

} // namespace

int WavTag::writeTagInternal(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag,
                             bool bWithAnalysisData, bool bPrivateTagOnly)
{
    m_bQuickRead = bPrivateTagOnly;
    m_bExtendedWritten = false;
    AudioFileInput in;
    if (!beginWrite(track, bWritePrivateTag, bWithAnalysisData, in))
        return 1;
    const std::string& sPath = in.path();
    std::string sError;
    unsigned char head[12];
    if (!in.readAt(0, head, sizeof(head)))
        return failWrite(sPath, riff::whyNotRiff(in));
    OM::GP::BoundedReader header(head, sizeof(head), OM::GP::Endian::eLittleEndian);
    const std::uint32_t uId = header.u32be();
    const std::uint32_t uRiffSize = header.u32();
    const std::uint32_t uForm = header.u32be();
    if (uId != riff::kRiff)
        return failWrite(sPath, riff::whyNotRiff(in));
    if (uForm != riff::kWave)
        return failWrite(sPath, "not a WAVE file");
    if (uRiffSize < 4 || uRiffSize > in.size() - riff::kHeaderSize)
        return failWrite(sPath, "damaged file: the RIFF size (" + std::to_string(uRiffSize) +
                                    ") is larger than the file");

    std::vector<riff::FileChunk> chunks;
    const std::uint64_t uBody = uRiffSize - 4u;
    if (!riff::scanChunks(in, 12, uBody, chunks, sError))
        return failWrite(sPath, "damaged file: " + sError);
    // A file whose tags do not read whole is not written: what a read could
    // not take would be lost, or the new file not read either.
    m_asId3Text = InfoTexts();
    m_sId3Date.clear();
    m_bId3Chunk = false;
    m_bId3Tag = false;
    m_sFileTitle = fileTitleOf(*m_spTrack);
    // The first record chunk, if any, and its body.
    bool bRecordChunk = false;
    riff::FileChunk recordChunk;
    std::vector<unsigned char> recordBody;
    for (const riff::FileChunk& chunk : chunks) {
        if (riff::isId3(chunk.uId) && !readId3Chunk(in, chunk))
            return failWrite(sPath, m_sError);
        if (chunk.uId == riff::kListRecord && !bRecordChunk) {
            if (!riff::readChunkBody(in, chunk, recordBody, sError))
                return failWrite(sPath, sError);
            bRecordChunk = true;
            recordChunk = chunk;
        }
        m_bBext = m_bBext || chunk.uId == riff::kBext;
    }
    takeRecords(bRecordChunk ? &recordBody : nullptr);
    m_vecPrivateTag.clear();
    if (m_bWritePrivateTag && !encodeCarriedPrivateTag(m_spTrack, m_bWithAnalysisData, m_vecPrivateTag))
        return failWrite(sPath, "the private tag does not encode");

    // The new RIFF body, planned whole before anything is written. The INFO
    // lists are read first: what every one of them holds decides which of
    // their items stay.
    std::vector<Piece> pieces;
    std::vector<std::size_t> infoLists;
    std::size_t id3Piece = std::size_t(-1);
    std::size_t recordPiece = std::size_t(-1);
    for (const riff::FileChunk& chunk : chunks) {
        // Record chunks go; the write leaves one where the first stood.
        if (chunk.uId == riff::kListRecord) {
            if (bRecordChunk && chunk.uOffset == recordChunk.uOffset)
                recordPiece = pieces.size();
            continue;
        }
        // A "LIST" too short for its type holds nothing (the tag library
        // leaves one where it empties the INFO list), and ffmpeg refuses a
        // file that has one: it goes, as "free" chunks do.
        if (chunk.uId == riff::kFree || (chunk.uId == riff::kList && chunk.uSize < 4))
            continue;
        if (chunk.uId == riff::kList) {
            std::vector<unsigned char> body;
            if (!riff::readChunkBody(in, chunk, body, sError))
                return failWrite(sPath, sError);
            if (body.size() < 4 || OM::GP::BoundedReader(body, OM::GP::Endian::eBigEndian).u32() != riff::kInfo) {
                pieces.push_back({chunk, true, {}, {}});
                continue;
            }
            infoLists.push_back(pieces.size());
            pieces.push_back({chunk, false, {}, std::move(body)});
            continue;
        }
        if (m_pId3Layout && chunk.uOffset == m_id3Chunk.uOffset)
            id3Piece = pieces.size();
        pieces.push_back({chunk, true, {}, {}});
    }
    KeptItems kept;
    for (const std::size_t i : infoLists) {
        if (!findKeptItems(OM::GP::BoundedReader(pieces[i].original, OM::GP::Endian::eLittleEndian), kept))
            return failWrite(sPath, m_sError);
    }
    settleKeptItems(kept);
    for (const std::size_t i : infoLists) {
        Piece& piece = pieces[i];
        // Room for what the list is rebuilt from, so that a long list is
        // not held twice over while it grows.
        piece.bytes.reserve(riff::kHeaderSize + piece.original.size() +
                            (i == infoLists.front() ? m_vecPrivateTag.size() + kListGrowth : 0));
        riff::putId(piece.bytes, riff::kList);
        riff::putU32LE(piece.bytes, 0);
        if (!rebuildInfoList(OM::GP::BoundedReader(piece.original, OM::GP::Endian::eLittleEndian),
                             i == infoLists.front(), kept, piece.bytes))
            return failWrite(sPath, m_sError);
        riff::patchU32LE(piece.bytes, 4, static_cast<std::uint32_t>(piece.bytes.size() - riff::kHeaderSize));
    }
    if (infoLists.empty()) {
        // No INFO list to carry the items and the private tag: a new one
        // goes at the end of the RIFF body.
        Piece piece{riff::FileChunk(), false, {}, {}};
        riff::putId(piece.bytes, riff::kList);
        riff::putU32LE(piece.bytes, 0);
        std::vector<unsigned char> type;
        riff::putId(type, riff::kInfo);
        if (!rebuildInfoList(OM::GP::BoundedReader(type, OM::GP::Endian::eLittleEndian), true, kept, piece.bytes))
            return failWrite(sPath, m_sError);
        riff::patchU32LE(piece.bytes, 4, static_cast<std::uint32_t>(piece.bytes.size() - riff::kHeaderSize));
        pieces.push_back(std::move(piece));
    }
    // The record goes into the tag of the first "id3 " chunk.
    const std::vector<unsigned char> record = recordBytes(m_newRecord);
    if (id3Piece != std::size_t(-1)) {
        Piece& piece = pieces[id3Piece];
        if (recordedId3Chunk(record, piece.bytes)) {
            piece.bCopied = false;
            piece.original = std::move(m_vecId3Body);
        }
    }
    // The record is kept in a chunk of its own as well: taggers that
    // rewrite the INFO list drop the private item, and those that make the
    // ID3v2 tag anew drop our frame, but all keep the RIFF chunks they do
    // not know.
    if (m_bWritePrivateTag) {
        if (!record.empty()) {
            Piece piece{riff::FileChunk(), false, {}, {}};
            // A record chunk that says what the new record does stays as it
            // is: a file is not rewritten for the record's form alone.
            const bool bKeep = recordPiece != std::size_t(-1) && meansNewRecord(m_chunkRecord, m_uNewOwnBytes);
            if (recordPiece != std::size_t(-1)) {
                piece.chunk = recordChunk;
                piece.original = std::move(recordBody);
            }
            if (bKeep)
                riff::putChunk(piece.bytes, riff::kListRecord, piece.original.data(), piece.original.size());
            else
                riff::putChunk(piece.bytes, riff::kListRecord, record.data(), record.size());
            pieces.insert(recordPiece != std::size_t(-1) ? pieces.begin() + static_cast<std::ptrdiff_t>(recordPiece)
                                                         : pieces.end(),
                          std::move(piece));
        }
    }
    // A list is not made larger than a read of the file would take.
    for (const Piece& piece : pieces) {
        if (!piece.bCopied && piece.bytes.size() - riff::kHeaderSize > riff::kMaxChunkInMemory)
            return failWrite(sPath, "the rebuilt \"LIST\" chunk would hold " +
                                        riff::overChunkLimit(piece.bytes.size() - riff::kHeaderSize));
    }

    std::uint64_t uNewBody = 4;
    for (const Piece& piece : pieces)
        uNewBody += piece.size();
    if (uNewBody > kMaxRiffSize - riff::kHeaderSize)
        return failWrite(sPath, "the rewritten file would reach 4 GiB");
    // Whatever follows the RIFF chunk is carried over as it is.
    const std::uint64_t uRiffEnd = std::min<std::uint64_t>(in.size(), 8u + uRiffSize + (uRiffSize & 1));
    const std::uint64_t uTrailing = in.size() - uRiffEnd;

    // The file holds what the write would give it: it is left untouched,
    // and done once what it holds is on the drive, still holding the INFO
    // lists compared.
    if (holdsPieces(in, uRiffSize, chunks.size(), pieces)) {
        HeldBytes held = HeldBytes::forDriveOf(in.fd(), in.state().st_dev);
        for (const Piece& piece : pieces) {
            if (!piece.bCopied && piece.chunk.uId != 0)
                held.note(piece.chunk.bodyOffset(), piece.original.data(), piece.original.size());
        }
        return keepAsIs(in, std::move(held));
    }

    SafeFileReplace out(sPath);
    if (!beginReplace(out, in))
        return 1;
    // The INFO lists and an "id3 " chunk given the record are built anew
    // from what was read of them; every other chunk but the audio is held
    // as copied.
    for (const Piece& piece : pieces) {
        if (!piece.bCopied && piece.chunk.uId != 0)
            out.expectHeld(piece.chunk.bodyOffset(), piece.original.data(), piece.original.size());
    }
    std::vector<unsigned char> riffHeader;
    riff::putId(riffHeader, riff::kRiff);
    riff::putU32LE(riffHeader, static_cast<std::uint32_t>(uNewBody));
    riff::putId(riffHeader, riff::kWave);
    bool bOk = out.write(riffHeader.data(), riffHeader.size());
    static const unsigned char kZero = 0;
    for (const Piece& piece : pieces) {
        if (!bOk)
            break;
        if (!piece.bCopied) {
            bOk = out.write(piece.bytes.data(), piece.bytes.size());
            continue;
        }
        std::vector<unsigned char> chunkHeader;
        riff::putId(chunkHeader, piece.chunk.uId);
        riff::putU32LE(chunkHeader, piece.chunk.uSize);
        bOk = out.write(chunkHeader.data(), chunkHeader.size()) &&
              (piece.chunk.uId == riff::kData
                   ? out.copyFrom(in.fd(), piece.chunk.bodyOffset(), piece.chunk.uSize)
                   : out.copyHeldFrom(in.fd(), piece.chunk.bodyOffset(), piece.chunk.uSize)) &&
              ((piece.chunk.uSize & 1) == 0 || out.write(&kZero, 1));
    }
    if (bOk && uTrailing > 0)
        bOk = out.copyHeldFrom(in.fd(), uRiffEnd, uTrailing);
    if (!bOk)
        return failWrite(sPath, out.error());

    // The new file, walked again: the RIFF size, the same chunks in the
    // same order, the copied ones byte-identical to the original's.
    AudioFileInput check;
    if (!check.open(out.tempPath(), sError))
        return failWrite(sPath, "the new file can not be read back: " + sError);
    unsigned char newHead[12];
    std::vector<riff::FileChunk> written;
    if (check.size() != 8 + uNewBody + uTrailing || !check.readAt(0, newHead, sizeof(newHead)) ||
        std::equal(riffHeader.begin(), riffHeader.end(), newHead) == false ||
        !riff::scanChunks(check, 12, uNewBody - 4, written, sError) || written.size() != pieces.size())
        return failWrite(sPath, "the new file does not walk as written");
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        bool bSame;
        if (piece.bCopied) {
            bSame = written[i].uId == piece.chunk.uId && written[i].uSize == piece.chunk.uSize &&
                    sameFileBytes(in.fd(), piece.chunk.bodyOffset(), check.fd(), written[i].bodyOffset(),
                                  piece.chunk.uSize);
        } else {
            bSame = holdsBytes(check, written[i].uOffset, piece.bytes);
        }
        if (!bSame)
            return failWrite(sPath, "the new file differs from what was written");
    }
    if (uTrailing > 0 && !sameFileBytes(in.fd(), uRiffEnd, check.fd(), 8 + uNewBody, uTrailing))
        return failWrite(sPath, "the bytes after the RIFF chunk differ in the new file");

    if (!out.commit())
        return failWrite(sPath, out.error());
    return 0;
}

bool WavTag::findKeptItems(OM::GP::BoundedReader body, KeptItems& kept)
{
    body.skip(4);
    skipRepeatedSize(body);
    takeListRecords(copyRecordOf(body));
    unsigned char trackNumber[4] = {};
    const bool bTrackNumber = trackNumberItem(trackNumber);
    riff::Chunk item;
    riff::eStep eStep;
    while ((eStep = riff::nextChunk(body, item)) == riff::eStep::eChunk) {
        for (std::size_t i = 0; i < std::size(kCopiedIds); ++i) {
            if (kCopiedIds[i] != item.uId)
                continue;
            kept.uFoundItems |= 1u << i;
            takeItemText(item, i, kept.texts[i], kept.uOwnBytes);
        }
        if (item.uId == riff::kTrackNumber && bTrackNumber && item.body.size() == sizeof(trackNumber) &&
            std::equal(trackNumber, trackNumber + sizeof(trackNumber), item.body.current()))
            kept.bTrackNumberHeld = true;
    }
    return eStep != riff::eStep::eBroken || fail("damaged item in the \"INFO\" list");
}

void WavTag::settleKeptItems(KeptItems& kept)
{
    for (std::size_t i = 0; i < std::size(kCopiedIds); ++i) {
        if (isStale(i, kept.texts[i], (kept.uOwnBytes & (1u << i)) != 0))
            kept.uStale |= 1u << i;
        else if (!kept.texts[i].empty())
            kept.uHeldItems |= 1u << i;
    }
    // A read takes the last item of each text of all the lists that is not
    // empty: a text that reads as the track's value stays as it is, in every
    // list, its items keeping their places and their bytes (code page 1252
    // among them). An item the lists lack, or hold stale, is not added when
    // the file's ID3v2 tag holds the value, which a read takes then.
    for (std::size_t i = 0; i < std::size(kInfoTexts); ++i) {
        const OM::GP::WString& sValue = m_spTrack->getText(kInfoTexts[i].eProperty);
        const bool bHeld = (kept.uHeldItems & (1u << i)) != 0
                               ? taglibtrack::holdsText(kept.texts[i], sValue)
                               : sValue.empty() || taglibtrack::holdsText(m_asId3Text[i], sValue);
        // Beside a "bext" chunk no comment item is added where the lists
        // hold none: ffmpeg would show it in place of the chunk's
        // description. The track's comment stays in the private tag.
        const bool bShadowsBext =
            m_bBext && kInfoTexts[i].uId == riff::kComment && (kept.uFoundItems & (1u << i)) == 0;
        // A file that holds no title, in a list or in its ID3v2 tag, has
        // given the track its name for one: that title is the collection's,
        // not the file's, and no item is made of it. Written, it would read
        // as a title a tagger had set, one that a title set later in the
        // ID3v2 tag could no longer be told from. A list's copy of a title
        // the ID3v2 tag no longer holds (the user removed it) is no title:
        // it goes, and the name takes its place in no item either.
        const bool bNameForTitle = kInfoTexts[i].eProperty == eTitle && (kept.uHeldItems & (1u << i)) == 0 &&
                                   m_asId3Text[i].empty() && sValue == m_sFileTitle;
        if (bHeld || bShadowsBext || bNameForTitle)
            kept.uTexts |= 1u << i;
    }
    // Copies are made for a file whose tags live in its ID3v2 chunk alone,
    // and go on being made once they were; never beside a "bext" chunk.
    const InfoRecord* pRecord = record();
    m_bWriteCopies = m_bId3Chunk && !m_bBext && ((pRecord && pRecord->bCopies) || kept.uHeldItems == 0);
}

bool WavTag::rebuildInfoList(OM::GP::BoundedReader body, bool bFirst, KeptItems& kept, std::vector<unsigned char>& out)
{
    riff::putId(out, body.u32be());
    skipRepeatedSize(body);
    // The first list takes the track's items that are not kept. A track
    // number item that holds what would be written stays where it stands
    // (the first such); the track's other items are written anew after the
    // first list's items.
    unsigned char trackNumber[4] = {};
    const bool bTrackNumber = trackNumberItem(trackNumber);
    // The private chunk always follows the text items, so that a rewrite of
    // an unchanged track leaves the list as it was: the first one of the
    // first list takes the new tag, the others follow it. In any other list
    // they keep their places.
    std::vector<OM::GP::BoundedReader> privateBodies;
    // Whether the list holds our text item (before its first private item).
    bool bOwnText = false;
    riff::Chunk item;
    for (;;) {
        const riff::eStep eStep = riff::nextChunk(body, item);
        if (eStep == riff::eStep::eEnd)
            break;
        if (eStep == riff::eStep::eBroken)
            return fail("damaged item in the \"INFO\" list");
        // Our own text item is made anew where the list needs it.
        if (item.uId == riff::kFree || item.uId == riff::kOwnText)
            continue;
        // Stale items go, wherever they are: the first list gets the
        // ID3v2 tag's value instead.
        bool bStale = false;
        for (std::size_t i = 0; i < std::size(kCopiedIds); ++i)
            bStale = bStale || (kCopiedIds[i] == item.uId && (kept.uStale & (1u << i)) != 0);
        if (bStale)
            continue;
        if (isInfoItem(item.uId)) {
            bool bKeep = false;
            for (std::size_t i = 0; i < std::size(kInfoTexts); ++i)
                bKeep = bKeep || (kInfoTexts[i].uId == item.uId && (kept.uTexts & (1u << i)) != 0);
            if (item.uId == riff::kTrackNumber && bTrackNumber && !kept.bTrackNumberKept &&
                item.body.size() == sizeof(trackNumber) &&
                std::equal(trackNumber, trackNumber + sizeof(trackNumber), item.body.current()))
                bKeep = kept.bTrackNumberKept = true;
            if (bKeep)
                riff::putChunk(out, item.uId, item.body.current(), item.body.size());
            continue;
        }
        if (item.uId == riff::kPrivateItem) {
            if (bFirst) {
                privateBodies.push_back(item.body);
                continue;
            }
            // A private item left empty is dropped, and our text item made
            // for it goes too.
            const std::size_t uAt = out.size();
            if (!bOwnText)
                putOwnText(out);
            const std::size_t uPrivate = out.size();
            if (!writeZendrixExtended(&item.body, false, out))
                return false;
            if (out.size() == uPrivate)
                out.resize(uAt);
            else
                bOwnText = true;
            continue;
        }
        riff::putChunk(out, item.uId, item.body.current(), item.body.size());
    }
    if (!bFirst)
        return true;
    addInfoTags(out, kept.uTexts, bTrackNumber && !kept.bTrackNumberHeld);
    addCopies(out, kept);
    putOwnText(out);
    if (!writeZendrixExtended(privateBodies.empty() ? nullptr : &privateBodies[0], true, out))
        return false;
    for (std::size_t i = 1; i < privateBodies.size(); ++i) {
        if (!writeZendrixExtended(&privateBodies[i], false, out))
            return false;
    }
    return true;
}

bool WavTag::writeZendrixExtended(OM::GP::BoundedReader* pBody, bool bFresh, std::vector<unsigned char>& out)
{
    m_bExtendedWritten = true;
    const std::size_t uStart = out.size();
    riff::putId(out, riff::kPrivateItem);
    riff::putU32LE(out, 0);
    if (pBody) {
        riff::Chunk chunk;
        riff::eStep eStep;
        while ((eStep = riff::nextChunk(*pBody, chunk)) == riff::eStep::eChunk) {
            if (chunk.uId == riff::kFree || chunk.uId == riff::kCopiedItems || chunk.uId == riff::kListRecord)
                continue;
            const unsigned char* pTag = nullptr;
            std::size_t uTag = 0;
            if (chunk.uId == riff::kPrivateTag && privateTagOf(chunk.body, pTag, uTag) &&
                taglibtrack::privateTagDecodes(pTag, uTag, *m_spTrack, m_vecPrivateTag))
                continue;
            riff::putChunk(out, chunk.uId, chunk.body.current(), chunk.body.size());
        }
        if (eStep == riff::eStep::eBroken)
            return fail("damaged \"OMZD\" chunk");
    }
    if (bFresh && m_bWritePrivateTag) {
        std::vector<unsigned char> data;
        riff::putChunk(data, riff::kData, m_vecPrivateTag.data(), m_vecPrivateTag.size());
        // The "data" chunk is the last in OZDB: its pad byte, if any, is
        // OZDB's own.
        if ((m_vecPrivateTag.size() & 1) != 0)
            data.pop_back();
        riff::putChunk(out, riff::kPrivateTag, data.data(), data.size());
    }
    if (!bFresh && out.size() == uStart + riff::kHeaderSize) {
        out.resize(uStart);
        return true;
    }
    riff::patchU32LE(out, uStart + 4, static_cast<std::uint32_t>(out.size() - uStart - riff::kHeaderSize));
    return true;
}

bool WavTag::trackNumberItem(unsigned char (&body)[4]) const
{
    const std::int32_t nTrack = m_spTrack->getInt(eTrackNum);
    if (nTrack < 1)
        return false;
    const std::int32_t nOf = m_spTrack->getInt(eOfTracks);
    body[0] = static_cast<unsigned char>(nTrack >> 8);
    body[1] = static_cast<unsigned char>(nTrack);
    body[2] = static_cast<unsigned char>(nOf >> 8);
    body[3] = static_cast<unsigned char>(nOf);
    return true;
}

void WavTag::addInfoTags(std::vector<unsigned char>& out, std::uint32_t uKept, bool bTrackNumber) const
{
    const ContentEntryTrack& track = *m_spTrack;
    for (std::size_t i = 0; i < std::size(kInfoTexts); ++i) {
        const InfoText& text = kInfoTexts[i];
        if ((uKept & (1u << i)) == 0 && !track.getText(text.eProperty).empty())
            writeDataString(out, text.uId, track.getText(text.eProperty));
    }
    unsigned char body[4];
    if (bTrackNumber && trackNumberItem(body))
        riff::putChunk(out, riff::kTrackNumber, body, sizeof(body));
}

void WavTag::addCopies(std::vector<unsigned char>& out, const KeptItems& kept)
{
    m_newRecord = InfoRecord();
    m_newRecord.bCopies = m_bWriteCopies;
    m_uNewOwnBytes = 0;
    const InfoRecord* pRecord = record();
    const ContentEntryTrack& track = *m_spTrack;
    for (std::size_t i = 0; i < std::size(kCopiedIds); ++i) {
        const bool bText = i < kCopiedDate;
        const OM::GP::WString& sValue = id3Text(i);
        const bool bHeldItem = (kept.uHeldItems & (1u << i)) != 0;
        // What a read of the new list takes: an item of the file, the
        // track's changed text, or the copy. A copy the list keeps as we
        // wrote it stays one, unless the ID3v2 tag it was made of is gone.
        const OM::GP::WString* pInfo = nullptr;
        bool bCopy = false;
        if (bHeldItem && (!bText || (kept.uTexts & (1u << i)) != 0)) {
            pInfo = &kept.texts[i];
            const bool bOwnBytes = (kept.uOwnBytes & (1u << i)) != 0;
            bCopy = pRecord && pRecord->isCopy(i) && bOwnBytes && kept.texts[i] == pRecord->asInfo[i] && m_bId3Tag;
            if (bOwnBytes)
                m_uNewOwnBytes |= 1u << i;
        } else if (bText && (kept.uTexts & (1u << i)) == 0) {
            pInfo = &track.getText(kInfoTexts[i].eProperty);
            m_uNewOwnBytes |= 1u << i;
        } else if (!bHeldItem && !sValue.empty() &&
                   (m_bWriteCopies || (kept.uStale & (1u << i)) != 0 || kCopiedIds[i] == riff::kTitle)) {
            writeDataString(out, kCopiedIds[i], sValue);
            pInfo = &sValue;
            bCopy = true;
            m_uNewOwnBytes |= 1u << i;
        }
        // A value the ID3v2 tag holds and the list shows none of is
        // recorded too: the file held it, and a read that finds it in
        // neither tag knows the user removed it.
        const bool bInfo = pInfo && !pInfo->empty();
        if (bInfo || !sValue.empty()) {
            if (bCopy)
                m_newRecord.uCopies |= 1u << i;
            m_newRecord.uItems |= 1u << i;
            // As a read takes it: up to the first zero unit.
            if (bInfo)
                m_newRecord.asInfo[i] = pInfo->substr(0, pInfo->find(static_cast<OM::GP::WChar>(0)));
            m_newRecord.asId3[i] = sValue;
        }
    }
}

bool WavTag::meansNewRecord(const InfoRecord& found, std::uint32_t uOwnBytes) const
{
    const InfoRecord& fresh = m_newRecord;
    if (!found.bFound || found.bCopies != fresh.bCopies || found.uItems != fresh.uItems)
        return false;
    for (std::size_t i = 0; i < std::size(kCopiedIds); ++i) {
        if ((fresh.uItems & (1u << i)) == 0)
            continue;
        const bool bCopy = found.isCopy(i) && (uOwnBytes & (1u << i)) != 0;
        if (found.asInfo[i] != fresh.asInfo[i] || found.asId3[i] != fresh.asId3[i] ||
            bCopy != ((fresh.uCopies & (1u << i)) != 0))
            return false;
    }
    return true;
}

bool WavTag::recordedId3Chunk(const std::vector<unsigned char>& record, std::vector<unsigned char>& chunk)
{
    constexpr std::size_t kOwner = sizeof kRecordOwner;
    if (!m_pRecordFrame && record.empty())
        return false;
    if (m_pRecordFrame) {
        const Id3v2StoredFrame& frame = *m_pRecordFrame;
        if (frame.uData == kOwner + record.size() &&
            std::equal(record.begin(), record.end(), frame.pData + kOwner))
            return false;
        InfoRecord found;
        parseRecord(frame.pData + kOwner, frame.uData - kOwner, found);
        if (meansNewRecord(found, m_uNewOwnBytes))
            return false;
    }
    // The tag is rendered to the size it has where the new one fits, so
    // that the chunk keeps its size; what the chunk holds behind the tag
    // stays there.
    const Id3v2Layout& layout = *m_pId3Layout;
    Id3v2TagEdit edit(layout);
    Id3v2NewFrame frame = edit.privateFrame(kRecordOwner, record.data(), record.size());
    if (m_pRecordFrame)
        edit.replace(*m_pRecordFrame, std::move(frame));
    else
        edit.add(std::move(frame));
    std::vector<unsigned char> tag;
    std::string sError;
    // A tag that can not take the record is left as it is: its INFO items
    // count as the file's own at the next conversion.
    if (!edit.render(layout.size(), tag, sError))
        return false;
    chunk.clear();
    const std::size_t uBehind = m_vecId3Body.size() - std::min(m_vecId3Body.size(), layout.size());
    riff::putId(chunk, m_id3Chunk.uId);
    riff::putU32LE(chunk, static_cast<std::uint32_t>(tag.size() + uBehind));
    chunk.insert(chunk.end(), tag.begin(), tag.end());
    chunk.insert(chunk.end(), m_vecId3Body.end() - static_cast<std::ptrdiff_t>(uBehind), m_vecId3Body.end());
    if ((chunk.size() & 1) != 0)
        chunk.push_back(0);
    return true;
}
