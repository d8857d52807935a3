#include "Base/Database/AudioFileTags/riff/WavTag.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/TagReadRoad.h"
#include "Base/Database/AudioFileTags/TagText.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2FrameValues.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2TrackValues.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"
#include "Base/Database/AudioFileTags/id3v2/TagLibId3v2FileTag.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"

#include "OM/GP/String.h"

#include <taglib/id3v2tag.h>

#include <algorithm>
#include <cstring>

WavTag::WavTag()
    : m_nPrivateTagSize(0), m_bExtendedWritten(false), m_bPrivateTagFound(false)
{
}

WavTag::~WavTag() = default;

OM::GP::WString WavTag::readDataString(const unsigned char* pBytes, std::size_t uSize)
{
    return tagtext::readUtf8OrWindowsLatin1(reinterpret_cast<const char*>(pBytes), uSize);
}

int WavTag::readTagInternal(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData)
{
    m_bWritePrivateTag = false;
    AudioFileInput file;
    if (!beginRead(track, bQuickRead, bWithAnalysisData, file))
        return 1;
    unsigned char head[12];
    if (!file.hasU32BE(0, riff::kRiff) || !file.readAt(0, head, sizeof(head))) {
        m_sError = riff::whyNotRiff(file);
        return 1;
    }

    TagReadRoad road(track);
    m_pReadRoad = &road;
    m_sFileTitle = fileTitleOf(*track);
    // Only the RIFF chunk is walked: whatever follows it (some writers
    // leave bytes behind the audio) holds nothing this class reads.
    const bool bRead = [&]() {
        OM::GP::BoundedReader header(head, sizeof(head), OM::GP::Endian::eLittleEndian);
        header.skip(4);
        const std::uint32_t uRiffSize = header.u32();
        if (uRiffSize > file.size() - riff::kHeaderSize)
            return fail("damaged file: the RIFF size (" + std::to_string(uRiffSize) + ") is larger than the file");
        if (uRiffSize < 4 || header.u32be() != riff::kWave)
            return fail("not a WAVE file");
        std::vector<riff::FileChunk> chunks;
        const std::uint64_t uBody = uRiffSize - 4u;
        if (!riff::scanChunks(file, 12, std::min(uBody + (uBody & 1), file.size() - 12), chunks, m_sError))
            return false;
        // The first record chunk, taken once the tags are read.
        bool bRecordChunk = false;
        std::vector<unsigned char> recordBody;
        for (const riff::FileChunk& chunk : chunks) {
            if (riff::isId3(chunk.uId)) {
                if (!readId3Chunk(file, chunk))
                    return false;
                continue;
            }
            if (chunk.uId == riff::kListRecord && !bRecordChunk) {
                if (!riff::readChunkBody(file, chunk, recordBody, m_sError))
                    return false;
                bRecordChunk = true;
            }
            if (chunk.uId != riff::kList)
                continue;
            std::vector<unsigned char> body;
            if (!riff::readChunkBody(file, chunk, body, m_sError))
                return false;
            OM::GP::BoundedReader reader(body, OM::GP::Endian::eLittleEndian);
            if (!readList(reader))
                return false;
        }
        takeRecords(bRecordChunk ? &recordBody : nullptr);
        return true;
    }();
    m_pReadRoad = nullptr;
    // An INFO item holds the value; the ID3v2 tag stands in for an item
    // the list lacks, leaves empty or holds stale. An empty item clears
    // the track's value, but an empty title item is no title: the track's
    // stays what a file without one gives it, the file's name.
    // A value the record shows the file held, and neither tag holds now,
    // the user removed: the private tag's, which the merge would keep where
    // the tags give none, goes as well.
    const InfoRecord* pRecord = record();
    std::uint32_t uRemoved = 0;
    for (std::size_t i = 0; i < std::size(kInfoTexts); ++i) {
        const bool bOwn = !isStale(i, m_asInfoText[i], (m_uInfoOwnBytes & (1u << i)) != 0);
        const OM::GP::WString& sText = bOwn && !m_asInfoText[i].empty() ? m_asInfoText[i] : m_asId3Text[i];
        const bool bClears = bOwn && (m_uInfoFound & (1u << i)) != 0 && kInfoTexts[i].eProperty != eTitle;
        if (!sText.empty() || bClears)
            track->setText(kInfoTexts[i].eProperty, sText);
        if (sText.empty() && pRecord && (pRecord->uItems & (1u << i)) != 0)
            uRemoved |= 1u << i;
    }
    if (!bRead)
        return 1;
    road.finish(m_bPrivateTagFound, m_nPrivateTagSize);
    for (std::size_t i = 0; i < std::size(kInfoTexts); ++i) {
        if ((uRemoved & (1u << i)) != 0)
            track->setText(kInfoTexts[i].eProperty, OM::GP::WString());
    }
    return 0;
}

