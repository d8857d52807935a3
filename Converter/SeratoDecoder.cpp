#include "Converter/SeratoDecoder.h"

#include "Converter/SeratoMarkerLayout.h"

#include "OM/GP/BoundedReader.h"

#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/tbytevector.h>

#include <cstring>

namespace Layout = SeratoMarkerLayout;

SeratoDecoder::eSeratoDecoderMergeOptions SeratoDecoder::s_eMergeOptions = SeratoDecoder::eMergeOptionsMerge;

namespace {

OM::GP::WString numbered(const char16_t* pPrefix, std::int32_t n)
{
    const std::string sDigits = std::to_string(n);
    OM::GP::WString sName;
    sName.reserve(std::char_traits<char16_t>::length(pPrefix) + sDigits.size());
    sName.append(reinterpret_cast<const OM::GP::WChar*>(pPrefix));
    sName.append(sDigits.begin(), sDigits.end());
    return sName;
}

// A marker as every carrier makes it: reset values, then name and type.
ContentEntryTrackCue makeMarker(const char16_t* pPrefix, std::int32_t nSlot, std::int32_t nType,
                                std::int64_t nStart)
{
    ContentEntryTrackCue cue;
    cue.setName(numbered(pPrefix, nSlot));
    cue.setType(nType);
    if (nStart >= 0)
        cue.setStart(static_cast<double>(nStart));
    return cue;
}

// The markers of one kind, one per slot, named once: a copy shares the
// name the cue pool holds, where naming each marker anew would look its
// name up in the pool every time.
template <std::int32_t kSlots>
class MarkerPrototypes {
public:
    MarkerPrototypes(const char16_t* pPrefix, std::int32_t nType) : m_pPrefix(pPrefix), m_nType(nType)
    {
        for (std::int32_t nSlot = 1; nSlot <= kSlots; ++nSlot)
            m_markers[nSlot - 1] = makeMarker(pPrefix, nSlot, nType, -1);
    }

    // The marker makeMarker gives.
    ContentEntryTrackCue make(std::int32_t nSlot, std::int64_t nStart) const
    {
        if (nSlot < 1 || nSlot > kSlots)
            return makeMarker(m_pPrefix, nSlot, m_nType, nStart);
        ContentEntryTrackCue cue(m_markers[nSlot - 1]);
        if (nStart >= 0)
            cue.setStart(static_cast<double>(nStart));
        return cue;
    }

private:
    const char16_t* m_pPrefix;
    std::int32_t m_nType;
    ContentEntryTrackCue m_markers[kSlots];
};

std::uint32_t readValue(const unsigned char* p, std::uint32_t nValueBytes, std::uint32_t nBitsPerByte)
{
    const std::uint32_t mask = ((1u << nBitsPerByte) - 1u) & 0xFFu;
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < nValueBytes; ++i)
        value = (value << nBitsPerByte) | (p[i] & mask);
    return value;
}

} // namespace

void SeratoDecoder::storeCue(std::int32_t nSlot, std::int64_t nStart)
{
    static const MarkerPrototypes<kCueSlotCount> s_cues(u"Serato Cue ", ContentEntryTrackCue::eCueTypeCue);
    m_mapCues.insert_or_assign(nSlot, s_cues.make(nSlot, nStart));
}

void SeratoDecoder::storeLoop(std::int32_t nSlot, std::int64_t nStart, std::int64_t nEnd)
{
    static const MarkerPrototypes<kLoopSlotCount> s_loops(u"Serato Loop ", ContentEntryTrackCue::eCueTypeLoop);
    ContentEntryTrackCue loop = s_loops.make(nSlot, nStart);
    // In 64 bits: Serato's Xiph text carries loop positions near the ends of
    // the 32-bit range, whose difference would wrap to a positive length.
    const std::int64_t nLength = nEnd - nStart;
    if (nLength >= 0)
        loop.setLength(static_cast<double>(nLength));
    m_mapLoops.insert_or_assign(nSlot, std::move(loop));
}

