// Serato marker payloads: the first byte of an input picks the carrier (ID3v2
// object, MP4 payload, Xiph text), the rest is the payload as the tag readers
// hand it on. What decodes is migrated into a track that already has cues,
// once merged and once overwritten. Every decoded marker must lie in its
// slot range with a start and a length that are not negative, and the
// track's hot-cue slots must stay in 0..7 and distinct.

#include "FuzzSupport.h"

#include "Converter/SeratoDecoder.h"

#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/BoundedReader.h"

#include <bitset>
#include <cstdlib>
#include <string>

namespace {

void checkMarkers(const SeratoDecoder::CueMap& markers, int nLastSlot)
{
    for (const auto& slot : markers) {
        if (slot.first < 1 || slot.first > nLastSlot || !(slot.second.getStart() >= 0.0) ||
            !(slot.second.getLength() >= 0.0))
            std::abort();
    }
}

void checkHotCues(const ContentEntryTrack& track)
{
    std::bitset<ContentEntryTrackCue::kHotCueSlotCount> held;
    for (const ContentEntryTrackCue& cue : track.getCues()) {
        const int nSlot = cue.getHotCue();
        if (nSlot == ContentEntryTrackCue::kHotCueNone)
            continue;
        if (nSlot < 0 || nSlot >= ContentEntryTrackCue::kHotCueSlotCount || held.test(static_cast<std::size_t>(nSlot)))
            std::abort();
        held.set(static_cast<std::size_t>(nSlot));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    omfuzz::startServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned char* pPayload = data + 1;
    const std::size_t nPayload = size - 1;
    SeratoDecoder decoder;
    switch (data[0] % 3) {
    case 0:
        decoder.parseSeratoMarkersBinaryFrame(pPayload, nPayload, 22, 4, 7);
        break;
    case 1: {
        OM::GP::BoundedReader reader(pPayload, nPayload, OM::GP::Endian::eBigEndian);
        decoder.parseSeratoMP4Frame(reader, static_cast<std::uint32_t>(nPayload));
        break;
    }
    default:
        decoder.parseSeratoXiphText(std::string(reinterpret_cast<const char*>(pPayload), nPayload));
        break;
    }
    checkMarkers(decoder.getCues(), SeratoDecoder::kCueSlotCount);
    checkMarkers(decoder.getLoops(), SeratoDecoder::kLoopSlotCount);

    for (const auto mode : {SeratoDecoder::eMergeOptionsMerge, SeratoDecoder::eMergeOptionsOverwrite}) {
        SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
            ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
        for (double dStart : {0.0, 1000.0, 60000.0}) {
            ContentEntryTrackCue cue;
            cue.setStart(dStart);
            cue.setHotCue(static_cast<std::int32_t>(dStart) % 7);
            track->addCue(cue, false);
        }
        SeratoDecoder copy = decoder;
        if (!copy.migrateSeratoCueLoopsToZendrix(track, mode))
            std::abort();
        checkHotCues(*track);
    }
    omfuzz::resetAfterInput();
    return 0;
}
