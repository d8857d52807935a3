// The cue chunk "CUEP": the track's whole cue list. Reading replaces the
// list, whatever the chunk holds.

#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"

#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/BoundedReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

std::uint32_t load32(const unsigned char* p, bool bBig)
{
    return bBig ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
}

double loadF64(const unsigned char* p, bool bBig)
{
    const std::uint64_t uFirst = load32(p, bBig);
    const std::uint64_t uSecond = load32(p + 4, bBig);
    const std::uint64_t uBits = bBig ? (uFirst << 32 | uSecond) : (uSecond << 32 | uFirst);
    double dValue;
    std::memcpy(&dValue, &uBits, sizeof dValue);
    return dValue;
}

char16_t unitAt(const unsigned char* pUnits, std::size_t i, bool bBig)
{
    const unsigned char* p = pUnits + 2 * i;
    return static_cast<char16_t>(bBig ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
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

    // The cue for the name of nUnits units at pUnits, or null.
    const ContentEntryTrackCue* find(const unsigned char* pUnits, std::size_t nUnits, bool bBig) const
    {
        for (std::size_t i = 0; i < m_uUsed; ++i) {
            if (m_names[i].size() == nUnits && sameUnits(m_names[i], pUnits, bBig))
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
    static bool sameUnits(const OM::GP::WString& sName, const unsigned char* pUnits, bool bBig)
    {
        // Names of one import share their front ("Serato Cue 1", "Serato Cue
        // 2"): the last unit tells most of them apart.
        if (!sName.empty() && sName.back() != unitAt(pUnits, sName.size() - 1, bBig))
            return false;
        for (std::size_t i = 0; i < sName.size(); ++i) {
            if (sName[i] != unitAt(pUnits, i, bBig))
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

// A record: [record version,] counted name, display order, type, start,
// length, repeats[, hot cue]; the numbers after the name take 28 bytes.
constexpr std::size_t kNumbersAfterName = 4 + 4 + 8 + 8 + 4;

// The size of the next record, 0 when it does not fit what is left or its
// record version is one this reader cannot step over: records carry no
// length, so nothing behind such a record can be read either. nUnits
// receives the length of its name.
std::size_t measureRecord(const OM::GP::BoundedReader& in, bool bRecordVersion, std::size_t& nUnits)
{
    std::size_t uAt = 0;
    if (bRecordVersion) {
        if (!in.has(4) || static_cast<std::int32_t>(in.peekU32()) > static_cast<std::int32_t>(kRecordVersion))
            return 0;
        uAt = 4;
    }
    if (!in.has(uAt + 4))
        return 0;
    const std::uint64_t uCount = in.peekU32(uAt);
    const std::size_t uLeft = in.remaining() - uAt - 4;
    const std::size_t uNumbers = kNumbersAfterName + (bRecordVersion ? 4 : 0);
    if (uCount > uLeft / 2 || uLeft - 2 * uCount < uNumbers)
        return 0;
    nUnits = static_cast<std::size_t>(uCount);
    return uAt + 4 + 2 * nUnits + uNumbers;
}

// The record measured at pRecord, in the tag version's layout.
void readRecord(const unsigned char* pRecord, std::size_t nUnits, std::uint32_t nTagVersion, bool bBig,
                CueNames& names, ContentEntryTrackCue& cue)
{
    const bool bRecordVersion = nTagVersion >= kFirstVersionWithRecordVersion;
    const unsigned char* p = pRecord + (bRecordVersion ? 4 : 0) + 4;
    if (const ContentEntryTrackCue* pKnown = names.find(p, nUnits, bBig)) {
        cue = *pKnown;
    } else {
        OM::GP::WString sName(nUnits, u'\0');
        for (std::size_t i = 0; i < nUnits; ++i)
            sName[i] = unitAt(p, i, bBig);
        cue.setName(sName);
        names.keep(sName, cue);
    }
    p += 2 * nUnits;
    cue.setDisplayOrder(static_cast<std::int32_t>(load32(p, bBig)));
    // One lower for version 1, counted in 32 bits that wrap: a stored
    // INT_MIN becomes INT_MAX rather than overflowing.
    std::uint32_t uType = load32(p + 4, bBig);
    if (nTagVersion == kVersionWithShiftedType)
        uType -= 1u;
    cue.setType(static_cast<std::int32_t>(uType));
    cue.setStart(validTime(loadF64(p + 8, bBig)));
    cue.setLength(validTime(loadF64(p + 16, bBig)));
    cue.setRepeats(static_cast<std::int32_t>(load32(p + 24, bBig)));
    if (bRecordVersion)
        cue.setHotCue(static_cast<std::int32_t>(load32(p + 28, bBig)));
}

} // namespace

bool MetadataCodec::processCues(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t, int)
{
    ContentEntryTrack& track = *context.track;
    const auto nCount = static_cast<std::int32_t>(in.u32());
    if (!in.ok())
        return false;

    // The count is not trusted: the walk stops at the first record that
    // does not fit what is left of the chunk. Each record is measured
    // before it is taken, and then read from its bytes.
    // The smallest record is 32 bytes (older layouts with an empty name).
    constexpr std::size_t kSmallestRecord = 32;
    ContentEntryTrack::CueList cues;
    if (nCount > 0)
        cues.reserve(std::min<std::size_t>(static_cast<std::size_t>(nCount), in.remaining() / kSmallestRecord));
    const bool bRecordVersion = context.nVersion >= kFirstVersionWithRecordVersion;
    const bool bBig = in.byteOrder() != OM::GP::Endian::eLittleEndian;
    CueNames& names = cueNames();
    for (std::int32_t i = 0; i < nCount; ++i) {
        std::size_t nUnits = 0;
        const std::size_t uSize = measureRecord(in, bRecordVersion, nUnits);
        const unsigned char* pRecord = uSize ? in.take(uSize) : nullptr;
        if (!pRecord)
            break;
        ContentEntryTrackCue cue;
        readRecord(pRecord, nUnits, context.nVersion, bBig, names, cue);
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
