// After a tag write the track describes its file as the write left it: the
// size and the stamp of the file on each of the writers' roads, in place,
// through a new file renamed at once, and through a new file that still waits
// in a batch for its flush and rename.

#include "CarrierFixtures.h"
#include "CarrierTestSupport.h"

#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"
#include "Base/Database/ContentEntryTrackFileStamp.h"

#include "OM/GP/FileManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

using carrierfixtures::Kind;

namespace {

class WrittenFileState : public carriertest::CarrierTestBase {
protected:
    static ino_t inodeOf(const std::string& sPath)
    {
        struct stat st;
        return ::stat(sPath.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    // Size and stamp of the file as the disk tells them now.
    void expectDescribes(const ContentEntryTrack& track, const std::string& sPath)
    {
        const OM::GP::FileName name = colonName(sPath);
        OM::GP::FileStatus status;
        ASSERT_TRUE(OM::GP::FileManager::getFileStatus(name, status, false));
        TrackFileStamp stamp;
        ASSERT_TRUE(readTrackFileStamp(name, stamp));
        EXPECT_EQ(static_cast<std::uint64_t>(track.getInt(eFileSizeKB)), status.uSizeKB);
        EXPECT_EQ(track.getInt(eModifiedDate), stamp.nDate);
        EXPECT_EQ(track.getInt(eModifiedTime), stamp.nTime);
        EXPECT_EQ(track.getModifiedNanoseconds(), stamp.nNanoseconds);
        EXPECT_TRUE(track.checkTagsUpToDate());
    }

    omtest::TempDir m_dir;
};

} // namespace

TEST_F(WrittenFileState, TrackDescribesTheFileAsTheWriteLeftIt)
{
    for (const bool bBatch : {false, true}) {
        SCOPED_TRACE(bBatch ? "batch" : "alone");
        // No tag: the first write makes one, with lyrics that make the file
        // grow by more than two blocks of the file system; the second fits
        // the tag it made and writes in place.
        const std::string sPath = carrierfixtures::makeFixture(m_dir, Kind::eMp3, bBatch ? "batch" : "alone", false);
        ASSERT_FALSE(sPath.empty());
        const long long nBefore = fileSize(sPath);
        SmartPtr<ContentEntryTrack> track = readTrack(sPath);
        ASSERT_TRUE(track);
        track->setText(eLyrics, OM::GP::WString(9000, u'l'));
        std::vector<ReplaceBatch::Outcome> outcomes;
        std::optional<ReplaceBatch> batch;
        if (bBatch) {
            batch.emplace([&](const std::vector<ReplaceBatch::Outcome>& o) { outcomes = o; });
            if (!batch->isOpen())
                GTEST_SKIP() << "this kernel's syncfs reports no write-back errors: no batch opens";
        }

        ASSERT_EQ(writeTrack(track), 0);
        if (bBatch) {
            // The new file waits: the name still shows the original.
            EXPECT_EQ(fileSize(sPath), nBefore);
            batch->complete();
            ASSERT_EQ(outcomes.size(), 1u);
            EXPECT_TRUE(outcomes[0].bDone) << outcomes[0].sError;
        }
        EXPECT_GT(fileSize(sPath), nBefore + 9000);
        expectDescribes(*track, sPath);

        const ino_t uInode = inodeOf(sPath);
        outcomes.clear();
        track->setText(eTitle, u"in place");
        ASSERT_EQ(writeTrack(track), 0);
        // The write in place waits for the batch's flush like a new file,
        // and the track already describes the file as the write left it.
        if (bBatch) {
            expectDescribes(*track, sPath);
            batch->complete();
            ASSERT_EQ(outcomes.size(), 1u);
            EXPECT_TRUE(outcomes[0].bDone) << outcomes[0].sError;
        }
        EXPECT_EQ(inodeOf(sPath), uInode);
        expectDescribes(*track, sPath);
    }
}
