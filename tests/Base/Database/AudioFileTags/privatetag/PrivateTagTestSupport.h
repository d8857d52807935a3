/*
 * The fixture starts the entry services before the codec's chunk table and stops them in the
 * reverse order. It wraps the codec's encode and decode so that tests pass byte vectors and
 * tracks. The free helpers append little-endian integers, float bits and unit-counted UTF-16 text,
 * and chunk and tag nest them into the root, header and data layout. fillTrack and the property
 * arrays give round-trip tests a track holding every listed value and a run of cues.
 */
#pragma once
// What the private-tag tests share: the services a track needs, the codec's
// chunk table, and small builders of tag bytes.

#include "../../ContentEntryTestSupport.h"

#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace privtagtest {

using Bytes = std::vector<unsigned char>;

class PrivateTagTestBase : public entrytest::EntryTestBase {
protected:
    static void SetUpTestSuite()
    {
        entrytest::EntryTestBase::SetUpTestSuite();
        MetadataCodec::initChunkMap();
    }
    static void TearDownTestSuite()
    {
        MetadataCodec::deInitChunkMap();
        entrytest::EntryTestBase::TearDownTestSuite();
    }

    // A reset track of a 10 MB file: every chunk size a test makes fits.
    static SmartPtr<ContentEntryTrack> freshTrack()
    {
        SmartPtr<ContentEntryTrack> track = newTrack();
        track->reset();
        track->setInt(eFileSizeKB, 10 * 1024);
        // Reset and the file size both mark fields; clearing the flags afterwards means only a
        // test's own setters count as changes.
        track->resetModifiedFlags();
        return track;
    }
    static Bytes encode(const SmartPtr<ContentEntryTrack>& track, int nFlags = 0)
    {
        Bytes out;
        MetadataCodec::encodeMetadata(out, SmartPtr<const ContentEntryTrack>(track), nFlags);
        return out;
    }
    static int decode(const Bytes& tag, const SmartPtr<ContentEntryTrack>& track, std::string* pError = nullptr,
                      int nFlags = 0)
    {
        // The codec's status comes back unchanged: the tests expect 0 when a tag reads through and
        // 1 when a payload announces more than its chunk holds.
        return MetadataCodec::decodeMetadata(tag.data(), tag.size(), track, nFlags, pError);
    }
};

