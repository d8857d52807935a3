#include "ContainerTagTestSupport.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/riff/WavTag.h"

#include <sys/resource.h>
#include <sys/stat.h>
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
        struct stat before {};
        ASSERT_EQ(::stat(sPath.c_str(), &before), 0);
        ASSERT_EQ(write(again), 0);
        EXPECT_TRUE(readBytes(sPath) == written) << "an unchanged track is written back byte for byte";
        if (c.bMp4) {
            struct stat after {};
            ASSERT_EQ(::stat(sPath.c_str(), &after), 0);
            EXPECT_TRUE(after.st_ino == before.st_ino && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                        after.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
                << "a file that holds what the write gives is not written at all";
        }
        EXPECT_EQ(leftovers(), "");
    }
}

namespace {

// The top-level atoms of a file: type and [offset, end).
struct TopAtom {
    std::string sType;
    std::size_t uOffset;
    std::size_t uSize;
};
std::vector<TopAtom> topAtoms(const Bytes& file)
{
    std::vector<TopAtom> atoms;
    for (std::size_t pos = 0; pos + 8 <= file.size();) {
        const std::uint32_t uSize = getU32BE(file, pos);
        if (uSize < 8 || uSize > file.size() - pos)
            break;
        atoms.push_back({std::string(file.begin() + pos + 4, file.begin() + pos + 8), pos, uSize});
        pos += uSize;
    }
    return atoms;
}

// Rebuilds the atoms of [begin, end) with every "stco" on the way
// moov/trak/mdia/minf/stbl turned into a "co64" whose offsets grow by
// uShift.
Bytes withCo64(const Bytes& file, std::size_t begin, std::size_t end, int nLevel, std::uint64_t uShift)
{
    static const char* kPath[] = {"moov", "trak", "mdia", "minf", "stbl"};
    Bytes out;
    for (std::size_t pos = begin; pos + 8 <= end;) {
        const std::uint32_t uSize = getU32BE(file, pos);
        const std::string sType(file.begin() + pos + 4, file.begin() + pos + 8);
        if (nLevel < 5 && sType == kPath[nLevel]) {
            appendAtom(out, sType.c_str(), withCo64(file, pos + 8, pos + uSize, nLevel + 1, uShift));
        } else if (nLevel == 5 && sType == "stco") {
            Bytes payload(file.begin() + pos + 8, file.begin() + pos + 16);
            const std::uint32_t uCount = getU32BE(file, pos + 12);
            for (std::uint32_t i = 0; i < uCount; ++i) {
                const std::uint64_t uOffset = getU32BE(file, pos + 16 + 4 * i) + uShift;
                putU32BE(payload, static_cast<std::uint32_t>(uOffset >> 32));
                putU32BE(payload, static_cast<std::uint32_t>(uOffset));
            }
            appendAtom(out, "co64", payload);
        } else {
            out.insert(out.end(), file.begin() + pos, file.begin() + pos + uSize);
        }
        pos += uSize;
    }
    return out;
}

// The file with 64-bit chunk offsets; the media data moves when the movie
// atom comes first, and the offsets with it.
Bytes toCo64(const Bytes& file)
{
    std::uint64_t uGrowth = 0;
    bool bMovieFirst = false;
    bool bSeenMedia = false;
    for (const TopAtom& atom : topAtoms(file)) {
        if (atom.sType == "mdat")
            bSeenMedia = true;
        if (atom.sType == "moov") {
            bMovieFirst = !bSeenMedia;
            uGrowth = withCo64(file, atom.uOffset, atom.uOffset + atom.uSize, 0, 0).size() - atom.uSize;
        }
    }
    Bytes out;
    for (const TopAtom& atom : topAtoms(file)) {
        if (atom.sType == "moov") {
            const Bytes movie = withCo64(file, atom.uOffset, atom.uOffset + atom.uSize, 0, bMovieFirst ? uGrowth : 0);
            out.insert(out.end(), movie.begin(), movie.end());
        } else {
            out.insert(out.end(), file.begin() + atom.uOffset, file.begin() + atom.uOffset + atom.uSize);
        }
    }
    return out;
}

// Runs the write in a child process whose file-size limit stops the new
// file after uLimit bytes (as `ulimit -f` does); the child's result.
int writeWithFileSizeLimit(const SmartPtr<ContentEntryTrack>& track, rlim_t uLimit)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {uLimit, uLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(AudioFileTag::writeTag(SmartPtr<const ContentEntryTrack>(track), true, false, false));
    }
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

} // namespace

// A write that fails midway leaves the original byte-identical and no new
// file behind, whichever container.
TEST_F(Mp4WavTag, FailedWriteLeavesOriginalUntouched)
{
    const std::string paths[] = {makeM4a("limit-last.m4a", ""), makeM4a("limit-first.m4a", "-movflags +faststart"),
                                 makeWav("limit.wav", true)};
    for (const std::string& sPath : paths) {
        SCOPED_TRACE(sPath);
        int nResult = -1;
        SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        track->setText(eTitle, u"changed");
        const Bytes before = readBytes(sPath);
        for (rlim_t uLimit : {rlim_t(0), rlim_t(100), rlim_t(before.size() / 2), rlim_t(before.size() - 1)}) {
            SCOPED_TRACE(uLimit);
            EXPECT_EQ(writeWithFileSizeLimit(track, uLimit), 1);
            EXPECT_TRUE(readBytes(sPath) == before);
            EXPECT_EQ(leftovers(), "");
        }
    }
}

