#include "ContentListTestSupport.h"

#include "Base/Database/ContentCollectionMgrListener.h"
#include "Base/Utils/ProgressIndicator.h"
#include "Base/Utils/ZendrixFileTypes.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using listtest::ContentListTestBase;

class ProgressRecorder : public ProgressIndicator {
public:
    void setText(const OM::GP::WString& sText) override { m_calls.push_back("text " + entrytest::narrow(sText)); }
    void setRange(int nRange) override { m_calls.push_back("range " + std::to_string(nRange)); }
    void setPosition(int nPosition) override { m_calls.push_back("position " + std::to_string(nPosition)); }

    std::vector<std::string> m_calls;
};

class BatchRecorder : public ContentCollectionMgrListener {
public:
    void onCollectionProgress(int, float) override {}
    void onEntriesCommitted(const std::set<ContentEntryPrimaryKey>& keys) override { m_batches.push_back(keys.size()); }
    void onListsCommitted(const std::set<OM::GP::WString>&) override {}

    std::vector<std::size_t> m_batches;
};

// A folder of 40 tracks, three files of no track type and a sub-folder
// with two more tracks.
class ContentListImportTest : public ContentListTestBase {
protected:
    void SetUp() override
    {
        ContentListTestBase::SetUp();
        ASSERT_TRUE(ZendrixFileTypes::staticInit());
        for (int i = 0; i < 40; ++i)
            m_dir.write("track" + std::to_string(100 + i) + ".mp3", "");
        m_dir.write("notes.txt", "");
        m_dir.write("cover.nfo", "");
        m_dir.write("readme", "");
        ASSERT_EQ(::mkdir(m_dir.file("sub").c_str(), 0700), 0);
        m_dir.write("sub/a.mp3", "");
        m_dir.write("sub/b.wav", "");
    }
    void TearDown() override
    {
        ContentListTestBase::TearDown();
        ZendrixFileTypes::staticDeinit();
    }

    // The folder's colon path, with its trailing ':'.
    OM::GP::WString folderPath() const
    {
        const std::string sPath = m_dir.path() + "/";
        return OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sPath.c_str()));
    }
    // A file name inside the folder: addDirectory takes the folder from the
    // volume and directory parts.
    OM::GP::FileName folderName() const { return OM::GP::FileName(folderPath() + u"ignored.mp3"); }
    OM::GP::FileTypeGroupHandle tracks() const { return ZendrixFileTypes::getInstance()->m_hGroupTracks; }

    omtest::TempDir m_dir;
};

TEST_F(ContentListImportTest, AddsTheFolderInOneBatchWithSparseProgress)
{
    BatchRecorder batches;
    m_mgr->addListener(&batches);
    ProgressRecorder progress;
    const SmartPtr<ContentList> list = makeList();

    EXPECT_EQ(list->addDirectory(folderName(), -1, false, tracks(), false, nullptr, &progress), 40);
    EXPECT_EQ(list->getNumEntries(), 40);
    EXPECT_EQ(list->getNumTracks(), 40u);
    for (int i = 0; i < list->getNumEntries(); ++i)
        EXPECT_TRUE(m_mgr->containsEntry(*list->getEntryPrimaryKey(i)));
    EXPECT_EQ(batches.m_batches, std::vector<std::size_t>{40});

    // The range first, then the folder's text on the 1st, 17th and 33rd of
    // the 44 entries found.
    const std::string sFolder = entrytest::narrow(folderPath());
    const std::vector<std::string> expected = {
        "range 0",
        "text " + sFolder, "position 0",
        "text " + sFolder, "position 0",
        "text " + sFolder, "position 0",
    };
    EXPECT_EQ(progress.m_calls, expected);

    // Again with duplicates rejected: nothing new.
    EXPECT_EQ(list->addDirectory(folderName(), -1, false, tracks(), true, nullptr, nullptr), 0);
    m_mgr->removeListener(&batches);
}

