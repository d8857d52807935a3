/*
 * Tests how a track reads and writes its file's tags when the file is missing, when its type has
 * no tag class, and when its modification stamp moved, all inside the fixture's temp folder and
 * its own mount table. Each test makes a track with newTrack and may set the file's stamp with
 * setFileModified. It then checks the results of readFileTag and writeFileTag, along with
 * checkTagsUpToDate, the pending flags and the recorded date. The recorded date is eModifiedDate,
 * packed as year << 16 | month << 8 | day, plus eModifiedTime in seconds of the day; the
 * up-to-date check compares the file's stamp against both.
 */
#include "TrackFileTestSupport.h"

#include "Base/Media/CoverArtManager.h"
#include "Base/Utils/Log.h"

#include "OM/GP/FileTypeManager.h"

#include "OwnMountTable.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

using trackfiletest::TrackFileTestBase;

// 2009-03-07 14:05:09 UTC.
constexpr std::time_t kStampSeconds = 1236434709;

class TrackTags : public TrackFileTestBase {
protected:
    // s_nID3Mode is static, so a test that sets it to 1 would change the write results of every
    // later test without this reset.
    void TearDown() override
    {
        ContentEntryTrack::s_nID3Mode = 0;
        TrackFileTestBase::TearDown();
    }

    // A missing file is looked for on every drive: only the test's own.
    omtest::OwnMountTable m_mounts;
    omtest::TempDir m_dir;
};

} // namespace

// A missing file makes the read answer 1 and leaves the tags out of sync.
TEST_F(TrackTags, MissingFileReadsAsFailureWithoutTouchingTheTrack)
{
    SmartPtr<ContentEntryTrack> track = newTrack(m_dir.file("gone.mp3"));
    ASSERT_TRUE(track);
    // Clearing the flags first lets isModified show that the failed read set no field.
    track->resetModifiedFlags();
    EXPECT_EQ(track->readFileTag(false), 1);
    EXPECT_FALSE(track->getTagsInSync());
    EXPECT_FALSE(track->isReadable());
    EXPECT_FALSE(track->isModified(eTitle));
    EXPECT_EQ(track->writeFileTag(false), 4) << "a missing file is never up to date";
}

// The .wma file exists but its type has no tag class, so the read answers 2 and the read stays
// pending instead of being cleared.
TEST_F(TrackTags, TypeWithoutTagClass)
{
    const std::string sPath = m_dir.write("song.wma", "wma");
    SmartPtr<ContentEntryTrack> track = newTrack(sPath);
    ASSERT_TRUE(track);
    track->scheduleReadTags();
    EXPECT_EQ(track->readFileTag(false), 2);
    EXPECT_FALSE(track->getTagsInSync());
    EXPECT_TRUE(track->getFlags(ePersistentFlags) & ePersistentTagReadPending) << "still pending";
    EXPECT_EQ(track->getInt(eModifiedDate), 0) << "the file's date is taken only by a done read";

    // The file's date is recorded first, as a done read would record it, so the stamp check passes
    // and the mode-1 write and the remove both answer 2; the file's bytes stay as written.
    track->updateModifiedDateFromFile();
    ContentEntryTrack::s_nID3Mode = 1;
    EXPECT_EQ(track->writeFileTag(false), 2);
    EXPECT_EQ(track->removeZendrixFileTag(), 2);
    EXPECT_EQ(omtest::readFile(sPath), "wma");
}