// Layouts the rewrite can not carry over exactly are refused before
// anything is written; a co64 table is moved like a stco table.
TEST_F(Mp4WavTag, ChunkOffsetLayouts)
{
    // 64-bit offsets, with the movie atom first (the media data moves) and
    // last.
    for (const char* pFlags : {"-movflags +faststart", ""}) {
        SCOPED_TRACE(pFlags);
        const std::string sPath = makeM4a(std::string("co64") + (*pFlags ? "-first" : "-last") + ".m4a", pFlags);
        const std::string sMd5 = audioMd5(sPath);
        writeBytes(sPath, toCo64(readBytes(sPath)));
        ASSERT_EQ(audioMd5(sPath), sMd5) << "the fixture itself is sound";
        ASSERT_EQ(omtest::readFile(sPath).find("stco"), std::string::npos);
        int nResult = -1;
        SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        track->setText(eComment, u"a comment long enough to move the media data by a good many bytes");
        ASSERT_EQ(write(track), 0);
        EXPECT_EQ(audioMd5(sPath), sMd5);
        EXPECT_NE(omtest::readFile(sPath).find("co64"), std::string::npos);
    }

    // A fragmented movie: refused, untouched.
    const std::string sFragmented = makeM4a("fragmented.m4a", "-movflags frag_keyframe+empty_moov");
    int nResult = -1;
    SmartPtr<ContentEntryTrack> track = readTrack(sFragmented, nResult);
    EXPECT_EQ(nResult, 0) << "reading needs no offsets";
    const Bytes before = readBytes(sFragmented);
    track->setText(eTitle, u"changed");
    EXPECT_EQ(write(track), 1);
    EXPECT_TRUE(readBytes(sFragmented) == before);
    EXPECT_EQ(leftovers(), "");
}

// Damaged files: reading fails, writing is refused with the file untouched
// and its cause.
TEST_F(Mp4WavTag, DamagedFilesAreRefused)
{
    const Bytes m4a = readBytes(makeM4a("base.m4a", ""));
    const Bytes wav = readBytes(makeWav("base.wav", true));
    const std::size_t uMovie = [&] {
        for (const TopAtom& atom : topAtoms(m4a)) {
            if (atom.sType == "moov")
                return atom.uOffset;
        }
        return std::size_t(0);
    }();
    ASSERT_GT(uMovie, 0u);
    struct Case {
        const char* pName;
        Bytes bytes;
        int nRead;
        // The cause the failed write gives; nullptr: not looked at.
        const char* pError = nullptr;
    };
    auto patched = [](Bytes b, std::size_t uPos, std::uint32_t uValue, bool bLittle) {
        for (int i = 0; i < 4; ++i)
            b[uPos + i] = static_cast<unsigned char>(uValue >> (bLittle ? 8 * i : 8 * (3 - i)));
        return b;
    };
    // The WAV file with an "id3 " chunk of the given body at the end of its
    // RIFF body (which ends the file).
    auto withId3Chunk = [&](const Bytes& body) {
        Bytes b = wav;
        b.insert(b.end(), {'i', 'd', '3', ' '});
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<unsigned char>(body.size() >> (8 * i)));
        b.insert(b.end(), body.begin(), body.end());
        if (body.size() % 2 != 0)
            b.push_back(0);
        return patched(b, 4, static_cast<std::uint32_t>(b.size() - 8), true);
    };
    const Bytes kTitleFrame = {'T', 'I', 'T', '2', 0, 0, 0, 6, 0, 0, 0, 'T', 'i', 't', 'l', 'e'};
    auto id3Tag = [&](unsigned char uVersion, std::uint32_t uFrameSize) {
        Bytes tag = {'I', 'D', '3', uVersion, 0, 0, 0, 0, 0, static_cast<unsigned char>(kTitleFrame.size() + 4)};
        tag.insert(tag.end(), kTitleFrame.begin(), kTitleFrame.end());
        tag.resize(tag.size() + 4, 0); // padding
        return patched(tag, 14, uFrameSize, false);
    };
    std::vector<Case> cases = {
        {"truncated.m4a", Bytes(m4a.begin(), m4a.end() - 100), 1},
        {"movie-overruns.m4a", patched(m4a, uMovie, 0xFFFFFFF0u, false), 1},
        {"movie-size-7.m4a", patched(m4a, uMovie, 7, false), 1},
        {"large-size.m4a", patched(m4a, uMovie, 1, false), 1},
        {"no-ftyp.m4a", patched(m4a, 4, 0x66726565u, false), 1},
        {"riff-too-large.wav", patched(wav, 4, static_cast<std::uint32_t>(wav.size()), true), 1},
        {"riff-wraps.wav", patched(wav, 4, 0xFFFFFFFFu, true), 1},
        {"not-wave.wav", patched(wav, 8, 0x41564520u, false), 1},
        {"chunk-overruns.wav", patched(wav, 16, 0xFFFFFFF0u, true), 1},
        // An ID3v2 tag that does not read whole in the "id3 " chunk: the
        // read fails, and so does the write, whose file would not read
        // either.
        {"id3-sound.wav", withId3Chunk(id3Tag(3, 6)), 0},
        {"id3-version-2.1.wav", withId3Chunk(id3Tag(1, 6)), 1, "version 2.1 is not known"},
        {"id3-version-2.5.wav", withId3Chunk(id3Tag(5, 6)), 1, "version 2.5 is not known"},
        {"id3-frame-overruns.wav", withId3Chunk(id3Tag(3, 100)), 1, "TIT2"},
        {"id3-no-tag.wav", withId3Chunk({'J', 'U', 'N', 'K', '!'}), 1, "no ID3v2 tag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string sPath = m_dir.file(c.pName);
        writeBytes(sPath, c.bytes);
        int nResult = -1;
        SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
        EXPECT_EQ(nResult, c.nRead);
        track->setText(eTitle, u"changed");
        TagErrorCollector errors;
        if (c.nRead == 0) {
            // The sound base of the rows after it: it converts.
            EXPECT_EQ(write(track), 0) << errors.take();
            EXPECT_EQ(readTrack(sPath, nResult)->getText(eTitle), u"changed");
            EXPECT_EQ(nResult, 0);
            continue;
        }
        EXPECT_EQ(write(track), 1);
        const std::string sErrors = errors.take();
        EXPECT_EQ(sErrors.rfind("error: can not write tags of [" + sPath + "]: ", 0), 0u) << sErrors;
        if (c.pError) {
            EXPECT_NE(sErrors.find(c.pError), std::string::npos) << sErrors;
        }
        EXPECT_TRUE(readBytes(sPath) == c.bytes);
        EXPECT_EQ(leftovers(), "");
    }
}

