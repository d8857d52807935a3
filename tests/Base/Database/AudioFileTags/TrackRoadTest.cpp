#include "CarrierFixtures.h"
#include "CarrierTestSupport.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/AudioFileTag.h"
#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Utils/Log.h"

#include "OM/GP/DiskLookupScope.h"
#include "OM/GP/FileManager.h"
#include "OM/GP/FileTypeManager.h"
#include "OM/GP/Thread.h"

#include "XmlLibraryScope.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

using carrierfixtures::Kind;

namespace {

// The track's road with real tag classes: what the track record and the
// collection manager make of the tag classes' results.
class TrackRoad : public carriertest::CarrierTestBase {
protected:
    static void SetUpTestSuite()
    {
        CarrierTestBase::SetUpTestSuite();
        s_pXml = std::make_unique<omtest::XmlLibraryScope>();
    }
    static void TearDownTestSuite()
    {
        s_pXml.reset();
        CarrierTestBase::TearDownTestSuite();
    }

    static inline std::unique_ptr<omtest::XmlLibraryScope> s_pXml;
    omtest::TempDir m_dir;
};

bool hasPrivateFrame(const std::string& sPath)
{
    TagLib::MPEG::File file(sPath.c_str());
    for (TagLib::ID3v2::Frame* pFrame : file.ID3v2Tag(true)->frameList("PRIV")) {
        auto* pPrivate = dynamic_cast<TagLib::ID3v2::PrivateFrame*>(pFrame);
        if (pPrivate && pPrivate->owner() == "ZENDRIX4")
            return true;
    }
    return false;
}

} // namespace

TEST_F(TrackRoad, ResultsLogLinesAndTagsInSync)
{
    const std::string sMp3 = carrierfixtures::makeFixture(m_dir, Kind::eMp3, "song");
    ASSERT_FALSE(sMp3.empty());
    const std::string sNotAiff = m_dir.file("fake.aiff");
    std::filesystem::copy_file(sMp3, sNotAiff);

    OM::GP::FileName logFile = colonName(m_dir.file("tags.log"));
    OM::GP::FileTypeManager::determineType(logFile);
    ASSERT_TRUE(Log::init(logFile));
    Log::setVerbosity(eVerbosityDebug);

    SmartPtr<ContentEntryTrack> track = newTrack(sMp3);
    SmartPtr<ContentEntryTrack> fake = newTrack(sNotAiff);
    ASSERT_TRUE(track && fake);
    const std::size_t uStart = Log::getHistory().size();
    const std::int32_t nRead = track->readFileTag(false);
    const bool bInSyncAfterRead = track->getTagsInSync();
    track->setText(eTitle, u"New title");
    const bool bInSyncAfterChange = track->getTagsInSync();
    const std::int32_t nWrite = writeTrack(track);
    const bool bInSyncAfterWrite = track->getTagsInSync();
    const std::int32_t nFailedRead = fake->readFileTag(false);
    ::chmod(sMp3.c_str(), 0444);
    track->setText(eTitle, u"Other title");
    const std::int32_t nFailedWrite = writeTrack(track);
    const std::vector<LogEntry> history = Log::getHistory();
    Log::deInit();
    Log::setVerbosity(eVerbosityInfo);

    EXPECT_EQ(nRead, 0);
    EXPECT_TRUE(bInSyncAfterRead);
    EXPECT_FALSE(bInSyncAfterChange);
    EXPECT_EQ(nWrite, 0);
    EXPECT_TRUE(bInSyncAfterWrite);
    EXPECT_EQ(nFailedRead, 1);
    EXPECT_FALSE(fake->getTagsInSync());
    EXPECT_EQ(nFailedWrite, 1);
    EXPECT_FALSE(track->getTagsInSync());

    ASSERT_EQ(history.size(), uStart + 4);
    const OM::GP::WString sMp3Name = colonName(sMp3).getFull();
    EXPECT_EQ(history[uStart].m_sText, u"DBG: ID3-Tags successfully read for " + sMp3Name + u".");
    EXPECT_EQ(history[uStart + 1].m_sText, u"DBG: ID3-Tags successfully written for " + sMp3Name + u".");
    EXPECT_EQ(history[uStart + 2].m_sText,
              u"WARNING: ID3-Tags could not be read for " + colonName(sNotAiff).getFull() + u".");
    EXPECT_EQ(history[uStart + 3].m_sText, u"WARNING: ID3-Tags could not be written for " + sMp3Name + u".");
}

