/*
 * Tests ContentEntryUtils::CompareAndMergeContentEntries, which merges an earlier track, a track
 * read from the private tag and a track of standard fields, and also tests calcPaddingBytes. Each
 * merge row builds three fresh tracks and fills the reference (the private-tag track when one was
 * found, otherwise the earlier track) and the standard track. It clears the reference's modified
 * flags, merges, and then checks the value on both the reference and the returned track, and
 * whether the reference was marked as modified. The rows therefore show that the merge changes the
 * reference in place and returns a separate track. Further tests check where the cues come from,
 * that the track which is not the reference stays untouched, that the analysis text is rebuilt,
 * and a table of padding sizes.
 */
#include "privatetag/PrivateTagTestSupport.h"

#include "Base/Database/AudioFileTags/ContentEntryUtils.h"

#include <gtest/gtest.h>

#include <functional>

using namespace privtagtest;

namespace {

class ContentEntryUtilsTest : public PrivateTagTestBase {};

// Packs the year above bit 16, the month into bits 8 to 15 and the day into the low byte:
// date(2011, 7, 9) is 131792896 + 1792 + 9 = 131794697.
constexpr std::int32_t date(int y, int m, int d)
{
    return (y << 16) | (m << 8) | d;
}

using Setter = std::function<void(ContentEntryTrack&)>;
using Check = std::function<void(const ContentEntryTrack&)>;

Setter text(EContentEntryProperties e, const OM::GP::WString& s)
{
    // Captures by value, so a row's setter can be applied later to tracks that are created fresh
    // for each row.
    return [e, s](ContentEntryTrack& t) { t.setText(e, s); };
}
Setter number(EContentEntryProperties e, std::int32_t n)
{
    return [e, n](ContentEntryTrack& t) { t.setInt(e, n); };
}
Setter real(EContentEntryProperties e, float f)
{
    return [e, f](ContentEntryTrack& t) { t.setFloat(e, f); };
}
Setter both(Setter a, Setter b)
{
    // Applies a first and then b to the same track, for rows that need a value together with a
    // flag or a quality.
    return [a, b](ContentEntryTrack& t) {
        a(t);
        b(t);
    };
}

} // namespace

