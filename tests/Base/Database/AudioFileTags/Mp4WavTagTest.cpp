#include "ContainerTagTestSupport.h"

#include "Base/Database/AudioFileTags/WavTag.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

using namespace containertest;

namespace {

class Mp4WavTag : public ContainerTagTestBase {};

const Bytes kMarkerBody = {0x02, 0x05, 0x00, 0x00, 0x00, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x00, 0x7F, 0x7F,
                           0x7F, 0x7F, 0x7F, 0x06, 0x30, 0x00, 0x00, 0x01, 0x00};

std::string hexOf(const Bytes& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

// The tag items as the tools outside this program read them.
std::string mutagenTitle(const std::string& sPath, bool bMp4)
{
    if (bMp4)
        return python("from mutagen.mp4 import MP4\nprint(MP4(" + quoted(sPath) + ").tags['\\xa9nam'][0])");
    return run("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 " + quoted(sPath));
}

std::string mutagenGeob(const std::string& sPath)
{
    return python("from mutagen.wave import WAVE\nf = WAVE(" + quoted(sPath) +
                  ")\nprint(f.tags.getall('GEOB')[0].data.hex())");
}

} // namespace

// The road of the converter on each container: read (values, markers),
// write with a changed title, and what the tools see afterwards.
TEST_F(Mp4WavTag, ReadWriteRoundTripPerLayout)
{
    struct Case {
        const char* pName;
        bool bMp4;
        const char* pMovFlags;
    };
    const Case cases[] = {
        {"movie-last.m4a", true, ""},
        {"movie-first.m4a", true, "-movflags +faststart"},
        {"tone.wav", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        seratoLog() = SeratoLog();
        std::string sPath;
        if (c.bMp4) {
            sPath = makeM4a(c.pName, c.pMovFlags);
            Bytes bytes = readBytes(sPath);
            const Bytes atom = seratoMarkerAtom(kMarkerBody);
            bytes.insert(bytes.end(), atom.begin(), atom.end());
            writeBytes(sPath, bytes);
        } else {
            sPath = makeWav(c.pName, true);
            ASSERT_TRUE(addSeratoGeob(sPath, hexOf(kMarkerBody)));
        }
        const std::string sMd5 = audioMd5(sPath);
        const std::string sDuration = duration(sPath);
        ASSERT_FALSE(sMd5.empty());

        int nResult = -1;
        SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        EXPECT_EQ(track->getText(eTitle), u"Intro");
        EXPECT_EQ(track->getText(eArtist), u"Artist");
        EXPECT_EQ(track->getText(eAlbum), u"Album");
        if (c.bMp4) {
            EXPECT_EQ(track->getInt(eReleaseDate), 2009 * 65536 + 257);
            ASSERT_EQ(seratoLog().mp4Frames.size(), 1u);
            EXPECT_EQ(seratoLog().mp4Frames[0], seratoMarkPayload(kMarkerBody));
        } else {
            ASSERT_EQ(seratoLog().geobObjects.size(), 1u);
            EXPECT_EQ(seratoLog().geobObjects[0], kMarkerBody);
        }
        EXPECT_EQ(seratoLog().nMigrations, 1);
        ASSERT_EQ(track->getCues().size(), 1u) << "the markers reach the cue list after the merge";

        track->setText(eTitle, u"A much longer title than before, so that the movie atom grows");
        track->setInt(eTrackNum, 5);
        track->setInt(eOfTracks, 12);
        ASSERT_EQ(write(track), 0);
        EXPECT_EQ(audioMd5(sPath), sMd5) << "the audio is carried over unchanged and found where it was";
        EXPECT_EQ(duration(sPath), sDuration);
        EXPECT_EQ(mutagenTitle(sPath, c.bMp4), "A much longer title than before, so that the movie atom grows");
        EXPECT_EQ(leftovers(), "") << "no new file stays behind";
        const Bytes written = readBytes(sPath);
        if (!c.bMp4) {
            EXPECT_EQ(getU32LE(written, 4), written.size() - 8);
            EXPECT_EQ(mutagenGeob(sPath), hexOf(kMarkerBody)) << "the id3 chunk travels unchanged";
        }

        // Read back: the values and the private tag; a second write of the
        // unchanged track changes no byte.
        SmartPtr<ContentEntryTrack> again = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        EXPECT_EQ(again->getText(eTitle), u"A much longer title than before, so that the movie atom grows");
        EXPECT_EQ(again->getInt(eTrackNum), 5);
        EXPECT_EQ(again->getInt(eOfTracks), 12);
        EXPECT_GT(again->getInt(ePrivateTagSize), 0) << "the private tag was found";
        ASSERT_EQ(write(again), 0);
        EXPECT_TRUE(readBytes(sPath) == written) << "an unchanged track is written back byte for byte";
        EXPECT_EQ(leftovers(), "");
    }
}
