/*
 * Decodes the marker payloads a tag reader hands over for one file, each in a fresh decoder, then
 * gathers the accepted ones by slot into a single decoder and migrates them into the track once.
 * Payloads are taken in the order given, so a later payload wins any slot an earlier one also
 * filled.
 */
#include "Converter/SeratoDecoder.h"

#include "Converter/SeratoMarkerLayout.h"

#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/BoundedReader.h"

#include <limits>
#include <string>

namespace Layout = SeratoMarkerLayout;

bool SeratoDecoder::parsePayload(const TagHandOver::SeratoPayload& payload)
{
    if (!payload.pData)
        return false;
    switch (payload.eCarrier) {
    case TagHandOver::eSeratoID3Geob:
        return parseSeratoMarkersBinaryFrame(payload.pData, payload.uSize, Layout::kID3EntrySize,
                                             Layout::kID3ValueBytes, Layout::kID3BitsPerByte);
    case TagHandOver::eSeratoMP4Mark: {
        // The reader's length is cast to 32 bits below, so a longer payload is rejected rather
        // than truncated.
        if (payload.uSize > std::numeric_limits<std::uint32_t>::max())
            return false;
        OM::GP::BoundedReader reader(payload.pData, payload.uSize, OM::GP::Endian::eBigEndian);
        return parseSeratoMP4Frame(reader, static_cast<std::uint32_t>(payload.uSize));
    }
    case TagHandOver::eSeratoXiphField:
        return parseSeratoXiphText(std::string(reinterpret_cast<const char*>(payload.pData), payload.uSize));
    default:
        return false;
    }
}

void SeratoDecoder::takeMarkersOf(SeratoDecoder&& other)
{
    // insert_or_assign lets a later payload replace a slot, while slots it leaves empty keep the
    // earlier marker.
    for (auto& cue : other.m_mapCues)
        m_mapCues.insert_or_assign(cue.first, std::move(cue.second));
    for (auto& loop : other.m_mapLoops)
        m_mapLoops.insert_or_assign(loop.first, std::move(loop.second));
}

bool SeratoDecoder::receiveSeratoMarkers(const TagHandOver::SeratoPayload* pPayloads, std::size_t uCount,
                                         const SmartPtr<ContentEntryTrack>& track)
{
    if (!pPayloads || !track)
        return false;
    // Each payload is decoded on its own first: one whose walk stops early
    // is dropped whole, and takes no slot from an earlier one.
    SeratoDecoder decoder;
    bool bDecoded = false;
    // With uCount zero nothing is decoded and the call returns false.
    for (std::size_t i = 0; i < uCount; ++i) {
        SeratoDecoder one;
        if (!one.parsePayload(pPayloads[i]))
            continue;
        decoder.takeMarkersOf(std::move(one));
        bDecoded = true;
    }
    if (!bDecoded)
        return false;
    // The track was checked as non-null above, so this migration cannot fail and its result is not
    // needed.
    decoder.migrateSeratoCueLoopsToZendrix(track, eMergeOptionsDefault);
    return true;
}
