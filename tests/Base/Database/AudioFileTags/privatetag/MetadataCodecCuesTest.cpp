/*
 * Tests how the private tag codec decodes the cue chunk in each tag layout. payload builds a raw
 * cue chunk for a chosen version. read wraps that chunk in a tag, decodes it into a fresh track
 * that already holds one cue, and checks the decode result. names lists the decoded cue names in
 * order. The tests cover sorting by start, clamping of starts and lengths, hot cue slot filling,
 * where the record walk stops, and an encode-then-decode round trip.
 */
#include "PrivateTagTestSupport.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <limits>

using namespace privtagtest;

namespace {

class MetadataCodecCuesTest : public PrivateTagTestBase {
protected:
    // One cue record as payload writes it; nHotCue and nRecordVersion reach the bytes only in the
    // version 3 and later layout.
    struct Stored {
        OM::GP::WString sName;
        std::int32_t nType;
        double dStart;
        double dLength;
        std::int32_t nHotCue = -1;
        std::int32_t nRecordVersion = 1;
    };

    // A cue chunk payload in the layout of tag version nVersion.
    static Bytes payload(std::uint32_t nVersion, const std::vector<Stored>& cues, std::int64_t nCount = -1)
    {
        Bytes out;
        // A negative nCount writes cues.size(); any other value writes a count that need not match
        // the records, e.g. 1000 over two records.
        putU32(out, static_cast<std::uint32_t>(nCount < 0 ? static_cast<std::int64_t>(cues.size()) : nCount));
        for (const Stored& cue : cues) {
            // From version 3 each record opens with its own record version, which a record walk
            // checks before reading the rest.
            if (nVersion >= 3)
                putU32(out, static_cast<std::uint32_t>(cue.nRecordVersion));
            putText(out, cue.sName);
            // Display order is always written as 3, which is why the tests expect
            // getDisplayOrder() of 3 after decoding.
            putU32(out, 3);                                     // display order
            putU32(out, static_cast<std::uint32_t>(cue.nType)); // type
            putF64(out, cue.dStart);
            putF64(out, cue.dLength);
            // Repeats is written with all bits set, as the signed -1 cast to unsigned.
            putU32(out, static_cast<std::uint32_t>(-1)); // repeats
            // The hot cue slot ends the record only from version 3; older layouts carry none, so
            // decoding has to assign slots.
            if (nVersion >= 3)
                putU32(out, static_cast<std::uint32_t>(cue.nHotCue));
        }
        return out;
    }
    // Seeds a "previous" cue and clears the modified flags, so a test can see that decoding
    // replaced the list and marked eCues; nExpected is the decode result required, and sError is
    // printed when it differs.
    static SmartPtr<ContentEntryTrack> read(std::uint32_t nVersion, const Bytes& cuePayload, int nExpected = 0)
    {
        SmartPtr<ContentEntryTrack> track = freshTrack();
        // Start 1.0 and slot 3; the tests never find this cue afterwards, so a decoded list
        // replaces the old one rather than adding to it.
        track->addCue(makeCue(u"previous", 0, 1.0, 0.0, 3), false);
        track->resetModifiedFlags();
        std::string sError;
        EXPECT_EQ(decode(tag({chunk(MetadataCodec::kIdCues, cuePayload)}, nVersion), track, &sError), nExpected)
            << sError;
        return track;
    }
    static std::vector<OM::GP::WString> names(const ContentEntryTrack& track)
    {
        std::vector<OM::GP::WString> out;
        for (const ContentEntryTrackCue& cue : track.getCues())
            out.push_back(cue.getName());
        return out;
    }
};

} // namespace