// The walker's trace: one line per atom visited, one blank per level, the
// type bytes and the size; every top-level atom once per walk.
TEST_F(Mp4WavTag, AtomTraceOnStandardOutput)
{
    const std::string sPath = makeM4a("trace.m4a", "-movflags +faststart");
    const std::vector<TopAtom> atoms = topAtoms(readBytes(sPath));
    ASSERT_GE(atoms.size(), 3u);
    testing::internal::CaptureStdout();
    int nResult = -1;
    readTrack(sPath, nResult);
    const std::string sTrace = testing::internal::GetCapturedStdout();
    ASSERT_EQ(nResult, 0);

    EXPECT_EQ(sTrace.rfind(" ftyp (" + std::to_string(atoms[0].uSize) + ")\n", 0), 0u) << sTrace;
    std::size_t uTopLines = 0;
    for (const TopAtom& atom : atoms) {
        const std::string sLine = "\n " + atom.sType + " (" + std::to_string(atom.uSize) + ")\n";
        for (std::size_t pos = sTrace.find(sLine); pos != std::string::npos; pos = sTrace.find(sLine, pos + 1))
            ++uTopLines;
    }
    // The very first line has no newline before it.
    EXPECT_EQ(uTopLines + 1, 2 * atoms.size()) << sTrace;
    EXPECT_NE(sTrace.find("\n  udta ("), std::string::npos) << "children of moov: two blanks";
    EXPECT_NE(sTrace.find("\n    ilst ("), std::string::npos) << "children of meta: four blanks";
    EXPECT_NE(sTrace.find("\n     \xA9nam ("), std::string::npos) << "items of ilst: five blanks, the byte A9 as is";
}

// Items the writer understands but did not change stay as they were: a full
// date whose year is the track's, and the remixer.
TEST_F(Mp4WavTag, UnchangedItemsKeepTheirValues)
{
    const std::string sPath =
        makeM4a("items.m4a", "", "-metadata date=2009-05-01 -metadata mixartist=Remixer -metadata genre=Techno");
    // ffmpeg writes no "mixartist" item: mutagen adds the freeform item.
    ASSERT_EQ(python("from mutagen.mp4 import MP4, MP4FreeForm\nf = MP4(" + quoted(sPath) +
                     ")\nf.tags['----:com.apple.iTunes:mixartist'] = [MP4FreeForm(b'Remixer')]\nf.save()\nprint('ok')"),
              "ok");
    int nResult = -1;
    SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    EXPECT_EQ(track->getText(eRemixer), u"Remixer");
    ASSERT_EQ(write(track), 0);
    const std::string sItems = python("from mutagen.mp4 import MP4\nt = MP4(" + quoted(sPath) +
                                      ").tags\nprint(t['\\xa9day'][0], bytes(t['----:com.apple.iTunes:mixartist'][0])"
                                      ".decode(), t['\\xa9gen'][0])");
    EXPECT_EQ(sItems, "2009-05-01 Remixer Techno");

    // Changed values replace them.
    track = readTrack(sPath, nResult);
    track->setInt(eReleaseDate, 2011 * 65536 + 257);
    track->setText(eRemixer, u"Other");
    ASSERT_EQ(write(track), 0);
    EXPECT_EQ(python("from mutagen.mp4 import MP4\nt = MP4(" + quoted(sPath) +
                     ").tags\nprint(t['\\xa9day'], [bytes(v).decode() for v in "
                     "t['----:com.apple.iTunes:mixartist']])"),
              "['2011'] ['Other']");
}

