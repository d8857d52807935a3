#include "Converter/SeratoDecoder.h"

#include "Converter/SeratoMarkerLayout.h"

#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/BoundedReader.h"

#include <limits>
#include <string>

namespace Layout = SeratoMarkerLayout;

bool SeratoDecoder::receiveSeratoMarkers(TagHandOver::ESeratoCarrier eCarrier, const unsigned char* pData,
                                         std::size_t uSize, const SmartPtr<ContentEntryTrack>& track)
{
    if (!pData || !track)
        return false;
    SeratoDecoder decoder;
    bool bDecoded = false;
    switch (eCarrier) {
    case TagHandOver::eSeratoID3Geob:
        bDecoded = decoder.parseSeratoMarkersBinaryFrame(pData, uSize, Layout::kID3EntrySize, Layout::kID3ValueBytes,
                                                         Layout::kID3BitsPerByte);
        break;
    case TagHandOver::eSeratoMP4Mark: {
        if (uSize > std::numeric_limits<std::uint32_t>::max())
            return false;
        OM::GP::BoundedReader reader(pData, uSize, OM::GP::Endian::eBigEndian);
        bDecoded = decoder.parseSeratoMP4Frame(reader, static_cast<std::uint32_t>(uSize));
        break;
    }
    case TagHandOver::eSeratoXiphField:
        bDecoded = decoder.parseSeratoXiphText(std::string(reinterpret_cast<const char*>(pData), uSize));
        break;
    default:
        return false;
    }
    // Markers stored before a walk stopped early are dropped with the rest.
    if (!bDecoded)
        return false;
    decoder.migrateSeratoCueLoopsToZendrix(track, eMergeOptionsDefault);
    return true;
}