TEST_F(MetadataCodecCuesTest, EmptyListWritesACountAndReadsBackEmpty)
{
    // Four zero bytes are a count of zero with no records; the seeded cue is still dropped.
    SmartPtr<ContentEntryTrack> track = read(3, Bytes(4, 0));
    EXPECT_TRUE(track->getCues().empty());
    // An empty list still marks cues modified, because it replaced the seeded cue.
    EXPECT_TRUE(track->isModified(eCues));

    Bytes negative;
    // A count with only the top bit set must also give an empty list, not a walk over two billion
    // records.
    putU32(negative, 0x80000000u);
    EXPECT_TRUE(read(3, negative)->getCues().empty());
}

TEST_F(MetadataCodecCuesTest, OlderVersionsReadTheirLayouts)
{
    // Starts 500, 100 and 900 put the cues in the order b, a, c once sorted.
    const std::vector<Stored> cues = {{u"a", 1, 500.0, 0.0}, {u"b", 6, 100.0, 2000.0}, {u"c", 0, 900.0, 0.0}};
    struct Row {
        std::uint32_t nVersion;
        std::vector<std::int32_t> types; // in start order: b, a, c
    };
    // Versions 0 and 2 keep the stored types; version 1 reads each type one lower, so 6, 1, 0
    // become 5, 0, -1.
    const Row rows[] = {{0, {6, 1, 0}}, {1, {5, 0, -1}}, {2, {6, 1, 0}}};
    for (const Row& row : rows) {
        SmartPtr<ContentEntryTrack> track = read(row.nVersion, payload(row.nVersion, cues));
        ASSERT_EQ(track->getCues().size(), 3u) << "version " << row.nVersion;
        EXPECT_EQ(names(*track), (std::vector<OM::GP::WString>{u"b", u"a", u"c"}));
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(track->getCues()[i].getType(), row.types[i]) << "version " << row.nVersion << " cue " << i;
            // With no stored slot before version 3, slots 0, 1, 2 are given out in start order.
            EXPECT_EQ(track->getCues()[i].getHotCue(), static_cast<std::int32_t>(i)) << "slots in start order";
            EXPECT_EQ(track->getCues()[i].getDisplayOrder(), 3);
        }
        EXPECT_EQ(track->getCues()[0].getLength(), 2000.0);
    }
}

TEST_F(MetadataCodecCuesTest, HotCuesOfOlderVersionsFillTheFirstEightSlots)
{
    std::vector<Stored> cues;
    // Starts run 1000 down to 100, so sorting reverses the list and "j" comes first.
    for (int i = 0; i < 10; ++i)
        cues.push_back({OM::GP::WString(1, static_cast<char16_t>(u'a' + i)), 4, 100.0 * (10 - i), 0.0});
    SmartPtr<ContentEntryTrack> track = read(2, payload(2, cues));
    ASSERT_EQ(track->getCues().size(), 10u);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(track->getCues()[i].getHotCue(), i < 8 ? static_cast<std::int32_t>(i) : -1);
    EXPECT_EQ(track->getCues()[0].getName(), u"j");
}

TEST_F(MetadataCodecCuesTest, StartsAndLengthsAreSanitisedAndOrderIsStable)
{
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Slots held: late 0, neg 2, same2 9; same1 has none.
    const std::vector<Stored> cues = {{u"late", 0, 800.0, 0.0, 0},
                                      {u"neg", 0, -250.0, kNaN, 2},
                                      {u"same1", 0, 400.0, -5.0, -1},
                                      {u"same2", 0, 400.0, 1.0, 9}};
    SmartPtr<ContentEntryTrack> track = read(3, payload(3, cues));
    // neg's start clamps to 0 and sorts first; same1 and same2 share start 400 and keep their
    // stored order.
    EXPECT_EQ(names(*track), (std::vector<OM::GP::WString>{u"neg", u"same1", u"same2", u"late"}));
    EXPECT_EQ(track->getCues()[0].getStart(), 0.0);
    // The NaN length becomes 0.0, and so does same1's length of -5.
    EXPECT_EQ(track->getCues()[0].getLength(), 0.0);
    EXPECT_EQ(track->getCues()[1].getLength(), 0.0);
    // Slots 0, 2 and 9 are taken, so the lowest free one is 1.
    EXPECT_EQ(track->getCues()[1].getHotCue(), 1) << "lowest slot nobody holds";
    EXPECT_EQ(track->getCues()[2].getHotCue(), 9) << "stored slots are kept as read";
}

