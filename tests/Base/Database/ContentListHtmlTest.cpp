/*
 * Tests the HTML track-list export of content lists, comparing each page with expected fragments,
 * with a checked-in golden page and with xmllint's verdict on whether it is well formed. A fixture
 * keeps an XML library scope alive for the whole suite and gives each test a temporary folder,
 * with helpers that build HFS-style target names and commit fully tagged tracks to the manager.
 * The tests cover a plain list, play-history columns, an empty list that replaces an old file, and
 * texts holding characters XML cannot carry. The last test checks, in a child process with a
 * private mount namespace, that failed writes on a read-only or full file system leave the old
 * page untouched.
 */
#include "ContentListTestSupport.h"

#include "Base/Database/ContentListHistory.h"

#include "OM/GP/FileTypeManager.h"

#include <ChildProcess.h>
#include <TempDir.h>
#include <XmlLibraryScope.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace listtest;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool wellFormed(const std::string& path)
{
    // The path is wrapped in single quotes for the shell, and only exit status 0, meaning xmllint
    // parsed the file, counts as well formed.
    const std::string command = "xmllint --noout '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

class ContentListHtmlTest : public ContentListTestBase {
protected:
    static void SetUpTestSuite()
    {
        ContentListTestBase::SetUpTestSuite();
        // Created after the base suite setup and destroyed before its teardown, so the XML library
        // scope sits inside the base's lifetime.
        s_pXml = std::make_unique<omtest::XmlLibraryScope>();
    }
    static void TearDownTestSuite()
    {
        s_pXml.reset();
        ContentListTestBase::TearDownTestSuite();
    }

    OM::GP::FileName target(const std::string& name)
    {
        const std::string path = m_dir.file(name);
        // writeHTML takes a FileName, so the POSIX path in the temporary folder is converted to
        // HFS form first.
        return OM::GP::FileName(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str())));
    }

    // Commits the track through EXPECT_TRUE, so a failed commit is recorded but the test goes on;
    // callers fetch the stored entry again with getEntry(key(c)).
    SmartPtr<ContentEntryTrack> stored(char c, const char16_t* pTitle)
    {
        SmartPtr<ContentEntryTrack> t = track(c);
        t->setText(eTitle, pTitle);
        t->setText(eArtist, u"A & B <live>");
        t->setInt(ePlayTime, 3599);
        t->setFloat(eBpm, 5.0f);
        t->setFloat(eBpmQuality, 0.5f);
        t->setInt(eRating, 52);
        // Packs the date as year << 16 | month << 8 | day.
        t->setInt(eLastPlayedDate, 2009 << 16 | 7 << 8 | 14);
        t->setInt(eBitRate, 320000);
        EXPECT_TRUE(m_mgr->commitEntry(SmartPtr<const ContentEntry>(t), 0));
        return t;
    }

    omtest::TempDir m_dir;
    static inline std::unique_ptr<omtest::XmlLibraryScope> s_pXml;
};

// Tests check that a page starts with this by testing that rfind(kGoldenStart, 0) returns 0.
const char* const kGoldenStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n";

TEST_F(ContentListHtmlTest, PageOfAPlainList)
{
    SmartPtr<ContentList> list = makeList();
    stored('a', u"Caf\u00e9");
    list->add(SmartPtr<const ContentEntry>(m_mgr->getEntry(key('a'))), -1, false, false, false, nullptr, 0);
    list->add(SmartPtr<const ContentEntry>(directory('d')), -1, false, false, false, nullptr, 0);
    stored('b', u"Second");
    list->add(SmartPtr<const ContentEntry>(m_mgr->getEntry(key('b'))), -1, false, false, false, nullptr, 0);

    OM::GP::FileName file = target("My Set.html");
    // eColumnNone should produce no cell, and the repeated eColumnTitle a second title cell, as
    // the end of row1 shows.
    const std::vector<EContentListColumns> columns = {eColumnNumber, eColumnTitle, eColumnDeck, eColumnArtist,
                                                      eColumnTime, eColumnBpm, eColumnRating, eColumnLastPlayed,
                                                      eColumnBitrate, eColumnNone, eColumnTitle};
    ASSERT_TRUE(list->writeHTML(file, columns));
    const std::string page = readAll(m_dir.file("My Set.html"));
    ASSERT_EQ(page.rfind(kGoldenStart, 0), 0u) << page.substr(0, 200);
    EXPECT_TRUE(wellFormed(m_dir.file("My Set.html"))) << page;
    EXPECT_NE(page.find("<title>Track List My Set</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>Track List: My Set</h1>"), std::string::npos);
    EXPECT_NE(page.find("<style type=\"text/css\">\nbody { margin: 10px; }\n"), std::string::npos);
    // The deck column belongs to play histories: neither header nor cells.
    EXPECT_EQ(page.find("Deck"), std::string::npos);
    // 3599 seconds is expected as "59:59", BPM 5.0 as " 5.00" with a leading space, and rating 52
    // as "**"; the artist's '&', '<' and '>' are escaped.
    const std::string row1 = "<td>1</td>\n        <td>Caf\xc3\xa9</td>\n        <td>A &amp; B &lt;live&gt;</td>\n"
                             "        <td>59:59</td>\n        <td> 5.00</td>\n        <td>**</td>\n"
                             "        <td>2009/07/14</td>\n        <td>320000</td>\n        <td>Caf\xc3\xa9</td>";
    EXPECT_NE(page.find(row1), std::string::npos) << page;
    EXPECT_NE(page.find("<td>3</td>\n        <td>Second</td>"), std::string::npos) << page;
    // Rows are numbered by list position, so the directory entry at position 2 takes a number but
    // writes no row, and "Second" is numbered 3.
    EXPECT_EQ(page.find("<td>2</td>"), std::string::npos);
    EXPECT_EQ(file.getType(), OM::GP::FileTypeManager::getStdType(OM::GP::FileTypeManager::eUnknown));
    // The whole page, byte for byte.
    const std::string golden = readAll(omtest::dataDir() + "/html/my-set.html");
    // Setting OM_WRITE_GOLDEN rewrites the golden file from this page instead of comparing against
    // it.
    if (std::getenv("OM_WRITE_GOLDEN"))
        std::ofstream(omtest::dataDir() + "/html/my-set.html", std::ios::binary) << page;
    else
        EXPECT_EQ(page, golden);
}

