#pragma once
// What the MP4 and WAV tag tests share: the services a track with a file
// needs and the codec's chunk table, fixtures made by ffmpeg and
// python3-mutagen in the test's own folder, the tools' view of a file
// (decoded audio digest, duration, tags), and a fake receiver of the Serato
// marker hand-over.

#include "../TrackFileTestSupport.h"

#include "Base/Database/AudioFileTags/AudioFileTag.h"
#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"

#include "TempDir.h"

#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace containertest {

using Bytes = std::vector<unsigned char>;

// Output of a shell command (standard error dropped); empty on failure.
inline std::string run(const std::string& sCommand)
{
    std::string sOut;
    FILE* pipe = ::popen((sCommand + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return sOut;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        sOut.append(buffer, n);
    ::pclose(pipe);
    while (!sOut.empty() && (sOut.back() == '\n' || sOut.back() == '\r'))
        sOut.pop_back();
    return sOut;
}

inline std::string quoted(const std::string& s)
{
    std::string sOut = "'";
    for (char c : s) {
        if (c == '\'')
            sOut += "'\\''";
        else
            sOut += c;
    }
    return sOut + "'";
}

// The digest of the audio stream, copied without decoding.
inline std::string audioMd5(const std::string& sPath)
{
    return run("ffmpeg -v error -i " + quoted(sPath) + " -map 0:a -c copy -f md5 -");
}
inline std::string duration(const std::string& sPath)
{
    return run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted(sPath));
}
inline std::string python(const std::string& sScript)
{
    return run("/usr/bin/python3 -c " + quoted(sScript));
}

inline Bytes readBytes(const std::string& sPath)
{
    const std::string s = omtest::readFile(sPath);
    return Bytes(s.begin(), s.end());
}
inline void writeBytes(const std::string& sPath, const Bytes& bytes)
{
    FILE* f = std::fopen(sPath.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

inline void putU32BE(Bytes& out, std::uint32_t u)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<unsigned char>(u >> (8 * i)));
}
inline std::uint32_t getU32BE(const Bytes& b, std::size_t pos)
{
    return (std::uint32_t(b[pos]) << 24) | (std::uint32_t(b[pos + 1]) << 16) | (std::uint32_t(b[pos + 2]) << 8) |
           b[pos + 3];
}
inline std::uint32_t getU32LE(const Bytes& b, std::size_t pos)
{
    return (std::uint32_t(b[pos + 3]) << 24) | (std::uint32_t(b[pos + 2]) << 16) | (std::uint32_t(b[pos + 1]) << 8) |
           b[pos];
}
inline void appendAtom(Bytes& out, const char* pType, const Bytes& payload)
{
    putU32BE(out, static_cast<std::uint32_t>(payload.size() + 8));
    out.insert(out.end(), pType, pType + 4);
    out.insert(out.end(), payload.begin(), payload.end());
}

// The payload of a Serato "mark" atom: the object's MIME type, a u16 0, its
// description and a zero byte, then the marker body.
inline Bytes seratoMarkPayload(const Bytes& body)
{
    const std::string sHead = std::string("application/octet-stream") + std::string(2, '\0') + "Serato Markers_" +
                              std::string(1, '\0');
    Bytes out(sHead.begin(), sHead.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A top-level "----" atom holding data/mark, as Serato appends it.
inline Bytes seratoMarkerAtom(const Bytes& body)
{
    Bytes mark;
    appendAtom(mark, "mark", seratoMarkPayload(body));
    Bytes data;
    appendAtom(data, "data", mark);
    Bytes atom;
    appendAtom(atom, "----", data);
    return atom;
}

// What the fake marker decoder was given, process-wide.
struct SeratoLog {
    std::vector<Bytes> mp4Frames;
    std::vector<Bytes> geobObjects;
    int nMigrations = 0;
};
inline SeratoLog& seratoLog()
{
    static SeratoLog s_log;
    return s_log;
}

// The receiver of the hand-over: records payloads and puts one cue named
// "serato" into the track (once, as the merge mode of the real decoder
// replaces the cue a marker stands for), which shows that it ran after the
// merge. One call is one migration, however many payloads it brings.
inline bool fakeSeratoReceiver(const TagHandOver::SeratoPayload* pPayloads, std::size_t uCount,
                               const SmartPtr<ContentEntryTrack>& track)
{
    for (std::size_t i = 0; i < uCount; ++i) {
        const Bytes bytes(pPayloads[i].pData, pPayloads[i].pData + pPayloads[i].uSize);
        if (pPayloads[i].eCarrier == TagHandOver::eSeratoMP4Mark)
            seratoLog().mp4Frames.push_back(bytes);
        else
            seratoLog().geobObjects.push_back(bytes);
    }
    ++seratoLog().nMigrations;
    for (const ContentEntryTrackCue& cue : track->getCues()) {
        if (cue.getName() == u"serato")
            return true;
    }
    ContentEntryTrackCue cue;
    cue.setName(u"serato");
    cue.setStart(1000.0);
    cue.setHotCue(0);
    track->appendCue(cue);
    return true;
}

class ContainerTagTestBase : public trackfiletest::TrackFileTestBase {
protected:
    static void SetUpTestSuite()
    {
        trackfiletest::TrackFileTestBase::SetUpTestSuite();
        MetadataCodec::initChunkMap();
        TagHandOver::setSeratoMarkerReceiver(&fakeSeratoReceiver);
    }
    static void TearDownTestSuite()
    {
        TagHandOver::setSeratoMarkerReceiver(nullptr);
        MetadataCodec::deInitChunkMap();
        trackfiletest::TrackFileTestBase::TearDownTestSuite();
    }
    void SetUp() override { seratoLog() = SeratoLog(); }

    // A track of the file, as the converter reads it.
    static SmartPtr<ContentEntryTrack> readTrack(const std::string& sPath, int& nResult)
    {
        SmartPtr<ContentEntryTrack> track = newTrack(sPath);
        track->determineSizeInKB();
        nResult = AudioFileTag::readTag(track, false, true);
        return track;
    }
    static int write(const SmartPtr<ContentEntryTrack>& track)
    {
        return AudioFileTag::writeTag(SmartPtr<const ContentEntryTrack>(track), true, false, false);
    }

    // Hidden names in the folder: new files of a rewrite that stayed behind
    // (the fixtures are never hidden).
    std::string leftovers() const { return run("ls -A " + quoted(m_dir.path()) + " | grep '^\\.' || true"); }

    // Fixtures: one second of a tone with title, artist and album.
    std::string makeM4a(const std::string& sName, const std::string& sMovFlags,
                        const std::string& sExtra = "-metadata date=2009-05-01") const
    {
        const std::string sPath = m_dir.file(sName);
        run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac -b:a 64k "
            "-metadata title=Intro -metadata artist=Artist -metadata album=Album " +
            sExtra + " " + sMovFlags + " " + quoted(sPath));
        return sPath;
    }
    std::string makeWav(const std::string& sName, bool bWithInfo) const
    {
        const std::string sPath = m_dir.file(sName);
        run(std::string("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 ") +
            (bWithInfo ? "-metadata title=Intro -metadata artist=Artist -metadata album=Album "
                       : "-map_metadata -1 -fflags +bitexact ") +
            quoted(sPath));
        return sPath;
    }
    // Adds an "id3 " chunk with the Serato GEOB object to a WAV file.
    static bool addSeratoGeob(const std::string& sPath, const std::string& sBodyHex)
    {
        return python("from mutagen.wave import WAVE\n"
                      "from mutagen.id3 import GEOB\n"
                      "f = WAVE(" + quoted(sPath) + ")\n"
                      "f.add_tags()\n"
                      "f.tags.add(GEOB(encoding=0, mime='application/octet-stream', filename='', "
                      "desc='Serato Markers_', data=bytes.fromhex('" + sBodyHex + "')))\n"
                      "f.save()\n"
                      "print('ok')") == "ok";
    }

    omtest::TempDir m_dir;
};

} // namespace containertest