// With tag updates on, a commit schedules a tag write only for a track
// whose tags are out of step with its record; deleting with the tag action
// takes the private tag out of the file.
TEST_F(TrackRoad, CommitSchedulesWritesForTracksOutOfStep)
{
    const std::string sPath = carrierfixtures::makeFixture(m_dir, Kind::eMp3, "song");
    ASSERT_FALSE(sPath.empty());
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    ASSERT_EQ(writeTrack(track), 0);
    ASSERT_TRUE(hasPrivateFrame(sPath));

    SmartPtr<ContentCollectionMgr> mgr = ContentCollectionMgr::create(nullptr, true, OM::GP::HThread());
    ASSERT_TRUE(mgr);
    ASSERT_TRUE(mgr->commitEntry(SmartPtr<const ContentEntry>(track), 0));
    mgr->enableTagUpdates(true);

    SmartPtr<ContentEntry> inStep = mgr->getEntryCopy(track->getPrimaryKey());
    ASSERT_TRUE(inStep);
    ASSERT_EQ(static_cast<ContentEntryTrack*>(inStep.get())->readFileTag(false), 0);
    ASSERT_TRUE(mgr->commitEntry(SmartPtr<const ContentEntry>(inStep), 0));
    const auto pendingOf = [&]() {
        SmartPtr<const ContentEntry> stored = mgr->getEntry(track->getPrimaryKey());
        return static_cast<const ContentEntryTrack*>(stored.get())->getFlags(ePersistentFlags) &
               ePersistentTagWritePending;
    };
    EXPECT_EQ(pendingOf(), 0u) << "tags just read are in step";

    SmartPtr<ContentEntry> changed = mgr->getEntryCopy(track->getPrimaryKey());
    ASSERT_TRUE(changed);
    static_cast<ContentEntryTrack*>(changed.get())->setText(eTitle, u"Changed");
    ASSERT_TRUE(mgr->commitEntry(SmartPtr<const ContentEntry>(changed), 0));
    EXPECT_NE(pendingOf(), 0u) << "a changed title must reach the file";

    EXPECT_TRUE(mgr->deleteAllEntries(ContentCollectionMgr::eTrackDeleteRemoveZendrixTag));
    EXPECT_FALSE(hasPrivateFrame(sPath));
    EXPECT_TRUE(std::filesystem::exists(sPath));
    mgr->reset(false);
}

