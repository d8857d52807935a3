// The written form of a collection file, byte for byte, and its reading back.

#include "QdxTestSupport.h"

#include "Base/Database/ListStructure.h"
#include "Base/Database/Serialization/SaxSerialization.h"

#include "TempDir.h"

#include "../../../gp/RunInChild.h"

#include <sys/resource.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <locale>

namespace {

using qdxtest::QdxTestBase;

std::string goldenPath()
{
    // The reference bytes every write below is compared with, and the file the round trip reads.
    return omtest::dataDir() + "/qdx/golden.qdx";
}

class QdxGoldenTest : public QdxTestBase {};

TEST_F(QdxGoldenTest, WritesTheExpectedText)
{
    // buildGoldenCollection fills the manager with tracks m_a and m_b and the playlist
    // Crates\House; writing it must give the reference file exactly, and the result must also
    // parse as XML.
    buildGoldenCollection(m_mgr);
    omtest::TempDir dir;
    const std::string path = dir.file("out.qdx");
    // A result of 0 is success; the same call with false after the name reads instead of writing,
    // as in the round trip below.
    ASSERT_EQ(0, m_mgr->serialize(omtest::typedFileName(path), true, true, true, false, nullptr));
    const std::string written = omtest::readFile(path);
    EXPECT_EQ(omtest::readFile(goldenPath()), written);
    EXPECT_TRUE(omtest::isWellFormedXml(path));
}

// Numbers and dates must not follow the user's locale, neither the C one nor
// the C++ one.
TEST_F(QdxGoldenTest, WritesTheSameTextUnderAGermanLocale)
{
    // The C locale's name is copied into a string because the pointer setlocale returns may be
    // overwritten by the next call.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const std::locale savedCpp = std::locale::global(std::locale("de_DE.UTF-8"));
    buildGoldenCollection(m_mgr);
    omtest::TempDir dir;
    const std::string path = dir.file("out.qdx");
    const int nResult = m_mgr->serialize(omtest::typedFileName(path), true, true, true, false, nullptr);
    // Both locales are restored before any assertion, so a failing check cannot leave the German
    // locale to later tests.
    std::locale::global(savedCpp);
    std::setlocale(LC_ALL, savedC.c_str());
    ASSERT_EQ(0, nResult);
    EXPECT_EQ(omtest::readFile(goldenPath()), omtest::readFile(path));
    EXPECT_TRUE(omtest::isWellFormedXml(path));
}

// The hand-made files the tests read are XML themselves.
TEST_F(QdxGoldenTest, FixturesAreWellFormed)
{
    for (const char* name : {"golden.qdx", "legacy.qdx"})
        EXPECT_TRUE(omtest::isWellFormedXml(omtest::dataDir() + "/qdx/" + name)) << name;
}

}