TEST_F(ContentEntryUtilsTest, MergeRules)
{
    // One merge case: how the reference and standard tracks are filled, whether a private tag was
    // found, and what the checked property should hold afterwards.
    struct Row {
        const char* pName;
        Setter reference;
        Setter standard;
        bool bPrivateTagFound;
        EContentEntryProperties eProperty;
        // The value expected on the reference (and the result), by kind.
        OM::GP::WString sText;
        std::int32_t nInt;
        float fFloat;
        // Whether the merge is expected to flag the property on the reference as modified.
        bool bMarked;
    };
    const Setter none = [](ContentEntryTrack&) {};
    // The rows pin these rules: an empty standard text keeps the reference; a track number of 0 or
    // -1 keeps; a rating of 0 takes but -1 keeps; BPM values are compared after rounding half to
    // even, so 120.5 equals 120 and is kept while 121.5 rounds to 122 and takes; flag 16 keeps a
    // nonzero BPM; an import date with the same year keeps.
    const Row rows[] = {
        // Texts: the real code units decide; what only looks alike in 8 bits
        // is a different text.
        {"equal title stays", text(eTitle, u"\u0141\xF3" u"d\u017A"), text(eTitle, u"\u0141\xF3" u"d\u017A"), true,
         eTitle, u"\u0141\xF3" u"d\u017A", 0, 0, false},
        {"8-bit look-alike is another text", text(eTitle, u"\u0141\xF3" u"d\u017A"), text(eTitle, u"A\xF3" u"dz"),
         true, eTitle, u"A\xF3" u"dz", 0, 0, true},
        {"plain different title", text(eTitle, u"\u0141\xF3" u"d\u017A"), text(eTitle, u"Lodz"), true, eTitle,
         u"Lodz", 0, 0, true},
        {"standard cut at a zero unit", text(eArtist, u"Band"), text(eArtist, OM::GP::WString(u"Band\0x", 6)), true,
         eArtist, u"Band", 0, 0, false},
        {"empty standard keeps", text(eTitle, u"Intro"), text(eTitle, u""), true, eTitle, u"Intro", 0, 0, false},
        {"empty reference takes", text(eTitle, u""), text(eTitle, u"Intro"), true, eTitle, u"Intro", 0, 0, true},
        {"composer", text(eComposer, u"A"), text(eComposer, u"B"), false, eComposer, u"B", 0, 0, true},
        // Cover-art id.
        {"private cover stays", text(eCoverArtId, u"001:A"), text(eCoverArtId, u"002:B"), true, eCoverArtId,
         u"001:A", 0, 0, false},
        {"empty private cover takes", text(eCoverArtId, u""), text(eCoverArtId, u"002:B"), true, eCoverArtId,
         u"002:B", 0, 0, true},
        {"no private tag: standard cover wins", text(eCoverArtId, u"001:A"), text(eCoverArtId, u"002:B"), false,
         eCoverArtId, u"002:B", 0, 0, true},
        // Numbers.
        {"track number 0 keeps", number(eTrackNum, 3), number(eTrackNum, 0), true, eTrackNum, u"", 3, 0, false},
        {"track number -1 keeps", number(eTrackNum, 3), number(eTrackNum, -1), true, eTrackNum, u"", 3, 0, false},
        {"track number 5 takes", number(eTrackNum, 3), number(eTrackNum, 5), true, eTrackNum, u"", 5, 0, true},
        {"rating 0 takes", number(eRating, 80), number(eRating, 0), true, eRating, u"", 0, 0, true},
        {"rating -1 keeps", number(eRating, 80), number(eRating, -1), true, eRating, u"", 80, 0, false},
        {"play count 0 keeps", number(ePlayCount, 4), number(ePlayCount, 0), true, ePlayCount, u"", 4, 0, false},
        {"bitrate negative takes", number(eBitRate, 128), number(eBitRate, -1), true, eBitRate, u"", -1, 0, true},
        {"play time 0 takes", number(ePlayTime, 200), number(ePlayTime, 0), true, ePlayTime, u"", 0, 0, true},
        // Dates.
        {"release date differs", number(eReleaseDate, date(2011, 7, 9)), number(eReleaseDate, date(2011, 3, 4)),
         true, eReleaseDate, u"", date(2011, 3, 4), 0, true},
        {"import date shares the year", number(eImportDate, date(2011, 7, 9)), number(eImportDate, date(2011, 3, 4)),
         true, eImportDate, u"", date(2011, 7, 9), 0, false},
        {"last played shares nothing", number(eLastPlayedDate, date(2011, 7, 9)),
         number(eLastPlayedDate, date(2012, 3, 4)), true, eLastPlayedDate, u"", date(2012, 3, 4), 0, true},
        {"invalid standard date keeps a valid one", number(eReleaseDate, date(2011, 7, 9)),
         number(eReleaseDate, date(2011, 0, 0)), true, eReleaseDate, u"", date(2011, 7, 9), 0, false},
        {"invalid standard date on no date", number(eReleaseDate, 0), number(eReleaseDate, date(2011, 13, 1)), true,
         eReleaseDate, u"", 0, 0, false},
        {"valid standard date on no date", number(eReleaseDate, 0), number(eReleaseDate, date(2011, 12, 1)), true,
         eReleaseDate, u"", date(2011, 12, 1), 0, true},
        // Tempo.
        {"bpm rounds equal", real(eBpm, 120.0f), real(eBpm, 120.4f), true, eBpm, u"", 0, 120.0f, false},
        {"bpm rounds apart", real(eBpm, 121.0f), real(eBpm, 121.5f), true, eBpm, u"", 0, 121.5f, true},
        {"bpm half to even", real(eBpm, 120.0f), real(eBpm, 120.5f), true, eBpm, u"", 0, 120.0f, false},
        {"locked bpm stays", both(real(eBpm, 128.0f), [](ContentEntryTrack& t) { t.setFlags(ePersistentFlags, 16); }),
         real(eBpm, 140.0f), true, eBpm, u"", 0, 128.0f, false},
        {"locked but no bpm takes",
         both(real(eBpm, 0.0f), [](ContentEntryTrack& t) { t.setFlags(ePersistentFlags, 16); }), real(eBpm, 140.0f),
         true, eBpm, u"", 0, 140.0f, true},
        {"new bpm sets full quality", both(real(eBpm, 100.0f), real(eBpmQuality, 0.5f)), real(eBpm, 140.0f), true,
         eBpmQuality, u"", 0, 1.0f, true},
        {"kept bpm keeps quality", both(real(eBpm, 120.0f), real(eBpmQuality, 0.5f)), real(eBpm, 120.2f), true,
         eBpmQuality, u"", 0, 0.5f, false},
        // Levels.
        {"peak 0 keeps", real(ePeakDb, -1.0f), real(ePeakDb, 0.0f), true, ePeakDb, u"", 0, -1.0f, false},
        {"peak equal", real(ePeakDb, -0.5f), real(ePeakDb, -0.5f), true, ePeakDb, u"", 0, -0.5f, false},
        {"perceived differs", real(ePerceivedDb, -9.0f), real(ePerceivedDb, -8.0f), true, ePerceivedDb, u"", 0,
         -8.0f, true},
    };
    for (const Row& row : rows) {
        SmartPtr<ContentEntryTrack> earlier = freshTrack();
        SmartPtr<ContentEntryTrack> privateTag = freshTrack();
        SmartPtr<ContentEntryTrack> standard = freshTrack();
        // A reference to the pointer itself, so it names either privateTag or earlier, the same
        // object the merge receives.
        SmartPtr<ContentEntryTrack>& reference = row.bPrivateTagFound ? privateTag : earlier;
        row.reference(*reference);
        row.standard(*standard);
        // Clearing the flags after setup means only the merge's own changes count in the modified
        // check.
        reference->resetModifiedFlags();

        SmartPtr<ContentEntryTrack> merged =
            ContentEntryUtils::CompareAndMergeContentEntries(earlier, privateTag, standard, row.bPrivateTagFound);
        ASSERT_TRUE(merged) << row.pName;
        // The merge returns a track distinct from the reference, while the checks below expect
        // both to hold the merged value.
        EXPECT_NE(merged.get(), reference.get()) << row.pName;
        for (const ContentEntryTrack* pTrack : {reference.get(), merged.get()}) {
            // Text properties are checked as text even when the expected value is empty; otherwise
            // a nonzero expected float selects the float getter and anything else the integer
            // getter.
            if (row.sText.size() || row.eProperty == eTitle || row.eProperty == eCoverArtId ||
                row.eProperty == eArtist || row.eProperty == eComposer)
                EXPECT_EQ(pTrack->getText(row.eProperty), row.sText) << row.pName;
            else if (row.fFloat != 0.0f)
                EXPECT_EQ(pTrack->getFloat(row.eProperty), row.fFloat) << row.pName;
            else
                EXPECT_EQ(pTrack->getInt(row.eProperty), row.nInt) << row.pName;
        }
        // The modified flag tells a value that was taken from the standard track from one that was
        // kept.
        EXPECT_EQ(reference->isModified(row.eProperty), row.bMarked) << row.pName;
    }
}