// The converter's road inside a lookup scope, where the track's questions to
// the disk are answered from what it asked a moment before: a change of the
// file after its tags were read is still seen and the file is left as the
// change made it; an untouched file is written, and the record takes the
// stamp the disk gives the written file.
TEST_F(TrackRoad, ChangesAfterTheReadAreSeenInALookupScope)
{
    enum class Change { eNone, eRewritten, eReplaced };
    struct Case {
        const char* pName;
        Change eChange;
        std::int32_t nExpected;
    };
    const Case cases[] = {
        {"untouched", Change::eNone, 0},
        {"rewritten in place", Change::eRewritten, 4},
        {"replaced by another file", Change::eReplaced, 4},
    };
    int nCase = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string sMp3 = carrierfixtures::makeFixture(m_dir, Kind::eMp3, "road" + std::to_string(++nCase));
        ASSERT_FALSE(sMp3.empty());
        // Grown once, so that the writes below go into the file in place.
        ASSERT_EQ(writeTrack(readTrack(sMp3)), 0);
        const std::string sBefore = omtest::readFile(sMp3);

        OM::GP::DiskLookupScope scope;
        OM::GP::DiskLookupScope::refresh();
        const OM::GP::FileName name = colonName(sMp3);
        ASSERT_TRUE(OM::GP::FileManager::existsFile(name));
        SmartPtr<ContentEntryTrack> track = readTrack(sMp3);
        ASSERT_TRUE(track);
        track->setText(eTitle, u"Changed title");

        struct stat read;
        ASSERT_EQ(::stat(sMp3.c_str(), &read), 0);
        std::string sChanged = sBefore;
        sChanged[sChanged.size() / 2] ^= 0x55;
        if (c.eChange == Change::eRewritten) {
            std::ofstream(sMp3, std::ios::binary | std::ios::trunc) << sChanged;
        } else if (c.eChange == Change::eReplaced) {
            const std::string sOther = m_dir.write("other.mp3", sChanged);
            ASSERT_EQ(::rename(sOther.c_str(), sMp3.c_str()), 0);
        }
        if (c.eChange != Change::eNone)
            trackfiletest::setFileModified(sMp3, read.st_mtim.tv_sec + 1, read.st_mtim.tv_nsec);

        EXPECT_EQ(writeTrack(track), c.nExpected);
        if (c.nExpected != 0) {
            EXPECT_EQ(omtest::readFile(sMp3), sChanged);
            continue;
        }
        EXPECT_NE(omtest::readFile(sMp3), sBefore);
        EXPECT_EQ(static_cast<std::size_t>(fileSize(sMp3)), sBefore.size()) << "written in place";
        struct stat written;
        ASSERT_EQ(::stat(sMp3.c_str(), &written), 0);
        EXPECT_EQ(track->getModifiedNanoseconds(), written.st_mtim.tv_nsec);
        EXPECT_TRUE(track->checkTagsUpToDate());
        trackfiletest::setFileModified(sMp3, written.st_mtim.tv_sec + 1, 0);
        EXPECT_FALSE(track->checkTagsUpToDate()) << "a later touch is seen";
    }
}

namespace {

// Size of the ID3v2 tag at the start of the bytes (0 without one).
std::size_t id3v2SizeOf(const std::string& s)
{
    if (s.size() < 10 || s.compare(0, 3, "ID3") != 0)
        return 0;
    std::size_t uBody = 0;
    for (int i = 6; i < 10; ++i)
        uBody = (uBody << 7) | (static_cast<unsigned char>(s[i]) & 0x7f);
    return 10 + uBody + ((static_cast<unsigned char>(s[5]) & 0x10) ? 10 : 0);
}

// The bytes between the ID3v2 tag and an ID3v1 tag.
std::string audioOf(const std::string& s)
{
    const std::size_t uStart = id3v2SizeOf(s);
    std::size_t uEnd = s.size();
    if (uEnd >= uStart + 128 && s.compare(uEnd - 128, 3, "TAG") == 0)
        uEnd -= 128;
    return s.substr(uStart, uEnd - uStart);
}

} // namespace

