// The cue chunk "CUEP": the track's whole cue list. Reading replaces the
// list, whatever the chunk holds.

#include "Base/Database/AudioFileTags/MetadataCodec.h"

#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/BoundedReader.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The layout written: a record version, then the fields and the hot cue.
constexpr std::uint32_t kRecordVersion = 1;
// Tags before version 3 carry neither a record version nor a hot cue, and
// version 1 stored every type one higher.
constexpr std::uint32_t kFirstVersionWithRecordVersion = 3;
constexpr std::uint32_t kVersionWithShiftedType = 1;

double validTime(double dValue)
{
    return (std::isnan(dValue) || dValue < 0.0) ? 0.0 : dValue;
}

// One record in the tag version's layout; false when it does not fit or its
// record version is one this reader cannot step over (records carry no
// length, so nothing behind it can be read either).
bool readRecord(OM::GP::BoundedReader& in, std::uint32_t nTagVersion, ContentEntryTrackCue& cue)
{
    if (nTagVersion >= kFirstVersionWithRecordVersion) {
        const auto nRecordVersion = static_cast<std::int32_t>(in.u32());
        if (nRecordVersion > static_cast<std::int32_t>(kRecordVersion))
            return false;
    }
    cue.setName(in.utf16Counted());
    cue.setDisplayOrder(in.s32());
    std::int32_t nType = in.s32();
    if (nTagVersion == kVersionWithShiftedType)
        nType -= 1;
    cue.setType(nType);
    cue.setStart(validTime(in.f64()));
    cue.setLength(validTime(in.f64()));
    cue.setRepeats(in.s32());
    if (nTagVersion >= kFirstVersionWithRecordVersion)
        cue.setHotCue(in.s32());
    return in.ok();
}

} // namespace

bool MetadataCodec::processCues(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t, int)
{
    ContentEntryTrack& track = *context.track;
    const auto nCount = static_cast<std::int32_t>(in.u32());
    if (!in.ok())
        return false;

    // The count is not trusted: the walk stops at the first record that
    // does not fit what is left of the chunk.
    // The smallest record is 32 bytes (older layouts with an empty name).
    constexpr std::size_t kSmallestRecord = 32;
    ContentEntryTrack::CueList cues;
    if (nCount > 0)
        cues.reserve(std::min<std::size_t>(static_cast<std::size_t>(nCount), in.remaining() / kSmallestRecord));
    for (std::int32_t i = 0; i < nCount; ++i) {
        OM::GP::BoundedReader record = in;
        ContentEntryTrackCue cue;
        if (!readRecord(record, context.nVersion, cue))
            break;
        in = record;
        cues.push_back(std::move(cue));
    }
    // Sorted by start; cues with equal starts keep the order they came in.
    const auto byStart = [](const ContentEntryTrackCue& a, const ContentEntryTrackCue& b) {
        return a.getStart() < b.getStart();
    };
    if (!std::is_sorted(cues.begin(), cues.end(), byStart))
        std::stable_sort(cues.begin(), cues.end(), byStart);
    track.replaceCues(std::move(cues));
    track.autoMapHotCues();
    return true;
}

bool MetadataCodec::processCues(ChunkWriter& out, ReadWriteData& context, std::uint32_t, int)
{
    const ContentEntryTrack::CueList& cues = context.track->getCues();
    out.u32(static_cast<std::uint32_t>(cues.size()));
    for (const ContentEntryTrackCue& cue : cues) {
        out.u32(kRecordVersion);
        out.utf16Counted(cue.getName());
        out.s32(cue.getDisplayOrder());
        out.s32(cue.getType());
        out.f64(cue.getStart());
        out.f64(cue.getLength());
        out.s32(cue.getRepeats());
        out.s32(cue.getHotCue());
    }
    return true;
}