TEST_F(ContentListImportTest, RecursiveAbortAndPosition)
{
    const SmartPtr<ContentList> recursive = makeList();
    EXPECT_EQ(recursive->addDirectory(folderName(), -1, true, tracks(), false, nullptr, nullptr), 42);

    std::atomic<bool> bAbort{true};
    const SmartPtr<ContentList> aborted = makeList();
    EXPECT_LE(aborted->addDirectory(folderName(), -1, true, tracks(), false, &bAbort, nullptr), 1);
    EXPECT_LE(aborted->getNumEntries(), 1);

    const SmartPtr<ContentList> list = makeList();
    fill(list, "XY");
    EXPECT_EQ(list->addDirectory(folderName(), 1, false, tracks(), false, nullptr, nullptr), 40);
    EXPECT_EQ(*list->getEntryPrimaryKey(0), key('X'));
    EXPECT_EQ(*list->getEntryPrimaryKey(41), key('Y'));
    EXPECT_TRUE(positionsExact(list));

    // A group no file belongs to adds nothing.
    EXPECT_EQ(list->addDirectory(folderName(), -1, true, ZendrixFileTypes::getInstance()->m_hGroupPictures, false,
                                 nullptr, nullptr),
              0);
}

TEST_F(ContentListImportTest, ExpandedDirectoryKeepsTheSourceOrder)
{
    SmartPtr<ContentEntry> folder = newEntry(eContentEntryTypeDir);
    static_cast<ContentEntryDir*>(folder.get())->setFileName(OM::GP::FileName(folderPath()));

    const SmartPtr<ContentList> source = makeList();
    fill(source, "A");
    ASSERT_EQ(source->add(SmartPtr<const ContentEntry>(folder), -1, false, false, false, nullptr, 0), 1);
    fill(source, "B");

    const SmartPtr<ContentList> target = makeList();
    fill(target, "XY");
    EXPECT_EQ(target->addContentList(SmartPtr<const ContentList>(source), 1, false, false, false, true, false), 1);
    // The folder is searched with its sub-folder: 42 files.
    ASSERT_EQ(target->getNumEntries(), 2 + 1 + 42 + 1);
    EXPECT_EQ(*target->getEntryPrimaryKey(0), key('X'));
    EXPECT_EQ(*target->getEntryPrimaryKey(1), key('A'));
    // The folder's files follow A, and B follows all of them.
    EXPECT_EQ(*target->getEntryPrimaryKey(44), key('B'));
    EXPECT_EQ(*target->getEntryPrimaryKey(45), key('Y'));
    EXPECT_EQ(target->getNumTracks(), 46u);

    // Without expanding, the directory is one row of its own.
    const SmartPtr<ContentList> plain = makeList();
    EXPECT_EQ(plain->addContentList(SmartPtr<const ContentList>(source), -1, false, false, false, false, false), 0);
    EXPECT_EQ(plain->getNumEntries(), 3);
    EXPECT_EQ(plain->getNumTracks(), 2u);

    // A source that is only a folder reports the folder's first row.
    const SmartPtr<ContentList> onlyFolder = makeList();
    ASSERT_EQ(onlyFolder->add(SmartPtr<const ContentEntry>(folder), -1, false, false, false, nullptr, 0), 0);
    const SmartPtr<ContentList> expanded = makeList();
    fill(expanded, "Z");
    EXPECT_EQ(expanded->addContentList(SmartPtr<const ContentList>(onlyFolder), -1, false, false, false, true, false),
              1);
    EXPECT_EQ(expanded->getNumEntries(), 43);
}

// A folder imported on a worker thread: its commits are queued for the
// owner thread, which drains them while the worker waits for its batch.
class ContentListImportConcurrencyTest : public ContentListImportTest {};

TEST_F(ContentListImportConcurrencyTest, WorkerImportWaitsForTheOwnerToApplyItsBatch)
{
    const SmartPtr<ContentList> list = makeList();
    std::atomic<bool> bDone{false};
    int nAdded = -1;
    std::thread worker([&] {
        nAdded = list->addDirectory(folderName(), -1, true, tracks(), false, nullptr, nullptr);
        bDone.store(true);
    });
    while (!bDone.load()) {
        m_mgr->processPendingCommits();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();

    EXPECT_EQ(nAdded, 42);
    ASSERT_EQ(list->getNumEntries(), 42);
    // The worker came back only once every track was in the collection.
    for (int i = 0; i < list->getNumEntries(); ++i)
        EXPECT_TRUE(m_mgr->containsEntry(*list->getEntryPrimaryKey(i)));
    EXPECT_EQ(list->getNumTracks(), 42u);
}

} // namespace