// Records carry no length: the walk ends at the first one it cannot read,
// and the cues before it stay.
TEST_F(MetadataCodecCuesTest, WalkStopsAtTheFirstRecordThatDoesNotFit)
{
    const Stored a{u"a", 0, 100.0, 0.0, 0};
    const Stored b{u"b", 0, 200.0, 0.0, 1};
    Stored newer{u"newer", 0, 300.0, 0.0, 2};
    newer.nRecordVersion = 2;

    // The record version of 2 ends the walk, so b after it is never read.
    EXPECT_EQ(names(*read(3, payload(3, {a, newer, b}))), (std::vector<OM::GP::WString>{u"a"}))
        << "a newer record version cannot be stepped over";
    // The walk ends at the end of the chunk even though the count promises 1000 records.
    EXPECT_EQ(names(*read(3, payload(3, {a, b}, 1000))), (std::vector<OM::GP::WString>{u"a", u"b"}))
        << "a count larger than the records";
    EXPECT_EQ(names(*read(3, payload(3, {a, b}, 0x7FFFFFFF))), (std::vector<OM::GP::WString>{u"a", u"b"}));
    Bytes cut = payload(3, {a, b});
    // Cutting three bytes breaks b's trailing hot cue field, so b is dropped and a is kept.
    cut.resize(cut.size() - 3);
    EXPECT_EQ(names(*read(3, cut)), (std::vector<OM::GP::WString>{u"a"})) << "the last record cut short";
    Bytes hugeName = payload(3, {a});
    // A record start followed by a name count far larger than the bytes left.
    putU32(hugeName, 1);
    putU32(hugeName, 0x7FFFFFFF);
    EXPECT_EQ(names(*read(3, hugeName)), (std::vector<OM::GP::WString>{u"a"})) << "a name count past the chunk";
}

TEST_F(MetadataCodecCuesTest, WrittenListReadsBackWithFreeSlotsFilled)
{
    SmartPtr<ContentEntryTrack> source = freshTrack();
    // Slots -1, 0, 2, 5, 7; the loop also carries repeats 8 and display order 2, as the checks
    // below read back.
    source->addCue(makeCue(u"grid", 4, 0.0, 0.0, -1), false);
    source->addCue(makeCue(u"cue", 0, 10.0, 0.0, 0), false);
    source->addCue(makeCue(u"fade in", 1, 20.0, 0.0, 2), false);
    source->addCue(makeCue(u"fade out", 2, 30.0, 0.0, 5), false);
    source->addCue(makeCue(u"loop", 5, 40.0, 1234.5, 7, 8, 2), false);
    SmartPtr<ContentEntryTrack> target = freshTrack();
    ASSERT_EQ(decode(encode(source), target), 0);
    ASSERT_EQ(target->getCues().size(), 5u);
    // grid held no slot, and slot 0 belongs to "cue", so grid gets 1.
    EXPECT_EQ(target->getCues()[0].getHotCue(), 1);
    EXPECT_EQ(target->getCues()[4].getRepeats(), 8);
    EXPECT_EQ(target->getCues()[4].getLength(), 1234.5);
    EXPECT_EQ(target->getCues()[4].getDisplayOrder(), 2);
    EXPECT_EQ(names(*target), (std::vector<OM::GP::WString>{u"grid", u"cue", u"fade in", u"fade out", u"loop"}));
}