TEST_F(ContentListHtmlTest, PlayHistoryColumns)
{
    SmartPtr<ContentList> list = makeList(eContentListTypeHistory);
    stored('a', u"One");
    stored('b', u"Two");
    stored('c', u"Three");
    for (char c : std::string("abc"))
        list->add(SmartPtr<const ContentEntry>(m_mgr->getEntry(key(c))), -1, false, false, false, nullptr, 0);
    // The static_cast relies on makeList(eContentListTypeHistory) returning a ContentListHistory.
    auto* pHistory = static_cast<ContentListHistory*>(list.get());
    // 3661 is expected as start time "01:01:01", 65 as duration "01:05" and deck 2 as "Deck C".
    pHistory->setExtendedData(0, 3661.0f, 2009 << 16 | 7 << 8 | 14, 65.0f, 2);
    // The packed month is 13, and the test expects "---" in place of the date; deck 7 is expected
    // as "Deck -".
    pHistory->setExtendedData(1, 60.0f, 2009 << 16 | 13 << 8 | 1, 1.0f, 7);
    // With every value zero the test expects " 00:00" with no date part, and deck -1 gives an
    // empty cell.
    pHistory->setExtendedData(2, 0.0f, 0, 0.0f, -1);
    OM::GP::FileName file = target("history.html");
    ASSERT_TRUE(list->writeHTML(file, {eColumnTitle, eColumnStartTime, eColumnDuration, eColumnDeck}));
    const std::string page = readAll(m_dir.file("history.html"));
    EXPECT_TRUE(wellFormed(m_dir.file("history.html")));
    EXPECT_NE(page.find("<th>Start Time</th>\n        <th>Duration</th>\n        <th>Deck</th>"), std::string::npos);
    EXPECT_NE(page.find("<td>2009/7/14 01:01:01</td>\n        <td>01:05</td>\n        <td>Deck C</td>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<td>--- 01:00</td>\n        <td>00:01</td>\n        <td>Deck -</td>"), std::string::npos)
        << page;
    EXPECT_NE(page.find("<td> 00:00</td>\n        <td>00:00</td>\n        <td></td>"), std::string::npos) << page;
}

