/*
 * Checks which DATA children the codec writes for set and unset values, and how decoding hand-made
 * tags changes a track. Each case starts from freshTrack, so only its own setter or decode counts.
 * The fixture lists DATA's child ids by walking the encoded bytes through chunk sizes alone, which
 * assumes the root holds the header chunk first and DATA right after it.
 */
#include "PrivateTagTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>

using namespace privtagtest;

namespace {

class MetadataCodecValuesTest : public PrivateTagTestBase {
protected:
    // The ids of the children of "DATA" in an encoded tag.
    static std::vector<std::uint32_t> dataIds(const Bytes& bytes)
    {
        std::vector<std::uint32_t> ids;
        // The header chunk's body size sits at byte 16, after the root's 12-byte head, and DATA
        // follows it. With CHKS and VRSN of 16 bytes each, the header body is 32, so DATA starts
        // at 12 + 12 + 32 = 56.
        const std::size_t nData = 12 + 12 + readU32(bytes, 16);
        const std::size_t nEnd = nData + 12 + readU32(bytes, nData + 4);
        // A child's size covers its payload and its own children, so stepping 12 plus that size
        // lands on the next sibling; nested chunks are never listed.
        for (std::size_t at = nData + 12; at < nEnd; at += 12 + readU32(bytes, at + 4))
            ids.push_back(readU32(bytes, at));
        return ids;
    }
    static bool writes(const SmartPtr<ContentEntryTrack>& track, const char (&name)[5])
    {
        const std::vector<std::uint32_t> ids = dataIds(encode(track));
        return std::find(ids.begin(), ids.end(), makeChunkId(name)) != ids.end();
    }
};

} // namespace

TEST_F(MetadataCodecValuesTest, ValuesAreWrittenOnlyWhenSet)
{
    struct Row {
        const char* pName;
        void (*pSet)(ContentEntryTrack&);
        char sId[5];
        bool bWritten;
    };
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Row setters are plain function pointers, so their lambdas cannot capture, but a static local
    // can be named without capture.
    static float s_fNaN;
    s_fNaN = kNaN;
    // Zero and unset differ per field: rating, play time and color keep 0 and drop -1, track
    // number, flags, bitrate and release date drop 0, bpm drops zero, negatives and NaN, and peak
    // drops only NaN; play count and last-played date stay out even when set.
    const Row rows[] = {
        {"empty title", [](ContentEntryTrack& t) { t.setText(eTitle, u""); }, "TIT2", false},
        {"title", [](ContentEntryTrack& t) { t.setText(eTitle, u"x"); }, "TIT2", true},
        {"rating 0", [](ContentEntryTrack& t) { t.setInt(eRating, 0); }, "RANK", true},
        {"rating unset", [](ContentEntryTrack& t) { t.setInt(eRating, -1); }, "RANK", false},
        {"play time 0", [](ContentEntryTrack& t) { t.setInt(ePlayTime, 0); }, "TLEN", true},
        {"play time unset", [](ContentEntryTrack& t) { t.setInt(ePlayTime, -1); }, "TLEN", false},
        {"color 0", [](ContentEntryTrack& t) { t.setInt(eColor, 0); }, "COLR", true},
        {"color unset", [](ContentEntryTrack& t) { t.setInt(eColor, -1); }, "COLR", false},
        {"track number 0", [](ContentEntryTrack& t) { t.setInt(eTrackNum, 0); }, "TRCK", false},
        {"track number 1", [](ContentEntryTrack& t) { t.setInt(eTrackNum, 1); }, "TRCK", true},
        {"of tracks 0", [](ContentEntryTrack& t) { t.setInt(eOfTracks, 0); }, "TNMO", false},
        {"flags 0", [](ContentEntryTrack& t) { t.setFlags(ePersistentFlags, 0); }, "FLGS", false},
        {"flags", [](ContentEntryTrack& t) { t.setFlags(ePersistentFlags, 16); }, "FLGS", true},
        {"negative bitrate", [](ContentEntryTrack& t) { t.setInt(eBitRate, -5); }, "BITR", true},
        {"bitrate 0", [](ContentEntryTrack& t) { t.setInt(eBitRate, 0); }, "BITR", false},
        {"bpm 0", [](ContentEntryTrack& t) { t.setFloat(eBpm, 0.0f); }, "HBPM", false},
        {"bpm negative", [](ContentEntryTrack& t) { t.setFloat(eBpm, -1.0f); }, "HBPM", false},
        {"bpm NaN", [](ContentEntryTrack& t) { t.setFloat(eBpm, s_fNaN); }, "HBPM", false},
        {"peak negative", [](ContentEntryTrack& t) { t.setFloat(ePeakDb, -1.0f); }, "PKDB", true},
        {"peak NaN", [](ContentEntryTrack& t) { t.setFloat(ePeakDb, s_fNaN); }, "PKDB", false},
        {"perceived 0", [](ContentEntryTrack& t) { t.setFloat(ePerceivedDb, 0.0f); }, "PCDB", false},
        {"import date", [](ContentEntryTrack& t) { t.setInt(eImportDate, 1); }, "IPDT", true},
        {"release date 0", [](ContentEntryTrack& t) { t.setInt(eReleaseDate, 0); }, "RLDT", false},
        {"null identity", [](ContentEntryTrack& t) { t.setAudioId(TrackID()); }, "AUID", false},
        {"play count 12", [](ContentEntryTrack& t) { t.setInt(ePlayCount, 12); }, "PCNT", false},
        {"last played", [](ContentEntryTrack& t) { t.setInt(eLastPlayedDate, 5); }, "LPDT", false},
    };
    for (const Row& row : rows) {
        // A new track per row keeps one row's value out of the next row's encoding.
        SmartPtr<ContentEntryTrack> track = freshTrack();
        row.pSet(*track);
        EXPECT_EQ(writes(track, row.sId), row.bWritten) << row.pName;
    }
}