// A tag that grows gives a new file with the audio of the file the track's
// name holds at the write. The track's own check refuses a file changed since
// the read; the tag layer, asked directly, must still never carry over the
// audio the read saw once another file took the name: it refuses that file
// as changed since the read, and leaves it as it is.
TEST_F(TrackRoad, GrownTagTakesTheAudioOfTheFileAtTheName)
{
    for (const bool bReplaced : {false, true}) {
        SCOPED_TRACE(bReplaced ? "replaced after the read" : "untouched");
        const std::string sMp3 = carrierfixtures::makeFixture(m_dir, Kind::eMp3, bReplaced ? "replaced" : "untouched");
        ASSERT_FALSE(sMp3.empty());
        std::string sAtWrite = omtest::readFile(sMp3);
        SmartPtr<ContentEntryTrack> track = readTrack(sMp3);
        ASSERT_TRUE(track);
        // More than the tag's padding holds.
        track->setText(eLyrics, std::u16string(16 * 1024, u'l'));
        if (bReplaced) {
            const std::size_t uAudio = id3v2SizeOf(sAtWrite);
            sAtWrite[uAudio + (sAtWrite.size() - uAudio) / 2] ^= 0x55;
            const std::string sOther = m_dir.write("other.mp3", sAtWrite);
            ASSERT_EQ(::rename(sOther.c_str(), sMp3.c_str()), 0);
        }

        ContentEntryTrack::s_nID3Mode = 1;
        if (bReplaced) {
            TagErrorCollector errors;
            EXPECT_EQ(AudioFileTag::writeTag(SmartPtr<const ContentEntryTrack>(track), true, false, false), 1);
            EXPECT_NE(errors.take().find(sMp3 + " was changed by another program since it was read"),
                      std::string::npos);
            EXPECT_TRUE(omtest::readFile(sMp3) == sAtWrite);
            continue;
        }
        ASSERT_EQ(AudioFileTag::writeTag(SmartPtr<const ContentEntryTrack>(track), true, false, false), 0);
        const std::string sWritten = omtest::readFile(sMp3);
        EXPECT_GT(sWritten.size(), sAtWrite.size()) << "the tag grew";
        EXPECT_EQ(audioOf(sWritten), audioOf(sAtWrite));
    }
}

// The same inside a lookup scope, where the state the write starts from is
// the one the existence check took before the read: a file that took the
// name after the read is the writer's to refuse, whether the read's parse
// is still kept or the write parses the file anew. The file at the name
// stays as it was.
TEST_F(TrackRoad, GrownTagLeavesAFileThatTookTheNameInALookupScope)
{
    for (const bool bParsedAgain : {false, true}) {
        SCOPED_TRACE(bParsedAgain ? "parsed again for the write" : "the read's parse kept");
        const std::string sMp3 = carrierfixtures::makeFixture(m_dir, Kind::eMp3, bParsedAgain ? "again" : "kept");
        const std::string sOtherMp3 = carrierfixtures::makeFixture(m_dir, Kind::eMp3, "between");
        ASSERT_FALSE(sMp3.empty());
        ASSERT_FALSE(sOtherMp3.empty());
        std::string sAtWrite = omtest::readFile(sMp3);

        OM::GP::DiskLookupScope scope;
        OM::GP::DiskLookupScope::refresh();
        ASSERT_TRUE(OM::GP::FileManager::existsFile(colonName(sMp3)));
        SmartPtr<ContentEntryTrack> track = readTrack(sMp3);
        ASSERT_TRUE(track);
        // More than the tag's padding holds.
        track->setText(eLyrics, std::u16string(16 * 1024, u'l'));
        // Another track's read in between leaves nothing of this one's parse.
        if (bParsedAgain) {
            ASSERT_TRUE(readTrack(sOtherMp3));
        }

        const std::size_t uAudio = id3v2SizeOf(sAtWrite);
        sAtWrite[uAudio + (sAtWrite.size() - uAudio) / 2] ^= 0x55;
        sAtWrite += std::string(4096, '\x55');
        const std::string sOther = m_dir.write("other.mp3", sAtWrite);
        ASSERT_EQ(::rename(sOther.c_str(), sMp3.c_str()), 0);

        ContentEntryTrack::s_nID3Mode = 1;
        EXPECT_NE(AudioFileTag::writeTag(SmartPtr<const ContentEntryTrack>(track), true, false, false), 0);
        const std::string sAfter = omtest::readFile(sMp3);
        EXPECT_TRUE(sAfter == sAtWrite) << "the file at the name was changed: " << sAfter.size() << " bytes, were "
                                        << sAtWrite.size();
    }
}