bool WavTag::readList(OM::GP::BoundedReader& body)
{
    // A list too short for its type holds nothing; it is passed over.
    if (body.size() < 4 || body.u32be() != riff::kInfo)
        return true;
    skipRepeatedSize(body);
    takeListRecords(copyRecordOf(body));
    riff::Chunk item;
    for (;;) {
        switch (riff::nextChunk(body, item)) {
        case riff::eStep::eEnd:
            return true;
        case riff::eStep::eBroken:
            return fail("damaged item in the \"INFO\" list");
        case riff::eStep::eChunk:
            break;
        }
        if (item.uId == riff::kPrivateItem) {
            if (!readZendrixExtended(item.body))
                return false;
            continue;
        }
        // An empty item beside one that holds a text does not clear it.
        for (std::size_t i = 0; i < std::size(kInfoTexts); ++i) {
            if (kInfoTexts[i].uId == item.uId) {
                takeItemText(item, i, m_asInfoText[i], m_uInfoOwnBytes);
                m_uInfoFound |= 1u << i;
            }
        }
    }
}

void WavTag::skipRepeatedSize(OM::GP::BoundedReader& body)
{
    // Some writers repeat the list's size after "INFO" (the body size minus
    // 8): it is not an item.
    if (body.remaining() >= 4 && body.size() >= 8 && body.peekU32(0) == body.size() - 8)
        body.skip(4);
}

WavTag::CopyRecord WavTag::copyRecordOf(OM::GP::BoundedReader items)
{
    // Walks that do not add up end the search: the walk of the list itself
    // says what is damaged. A record holds one item of each id; should it
    // hold more, the last counts.
    CopyRecord record;
    riff::Chunk item;
    while (riff::nextChunk(items, item) == riff::eStep::eChunk) {
        if (item.uId != riff::kPrivateItem)
            continue;
        record.bPrivateItem = true;
        riff::Chunk sub;
        while (riff::nextChunk(item.body, sub) == riff::eStep::eChunk) {
            if (sub.uId == riff::kListRecord && !record.bListRecord) {
                record.bListRecord = true;
                record.listRecord = sub.body;
            }
            if (sub.uId != riff::kCopiedItems)
                continue;
            record.bFound = true;
            riff::Chunk copy;
            while (riff::nextChunk(sub.body, copy) == riff::eStep::eChunk) {
                for (std::size_t i = 0; i < std::size(kCopiedIds); ++i) {
                    if (kCopiedIds[i] == copy.uId) {
                        record.uItems |= 1u << i;
                        record.bodies[i] = copy.body;
                    }
                }
            }
        }
    }
    return record;
}

bool WavTag::readZendrixExtended(OM::GP::BoundedReader& body)
{
    riff::Chunk chunk;
    for (;;) {
        switch (riff::nextChunk(body, chunk)) {
        case riff::eStep::eEnd:
            return true;
        case riff::eStep::eBroken:
            return fail("damaged \"OMZD\" chunk");
        case riff::eStep::eChunk:
            break;
        }
        if (chunk.uId == riff::kPrivateTag)
            readZendrixBinary(chunk.body);
    }
}

bool WavTag::privateTagOf(OM::GP::BoundedReader body, const unsigned char*& pTag, std::size_t& uTag)
{
    pTag = nullptr;
    uTag = 0;
    riff::Chunk data;
    // Sub-chunks that do not add up end the search; what was found stays.
    while (riff::nextChunk(body, data) == riff::eStep::eChunk) {
        if (data.uId == riff::kData) {
            pTag = data.body.current();
            uTag = data.body.size();
        }
    }
    return pTag != nullptr && uTag > 0;
}