TEST_F(ContentListHtmlTest, EmptyListsAndReplacement)
{
    SmartPtr<ContentList> list = makeList();
    // A 100000-byte old file, so leftovers would show if the page were written over it in place
    // without truncation.
    m_dir.write("old.html", std::string(100000, 'x'));
    OM::GP::FileName file = target("old.html");
    ASSERT_TRUE(list->writeHTML(file, {}));
    const std::string page = readAll(m_dir.file("old.html"));
    EXPECT_EQ(page.rfind(kGoldenStart, 0), 0u);
    // No run of eleven 'x' may remain, so none of the old content survives past the shorter new
    // page.
    EXPECT_EQ(page.find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_TRUE(wellFormed(m_dir.file("old.html")));
}

// Tags broken or written by careless tools hold controls and lone surrogates,
// which no XML text may: the page shows them as '?', as the collection file
// does, and stays readable.
TEST_F(ContentListHtmlTest, TextsWithoutXmlCharactersAreCleaned)
{
    SmartPtr<ContentList> list = makeList();
    SmartPtr<ContentEntryTrack> t = track('a');
    t->setText(eTitle, u"Tab\tkept\u0001\u001f.");
    t->setText(eComment, std::u16string(u"high ") + char16_t(0xD834) + u"x low " + char16_t(0xDD1E) + u" pair " +
                             char16_t(0xD834) + char16_t(0xDD1E) + u" end " + char16_t(0xD834));
    // U+FFFE and U+FFFF are not allowed in XML text; each is expected as '?'.
    t->setText(eArtist, u"\ufffe\uffff");
    ASSERT_TRUE(m_mgr->commitEntry(SmartPtr<const ContentEntry>(t), 0));
    list->add(SmartPtr<const ContentEntry>(m_mgr->getEntry(key('a'))), -1, false, false, false, nullptr, 0);

    // The page title comes from the file name without ".html", so the \x02 here is expected as '?'
    // in the title.
    OM::GP::FileName file = target("Set\x02.html");
    bool bWritten = false;
    ASSERT_NO_THROW(bWritten = list->writeHTML(file, {eColumnTitle, eColumnComment, eColumnArtist}));
    ASSERT_TRUE(bWritten);
    const std::string page = readAll(m_dir.file("Set\x02.html"));
    EXPECT_TRUE(wellFormed(m_dir.file("Set\x02.html"))) << page;
    EXPECT_NE(page.find("<title>Track List Set?</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<td>Tab\tkept??.</td>"), std::string::npos) << page;
    EXPECT_NE(page.find("<td>high ?? low ? pair \xf0\x9d\x84\x9e end ?</td>"), std::string::npos) << page;
    EXPECT_NE(page.find("<td>?" "?</td>"), std::string::npos) << page;
}

// Run in a child with a mount namespace of its own, where the test's folder
// is a small file system holding the old page: made read-only, the new page
// cannot even be begun; filled up, its bytes find no room. Permissions would
// not do, since the tests run as the super-user. Returns 0 when each write
// failed and left the old page alone and nothing beside it, 77 when this
// machine gives no such namespace.
int failedWritesKeepTheOldPage(const ContentList& list, const std::string& sDir, const OM::GP::FileName& keep)
{
    // The new mount namespace is made recursively private so the tmpfs mounts below never
    // propagate to the parent; 77 is the skip code the caller checks for.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 77;
    const std::string sPage = sDir + "/keep.html";
    // Round 0 makes the file system read-only and round 1 fills it; each failure code is a base
    // plus nWay, naming the check and the round.
    for (int nWay = 0; nWay < 2; ++nWay) {
        // A fresh 64k tmpfs hides the folder's real contents, so each round starts from just the
        // old page.
        if (::mount("none", sDir.c_str(), "tmpfs", 0, "size=64k") != 0)
            return 77;
        if (!(std::ofstream(sPage, std::ios::binary) << "old page"))
            return 10 + nWay;
        if (nWay == 0) {
            if (::mount(nullptr, sDir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return 77;
        } else {
            const int fd = ::open((sDir + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
            const std::string sBlock(4096, 'f');
            // Writes 4096-byte blocks until a write fails; errno is then read from that last
            // failed write.
            while (fd >= 0 && ::write(fd, sBlock.data(), sBlock.size()) > 0) {
            }
            if (fd < 0 || errno != ENOSPC)
                return 20 + nWay;
            ::close(fd);
        }
        OM::GP::FileName target = keep;
        // Either way writeHTML must report failure.
        if (list.writeHTML(target, {eColumnTitle}))
            return 30 + nWay;
        if (readAll(sPage) != "old page")
            return 40 + nWay;
        std::vector<std::string> names;
        if (DIR* pDir = ::opendir(sDir.c_str())) {
            while (const dirent* pEntry = ::readdir(pDir))
                names.push_back(pEntry->d_name);
            ::closedir(pDir);
        }
        // Only ".", ".." and keep.html may remain, plus the filler in round 1, so no temporary
        // file was left behind.
        if (names.size() != (nWay == 0 ? 3u : 4u))
            return 50 + nWay;
        // Unmounting uncovers the folder again so the next round can mount a fresh tmpfs.
        if (::umount(sDir.c_str()) != 0)
            return 60 + nWay;
    }
    return 0;
}

TEST_F(ContentListHtmlTest, FailedWriteKeepsTheOldPage)
{
    SmartPtr<ContentList> list = makeList();
    stored('a', u"A title long enough to need a block of its own");
    list->add(SmartPtr<const ContentEntry>(m_mgr->getEntry(key('a'))), -1, false, false, false, nullptr, 0);
    OM::GP::FileName missing = target("no-such-folder/page.html");
    // A target in a folder that does not exist must make writeHTML return false.
    EXPECT_FALSE(list->writeHTML(missing, {eColumnTitle}));

    const OM::GP::FileName keep = target("keep.html");
    // Run in a child process so the namespace and mounts never touch the test process.
    const int nCode =
        omtest::exitCodeInChild([&] { return failedWritesKeepTheOldPage(*list, m_dir.path(), keep); });
    if (nCode == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(0, nCode);
}

} // namespace