TEST_F(MetadataCodecValuesTest, ReadingReplacesValuesAndMarksOnlyChanges)
{
    SmartPtr<ContentEntryTrack> track = freshTrack();
    track->setText(eTitle, u"Old");
    track->setText(eArtist, u"Stays");
    track->setFloat(ePerceivedDb, -7.0f);
    track->setFloat(eBpmQuality, 1.0f);
    // The checks below then see only what the decode marked.
    track->resetModifiedFlags();

    // A text payload whose unit count is zero: the title becomes empty instead of being left
    // alone.
    Bytes emptyText(4, 0);
    Bytes quality;
    putF32(quality, 1.5f);
    Bytes level;
    putF32(level, -7.0f);
    ASSERT_EQ(decode(tag({chunk(makeChunkId("TIT2"), emptyText), chunk(makeChunkId("BPMQ"), quality),
                          chunk(makeChunkId("PCDB"), level)}),
                     track),
              0);
    EXPECT_EQ(track->getText(eTitle), u"");
    EXPECT_TRUE(track->isModified(eTitle));
    EXPECT_EQ(track->getText(eArtist), u"Stays") << "absent chunks leave values alone";
    EXPECT_FALSE(track->isModified(eArtist));
    // 1.5 comes down to 1.0, the value already stored, so the field is not marked; PCDB carrying
    // the stored -7.0 is not marked either.
    EXPECT_EQ(track->getFloat(eBpmQuality), 1.0f) << "clamped to 1.0";
    EXPECT_FALSE(track->isModified(eBpmQuality));
    EXPECT_FALSE(track->isModified(ePerceivedDb));

    Bytes nanQuality;
    putF32(nanQuality, std::numeric_limits<float>::quiet_NaN());
    // Setting 0.5 first shows that a NaN quality is not ignored: 1.0 is left in its place.
    track->setFloat(eBpmQuality, 0.5f);
    ASSERT_EQ(decode(tag({chunk(makeChunkId("BPMQ"), nanQuality)}), track), 0);
    EXPECT_EQ(track->getFloat(eBpmQuality), 1.0f);
}

TEST_F(MetadataCodecValuesTest, IdentityOfAnotherSizeIsSteppedOver)
{
    SmartPtr<ContentEntryTrack> track = freshTrack();
    // An identity payload is a 32-bit length and that many bytes; a length of 255 is stepped over,
    // and the title after it is still read.
    Bytes odd;
    putU32(odd, 255);
    odd.insert(odd.end(), 255, 0xAB);
    Bytes title;
    putText(title, u"After");
    ASSERT_EQ(decode(tag({chunk(makeChunkId("AUID"), odd), chunk(makeChunkId("TIT2"), title)}), track), 0);
    EXPECT_TRUE(track->getAudioId().isNull());
    EXPECT_EQ(track->getText(eTitle), u"After");

    // Here the announced length runs past the chunk's 100 bytes, and decode reports 1 instead of
    // skipping.
    Bytes shortId;
    putU32(shortId, 256);
    shortId.insert(shortId.end(), 100, 1);
    EXPECT_EQ(decode(tag({chunk(makeChunkId("AUID"), shortId)}), track), 1) << "256 announced, 100 there";
}

TEST_F(MetadataCodecValuesTest, LongerPayloadsAreSkipped)
{
    SmartPtr<ContentEntryTrack> track = freshTrack();
    Bytes rating;
    // A second word follows the rating; only the first four bytes are read, and the chunk size
    // carries the reader on to TIT2.
    putU32(rating, 60);
    putU32(rating, 0xDEADBEEF);
    Bytes title;
    putText(title, u"Next");
    ASSERT_EQ(decode(tag({chunk(makeChunkId("RANK"), rating), chunk(makeChunkId("TIT2"), title)}), track), 0);
    EXPECT_EQ(track->getInt(eRating), 60);
    EXPECT_EQ(track->getText(eTitle), u"Next");
}