bool WavTag::readZendrixBinary(OM::GP::BoundedReader& body)
{
    const unsigned char* pTag = nullptr;
    std::size_t uTag = 0;
    if (!privateTagOf(body, pTag, uTag))
        return true;
    // The last tag that decodes is the track's; one that does not (a newer
    // version, a damaged one) leaves those before it. The size recorded is
    // that of the tag with its padding, which is what the writer pads
    // against: an unchanged tag is written back to the same size.
    if (m_pReadRoad->decodePrivateTag(pTag, uTag, m_bWithAnalysisData)) {
        m_bPrivateTagFound = true;
        m_nPrivateTagSize = static_cast<std::uint32_t>(uTag);
    }
    return true;
}

bool WavTag::readId3Chunk(const AudioFileInput& file, const riff::FileChunk& chunk)
{
    std::vector<unsigned char> body;
    if (!riff::readChunkBody(file, chunk, body, m_sError))
        return false;
    // The tag is walked once, for the markers and the texts: one that does
    // not read whole (damaged, its compressed frames past what a tag may
    // hold, sizes that read two ways) fails the read, as in any other file,
    // rather than lose the markers it holds.
    Id3v2Layout layout;
    if (!layout.parse(body.data(), body.size()))
        return fail(layout.error());
    // The markers go to the road of a read; a write asks for the texts.
    for (const Id3v2StoredFrame& frame : layout.frames()) {
        const unsigned char* pMarkers = nullptr;
        std::size_t uMarkers = 0;
        if (m_pReadRoad && id3v2values::seratoMarkers(frame, pMarkers, uMarkers)) {
            m_pReadRoad->keepSeratoPayload(TagHandOver::eSeratoID3Geob, pMarkers, uMarkers);
            break;
        }
    }
    readId3Texts(layout, m_asId3Text);
    m_bId3Chunk = true;
    m_bId3Tag = m_bId3Tag || !layout.frames().empty();
    if (m_sId3Date.empty()) {
        std::vector<OM::GP::WString> dates;
        Id3v2TrackValues(layout, Id3v2Neighbours()).dateTexts(dates);
        if (!dates.empty())
            m_sId3Date = dates.front();
    }
    // The record of the first tag that holds one counts; it is read once
    // the chunks are, where no record chunk holds one.
    for (const Id3v2StoredFrame& frame : layout.frames()) {
        if (m_bFrameRecord || !isRecordFrame(frame))
            continue;
        m_bFrameRecord = true;
        m_vecFrameRecord.assign(frame.pData + sizeof kRecordOwner, frame.pData + frame.uData);
        if (!m_pReadRoad && !m_pId3Layout)
            m_pRecordFrame = &frame;
    }
    // A write edits the first "id3 " chunk's tag, whose frames point into
    // the layout, which moves along.
    if (!m_pReadRoad && !m_pId3Layout) {
        m_id3Chunk = chunk;
        m_vecId3Body = std::move(body);
        m_pId3Layout = std::make_unique<Id3v2Layout>(std::move(layout));
    }
    return true;
}

void WavTag::readId3Texts(const Id3v2Layout& layout, InfoTexts& texts)
{
    const Id3v2TrackValues values(layout, Id3v2Neighbours());
    static constexpr struct {
        EContentEntryProperties eProperty;
        Id3v2TrackValues::EText eText;
    } kTexts[] = {{eTitle, Id3v2TrackValues::eTitle},
                  {eArtist, Id3v2TrackValues::eArtist},
                  {eAlbum, Id3v2TrackValues::eAlbum},
                  {eGenre, Id3v2TrackValues::eGenre},
                  // The comment without description, which is the user's.
                  {eComment, Id3v2TrackValues::eComment}};
    OM::GP::WString sText;
    for (const auto& text : kTexts) {
        if (!values.text(text.eText, sText) || sText.empty())
            continue;
        for (std::size_t i = 0; i < std::size(kInfoTexts); ++i) {
            if (kInfoTexts[i].eProperty == text.eProperty && texts[i].empty())
                texts[i] = sText;
        }
    }
}

namespace {

// Sub-chunks of the record: the INFO list carries copies; the ids of the
// items that are copies (four bytes each).
constexpr std::uint32_t kRecordCopies = riff::fourCC("COPY");
constexpr std::uint32_t kRecordCopied = riff::fourCC("CPYD");

} // namespace