// Little-endian appenders for hand-made tags.
inline void putU32(Bytes& out, std::uint32_t v)
{
    // Lowest byte first: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void putU64(Bytes& out, std::uint64_t v)
{
    // Low word first keeps all eight bytes little-endian.
    putU32(out, static_cast<std::uint32_t>(v));
    putU32(out, static_cast<std::uint32_t>(v >> 32));
}
inline void putF64(Bytes& out, double d)
{
    std::uint64_t bits;
    // memcpy copies the bit pattern without breaking aliasing rules, so NaN goes out with its
    // exact bits.
    std::memcpy(&bits, &d, sizeof bits);
    putU64(out, bits);
}
inline void putF32(Bytes& out, float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    putU32(out, bits);
}
inline void putText(Bytes& out, const OM::GP::WString& s)
{
    // The prefix counts UTF-16 units, not bytes: a surrogate pair counts 2, and u"ab" becomes 02
    // 00 00 00 61 00 62 00.
    putU32(out, static_cast<std::uint32_t>(s.size()));
    for (const char16_t c : s) {
        out.push_back(static_cast<unsigned char>(c));
        out.push_back(static_cast<unsigned char>(c >> 8));
    }
}
inline std::uint32_t readU32(const Bytes& in, std::size_t at)
{
    // This is the inverse of putU32; at + 4 must stay within the vector, since operator[] does no
    // check.
    return std::uint32_t(in[at]) | std::uint32_t(in[at + 1]) << 8 | std::uint32_t(in[at + 2]) << 16 |
           std::uint32_t(in[at + 3]) << 24;
}
inline void setU32(Bytes& in, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        in[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A chunk: id, size, child count, payload, children.
inline Bytes chunk(std::uint32_t nId, const Bytes& payload, const std::vector<Bytes>& children = {})
{
    Bytes body = payload;
    for (const Bytes& child : children)
        body.insert(body.end(), child.begin(), child.end());
    Bytes out;
    putU32(out, nId);
    // The size counts the payload and every child's full bytes but not this 12-byte head, so a
    // 4-byte payload with no children gives a 16-byte chunk whose size reads 4.
    putU32(out, static_cast<std::uint32_t>(body.size()));
    putU32(out, static_cast<std::uint32_t>(children.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A whole tag: the root over a header with "VRSN" (and "CHKS" when asked,
// patched to the right sum) and "DATA" with the given children.
inline Bytes tag(const std::vector<Bytes>& dataChildren, std::uint32_t nVersion = 3, bool bChecksum = true)
{
    Bytes version;
    putU32(version, nVersion);
    std::vector<Bytes> header;
    if (bChecksum)
        header.push_back(chunk(MetadataCodec::kIdChecksum, Bytes(4, 0)));
    header.push_back(chunk(MetadataCodec::kIdVersion, version));
    Bytes out = chunk(MetadataCodec::kIdRoot, {},
                      {chunk(MetadataCodec::kIdHeader, {}, header), chunk(MetadataCodec::kIdData, {}, dataChildren)});
    if (bChecksum) {
        std::uint32_t uSum = 0;
        MetadataCodec::computeChecksum(out.data(), out.size(), uSum);
        // The root's, the header's and CHKS's own 12-byte heads put the CHKS payload at 36; the
        // sum is taken while that field still holds zero.
        setU32(out, 36, uSum);
    }
    return out;
}

} // namespace privtagtest

namespace privtagtest {

// The properties fillTrack sets, grouped by setter, so round-trip tests can compare each group.
inline const EContentEntryProperties kTextProperties[] = {
    eTitle,   eArtist,   eAlbum,        eGenre, eLabel,      eComment,  eLyrics,     eComment2, eRemixer, eProducer,
    eMix,     eCatalogNo, eComposer,    eContentGroup, eKey, eBeatportId, eSubGenre, eVinylTrack, eIsrc};
inline const EContentEntryProperties kIntProperties[] = {eBitRate,    ePlayTime,    eRating,    eOfTracks,
                                                         eTrackNum,   eColor,       eModifiedDate, eImportDate,
                                                         eReleaseDate};
inline const EContentEntryProperties kFloatProperties[] = {eBpmTransientCoherence, eBpm, eBpmQuality, ePeakDb,
                                                           ePerceivedDb};

inline ContentEntryTrackCue makeCue(const OM::GP::WString& sName, std::int32_t nType, double dStart, double dLength,
                                    std::int32_t nHotCue, std::int32_t nRepeats = -1, std::int32_t nOrder = 0)
{
    ContentEntryTrackCue cue;
    cue.setName(sName);
    cue.setType(nType);
    cue.setStart(dStart);
    cue.setLength(dLength);
    cue.setHotCue(nHotCue);
    cue.setRepeats(nRepeats);
    cue.setDisplayOrder(nOrder);
    return cue;
}

// Every value chunk set, texts with units outside the 8-bit range and a
// surrogate pair, and `nCues` cues of every kind.
inline void fillTrack(ContentEntryTrack& track, int nCues = 6)
{
    int n = 0;
    for (const EContentEntryProperties e : kTextProperties)
        track.setText(e, u"V\u0141\xF6 \U0001F3B5 " + OM::GP::WString(1, static_cast<char16_t>(u'a' + n++)));
    track.setInt(eBitRate, 320000);
    track.setInt(ePlayTime, 245);
    track.setInt(eRating, 80);
    track.setInt(eOfTracks, 12);
    track.setInt(eTrackNum, 7);
    track.setInt(eColor, 3);
    // Dates pack year << 16 | month << 8 | day: 2024, 5, 17 gives (2024 << 16) | (5 << 8) | 17.
    track.setInt(eModifiedDate, (2024 << 16) | (5 << 8) | 17);
    track.setInt(eImportDate, (2023 << 16) | (1 << 8) | 2);
    track.setInt(eReleaseDate, (1999 << 16) | (12 << 8) | 31);
    track.setFlags(ePersistentFlags, ePersistentBpmLocked);
    track.setFloat(eBpmTransientCoherence, 127.98f);
    track.setFloat(eBpm, 128.0f);
    track.setFloat(eBpmQuality, 0.75f);
    track.setFloat(ePeakDb, -0.25f);
    track.setFloat(ePerceivedDb, -9.5f);
    TrackID identity;
    for (std::size_t i = 0; i < TrackID::kSize; ++i)
        identity.data()[i] = static_cast<std::uint8_t>(i * 7 + 1);
    track.setAudioId(identity);
    const std::int32_t kTypes[] = {0, 1, 2, 4, 5};
    for (int i = 0; i < nCues; ++i) {
        // Types cycle through 0, 1, 2, 4 and 5. Only type 5 gets a length of 4000.25 and 4
        // repeats. The first eight cues take hot cues 7 down to 0 and later ones take -1, and the
        // display order follows the index.
        const std::int32_t nType = kTypes[i % 5];
        track.addCue(makeCue(u"Cue \u00E9" + OM::GP::WString(1, static_cast<char16_t>(u'A' + i % 26)), nType,
                             1000.5 * i, nType == 5 ? 4000.25 : 0.0, i < 8 ? (7 - i) : -1, nType == 5 ? 4 : -1,
                             i),
                     false);
    }
}

} // namespace privtagtest