// The record keeps the file's stamp in whole seconds; the fraction the file
// system keeps besides decides within the second. A touch after the tags
// were read makes the write refuse, also within the same second.
TEST_F(TrackTags, FileTouchedAfterItsTagsWereRead)
{
    struct Case {
        const char* pName;
        std::time_t touchedSeconds; // relative to the stamp the tags were read at
        long nTouchedNanoseconds;
        std::int32_t nExpected;
    };
    // The tags were read at the stamp plus 0.25 s. A later touch counts as newer when its whole
    // second is later, or when it falls in the same second with a larger fraction, as 0.75 s does
    // over 0.25 s. Copies with older stamps still pass, even one a day older.
    const Case cases[] = {
        {"untouched", 0, 250000000, 0},
        {"touched later in the same second", 0, 750000000, 4},
        {"touched a second later", 1, 0, 4},
        {"touched a day later", 86400, 250000000, 4},
        {"replaced by an older copy", -3600, 0, 0},
        {"replaced by a copy from the day before", -86400, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string sPath = m_dir.write("tagged.wma", "content");
        SmartPtr<ContentEntryTrack> track = newTrack(sPath);
        ASSERT_TRUE(track);
        trackfiletest::setFileModified(sPath, kStampSeconds, 250000000);
        // What a done read records.
        track->updateModifiedDateFromFile();
        ASSERT_TRUE(track->checkTagsUpToDate());

        trackfiletest::setFileModified(sPath, kStampSeconds + c.touchedSeconds, c.nTouchedNanoseconds);
        EXPECT_EQ(track->checkTagsUpToDate(), c.nExpected == 0);
        // Mode 0 with the private-tag-only flag writes nothing when allowed,
        // so the result shows the check alone.
        EXPECT_EQ(track->writeFileTag(true), c.nExpected);
        // No case changes the file's content, whether the write was refused or allowed.
        EXPECT_EQ(omtest::readFile(sPath), "content");
    }
}

// The file's stamp is 14:05:09.9, and 14 * 3600 + 5 * 60 + 9 = 50709 matches its whole second, so
// the 0.9 s fraction is not held against the record. At 50708 the record is one second older than
// the file, so the file looks touched since the read.
TEST_F(TrackTags, StampFromACollectionFileComparesWholeSeconds)
{
    const std::string sPath = m_dir.write("loaded.wma", "content");
    trackfiletest::setFileModified(sPath, kStampSeconds, 900000000);
    SmartPtr<ContentEntryTrack> track = newTrack(sPath);
    ASSERT_TRUE(track);
    // As the collection file brings them: no fraction is known.
    track->setInt(eModifiedDate, (2009 << 16) | (3 << 8) | 7);
    track->setInt(eModifiedTime, 50709);
    EXPECT_TRUE(track->checkTagsUpToDate());
    track->setInt(eModifiedTime, 50708);
    EXPECT_FALSE(track->checkTagsUpToDate());
}

TEST_F(TrackTags, NothingToWriteStillTakesTheFileDate)
{
    const std::string sPath = m_dir.write("mode0.wma", "content");
    trackfiletest::setFileModified(sPath, kStampSeconds, 0);
    SmartPtr<ContentEntryTrack> track = newTrack(sPath);
    ASSERT_TRUE(track);
    // The record is a day ahead of the file, so the write must overwrite it with the older file
    // date.
    track->setInt(eModifiedDate, (2009 << 16) | (3 << 8) | 8); // a day after the file
    track->scheduleWriteTags();

    // The write answers 0, copies the file's date back (day 7, time 50709), marks the tags in sync
    // and clears the write-pending flag.
    EXPECT_EQ(track->writeFileTag(true), 0);
    EXPECT_TRUE(track->getTagsInSync());
    EXPECT_EQ(track->getInt(eModifiedDate), (2009 << 16) | (3 << 8) | 7);
    EXPECT_EQ(track->getInt(eModifiedTime), 50709);
    EXPECT_EQ(track->getFlags(ePersistentFlags) & ePersistentTagWritePending, 0u);
    EXPECT_TRUE(track->checkTagsUpToDate());
}

TEST_F(TrackTags, UnknownCoverArtNeedsTheRecordsVeryDay)
{
    const std::string sPath = m_dir.write("cover.wma", "content");
    // Without cover art, a file a day older than the record passes, as the older-copy cases above
    // show.
    trackfiletest::setFileModified(sPath, kStampSeconds - 86400, 0); // a day older than the record
    SmartPtr<ContentEntryTrack> track = newTrack(sPath);
    ASSERT_TRUE(track);
    track->setInt(eModifiedDate, (2009 << 16) | (3 << 8) | 7);
    track->setInt(eModifiedTime, 50709);
    EXPECT_TRUE(track->checkTagsUpToDate());

    // Once the track names a cover-art id that no cache confirms, the file must carry the record's
    // exact day to pass.
    track->setText(eCoverArtId, u"042:ABCDEFGHIJKLMNOPQRSTUVWXYZab");
    EXPECT_FALSE(track->checkTagsUpToDate()) << "no cover-art cache";
    // An empty folder name starts a cache that does not hold the id; staticDeinit then removes it
    // so that no cache singleton outlives the test.
    CoverArtManager::staticInit(OM::GP::FileName());
    EXPECT_FALSE(track->checkTagsUpToDate()) << "a cache that does not hold the id";
    CoverArtManager::staticDeinit();

    trackfiletest::setFileModified(sPath, kStampSeconds - 60, 0);
    EXPECT_TRUE(track->checkTagsUpToDate()) << "same day, earlier time";
}

TEST_F(TrackTags, LogLines)
{
    OM::GP::FileName logFile = colonName(m_dir.file("tags.log"));
    OM::GP::FileTypeManager::determineType(logFile);
    ASSERT_TRUE(Log::init(logFile));
    Log::setVerbosity(eVerbosityDebug);

    SmartPtr<ContentEntryTrack> missing = newTrack(m_dir.file("gone.mp3"));
    const std::string sPath = m_dir.write("song.wma", "wma");
    SmartPtr<ContentEntryTrack> unsupported = newTrack(sPath);
    ASSERT_TRUE(missing);
    ASSERT_TRUE(unsupported);

    // Reading the history size around each call shows which of the calls wrote a log line.
    const std::size_t uBefore = Log::getHistory().size();
    EXPECT_EQ(missing->readFileTag(false), 1);
    const std::size_t uAfterMissing = Log::getHistory().size();
    EXPECT_EQ(unsupported->readFileTag(false), 2);
    const std::size_t uAfterRead = Log::getHistory().size();
    unsupported->updateModifiedDateFromFile();
    // Only this call, a mode-1 write on the unsupported type, is expected to add a line: the
    // warning checked below.
    ContentEntryTrack::s_nID3Mode = 1;
    EXPECT_EQ(unsupported->writeFileTag(false), 2);
    const std::vector<LogEntry> history = Log::getHistory();

    // The log is closed and the verbosity restored before any assertion, because a failing
    // ASSERT_EQ returns from the test and would skip this cleanup.
    Log::deInit();
    Log::setVerbosity(eVerbosityInfo);
    EXPECT_EQ(uAfterMissing, uBefore) << "a missing file is not logged";
    EXPECT_EQ(uAfterRead, uAfterMissing) << "an unsupported type is not logged on reading";
    ASSERT_EQ(history.size(), uAfterRead + 1);
    const OM::GP::WString sExpected =
        u"WARNING: ID3-Tags are not supported for " + colonName(sPath).getFull() + u".";
    EXPECT_EQ(history.back().m_sText, sExpected);
}