bool SeratoDecoder::parseSeratoMarkersBinaryFrame(const unsigned char* pBody, std::size_t nSize,
                                                  std::uint32_t nEntrySize, std::uint32_t nValueBytes,
                                                  std::uint32_t nBitsPerByte)
{
    // A loop entry needs both flags and both values.
    if (!pBody || nValueBytes == 0 || nValueBytes > 4 || nBitsPerByte == 0 || nBitsPerByte > 8 ||
        nEntrySize < 2 + 2 * nValueBytes)
        return false;
    OM::GP::BoundedReader body(pBody, nSize, OM::GP::Endian::eBigEndian);
    const unsigned char* pHeader = body.take(Layout::kBodyHeaderSize);
    if (!pHeader || std::memcmp(pHeader, Layout::kBodyHeader, Layout::kBodyHeaderSize) != 0)
        return false;

    bool bFound = false;
    for (std::int32_t nSlot = 1; nSlot <= kCueSlotCount; ++nSlot) {
        const unsigned char* pEntry = body.take(nEntrySize);
        if (!pEntry)
            return false;
        if (pEntry[0] != 0)
            continue;
        storeCue(nSlot, readValue(pEntry + 1, nValueBytes, nBitsPerByte));
        bFound = true;
    }
    for (std::int32_t nSlot = 1; nSlot <= kLoopSlotCount; ++nSlot) {
        const unsigned char* pEntry = body.take(nEntrySize);
        if (!pEntry)
            return false;
        if (pEntry[0] != 0 || pEntry[1 + nValueBytes] != 0)
            continue;
        storeLoop(nSlot, readValue(pEntry + 1, nValueBytes, nBitsPerByte),
                  readValue(pEntry + 2 + nValueBytes, nValueBytes, nBitsPerByte));
        bFound = true;
    }
    return bFound;
}

TagLib::ID3v2::Frame* SeratoDecoder::getID3Frame(TagLib::ID3v2::Tag* pTag, const TagLib::ByteVector& frameId,
                                                 const TagLib::ByteVector& textForm)
{
    if (!pTag)
        return nullptr;
    const TagLib::ID3v2::FrameListMap& frames = pTag->frameListMap();
    const auto it = frames.find(frameId);
    if (it == frames.end())
        return nullptr;
    const TagLib::String sWanted(textForm, TagLib::String::Latin1);
    for (TagLib::ID3v2::Frame* pFrame : it->second) {
        if (pFrame && pFrame->toString() == sWanted)
            return pFrame;
    }
    return nullptr;
}

bool SeratoDecoder::parseSeratoID3Tag(TagLib::ID3v2::Tag* pTag)
{
    TagLib::ID3v2::Frame* pFrame = getID3Frame(pTag, TagLib::ByteVector(Layout::kID3FrameId),
                                               TagLib::ByteVector(Layout::kID3TextForm));
    // A frame of that text form under the id "GEOB" is one, unless a
    // damaged frame was kept as an unknown frame.
    auto* pObject = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(pFrame);
    if (!pObject)
        return false;
    const TagLib::ByteVector body = pObject->object();
    return parseSeratoMarkersBinaryFrame(reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                                         Layout::kID3EntrySize, Layout::kID3ValueBytes, Layout::kID3BitsPerByte);
}

bool SeratoDecoder::parseSeratoMP4Frame(OM::GP::BoundedReader& reader, std::uint32_t size)
{
    // A payload too short for a whole body, or claiming more bytes than
    // there are, is no marker payload: reading its missing bytes as zeros
    // would make up markers at 0 ms. Nothing is read then.
    if (size < Layout::kMP4MinPayloadSize || !reader.has(size))
        return false;
    const unsigned char* pMime = reader.take(Layout::kMimeTypeSize);
    if (!pMime || std::memcmp(pMime, Layout::kMimeType, Layout::kMimeTypeSize) != 0)
        return false;
    if (reader.u16() != 0)
        return false;
    const unsigned char* pDescription = reader.take(Layout::kDescriptionSize);
    if (!pDescription || std::memcmp(pDescription, Layout::kDescription, Layout::kDescriptionSize) != 0)
        return false;
    if (reader.u8() != 0)
        return false;
    const std::size_t nBodySize = size - Layout::kMP4EnvelopeSize;
    const unsigned char* pBody = reader.take(nBodySize);
    if (!pBody)
        return false;
    return parseSeratoMarkersBinaryFrame(pBody, nBodySize, Layout::kMP4EntrySize, Layout::kMP4ValueBytes,
                                         Layout::kMP4BitsPerByte);
}