// Without the private tag (the removal of the private tag): the old one is
// gone, an empty private item or chunk stands in its place.
TEST_F(Mp4WavTag, WriteWithoutPrivateTag)
{
    for (const std::string& sPath : {makeM4a("plain.m4a", ""), makeWav("plain.wav", true)}) {
        SCOPED_TRACE(sPath);
        int nResult = -1;
        SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
        ASSERT_EQ(write(track), 0);
        track = readTrack(sPath, nResult);
        EXPECT_GT(track->getInt(ePrivateTagSize), 0);
        ASSERT_EQ(AudioFileTag::removeBinaryZendrixTag(SmartPtr<const ContentEntryTrack>(track)), 0);
        const std::string sFile = omtest::readFile(sPath);
        EXPECT_EQ(sFile.find("OZDB"), std::string::npos);
        const bool bMp4 = sPath.find(".m4a") != std::string::npos;
        EXPECT_NE(sFile.find(bMp4 ? std::string("\0\0\0\x08OMZD", 8) : std::string("OMZD\0\0\0\0", 8)),
                  std::string::npos);
        EXPECT_EQ(readTrack(sPath, nResult)->getText(eTitle), u"Intro");
    }
}

// WAV files without an INFO list get one at the end of the RIFF body; one
// that only has a list of another type keeps it.
TEST_F(Mp4WavTag, WavWithoutInfoList)
{
    const std::string sBare = makeWav("bare.wav", false);
    Bytes withAdtl = readBytes(sBare);
    const Bytes adtl = {'L', 'I', 'S', 'T', 12, 0, 0, 0, 'a', 'd', 't', 'l', 'x', 'x', 'x', 'x', 0, 0, 0, 0};
    withAdtl.insert(withAdtl.end(), adtl.begin(), adtl.end());
    withAdtl[4] = static_cast<unsigned char>(withAdtl.size() - 8);
    withAdtl[5] = static_cast<unsigned char>((withAdtl.size() - 8) >> 8);
    withAdtl[6] = static_cast<unsigned char>((withAdtl.size() - 8) >> 16);
    const std::string sAdtl = m_dir.file("adtl.wav");
    writeBytes(sAdtl, withAdtl);
    for (const std::string& sPath : {sBare, sAdtl}) {
        SCOPED_TRACE(sPath);
        ASSERT_EQ(omtest::readFile(sPath).find("INFO"), std::string::npos);
        const std::string sMd5 = audioMd5(sPath);
        int nResult = -1;
        SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        track->setText(eTitle, u"Odd");
        track->setText(eAlbum, u"Album");
        track->setInt(eTrackNum, 5);
        track->setInt(eOfTracks, 12);
        ASSERT_EQ(write(track), 0);
        const std::string sFile = omtest::readFile(sPath);
        const std::size_t uInfo = sFile.find("LIST");
        ASSERT_NE(sFile.rfind("INFO"), std::string::npos);
        EXPECT_GT(sFile.rfind("INFO"), sFile.find("data")) << "after the audio";
        EXPECT_NE(sFile.find(std::string("INAM\x03\0\0\0Odd\0IPRD\x05\0\0\0Album\0trkn\x04\0\0\0\0\x05\0\x0C", 34)),
                  std::string::npos)
            << "an odd text is padded";
        EXPECT_NE(sFile.find("OMZD"), std::string::npos);
        EXPECT_NE(uInfo, std::string::npos);
        if (sPath == sAdtl) {
            EXPECT_NE(sFile.find("adtlxxxx"), std::string::npos);
        }
        EXPECT_EQ(getU32LE(Bytes(sFile.begin(), sFile.end()), 4), sFile.size() - 8);
        EXPECT_EQ(audioMd5(sPath), sMd5);
        track = readTrack(sPath, nResult);
        EXPECT_EQ(track->getText(eTitle), u"Odd");
        EXPECT_GT(track->getInt(ePrivateTagSize), 0);
    }
}