bool WavTag::isRecordFrame(const Id3v2StoredFrame& frame)
{
    return !frame.pUnreadable && frame.uReadId == id3v2Id("PRIV") && frame.uData >= sizeof kRecordOwner &&
           std::memcmp(frame.pData, kRecordOwner, sizeof kRecordOwner) == 0;
}

void WavTag::parseRecord(const unsigned char* pBytes, std::size_t uBytes, InfoRecord& record)
{
    // Each entry: the INFO text, a zero byte, the ID3v2 tag's text, both
    // UTF-8. Sub-chunks that do not add up end the record.
    record = InfoRecord();
    record.bFound = true;
    OM::GP::BoundedReader body(pBytes, uBytes, OM::GP::Endian::eLittleEndian);
    riff::Chunk entry;
    while (riff::nextChunk(body, entry) == riff::eStep::eChunk) {
        if (entry.uId == kRecordCopies)
            record.bCopies = true;
        if (entry.uId == kRecordCopied) {
            record.bCopyList = true;
            while (entry.body.remaining() >= 4) {
                const std::uint32_t uCopied = entry.body.u32be();
                for (std::size_t i = 0; i < std::size(kCopiedIds); ++i) {
                    if (kCopiedIds[i] == uCopied)
                        record.uCopies |= 1u << i;
                }
            }
        }
        for (std::size_t i = 0; i < std::size(kCopiedIds); ++i) {
            if (kCopiedIds[i] != entry.uId)
                continue;
            const unsigned char* p = entry.body.current();
            const std::size_t n = entry.body.size();
            const std::size_t uZero = static_cast<std::size_t>(std::find(p, p + n, 0) - p);
            record.uItems |= 1u << i;
            record.asInfo[i] = tagtext::readUtf8OrWindowsLatin1(reinterpret_cast<const char*>(p), uZero);
            record.asId3[i] = uZero < n ? tagtext::readUtf8OrWindowsLatin1(reinterpret_cast<const char*>(p) + uZero + 1,
                                                                           n - uZero - 1)
                                        : OM::GP::WString();
        }
    }
}

std::vector<unsigned char> WavTag::recordBytes(const InfoRecord& record)
{
    std::vector<unsigned char> out;
    if (record.bCopies)
        riff::putChunk(out, kRecordCopies, nullptr, 0);
    std::vector<unsigned char> copied;
    for (std::size_t i = 0; i < std::size(kCopiedIds); ++i) {
        if ((record.uItems & (1u << i)) == 0)
            continue;
        std::string sEntry = OM::GP::wstrToUTF8(record.asInfo[i]);
        sEntry.push_back('\0');
        sEntry += OM::GP::wstrToUTF8(record.asId3[i]);
        riff::putChunk(out, kCopiedIds[i], reinterpret_cast<const unsigned char*>(sEntry.data()), sEntry.size());
        if ((record.uCopies & (1u << i)) != 0)
            riff::putId(copied, kCopiedIds[i]);
    }
    // A record of nothing is not written; any other states its copies.
    if (out.empty())
        return out;
    riff::putChunk(out, kRecordCopied, copied.data(), copied.size());
    return out;
}

void WavTag::takeRecords(const std::vector<unsigned char>* pChunkBody)
{
    // Both are written alike; the chunk stays where a tagger makes the
    // ID3v2 tag anew, and where our frame could not be written into it.
    if (pChunkBody)
        parseRecord(pChunkBody->data(), pChunkBody->size(), m_chunkRecord);
    else if (m_bFrameRecord)
        parseRecord(m_vecFrameRecord.data(), m_vecFrameRecord.size(), m_frameRecord);
}

void WavTag::takeListRecords(const CopyRecord& copies)
{
    m_bOwnPrivateItem = m_bOwnPrivateItem || copies.bPrivateItem;
    if (copies.bListRecord && !m_listRecord.bFound)
        parseRecord(copies.listRecord.current(), copies.listRecord.size(), m_listRecord);
    if (!copies.bFound)
        return;
    m_legacyRecord.bFound = m_legacyRecord.bCopies = true;
    for (std::size_t i = 0; i < std::size(kCopiedIds); ++i) {
        if ((copies.uItems & (1u << i)) == 0)
            continue;
        m_legacyRecord.uItems |= 1u << i;
        m_legacyRecord.asInfo[i] = readDataString(copies.bodies[i].current(), copies.bodies[i].size());
        m_legacyRecord.asId3[i] = m_legacyRecord.asInfo[i];
    }
}

