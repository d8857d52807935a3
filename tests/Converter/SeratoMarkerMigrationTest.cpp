// Decoded Serato markers moved into a track's cue list: overwrite and merge,
// hot-cue slots, and a second conversion of the same file.

#include "Converter/SeratoDecoder.h"

#include "Base/Database/ContentEntryTrack.h"


#include "../Base/Database/ContentEntryTestSupport.h"
#include "SeratoMarkerBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// start, type, hot-cue slot
using CueRow = std::tuple<double, int, int>;
using Rows = std::vector<CueRow>;

// Feeds decoded Serato markers into a track's cue list through migrateSeratoCueLoopsToZendrix and
// receiveSeratoMarkers, then compares the rows of start, type and hot-cue slot that result. The
// helper decoded fills a decoder from an ID3 body. newTrack builds a track with the given cues and
// clears its modified flags, so isModified(eCues) reports only what migration changed. The fixture
// resets the static merge mode before and after each test because eMergeOptionsDefault reads it.
// The tests cover overwrite against merge case by case, the default mode, an empty decoder, two
// conversions in a row, and the receiver that takes a file's payloads together.
constexpr int kCue = ContentEntryTrackCue::eCueTypeCue;
constexpr int kLoop = ContentEntryTrackCue::eCueTypeLoop;
constexpr int kGrid = ContentEntryTrackCue::eCueTypeGrid;

// Entries need the platform library, the primary keys and the track statics.
class SeratoMarkerMigration : public entrytest::EntryTestBase {
protected:
    // s_eMergeOptions is static, so each test starts in merge mode whatever ran before it.
    void SetUp() override { SeratoDecoder::s_eMergeOptions = SeratoDecoder::eMergeOptionsMerge; }
    void TearDown() override
    {
        // Restored before the base teardown, so a test that switched to overwrite does not leak
        // that mode into the next.
        SeratoDecoder::s_eMergeOptions = SeratoDecoder::eMergeOptionsMerge;
        EntryTestBase::TearDown();
    }

    static SmartPtr<ContentEntryTrack> newTrack(const Rows& cues = {})
    {
        SmartPtr<ContentEntryTrack> track = EntryTestBase::newTrack();
        for (const CueRow& row : cues) {
            ContentEntryTrackCue cue;
            cue.setStart(std::get<0>(row));
            cue.setType(std::get<1>(row));
            cue.setHotCue(std::get<2>(row));
            track->appendCue(cue);
        }
        // Clears the flags set by appending cues, so a later isModified(eCues) reflects the
        // migration alone.
        track->resetModifiedFlags();
        return track;
    }

    // Rows come in the track's own order. Every expected list is sorted by start, so the
    // comparisons also check the order migration leaves.
    static Rows rowsOf(const SmartPtr<ContentEntryTrack>& track)
    {
        Rows rows;
        for (const ContentEntryTrackCue& cue : track->getCues())
            rows.emplace_back(cue.getStart(), cue.getType(), cue.getHotCue());
        return rows;
    }
};

// A decoder holding what the body gives.
SeratoDecoder decoded(const seratotest::BodyBuilder& builder)
{
    SeratoDecoder decoder;
    // The parse result is ignored; a body with no slot set leaves an empty decoder.
    decoder.parseSeratoMarkersBinaryFrame(builder.body.data(), builder.body.size(), 22, 4, 7);
    return decoder;
}

// The receiver given one payload, as a file with one carrier hands it over.
bool receive(TagHandOver::ESeratoCarrier eCarrier, const seratotest::Bytes& data,
             const SmartPtr<ContentEntryTrack>& track)
{
    // One payload pointing into data, which must stay alive for the call.
    const TagHandOver::SeratoPayload payload{eCarrier, data.data(), data.size()};
    return SeratoDecoder::receiveSeratoMarkers(&payload, 1, track);
}

} // namespace