namespace {

// n times "é" in UTF-8: 2n bytes.
std::string utf8Eacute(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += "\xC3\xA9";
    return s;
}

std::u16string repeated(const std::u16string& s, std::size_t n)
{
    std::u16string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace

// INFO text: UTF-8, or code page 1252 when it is not UTF-8; a three-byte
// character stays one character.
TEST(WavInfoText, EncodingByContent)
{
    struct Case {
        std::string sBytes;
        std::u16string sText;
    };
    const Case cases[] = {
        {"\xC3\xA9", u"\u00E9"},
        {"\xE9", u"\u00E9"},
        {"\xE2\x82\xAC" "a", u"\u20AC" "a"},
        {"\xE2\x82" "a", u"\u00E2\u201A" "a"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {std::string("ab\0cd", 5), u"ab"},
        {"", u""},
        // Long texts are read whole, and their encoding is decided over the
        // whole text: 1512 ASCII bytes, 550 two-byte characters (1100
        // bytes, byte 1023 is inside one), the same in code page 1252, and
        // UTF-8 up to byte 1100 whose very last byte is not UTF-8.
        {std::string(1512, 'x'), std::u16string(1512, u'x')},
        {utf8Eacute(550), std::u16string(550, u'\u00E9')},
        {std::string(1100, '\xE9'), std::u16string(1100, u'\u00E9')},
        {utf8Eacute(550) + "\xE9", repeated(u"\u00C3\u00A9", 550) + u"\u00E9"},
    };
    for (const Case& c : cases) {
        const OM::GP::WString sText =
            WavTag::readDataString(reinterpret_cast<const unsigned char*>(c.sBytes.data()), c.sBytes.size());
        EXPECT_TRUE(sText == OM::GP::WString(c.sText.begin(), c.sText.end())) << c.sBytes;
    }
}

namespace {

// The bytes of the first INFO item of the id, up to its first zero byte;
// "-" when there is none. Only the INFO lists are walked: our record, in
// the "id3 " chunk's tag and in a chunk of its own, names the items too.
std::string infoItem(const std::string& sPath, const char* pId)
{
    const std::string sFile = omtest::readFile(sPath);
    const auto u32 = [&](std::size_t u) {
        return getU32LE(Bytes(sFile.begin() + static_cast<std::ptrdiff_t>(u),
                              sFile.begin() + static_cast<std::ptrdiff_t>(u) + 4),
                        0);
    };
    for (std::size_t u = 12; u + 8 <= sFile.size();) {
        const std::uint32_t uSize = u32(u + 4);
        if (uSize > sFile.size() - u - 8)
            break;
        if (sFile.compare(u, 4, "LIST") == 0 && uSize >= 4 && sFile.compare(u + 8, 4, "INFO") == 0) {
            const std::size_t uEnd = u + 8 + uSize;
            for (std::size_t v = u + 12; v + 8 <= uEnd;) {
                const std::uint32_t uItem = u32(v + 4);
                if (uItem > uEnd - v - 8)
                    break;
                if (sFile.compare(v, 4, pId, 4) == 0) {
                    const std::string sBody = sFile.substr(v + 8, uItem);
                    return sBody.substr(0, sBody.find('\0'));
                }
                v += 8 + std::size_t(uItem) + (uItem & 1);
            }
        }
        u += 8 + std::size_t(uSize) + (uSize & 1);
    }
    return "-";
}

} // namespace

// Texts longer than 1023 bytes, as other applications write them: an MP4
// title and comment of 550 "é" (1100 UTF-8 bytes), WAV comments of 1512
// ASCII bytes and of 550 "é". The track holds them whole, and after a write
// the file holds them as it did.
TEST_F(Mp4WavTag, LongTextsAreReadWholeAndWrittenBackUnchanged)
{
    const OM::GP::WString sEacutes(550, u'\u00E9');
    const std::string sM4a = makeM4a("long.m4a", "");
    ASSERT_EQ(python("from mutagen.mp4 import MP4\nf = MP4(" + quoted(sM4a) +
                     ")\nf['\\xa9nam'] = '\\u00e9' * 550\nf['\\xa9cmt'] = '\\u00e9' * 550\nf.save()\nprint('ok')"),
              "ok");
    int nResult = -1;
    SmartPtr<ContentEntryTrack> track = readTrack(sM4a, nResult);
    ASSERT_EQ(nResult, 0);
    EXPECT_TRUE(track->getText(eTitle) == sEacutes);
    EXPECT_TRUE(track->getText(eComment) == sEacutes);
    ASSERT_EQ(write(track), 0);
    EXPECT_EQ(python("from mutagen.mp4 import MP4\nt = MP4(" + quoted(sM4a) +
                     ").tags\nprint(t['\\xa9nam'] == ['\\u00e9' * 550], t['\\xa9cmt'] == ['\\u00e9' * 550])"),
              "True True");

    std::string sUtf8;
    for (int i = 0; i < 550; ++i)
        sUtf8 += "\xC3\xA9";
    const struct {
        const char* pName;
        std::string sComment;
        OM::GP::WString sRead;
    } wavs[] = {{"ascii.wav", std::string(1512, 'x'), OM::GP::WString(1512, u'x')},
                {"utf8.wav", sUtf8, sEacutes}};
    for (const auto& wav : wavs) {
        SCOPED_TRACE(wav.pName);
        const std::string sPath = m_dir.file(wav.pName);
        run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -metadata title=Intro -metadata comment=" +
            quoted(wav.sComment) + " " + quoted(sPath));
        ASSERT_EQ(infoItem(sPath, "ICMT"), wav.sComment);
        track = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        EXPECT_TRUE(track->getText(eComment) == wav.sRead);
        ASSERT_EQ(write(track), 0);
        EXPECT_EQ(infoItem(sPath, "ICMT"), wav.sComment);
        EXPECT_EQ(infoItem(sPath, "INAM"), "Intro");
    }
}

namespace {

// Adds an ID3v2 chunk with texts and the Serato marker object to a WAV
// file, named "id3 " as mutagen names it or "ID3 " as other writers do.
bool addId3Chunk(const std::string& sPath, bool bUpperCase)
{
    return python("from mutagen.wave import WAVE\n"
                  "from mutagen.id3 import TIT2, TPE1, TCON, COMM, GEOB\n"
                  "import struct\n"
                  "f = WAVE(" + quoted(sPath) + ")\n"
                  "f.add_tags()\n"
                  "f.tags.add(TIT2(encoding=3, text='Tag Title'))\n"
                  "f.tags.add(TPE1(encoding=3, text='Tag Artist'))\n"
                  "f.tags.add(TCON(encoding=3, text='17'))\n"
                  "f.tags.add(COMM(encoding=3, lang='eng', desc='', text='Tag comment'))\n"
                  "f.tags.add(GEOB(encoding=0, mime='application/octet-stream', filename='', "
                  "desc='Serato Markers_', data=bytes.fromhex('" + hexOf(kMarkerBody) + "')))\n"
                  "f.save()\n"
                  "if " + (bUpperCase ? "True" : "False") + ":\n"
                  "    d = bytearray(open(" + quoted(sPath) + ", 'rb').read())\n"
                  "    at = 12\n"
                  "    while at + 8 <= len(d):\n"
                  "        n = struct.unpack('<I', d[at + 4:at + 8])[0]\n"
                  "        if d[at:at + 4] == b'id3 ':\n"
                  "            d[at:at + 4] = b'ID3 '\n"
                  "        at += 8 + n + (n & 1)\n"
                  "    open(" + quoted(sPath) + ", 'wb').write(d)\n"
                  "print('ok')") == "ok";
}

} // namespace

// The ID3v2 chunk of a WAV file, under either name: its Serato markers are
// handed over, and its texts stand in for the INFO items the file lacks. A
// write adds no INFO item of the track for a text the chunk holds (no file
// name becomes the title): a file without INFO texts gets copies of the
// chunk's own, and written again unchanged, the file is left untouched.
TEST_F(Mp4WavTag, Id3ChunkStandsInForMissingInfoItems)
{
    struct Case {
        const char* pName;
        bool bInfo;
        bool bUpperCase;
    };
    const Case cases[] = {
        {"info-id3.wav", true, false},
        {"info-ID3.wav", true, true},
        {"bare-id3.wav", false, false},
        {"bare-ID3.wav", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        seratoLog() = SeratoLog();
        const std::string sPath = makeWav(c.pName, c.bInfo);
        ASSERT_TRUE(addId3Chunk(sPath, c.bUpperCase));
        ASSERT_NE(omtest::readFile(sPath).find(c.bUpperCase ? "ID3 " : "id3 "), std::string::npos);
        int nResult = -1;
        SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        EXPECT_EQ(track->getText(eTitle), c.bInfo ? u"Intro" : u"Tag Title");
        EXPECT_EQ(track->getText(eArtist), c.bInfo ? u"Artist" : u"Tag Artist");
        EXPECT_EQ(track->getText(eGenre), u"Rock") << "a genre number is named";
        EXPECT_EQ(track->getText(eComment), u"Tag comment");
        ASSERT_EQ(seratoLog().geobObjects.size(), 1u);
        EXPECT_EQ(seratoLog().geobObjects[0], kMarkerBody);

        ASSERT_EQ(write(track), 0);
        EXPECT_EQ(infoItem(sPath, "INAM"), c.bInfo ? "Intro" : "Tag Title");
        EXPECT_EQ(infoItem(sPath, "IART"), c.bInfo ? "Artist" : "Tag Artist");
        EXPECT_EQ(infoItem(sPath, "IGNR"), c.bInfo ? "-" : "Rock");
        EXPECT_EQ(infoItem(sPath, "ICMT"), c.bInfo ? "-" : "Tag comment");
        EXPECT_NE(omtest::readFile(sPath).find("OZDB"), std::string::npos);

        track = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        const Bytes written = readBytes(sPath);
        struct stat before {};
        ASSERT_EQ(::stat(sPath.c_str(), &before), 0);
        ASSERT_EQ(write(track), 0);
        EXPECT_TRUE(trackfiletest::untouchedSince(sPath, before)) << "an unchanged track writes nothing";
        EXPECT_TRUE(readBytes(sPath) == written);

        // A changed text goes into the INFO list, where a read takes it.
        track->setText(eGenre, u"House");
        ASSERT_EQ(write(track), 0);
        EXPECT_EQ(infoItem(sPath, "IGNR"), "House");
        EXPECT_EQ(readTrack(sPath, nResult)->getText(eGenre), u"House");
        EXPECT_EQ(leftovers(), "");
    }
}

// Two INFO lists, as a tagger that appends a list of its own leaves them: a
// read takes the last item of each text. Written unchanged, the file is
// left alone; a changed text loses its items in both lists and gets its
// new one in the first, where a read then takes it, while the other items
// of both lists stay.
TEST_F(Mp4WavTag, TwoInfoListsKeepTheirItemsUntilATextChanges)
{
    const std::string sPath = makeWav("two.wav", true);
    std::string sFile = omtest::readFile(sPath);
    const std::string sItems = std::string("INAM\x08\0\0\0Later\0\0\0", 16) + std::string("ICOP\x04\0\0\0(c)\0", 12);
    std::string sList = "LIST";
    sList += static_cast<char>(4 + sItems.size());
    sList += std::string("\0\0\0INFO", 7) + sItems;
    sFile += sList;
    const std::uint32_t uRiff = static_cast<std::uint32_t>(sFile.size() - 8);
    for (int i = 0; i < 4; ++i)
        sFile[4 + i] = static_cast<char>(uRiff >> (8 * i));
    writeBytes(sPath, Bytes(sFile.begin(), sFile.end()));

    int nResult = -1;
    SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    EXPECT_EQ(track->getText(eTitle), u"Later");
    ASSERT_EQ(write(track), 0);
    const std::string sConverted = omtest::readFile(sPath);
    EXPECT_NE(sConverted.find("Intro"), std::string::npos) << "the first list's title stays";
    EXPECT_NE(sConverted.find(sItems), std::string::npos) << "the second list's items stay as they were";

    track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    track->setText(eTitle, u"Changed");
    ASSERT_EQ(write(track), 0);
    const std::string sChanged = omtest::readFile(sPath);
    EXPECT_EQ(sChanged.find("Intro"), std::string::npos);
    EXPECT_EQ(sChanged.find("Later"), std::string::npos);
    EXPECT_NE(sChanged.find(std::string("ICOP\x04\0\0\0(c)\0", 12)), std::string::npos);
    EXPECT_EQ(infoItem(sPath, "INAM"), "Changed");
    EXPECT_EQ(infoItem(sPath, "IART"), "Artist");
    EXPECT_EQ(readTrack(sPath, nResult)->getText(eTitle), u"Changed");
    EXPECT_EQ(leftovers(), "");
}

// A private item the writer keeps in a list after the first (one holding a
// sub-chunk it does not know) gets our text item before it, as the first
// list's does: a tag library that drops the private item keeps a list with
// an item. A private item that is left empty goes, and our text item with
// it. Written again unchanged, the file is left as it is.
TEST_F(Mp4WavTag, EveryListWithAPrivateItemHoldsOurTextItem)
{
    const auto appendList = [](std::string& sFile, const std::string& sItems) {
        sFile += "LIST";
        for (int i = 0; i < 4; ++i)
            sFile += static_cast<char>((4 + sItems.size()) >> (8 * i));
        sFile += "INFO" + sItems;
        const std::uint32_t uRiff = static_cast<std::uint32_t>(sFile.size() - 8);
        for (int i = 0; i < 4; ++i)
            sFile[4 + i] = static_cast<char>(uRiff >> (8 * i));
    };
    const std::string sOwnText("OZTX\x08\0\0\0ZENDRIX4", 16);
    const std::string sKept = std::string("OMZD\x0c\0\0\0", 8) + std::string("XTRA\x04\0\0\0abcd", 12);
    const std::string sPath = makeWav("lists.wav", true);
    std::string sFile = omtest::readFile(sPath);
    appendList(sFile, std::string("ICOP\x04\0\0\0(c)\0", 12) + sKept);
    appendList(sFile, sOwnText + std::string("OMZD\0\0\0\0", 8));
    writeBytes(sPath, Bytes(sFile.begin(), sFile.end()));

    int nResult = -1;
    SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    ASSERT_EQ(write(track), 0);
    const std::string sConverted = omtest::readFile(sPath);
    EXPECT_NE(sConverted.find(std::string("ICOP\x04\0\0\0(c)\0", 12) + sOwnText + sKept), std::string::npos)
        << "our text item stands before the kept private item";
    EXPECT_NE(sConverted.find(std::string("LIST\x04\0\0\0INFO", 12)), std::string::npos)
        << "the list whose private item is empty keeps neither";
    std::size_t uOwnTexts = 0;
    for (std::size_t u = sConverted.find(sOwnText); u != std::string::npos; u = sConverted.find(sOwnText, u + 1))
        ++uOwnTexts;
    EXPECT_EQ(uOwnTexts, 2u) << "one in the first list, one in the list of the kept private item";

    track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    ASSERT_EQ(write(track), 0);
    EXPECT_TRUE(omtest::readFile(sPath) == sConverted) << "a second write changes no byte";
    EXPECT_EQ(leftovers(), "");
}

// Layouts at the edge of what the writer takes: a "meta" atom without item
// list gets one; a movie without "udta" gets user data holding one; bytes
// after the RIFF chunk are carried over and do not stop a read.
TEST_F(Mp4WavTag, EdgeLayouts)
{
    // A "meta" atom whose item list is renamed away.
    Bytes noItems = readBytes(makeM4a("base.m4a", "-movflags +faststart"));
    const std::size_t uIlst = std::string(noItems.begin(), noItems.end()).find("ilst");
    ASSERT_NE(uIlst, std::string::npos);
    noItems[uIlst] = 'x';
    const std::string sNoItems = m_dir.file("no-items.m4a");
    writeBytes(sNoItems, noItems);
    const std::string sMd5 = audioMd5(sNoItems);
    int nResult = -1;
    SmartPtr<ContentEntryTrack> track = readTrack(sNoItems, nResult);
    ASSERT_EQ(nResult, 0);
    track->setText(eTitle, u"Named");
    ASSERT_EQ(write(track), 0);
    EXPECT_EQ(mutagenTitle(sNoItems, true), "Named");
    EXPECT_EQ(audioMd5(sNoItems), sMd5);

    // The same file with its "udta" renamed: nothing on the way to items.
    Bytes noUdta = readBytes(sNoItems);
    const std::string sBytes(noUdta.begin(), noUdta.end());
    const std::size_t uUdta = sBytes.find("udta");
    ASSERT_NE(uUdta, std::string::npos);
    noUdta[uUdta] = 'x';
    const std::string sNoUdta = m_dir.file("no-udta.m4a");
    writeBytes(sNoUdta, noUdta);
    track = readTrack(sNoUdta, nResult);
    ASSERT_EQ(nResult, 0);
    track->setText(eTitle, u"Made");
    ASSERT_EQ(write(track), 0);
    EXPECT_EQ(mutagenTitle(sNoUdta, true), "Made");
    EXPECT_EQ(audioMd5(sNoUdta), sMd5);
    const std::string sMade = omtest::readFile(sNoUdta);
    EXPECT_NE(sMade.find("xdta"), std::string::npos) << "the unknown atom stays";
    EXPECT_NE(sMade.find("udta"), std::string::npos);

    // Bytes after the RIFF chunk, and an empty "LIST" chunk before the
    // audio (a fuzzer's find: it was copied, and then refused on reading).
    Bytes trailing = readBytes(makeWav("trailing.wav", true));
    const Bytes emptyList = {'L', 'I', 'S', 'T', 0, 0, 0, 0};
    trailing.insert(trailing.begin() + 36, emptyList.begin(), emptyList.end());
    const std::uint32_t uRiffSize = getU32LE(trailing, 4) + 8;
    for (int i = 0; i < 4; ++i)
        trailing[4 + i] = static_cast<unsigned char>(uRiffSize >> (8 * i));
    trailing.push_back(0x55);
    const std::string sTrailing = m_dir.file("trailing.wav");
    writeBytes(sTrailing, trailing);
    track = readTrack(sTrailing, nResult);
    ASSERT_EQ(nResult, 0);
    EXPECT_EQ(track->getText(eTitle), u"Intro");
    track->setText(eTitle, u"Next");
    ASSERT_EQ(write(track), 0);
    const Bytes written = readBytes(sTrailing);
    EXPECT_EQ(written.back(), 0x55);
    EXPECT_EQ(readTrack(sTrailing, nResult)->getText(eTitle), u"Next");
    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(leftovers(), "");
}

namespace {

std::vector<std::size_t> s_vecPictureSizes;

bool fakeCoverArtExtractor(OM::GP::WString& sId, const unsigned char*, std::size_t uSize)
{
    s_vecPictureSizes.push_back(uSize);
    sId = u"cover-1";
    return true;
}

} // namespace

// The first picture of "covr" reaches the cover-art extraction; a quick read
// leaves the private item unread.
TEST_F(Mp4WavTag, CoverPictureAndQuickRead)
{
    const std::string sPath = makeM4a("cover.m4a", "");
    ASSERT_EQ(python("from mutagen.mp4 import MP4, MP4Cover\nf = MP4(" + quoted(sPath) +
                     ")\nf.tags['covr'] = [MP4Cover(b'\\x89PNG' + bytes(96)), MP4Cover(b'\\xff\\xd8' + bytes(10))]"
                     "\nf.save()\nprint('ok')"),
              "ok");
    TagHandOver::setCoverArtExtractor(&fakeCoverArtExtractor);
    s_vecPictureSizes.clear();
    int nResult = -1;
    SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
    TagHandOver::setCoverArtExtractor(nullptr);
    ASSERT_EQ(nResult, 0);
    EXPECT_EQ(s_vecPictureSizes, std::vector<std::size_t>{100});
    EXPECT_EQ(track->getText(eCoverArtId), u"cover-1");
    ASSERT_EQ(write(track), 0);
    EXPECT_EQ(python("from mutagen.mp4 import MP4\nprint(len(MP4(" + quoted(sPath) + ").tags['covr']))"), "2")
        << "the pictures travel unchanged";

    SmartPtr<ContentEntryTrack> quick = newTrack(sPath);
    quick->determineSizeInKB();
    quick->setInt(ePrivateTagSize, 7);
    ASSERT_EQ(AudioFileTag::readTag(quick, true, true), 0);
    EXPECT_EQ(quick->getInt(ePrivateTagSize), 7) << "no private tag was read";
    EXPECT_EQ(quick->getText(eTitle), u"Intro");
}
