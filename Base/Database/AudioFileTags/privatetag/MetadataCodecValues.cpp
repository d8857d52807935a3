// The value chunks of the private tag: one track property each. A value that
// counts as unset writes nothing, so its chunk is left out; a chunk read
// replaces the track's value and marks the property when it changed. Values
// absent from a tag are never touched.

#include "Base/Utils/KeptRoom.h"
#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"

#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/BoundedReader.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr std::uint32_t id(const char (&name)[5])
{
    return makeChunkId(name);
}

constexpr EContentEntryProperties kNoProperty = eWholeEntry;

EContentEntryProperties textProperty(std::uint32_t nId)
{
    switch (nId) {
    case id("TIT2"): return eTitle;
    case id("TPE1"): return eArtist;
    case id("TALB"): return eAlbum;
    case id("TCON"): return eGenre;
    case id("LABL"): return eLabel;
    case id("COMM"): return eComment;
    case id("USLT"): return eLyrics;
    case id("COM2"): return eComment2;
    case id("TPE4"): return eRemixer;
    case id("PROD"): return eProducer;
    case id("TMIX"): return eMix;
    case id("CTLG"): return eCatalogNo;
    case id("TCOM"): return eComposer;
    case id("TIT1"): return eContentGroup;
    case id("TKEY"): return eKey;
    case id("BPID"): return eBeatportId;
    case id("SGNR"): return eSubGenre;
    case id("VTRK"): return eVinylTrack;
    case id("TSRC"): return eIsrc;
    default: return kNoProperty;
    }
}

// The s32 chunks with the lowest value that is written; FLGS is written
// whenever it is not 0, BITR too (a negative bitrate included).
struct IntChunk {
    EContentEntryProperties eProperty;
    bool (*pWritten)(std::int32_t);
};

bool notZero(std::int32_t n)
{
    return n != 0;
}
bool notNegative(std::int32_t n)
{
    return n >= 0;
}
bool positive(std::int32_t n)
{
    return n > 0;
}

IntChunk intChunk(std::uint32_t nId)
{
    switch (nId) {
    case id("BITR"): return {eBitRate, notZero};
    case id("TLEN"): return {ePlayTime, notNegative};
    case id("RANK"): return {eRating, notNegative};
    case id("TNMO"): return {eOfTracks, positive};
    case id("TRCK"): return {eTrackNum, positive};
    case id("FLGS"): return {ePersistentFlags, notZero};
    case id("COLR"): return {eColor, notNegative};
    default: return {kNoProperty, nullptr};
    }
}

EContentEntryProperties floatProperty(std::uint32_t nId)
{
    switch (nId) {
    case id("BPMT"): return eBpmTransientCoherence;
    case id("HBPM"): return eBpm;
    case id("BPMQ"): return eBpmQuality;
    case id("PKDB"): return ePeakDb;
    case id("PCDB"): return ePerceivedDb;
    default: return kNoProperty;
    }
}

EContentEntryProperties dateProperty(std::uint32_t nId)
{
    switch (nId) {
    case id("FMOD"): return eModifiedDate;
    case id("IPDT"): return eImportDate;
    case id("RLDT"): return eReleaseDate;
    default: return kNoProperty;
    }
}

} // namespace

bool MetadataCodec::processString(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId, int)
{
    const EContentEntryProperties eProperty = textProperty(nId);
    if (eProperty == kNoProperty)
        return true;
    const unsigned char* pUnits = nullptr;
    std::size_t nUnits = 0;
    if (!takeCountedText(in, pUnits, nUnits)) {
        OM::GP::WString sValue = in.utf16Counted();
        if (!in.ok())
            return false;
        context.track->setText(eProperty, std::move(sValue));
        return true;
    }
    // Made in a text kept per thread: a value equal to the track's, as a
    // second read of a file finds most of them, is compared and left there.
    thread_local OM::GP::WString t_sValue;
    const KeptRoomCap<OM::GP::WString> cap(t_sValue);
    unitsToText(pUnits, nUnits, t_sValue);
    context.track->setText(eProperty, t_sValue);
    return true;
}