namespace {

class QdxRoundTripTest : public qdxtest::QdxTestBase {};

// The golden file read into a fresh manager gives the same tracks, cues and
// tree, and writing that manager gives the same bytes again.
TEST_F(QdxRoundTripTest, GoldenFileLoadsBackWhole)
{
    // m_mgr's tracks serve only as the expected values; m_other reads the golden file into an
    // empty manager.
    buildGoldenCollection(m_mgr);
    m_other = newManager();
    ASSERT_EQ(0, m_other->serialize(omtest::typedFileName(goldenPath()), false, true, true, false, nullptr));

    ASSERT_EQ(2u, m_other->getContentCollection()->getEntryCount());
    for (const SmartPtr<ContentEntryTrack>& original : {m_a, m_b}) {
        // Each track is looked up by its original's key, so the read must rebuild the same primary
        // keys.
        const SmartPtr<ContentEntry>& read = m_other->getContentCollection()->contains(original->getPrimaryKey());
        ASSERT_TRUE(read) << qdxtest::narrow(original->getText(eTitle));
        const SmartPtr<const ContentEntryTrack> track(static_cast<const ContentEntryTrack*>(read.get()));
        EXPECT_TRUE(original->isEqual(track)) << qdxtest::narrow(original->getText(eTitle));
        EXPECT_EQ(original->getInt(eImportDate), track->getInt(eImportDate));
        EXPECT_EQ(original->getInt(eModifiedDate), track->getInt(eModifiedDate));
        EXPECT_EQ(original->getText(eCoverArtId), track->getText(eCoverArtId));
        // Cues are compared field by field and in order, not only by count.
        ASSERT_EQ(original->getCues().size(), track->getCues().size());
        for (std::size_t i = 0; i < track->getCues().size(); ++i) {
            const ContentEntryTrackCue& want = original->getCues()[i];
            const ContentEntryTrackCue& got = track->getCues()[i];
            EXPECT_EQ(want.getName(), got.getName());
            EXPECT_EQ(want.getDisplayOrder(), got.getDisplayOrder());
            EXPECT_EQ(want.getType(), got.getType());
            EXPECT_EQ(want.getStart(), got.getStart());
            EXPECT_EQ(want.getLength(), got.getLength());
            EXPECT_EQ(want.getRepeats(), got.getRepeats());
            EXPECT_EQ(want.getHotCue(), got.getHotCue());
        }
    }

    const ListStructure& root = m_other->getRootStructure();
    ASSERT_EQ(1u, root.m_mapChildren.size());
    const ListStructure* pCrates = root.m_mapChildren.begin()->second;
    EXPECT_EQ(u"Crates", pCrates->m_sName);
    EXPECT_EQ(ListStructure::eFolder, pCrates->m_eType);
    ASSERT_EQ(1u, pCrates->m_mapChildren.size());
    const ListStructure* pHouse = pCrates->m_mapChildren.begin()->second;
    EXPECT_EQ(ListStructure::ePlaylist, pHouse->m_eType);
    ASSERT_TRUE(pHouse->m_spList);
    EXPECT_EQ(u"Crates\\House", pHouse->m_spList->getTreePath());
    // Rows b, a, b: a track may appear more than once in a playlist and each row keeps its
    // position.
    ASSERT_EQ(3, pHouse->m_spList->getNumEntries());
    EXPECT_EQ(m_b->getPrimaryKey(), *pHouse->m_spList->getEntryPrimaryKey(0));
    EXPECT_EQ(m_a->getPrimaryKey(), *pHouse->m_spList->getEntryPrimaryKey(1));
    EXPECT_EQ(m_b->getPrimaryKey(), *pHouse->m_spList->getEntryPrimaryKey(2));

    omtest::TempDir dir;
    const std::string path = dir.file("again.qdx");
    // Writing what was read must give back the reference bytes, so the round trip loses and
    // reorders nothing.
    ASSERT_EQ(0, m_other->serialize(omtest::typedFileName(path), true, true, true, false, nullptr));
    EXPECT_EQ(omtest::readFile(goldenPath()), omtest::readFile(path));
    EXPECT_TRUE(omtest::isWellFormedXml(path));
}

// A failed save says so and leaves an existing file as it was.
TEST_F(QdxRoundTripTest, SaveFailureIsReported)
{
    buildGoldenCollection(m_mgr);
    omtest::TempDir dir;
    // The folder "missing" is never created, so the save fails with 2 and leaves no file.
    EXPECT_EQ(2, m_mgr->serialize(omtest::typedFileName(dir.file("missing/out.qdx")), true, true, true, false, nullptr));
    EXPECT_FALSE(omtest::isWellFormedXml(dir.file("missing/out.qdx")));

    const std::string target = dir.write("full.qdx", "old contents\n");
    const OM::GP::FileName name = omtest::typedFileName(target);
    // The save runs in a child process so the file-size limit and the ignored signal stay out of
    // the test process; the child's exit code carries serialize's result.
    const omtest::ChildResult child = omtest::runInChild([&] {
        // The file system "fills up" after 1 KiB: writes beyond fail with
        // EFBIG instead of a signal.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(m_mgr->serialize(name, true, true, true, false, nullptr));
    });
    EXPECT_EQ(2, child.exitCode);
    EXPECT_EQ("old contents\n", omtest::readFile(target));
    // Any name other than full.qdx in the folder would be a leftover of the failed save.
    std::size_t nLeft = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        nLeft += entry.path().filename() == "full.qdx" ? 0 : 1;
    EXPECT_EQ(0u, nLeft);

    // Without the limit the same save works.
    EXPECT_EQ(0, m_mgr->serialize(name, true, true, true, false, nullptr));
    EXPECT_EQ(omtest::readFile(goldenPath()), omtest::readFile(target));
    EXPECT_TRUE(omtest::isWellFormedXml(target));
}

} // namespace
