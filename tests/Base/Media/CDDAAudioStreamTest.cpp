/*
 * Tests CDDAAudioStream's track-count, track-length and CD-text queries against the static disc
 * tables of CDDAAudioStreamMac, which the tests fill directly; it also tests ZendrixPaths' path
 * lookup. FilledDisc sets the track count and two disc-text entries. On destruction it empties
 * every table again, so each test starts from an empty disc. The queries answer from the same
 * static tables whatever disc name is passed, including u"" and nullptr. Indexes outside the
 * filled range give false or empty text.
 */
#include "Base/Media/CDDAAudioStream.h"
#include "Base/Media/ZendrixPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fills the disc table for one test and empties it again, as the program
// leaves it.
class FilledDisc {
public:
    explicit FilledDisc(int nTracks)
    {
        CDDAAudioStreamMac::s_iTracks = nTracks;
        CDDAAudioStreamMac::s_aCDTextData[0] = u"Disc Title";
        CDDAAudioStreamMac::s_aCDTextData[15] = u"Last Category";
    }
    // Resets the count, every track entry and every disc-text entry, since later tests expect an
    // empty table.
    ~FilledDisc()
    {
        CDDAAudioStreamMac::s_iTracks = 0;
        for (auto& entry : CDDAAudioStreamMac::s_TrackEntries)
            entry = CDDAAudioStreamMac::TrackEntry();
        for (auto& text : CDDAAudioStreamMac::s_aCDTextData)
            text.clear();
    }
    FilledDisc(const FilledDisc&) = delete;
    FilledDisc& operator=(const FilledDisc&) = delete;
};

// Casts any int to a category, including values outside the named ones, so the range checks can be
// probed.
CDDAAudioStream::eCDTextCategory category(int n)
{
    return static_cast<CDDAAudioStream::eCDTextCategory>(n);
}

} // namespace

TEST(CDDAAudioStream, EmptyTableAnswersAsADiscWithoutTracks)
{
    EXPECT_EQ(CDDAAudioStream::getTrackCount(u"Audio CD"), 0);
    // Every index misses on an empty table, from -1 up to 99, and the seconds output keeps 1234.
    for (int nTrack : {-1, 0, 1, 98, 99}) {
        int nSeconds = 1234;
        EXPECT_FALSE(CDDAAudioStream::getTrackInfo("Audio CD", nTrack, &nSeconds)) << nTrack;
        EXPECT_EQ(nSeconds, 1234) << "seconds are left alone";
        for (int nCategory : {0, 1, 3, 15})
            EXPECT_TRUE(CDDAAudioStream::getTrackCDTextInfo(u"Audio CD", nTrack, category(nCategory)).empty());
    }
    for (int nCategory : {0, 1, 3, 15})
        EXPECT_TRUE(CDDAAudioStream::getDiskCDTextInfo(u"Audio CD", category(nCategory)).empty());
}

TEST(CDDAAudioStream, TrackLengthInWholeSeconds)
{
    FilledDisc disc(2);
    // Track 0 runs from its default start to sector 4500, and track 1 from 4500 to 8999. The
    // length is end minus start at 75 sectors per second, with the fraction dropped: 4499 sectors
    // give 59 s.
    CDDAAudioStreamMac::s_TrackEntries[0].nEndSector = 4500;
    CDDAAudioStreamMac::s_TrackEntries[1].nStartSector = 4500;
    CDDAAudioStreamMac::s_TrackEntries[1].nEndSector = 8999;

    struct Case {
        int nTrack;
        bool bFound;
        int nSeconds;
    };
    const Case cases[] = {
        {0, true, 60},    // 4500 sectors, exactly 60 s
        {1, true, 59},    // 4499 sectors, truncated
        {-1, false, -7},  // below the first track
        {2, false, -7},   // the track count itself
    };
    for (const Case& c : cases) {
        int nSeconds = -7;
        EXPECT_EQ(CDDAAudioStream::getTrackInfo(nullptr, c.nTrack, &nSeconds), c.bFound) << c.nTrack;
        EXPECT_EQ(nSeconds, c.nSeconds) << c.nTrack;
    }
    EXPECT_EQ(CDDAAudioStream::getTrackCount(nullptr), 2);
}

TEST(CDDAAudioStream, CDTextOutOfRangeIsEmpty)
{
    FilledDisc disc(1);
    CDDAAudioStreamMac::s_TrackEntries[0].aCDText[3] = u"Arranger";

    EXPECT_EQ(CDDAAudioStream::getDiskCDTextInfo(u"", category(0)), u"Disc Title");
    // Disc categories 0 to 15 hold text; 16 and -1 fall outside the table and read as empty.
    EXPECT_EQ(CDDAAudioStream::getDiskCDTextInfo(u"", category(15)), u"Last Category");
    EXPECT_TRUE(CDDAAudioStream::getDiskCDTextInfo(u"", category(16)).empty());
    EXPECT_TRUE(CDDAAudioStream::getDiskCDTextInfo(u"", category(-1)).empty());

    EXPECT_EQ(CDDAAudioStream::getTrackCDTextInfo(u"", 0, category(3)), u"Arranger");
    EXPECT_TRUE(CDDAAudioStream::getTrackCDTextInfo(u"", 0, category(16)).empty());
    EXPECT_TRUE(CDDAAudioStream::getTrackCDTextInfo(u"", -1, category(3)).empty());
    EXPECT_TRUE(CDDAAudioStream::getTrackCDTextInfo(u"", 1, category(3)).empty()) << "index equal to the count";
}

TEST(ZendrixPaths, EveryIdNamesThePlaceholder)
{
    // Ids 0 and 14 both give "FAKE". No ZendrixPaths instance is created on the way.
    for (int nId : {0, 14}) {
        const OM::GP::FileName path = ZendrixPaths::getPath(static_cast<ZendrixPaths::EPaths>(nId));
        EXPECT_EQ(path.getFull(), u"FAKE") << nId;
    }
    EXPECT_EQ(ZendrixPaths::m_pIAmTheOnlyOne, nullptr);
}