TEST_F(SeratoMarkerMigration, Cases)
{
    using seratotest::id3Body;
    const SeratoDecoder::eSeratoDecoderMergeOptions kOverwrite = SeratoDecoder::eMergeOptionsOverwrite;
    const SeratoDecoder::eSeratoDecoderMergeOptions kMerge = SeratoDecoder::eMergeOptionsMerge;
    struct Case {
        const char* name;
        Rows before;
        seratotest::BodyBuilder markers;
        SeratoDecoder::eSeratoDecoderMergeOptions mode;
        Rows after;
    };
    // Five cues at 21000 to 25000 ms take hot cues 0 to 4. With six old cues and two loops, only
    // slots 5 to 7 remain: the three earliest old cues take them, and the later three and both
    // loops keep -1.
    seratotest::BodyBuilder manyCues = id3Body();
    for (int k = 1; k <= 5; ++k)
        manyCues.cue(k, 20000 + 1000 * k, 7);
    manyCues.loop(1, 40000, 41000, 7).loop(2, 50000, 51000, 7);
    // Serato cue slot n ends with hot cue n − 1 in every case. An old cue or grid marker within
    // 100 ms of a marker, inclusive, gives way to it; of 970 and 990 only the nearer goes. Markers
    // 80 ms apart both stay.
    const Case cases[] = {
        {"overwrite drops the track's cues",
         {{1000, kCue, 3}, {5000, kCue, -1}},
         id3Body().cue(1, 2000, 7).cue(3, 3000, 7),
         kOverwrite,
         {{2000, kCue, 0}, {3000, kCue, 2}}},
        {"merge keeps them without slots",
         {{1000, kCue, 3}, {5000, kCue, -1}},
         id3Body().cue(1, 2000, 7).cue(3, 3000, 7),
         kMerge,
         {{1000, kCue, -1}, {2000, kCue, 0}, {3000, kCue, 2}, {5000, kCue, -1}}},
        {"a marker replaces the old cue within 100 ms",
         {{1050, kCue, -1}, {4000, kCue, -1}},
         id3Body().cue(1, 1000, 7),
         kMerge,
         {{1000, kCue, 0}, {4000, kCue, -1}}},
        {"exactly 100 ms is within",
         {{1100, kCue, -1}, {4000, kCue, -1}},
         id3Body().cue(1, 1000, 7),
         kMerge,
         {{1000, kCue, 0}, {4000, kCue, -1}}},
        {"101 ms is not",
         {{1101, kCue, -1}},
         id3Body().cue(1, 1000, 7),
         kMerge,
         {{1000, kCue, 0}, {1101, kCue, -1}}},
        {"a loop replaces a grid marker",
         {{12000, kGrid, -1}, {30000, kCue, -1}},
         id3Body().loop(1, 12050, 14000, 7),
         kMerge,
         {{12050, kLoop, 0}, {30000, kCue, 1}}},
        {"two markers 80 ms apart both stay, only old cues give way",
         {{5000, kCue, -1}},
         id3Body().cue(1, 1000, 7).cue(2, 1080, 7),
         kMerge,
         {{1000, kCue, 0}, {1080, kCue, 1}, {5000, kCue, -1}}},
        {"the nearest old cue gives way",
         {{970, kCue, -1}, {990, kCue, -1}},
         id3Body().cue(1, 1000, 7),
         kMerge,
         {{970, kCue, -1}, {1000, kCue, 0}}},
        {"a track without cues is overwritten in merge mode",
         {},
         id3Body().cue(1, 1000, 7).cue(2, 1080, 7),
         kMerge,
         {{1000, kCue, 0}, {1080, kCue, 1}}},
        {"overwrite: the loop takes the lowest free slot",
         {},
         id3Body().cue(1, 1000, 7).cue(3, 3000, 7).loop(1, 5000, 6000, 7),
         kOverwrite,
         {{1000, kCue, 0}, {3000, kCue, 2}, {5000, kLoop, 1}}},
        {"merge: old cues and the loop take slots in start order",
         {{1000, kCue, 5}, {2000, kCue, -1}, {9000, kCue, 2}},
         id3Body().loop(1, 5000, 6000, 7),
         kMerge,
         {{1000, kCue, 0}, {2000, kCue, 1}, {5000, kLoop, 2}, {9000, kCue, 3}}},
        {"merge: slots run out after 8",
         {{1000, kCue, -1}, {2000, kCue, -1}, {3000, kCue, -1}, {4000, kCue, -1}, {5000, kCue, -1}, {6000, kCue, -1}},
         manyCues,
         kMerge,
         {{1000, kCue, 5},
          {2000, kCue, 6},
          {3000, kCue, 7},
          {4000, kCue, -1},
          {5000, kCue, -1},
          {6000, kCue, -1},
          {21000, kCue, 0},
          {22000, kCue, 1},
          {23000, kCue, 2},
          {24000, kCue, 3},
          {25000, kCue, 4},
          {40000, kLoop, -1},
          {50000, kLoop, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<ContentEntryTrack> track = newTrack(c.before);
        SeratoDecoder decoder = decoded(c.markers);
        EXPECT_TRUE(decoder.migrateSeratoCueLoopsToZendrix(track, c.mode));
        EXPECT_EQ(c.after, rowsOf(track));
        // Each case changes the cue list, so the flag cleared in newTrack must be set again.
        EXPECT_TRUE(track->isModified(eCues));
        // Loops keep their length.
        for (const ContentEntryTrackCue& cue : track->getCues()) {
            if (cue.getType() == kLoop) {
                // Every loop here has its end after its start, so a positive length must survive
                // migration.
                EXPECT_GT(cue.getLength(), 0.0);
            }
        }
    }
}

TEST_F(SeratoMarkerMigration, DefaultModeIsTheRunsMode)
{
    const Rows before = {{1000, kCue, -1}};
    SeratoDecoder decoder = decoded(seratotest::id3Body().cue(2, 3000, 7));
    // Set after decoding: the default mode takes the static's value when migration runs.
    SeratoDecoder::s_eMergeOptions = SeratoDecoder::eMergeOptionsOverwrite;
    SmartPtr<ContentEntryTrack> track = newTrack(before);
    EXPECT_TRUE(decoder.migrateSeratoCueLoopsToZendrix(track, SeratoDecoder::eMergeOptionsDefault));
    // Overwrite drops the 1000 ms cue, and cue slot 2 gets hot cue 1.
    EXPECT_EQ((Rows{{3000, kCue, 1}}), rowsOf(track));

    SeratoDecoder::s_eMergeOptions = SeratoDecoder::eMergeOptionsMerge;
    track = newTrack(before);
    EXPECT_TRUE(decoder.migrateSeratoCueLoopsToZendrix(track, SeratoDecoder::eMergeOptionsDefault));
    EXPECT_EQ((Rows{{1000, kCue, -1}, {3000, kCue, 1}}), rowsOf(track));
}

TEST_F(SeratoMarkerMigration, NothingDecodedLeavesTheTrackAlone)
{
    SmartPtr<ContentEntryTrack> track = newTrack({{1000, kCue, 4}});
    SeratoDecoder decoder;
    // An empty decoder still returns true, but it neither changes the cues nor sets the modified
    // flag.
    EXPECT_TRUE(decoder.migrateSeratoCueLoopsToZendrix(track, SeratoDecoder::eMergeOptionsOverwrite));
    EXPECT_EQ((Rows{{1000, kCue, 4}}), rowsOf(track));
    EXPECT_FALSE(track->isModified(eCues));
    // Only the null track makes migration return false.
    EXPECT_FALSE(decoder.migrateSeratoCueLoopsToZendrix(SmartPtr<ContentEntryTrack>(), SeratoDecoder::eMergeOptionsMerge));
}

TEST_F(SeratoMarkerMigration, SecondConversionGivesTheSameCues)
{
    // What the first conversion wrote comes back as the track's cues on the
    // second; the same markers are decoded again and merged.
    using seratotest::id3Body;
    // Four marker sets: a cue and a loop 50 ms apart, four identical loops at 0, five cues at one
    // real dump's positions, and cues and loops spread to slot 9.
    const seratotest::BodyBuilder libraries[] = {
        id3Body().cue(1, 1000, 7).loop(1, 1050, 3000, 7),
        id3Body().loop(1, 0, 2086, 7).loop(2, 0, 2086, 7).loop(3, 0, 2086, 7).loop(4, 0, 2086, 7),
        id3Body().cue(1, 0, 7).cue(2, 218456, 7).cue(3, 60004, 7).cue(4, 108, 7).cue(5, 1015, 7),
        id3Body().cue(2, 500, 7).loop(1, 10000, 12000, 7).loop(3, 20000, 22000, 7).loop(9, 30000, 31000, 7),
    };
    // Each set is migrated onto a track with no cues and onto one with user cues, including a grid
    // marker.
    const Rows userCues[] = {{}, {{990, kCue, -1}, {7000, kCue, 1}, {40000, kGrid, -1}}};
    for (const seratotest::BodyBuilder& markers : libraries) {
        for (const Rows& user : userCues) {
            SmartPtr<ContentEntryTrack> first = newTrack(user);
            SeratoDecoder decoder1 = decoded(markers);
            ASSERT_TRUE(decoder1.migrateSeratoCueLoopsToZendrix(first, SeratoDecoder::eMergeOptionsMerge));
            const Rows once = rowsOf(first);

            // newTrack copies only start, type and hot cue. The name and length checks below
            // therefore show the second migration restores them as the first set them.
            SmartPtr<ContentEntryTrack> second = newTrack(once);
            SeratoDecoder decoder2 = decoded(markers);
            ASSERT_TRUE(decoder2.migrateSeratoCueLoopsToZendrix(second, SeratoDecoder::eMergeOptionsMerge));
            EXPECT_EQ(once, rowsOf(second));
            ASSERT_EQ(first->getCues().size(), second->getCues().size());
            for (std::size_t i = 0; i < first->getCues().size(); ++i) {
                EXPECT_TRUE(first->getCues()[i].getName() == second->getCues()[i].getName());
                EXPECT_EQ(first->getCues()[i].getLength(), second->getCues()[i].getLength());
            }
        }
    }
}

TEST_F(SeratoMarkerMigration, ReceiverDecodesEachCarrierAndMigrates)
{
    using seratotest::Bytes;
    const Bytes id3 = seratotest::id3Body().cue(2, 1500, 7).body;
    const Bytes mp4Body = seratotest::mp4Body().loop(1, 2000, 3000, 8).body;
    const Bytes mp4 = seratotest::mp4Payload(mp4Body);
    const std::string xiph = seratotest::xiphText("(1,700,0,0,0,0)");
    const Bytes xiphBytes(xiph.begin(), xiph.end());

    struct Case {
        TagHandOver::ESeratoCarrier eCarrier;
        const Bytes* pData;
        Rows after;
    };
    // Hot cue is slot − 1 in each: ID3 cue 2 gives 1, and MP4 loop 1 and Xiph cue 1 both give 0.
    const Case cases[] = {
        {TagHandOver::eSeratoID3Geob, &id3, {{1500, kCue, 1}}},
        {TagHandOver::eSeratoMP4Mark, &mp4, {{2000, kLoop, 0}}},
        {TagHandOver::eSeratoXiphField, &xiphBytes, {{700, kCue, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eCarrier);
        SmartPtr<ContentEntryTrack> track = newTrack();
        EXPECT_TRUE(receive(c.eCarrier, *c.pData, track));
        EXPECT_EQ(c.after, rowsOf(track));
        // The wrong form for the carrier decodes nothing and leaves the
        // track alone.
        SmartPtr<ContentEntryTrack> other = newTrack({{10, kCue, -1}});
        // The ID3 carrier gets the MP4 payload and the other two get the ID3 body, neither in its
        // carrier's form.
        const Bytes& wrong = c.pData == &id3 ? mp4 : id3;
        EXPECT_FALSE(receive(c.eCarrier, wrong, other));
        EXPECT_EQ((Rows{{10, kCue, -1}}), rowsOf(other));
        EXPECT_FALSE(other->isModified(eCues));
    }
    // A null track is refused even with a payload that decodes.
    EXPECT_FALSE(receive(TagHandOver::eSeratoID3Geob, id3, SmartPtr<ContentEntryTrack>()));
}

// All the payloads of one file reach the receiver together and are migrated
// once: migrated one by one, the second would be merged into the cues the
// first had just placed, taking their hot-cue slots away.
TEST_F(SeratoMarkerMigration, ReceiverMigratesAFilesPayloadsAtOnce)
{
    using seratotest::Bytes;
    using seratotest::mp4Body;
    using seratotest::mp4Payload;
    const Bytes cue1At1000 = mp4Payload(mp4Body().cue(1, 1000, 8).body);
    const Bytes cue2At5000 = mp4Payload(mp4Body().cue(2, 5000, 8).body);
    const Bytes cue1At2000 = mp4Payload(mp4Body().cue(1, 2000, 8).body);
    const Bytes loop1 = mp4Payload(mp4Body().loop(1, 8000, 9000, 8).body);
    // Cue 3 at 7000 ms lies in an early entry, yet none of this payload reaches the track.
    Bytes cut = mp4Payload(mp4Body().cue(3, 7000, 8).body);
    cut.resize(cut.size() - 19); // ends inside the last loop entry
    const Bytes id3Cue3 = seratotest::id3Body().cue(3, 3000, 7).body;

    struct Case {
        const char* pWhat;
        std::vector<std::pair<TagHandOver::ESeratoCarrier, const Bytes*>> payloads;
        Rows before;
        Rows after;
    };
    const auto mp4 = TagHandOver::eSeratoMP4Mark;
    // A later payload overwrites the same slot, so 2000 replaces 1000 in slot 1. The track's old
    // cue at 3000 loses hot cue 0 to the marker in slot 1, as in merge mode.
    const Case cases[] = {
        {"two payloads, two slots", {{mp4, &cue1At1000}, {mp4, &cue2At5000}}, {}, {{1000, kCue, 0}, {5000, kCue, 1}}},
        {"merged into the track's cues",
         {{mp4, &cue1At1000}, {mp4, &cue2At5000}},
         {{3000, kCue, 0}},
         {{1000, kCue, 0}, {3000, kCue, -1}, {5000, kCue, 1}}},
        {"a later payload takes the slot", {{mp4, &cue1At1000}, {mp4, &cue1At2000}}, {}, {{2000, kCue, 0}}},
        {"a loop beside the cues",
         {{mp4, &cue1At1000}, {mp4, &loop1}},
         {},
         {{1000, kCue, 0}, {8000, kLoop, 1}}},
        {"a payload cut short counts for nothing",
         {{mp4, &cue1At1000}, {mp4, &cut}, {mp4, &cue2At5000}},
         {},
         {{1000, kCue, 0}, {5000, kCue, 1}}},
        {"any carrier", {{TagHandOver::eSeratoID3Geob, &id3Cue3}, {mp4, &cue1At1000}}, {}, {{1000, kCue, 0}, {3000, kCue, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        std::vector<TagHandOver::SeratoPayload> payloads;
        for (const auto& p : c.payloads)
            payloads.push_back({p.first, p.second->data(), p.second->size()});
        SmartPtr<ContentEntryTrack> track = newTrack(c.before);
        // All payloads go in one call, so their markers are gathered first and migrated in one
        // pass.
        EXPECT_TRUE(SeratoDecoder::receiveSeratoMarkers(payloads.data(), payloads.size(), track));
        EXPECT_EQ(c.after, rowsOf(track));
    }

    // Nothing that decodes: the track is left alone.
    const TagHandOver::SeratoPayload cutOnly[] = {{mp4, cut.data(), cut.size()}, {mp4, cut.data(), cut.size()}};
    SmartPtr<ContentEntryTrack> track = newTrack({{10, kCue, 0}});
    // Two cut payloads decode nothing, so false comes back and the track's cues and flag stay
    // untouched.
    EXPECT_FALSE(SeratoDecoder::receiveSeratoMarkers(cutOnly, 2, track));
    EXPECT_EQ((Rows{{10, kCue, 0}}), rowsOf(track));
    EXPECT_FALSE(track->isModified(eCues));
}