TEST_F(ContentEntryUtilsTest, ReferenceBringsItsCuesAndTheOtherTrackStaysUntouched)
{
    SmartPtr<ContentEntryTrack> earlier = freshTrack();
    SmartPtr<ContentEntryTrack> privateTag = freshTrack();
    SmartPtr<ContentEntryTrack> standard = freshTrack();
    earlier->addCue(makeCue(u"earlier", 0, 1.0, 0.0, 0), false);
    privateTag->addCue(makeCue(u"private", 0, 2.0, 0.0, 0), false);
    standard->setText(eTitle, u"Std");
    earlier->resetModifiedFlags();

    SmartPtr<ContentEntryTrack> merged =
        ContentEntryUtils::CompareAndMergeContentEntries(earlier, privateTag, standard, true);
    // With a private tag found, the merge takes only the private tag's cue and not the earlier
    // track's.
    ASSERT_EQ(merged->getCues().size(), 1u);
    EXPECT_EQ(merged->getCues()[0].getName(), u"private");
    // The earlier track is not the reference here, so the standard title never reaches it and it
    // is not flagged.
    EXPECT_EQ(earlier->getText(eTitle), u"");
    EXPECT_FALSE(earlier->isModified(eTitle));

    // Without a private tag the earlier track is the reference: its cue stays and the standard
    // title is merged in.
    merged = ContentEntryUtils::CompareAndMergeContentEntries(earlier, nullptr, standard, false);
    ASSERT_EQ(merged->getCues().size(), 1u);
    EXPECT_EQ(merged->getCues()[0].getName(), u"earlier");
    EXPECT_EQ(merged->getText(eTitle), u"Std");
}

TEST_F(ContentEntryUtilsTest, LevelChangesRebuildTheAnalysisText)
{
    TrackID identity;
    identity.data()[0] = 1;
    SmartPtr<ContentEntryTrack> reference = freshTrack();
    SmartPtr<ContentEntryTrack> standard = freshTrack();
    reference->setAudioId(identity);
    reference->setFloat(ePerceivedDb, -9.0f);
    // The analysis text carries the perceived level as "-9.0 dB", which the check below depends
    // on.
    reference->rebuildAnalyzeString();
    ASSERT_NE(reference->getAnalyzeString().find(u"-9.0 dB"), OM::GP::WString::npos);

    standard->setFloat(ePerceivedDb, -6.0f);
    SmartPtr<ContentEntryTrack> merged =
        ContentEntryUtils::CompareAndMergeContentEntries(nullptr, reference, standard, true);
    EXPECT_NE(reference->getAnalyzeString().find(u"-6.0 dB"), OM::GP::WString::npos);
    EXPECT_EQ(merged->getFloat(ePerceivedDb), -6.0f);
}

TEST_F(ContentEntryUtilsTest, PaddingBytes)
{
    struct Row {
        bool bHaveOld;
        int nOld;
        int nNew;
        int nExpected;
    };
    // Without an old tag, or with one smaller than the new tag, the padding is 512; an old tag of
    // 900 for a new one of 300 leaves 600; 301 leaves 1; an equal size gives -1.
    const Row rows[] = {
        {false, 0, 300, 512}, {false, 900, 300, 512}, {true, 0, 300, 512},   {true, 299, 300, 512},
        {true, 900, 300, 600}, {true, 301, 300, 1},   {true, 300, 300, -1},
    };
    for (const Row& row : rows) {
        // The failure message prints the three inputs so that the row at fault can be identified.
        EXPECT_EQ(ContentEntryUtils::calcPaddingBytes(row.bHaveOld, row.nOld, row.nNew), row.nExpected)
            << row.bHaveOld << " " << row.nOld << " " << row.nNew;
    }
}