// Names met again are taken from the names read before: every read must give
// the names stored, also names that share length and last unit with one read
// before, names too long to be kept and more names than are kept.
TEST_F(MetadataCodecCuesTest, NamesReadAgainAreTheNamesStored)
{
    const OM::GP::WString sLong(40, u'x');
    std::vector<OM::GP::WString> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(u"name " + OM::GP::WString(1, static_cast<char16_t>(u'a' + i)));
    // The lists hold names that share length and last unit ("Cue 2" and "Cux 2"), an empty name,
    // non-ASCII text, 40- and 41-unit names and twenty names.
    const std::vector<std::vector<OM::GP::WString>> lists = {
        {u"Serato Cue 1", u"Serato Cue 2", u"Serato Cux 2", u"Serato Cue 10"},
        {u"", u"Caf\u00e9 \u2713", sLong, sLong + u"y"},
        {u"Serato Cux 2", u"Serato Cue 2", u"", u"Serato Cue 1"},
        many,
    };
    // A second pass reads every name again after each one has been read once.
    for (int nPass = 0; nPass < 2; ++nPass) {
        for (const std::vector<OM::GP::WString>& list : lists) {
            std::vector<Stored> stored;
            for (std::size_t i = 0; i < list.size(); ++i)
                stored.push_back(Stored{list[i], 0, 100.0 * static_cast<double>(i), 0.0});
            EXPECT_EQ(names(*read(3, payload(3, stored))), list) << "pass " << nPass;
        }
    }
}

// A version 1 record stores its type one higher; the fuzzer's tag stores
// INT_MIN there, whose step down wraps to INT_MAX instead of overflowing.
// Every type of the table keeps the rule.
TEST_F(MetadataCodecCuesTest, VersionOneTypeOfIntMinDoesNotOverflow)
{
    const std::string sFuzz = omtest::readFile(omtest::dataDir() + "/regress/privtag-cue-type-int-min");
    // As the fuzzer decoded it: with the value of its checksum chunk set.
    Bytes fuzz(sFuzz.begin(), sFuzz.end());
    // The checksum field 12 bytes past this id is set to zero, the sum is computed over the whole
    // tag, and the sum is written back, so decoding gets past the checksum test.
    const std::string sChecksumId = "SKHC";
    const std::size_t uAt = sFuzz.find(sChecksumId);
    ASSERT_NE(uAt, std::string::npos);
    setU32(fuzz, uAt + 12, 0);
    std::uint32_t uSum = 0;
    ASSERT_TRUE(MetadataCodec::computeChecksum(fuzz.data(), fuzz.size(), uSum));
    setU32(fuzz, uAt + 12, uSum);
    // The tag fails further on; the cue list was read before that.
    SmartPtr<ContentEntryTrack> fuzzed = freshTrack();
    // Decoding returns 1 because the tag fails later on, yet the cue list it read before that
    // stays on the track.
    EXPECT_EQ(decode(fuzz, fuzzed), 1);
    ASSERT_EQ(fuzzed->getCues().size(), 1u);
    // INT_MIN read one lower wraps to INT_MAX.
    EXPECT_EQ(fuzzed->getCues()[0].getType(), std::numeric_limits<std::int32_t>::max());

    const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // Read one lower, these types become INT_MAX, 0, 1, 2, 4, 5 and -1.
    const std::vector<Stored> cues = {{u"min", kMin, 100.0, 0.0}, {u"cue", 1, 200.0, 0.0}, {u"fade-in", 2, 300.0, 0.0},
                                      {u"fade-out", 3, 400.0, 0.0}, {u"grid", 5, 500.0, 0.0}, {u"loop", 6, 600.0, 10.0},
                                      {u"zero", 0, 700.0, 0.0}};
    const SmartPtr<ContentEntryTrack> track = read(1, payload(1, cues));
    std::vector<std::int32_t> types;
    for (const ContentEntryTrackCue& cue : track->getCues())
        types.push_back(cue.getType());
    EXPECT_EQ(types, (std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::max(), 0, 1, 2, 4, 5, -1}));
}