bool MetadataCodec::processString(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int)
{
    const EContentEntryProperties eProperty = textProperty(nId);
    if (eProperty == kNoProperty)
        return true;
    const OM::GP::WString& sValue = context.track->getText(eProperty);
    if (!sValue.empty())
        out.utf16Counted(sValue);
    return true;
}

bool MetadataCodec::processInt(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId, int)
{
    const IntChunk chunk = intChunk(nId);
    if (chunk.eProperty == kNoProperty)
        return true;
    const std::int32_t nValue = in.s32();
    if (!in.ok())
        return false;
    ContentEntryTrack& track = *context.track;
    if (chunk.eProperty == ePersistentFlags)
        track.setFlags(ePersistentFlags, static_cast<std::uint32_t>(nValue));
    else
        track.setInt(chunk.eProperty, nValue);
    return true;
}

bool MetadataCodec::processInt(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int)
{
    const IntChunk chunk = intChunk(nId);
    if (chunk.eProperty == kNoProperty)
        return true;
    const ContentEntryTrack& track = *context.track;
    const std::int32_t nValue = chunk.eProperty == ePersistentFlags
                                    ? static_cast<std::int32_t>(track.getFlags(ePersistentFlags))
                                    : track.getInt(chunk.eProperty);
    if (chunk.pWritten(nValue))
        out.s32(nValue);
    return true;
}

bool MetadataCodec::processFloat(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId, int)
{
    const EContentEntryProperties eProperty = floatProperty(nId);
    if (eProperty == kNoProperty)
        return true;
    float fValue = in.f32();
    if (!in.ok())
        return false;
    // A quality above 1.0 means nothing more than a reliable tempo; a NaN
    // is taken as one too.
    if (eProperty == eBpmQuality && !(fValue <= 1.0f))
        fValue = 1.0f;
    ContentEntryTrack& track = *context.track;
    track.setFloat(eProperty, fValue);
    if (eProperty == ePeakDb || eProperty == ePerceivedDb)
        context.bLevelRead = true;
    return true;
}

bool MetadataCodec::processFloat(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int)
{
    const EContentEntryProperties eProperty = floatProperty(nId);
    if (eProperty == kNoProperty)
        return true;
    const float fValue = context.track->getFloat(eProperty);
    // The tempo values count from above 0, the levels are set whenever they
    // are not 0; a NaN is never written.
    const bool bLevel = eProperty == ePeakDb || eProperty == ePerceivedDb;
    const bool bWritten = bLevel ? (fValue < 0.0f || fValue > 0.0f) : fValue > 0.0f;
    if (bWritten)
        out.f32(fValue);
    return true;
}

bool MetadataCodec::processDate(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId, int)
{
    const EContentEntryProperties eProperty = dateProperty(nId);
    if (eProperty == kNoProperty)
        return true;
    const std::int32_t nValue = in.s32();
    if (!in.ok())
        return false;
    context.track->setInt(eProperty, nValue);
    return true;
}

bool MetadataCodec::processDate(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int)
{
    const EContentEntryProperties eProperty = dateProperty(nId);
    if (eProperty == kNoProperty)
        return true;
    const std::int32_t nValue = context.track->getInt(eProperty);
    if (nValue > 0)
        out.s32(nValue);
    return true;
}

bool MetadataCodec::processTrackID(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t, int)
{
    // Any other count is an identity this reader does not know; the
    // container steps over it.
    if (in.u32() != TrackID::kSize)
        return in.ok();
    TrackID identity;
    if (!in.read(identity.data(), TrackID::kSize))
        return false;
    context.track->setAudioId(identity);
    return true;
}

bool MetadataCodec::processTrackID(ChunkWriter& out, ReadWriteData& context, std::uint32_t, int)
{
    const TrackID& identity = context.track->getAudioId();
    if (identity.isNull())
        return true;
    out.u32(static_cast<std::uint32_t>(TrackID::kSize));
    out.raw(identity.data(), TrackID::kSize);
    return true;
}