const WavTag::InfoRecord* WavTag::record() const
{
    if (m_chunkRecord.bFound)
        return &m_chunkRecord;
    if (m_frameRecord.bFound)
        return &m_frameRecord;
    if (m_listRecord.bFound)
        return &m_listRecord;
    return m_bId3Chunk && m_legacyRecord.bFound ? &m_legacyRecord : nullptr;
}

const OM::GP::WString& WavTag::id3Text(std::size_t i) const
{
    return i < kCopiedDate ? m_asId3Text[i] : m_sId3Date;
}

bool WavTag::InfoRecord::isCopy(std::size_t i) const
{
    if ((uItems & (1u << i)) == 0)
        return false;
    if (bCopyList)
        return (uCopies & (1u << i)) != 0;
    // An earlier version's record does not say which items are copies. Its
    // texts are equal for a copy, but also for a user's item that holds what
    // the ID3v2 tag holds; that version copied every field only where the
    // list carries copies, else the title alone.
    return (bCopies || kCopiedIds[i] == riff::kTitle) && !asInfo[i].empty() && asInfo[i] == asId3[i];
}

void WavTag::takeItemText(const riff::Chunk& item, std::size_t i, OM::GP::WString& sText, std::uint32_t& uOwnBytes)
{
    OM::GP::WString sItem = readDataString(item.body.current(), item.body.size());
    if (sItem.empty())
        return;
    if (holdsOwnBytes(item.body.current(), item.body.size(), sItem))
        uOwnBytes |= 1u << i;
    else
        uOwnBytes &= ~(1u << i);
    sText = std::move(sItem);
}

bool WavTag::holdsOwnBytes(const unsigned char* pBytes, std::size_t uBytes, const OM::GP::WString& sText)
{
    if (uBytes == 0 || std::find(pBytes, pBytes + uBytes, 0) != pBytes + uBytes)
        return false;
    // ASCII, as most texts are, reads as itself and is written as it reads.
    if (std::all_of(pBytes, pBytes + uBytes, [](unsigned char c) { return c < 0x80; }))
        return sText.size() == uBytes;
    const std::string sUtf8 = OM::GP::wstrToUTF8(sText);
    return sUtf8.size() == uBytes && std::equal(pBytes, pBytes + uBytes, sUtf8.begin(),
                                                [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

bool WavTag::isStale(std::size_t i, const OM::GP::WString& sInfo, bool bOwnBytes) const
{
    if (sInfo.empty())
        return false;
    const InfoRecord* pRecord = record();
    if (pRecord && (pRecord->uItems & (1u << i)) != 0) {
        // An INFO text changed since the record is the user's newest, and so
        // is an ID3v2 text set since, but one set to the item's own text,
        // which leaves the item what it was. An ID3v2 text the user removed
        // takes only our copy of it along: an INFO text of the user's own,
        // or one we can not tell from the user's, is then the newest value
        // the file holds. Where the whole ID3v2 tag went (a copy was made of
        // a text it held), the copies it left are the list's own.
        const OM::GP::WString& sId3 = id3Text(i);
        if (sInfo != pRecord->asInfo[i] || sId3 == pRecord->asId3[i] || sId3 == sInfo)
            return false;
        return !sId3.empty() || (pRecord->isCopy(i) && bOwnBytes && m_bId3Tag);
    }
    // A title that is the file's name, in a list a version of ours wrote
    // that recorded no text of the list, stands for no title: earlier
    // versions gave a track of none its file's name and recorded nothing
    // (the records of copies alone name no other item). In a list another
    // tool wrote it is the file's own, and so is a title set since a record
    // of the list's texts, which would hold it.
    return kCopiedIds[i] == riff::kTitle && (!pRecord || pRecord == &m_legacyRecord) && m_bOwnPrivateItem &&
           sInfo == m_sFileTitle && !id3Text(i).empty() && id3Text(i) != sInfo;
}

OM::GP::WString WavTag::fileTitleOf(const ContentEntryTrack& track)
{
    if (track.getPrimaryKey().isNull())
        return OM::GP::WString();
    return PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(track.getPrimaryKey()).getNameBody();
}
