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

// Cue names repeat from track to track (a marker import names its cues by
// slot): the names read last are kept, each with a cue that carries it, and
// a name met again is taken by copying that cue, which shares the name the
// cue pool holds, instead of being made into a text and looked up in the
// pool. Per thread, so decodes on several threads need no lock.
class CueNames {
public:
    // Names longer than the cue pool takes are not kept: their cues own
    // them, and a copy would copy the text anyway.
    static constexpr std::size_t kMaxKeptLength = 32;
    static constexpr std::size_t kKept = 16;

    // The cue for the name in `bytes` (nUnits little-endian units), or null.
    const ContentEntryTrackCue* find(const unsigned char* pBytes, std::size_t nUnits) const
    {
        for (std::size_t i = 0; i < m_uUsed; ++i) {
            if (m_names[i].size() == nUnits && sameUnits(m_names[i], pBytes))
                return &m_cues[i];
        }
        return nullptr;
    }

    void keep(const OM::GP::WString& sName, const ContentEntryTrackCue& cue)
    {
        if (sName.size() > kMaxKeptLength)
            return;
        const std::size_t i = m_uUsed < kKept ? m_uUsed++ : m_uNext;
        m_uNext = (i + 1) % kKept;
        m_names[i] = sName;
        m_cues[i] = cue;
    }

private:
    static char16_t unitAt(const unsigned char* pBytes, std::size_t i)
    {
        return static_cast<char16_t>(pBytes[2 * i] | (pBytes[2 * i + 1] << 8));
    }

    static bool sameUnits(const OM::GP::WString& sName, const unsigned char* pBytes)
    {
        // Names of one import share their front ("Serato Cue 1", "Serato Cue
        // 2"): the last unit tells most of them apart.
        if (!sName.empty() && sName.back() != unitAt(pBytes, sName.size() - 1))
            return false;
        for (std::size_t i = 0; i < sName.size(); ++i) {
            if (sName[i] != unitAt(pBytes, i))
                return false;
        }
        return true;
    }

    OM::GP::WString m_names[kKept];
    ContentEntryTrackCue m_cues[kKept];
    std::size_t m_uUsed = 0;
    std::size_t m_uNext = 0;
};

CueNames& cueNames()
{
    thread_local CueNames t_names;
    return t_names;
}

// The record's counted name into the (new) cue.
void readName(OM::GP::BoundedReader& in, ContentEntryTrackCue& cue, CueNames& names)
{
    const unsigned char* pUnits = nullptr;
    std::size_t nUnits = 0;
    if (!MetadataCodec::takeCountedText(in, pUnits, nUnits)) {
        cue.setName(in.utf16Counted());
        return;
    }
    if (const ContentEntryTrackCue* pKnown = names.find(pUnits, nUnits)) {
        cue = *pKnown;
        return;
    }
    OM::GP::WString sName;
    MetadataCodec::unitsToText(pUnits, nUnits, sName);
    cue.setName(sName);
    names.keep(sName, cue);
}

// One record in the tag version's layout; false when it does not fit or its
// record version is one this reader cannot step over (records carry no
// length, so nothing behind it can be read either).
bool readRecord(OM::GP::BoundedReader& in, std::uint32_t nTagVersion, ContentEntryTrackCue& cue, CueNames& names)
{
    if (nTagVersion >= kFirstVersionWithRecordVersion) {
        const auto nRecordVersion = static_cast<std::int32_t>(in.u32());
        if (nRecordVersion > static_cast<std::int32_t>(kRecordVersion))
            return false;
    }
    readName(in, cue, names);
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
    CueNames& names = cueNames();
    for (std::int32_t i = 0; i < nCount; ++i) {
        OM::GP::BoundedReader record = in;
        ContentEntryTrackCue cue;
        if (!readRecord(record, context.nVersion, cue, names))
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
