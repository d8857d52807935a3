// The converter run as a user runs it on real audio files: Serato markers
// put into the files' tags become the tracks' cues in the exported
// collection files, a second run changes nothing, and no audio file is ever
// damaged, even when it cannot be written or the run is stopped.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "AudioFixture.h"
#include "CratevertProcess.h"
#include "OM/GP/String.h"
#include "QdxReadBack.h"
#include "SeratoFileBuilder.h"
#include "SeratoMarkerBuilder.h"
#include "SeratoSamples.h"
#include "TempDir.h"

namespace {

using audiotest::Cue;
using cratevert_test::count;
using cratevert_test::kBanner;
using cratevert_test::Result;
using cratevert_test::run;
using seratotest::diskFileState;
using seratotest::sample;

const char kMergeLine[] = "existing zendrix cues/loops will be merged\n";
const char kFinished[] = "program successfully finished ! ... ";

const std::string kHotcuePositions = "markers_id3/hotcue-positions-00m00s0-03m38s4-01m00s0-00m00s1-00m01s0.bin";

// The Serato path of a file: relative to the root of the drive that holds
// it, which for the test's folder is the root file system.
std::u16string seratoPath(const std::string& path)
{
    const std::string rel = path.substr(1);
    return std::u16string(rel.begin(), rel.end());
}

// The same for a path outside ASCII: the units of its UTF-8 text.
std::u16string seratoPathUtf8(const std::string& path)
{
    const OM::GP::WString units = OM::GP::StringUTF8(OM::GP::CharSequence<char>(path.c_str() + 1, path.size() - 1));
    return std::u16string(units.begin(), units.end());
}

// The type of the file system mounted at a path, as the mount table gives
// it; empty when nothing is mounted there.
std::string mountTypeAt(const std::string& path)
{
    std::ifstream mounts("/proc/self/mounts");
    std::string source, point, type, rest;
    std::string found;
    while (mounts >> source >> point >> type && std::getline(mounts, rest)) {
        if (point == path)
            found = type;
    }
    return found;
}

// How the console names a file: its system path.
std::string consolePath(const std::string& path)
{
    return path;
}

// The cues each sample gives a track that had none, in list order.
const std::vector<Cue> kHotcuePositionCues = {
    {"Serato Cue 1", 0, "0", "0", 0},       {"Serato Cue 4", 0, "108", "0", 3},
    {"Serato Cue 5", 0, "1015", "0", 4},    {"Serato Cue 3", 0, "60004", "0", 2},
    {"Serato Cue 2", 0, "218456", "0", 1},
};
// Cues in slots 1, 2, 4, 5 and loops in 1, 3, 4: each loop takes the lowest
// hot-cue slot still free as it is added.
const std::vector<Cue> kCuesAndLoops = {
    {"Serato Cue 1", 0, "0", "0", 0},          {"Serato Cue 2", 0, "254", "0", 1},
    {"Serato Loop 4", 5, "254", "2087", 6},    {"Serato Cue 4", 0, "21124", "0", 3},
    {"Serato Cue 5", 0, "58689", "0", 4},      {"Serato Loop 3", 5, "92080", "8348", 5},
    {"Serato Loop 1", 5, "108776", "8348", 2},
};
// The Ogg sample: four cues at 0 ms; of its loops, the first ends before it
// starts (length 0) and six are the empty slots Serato fills in.
const std::vector<Cue> kOggCues = {
    {"Serato Cue 1", 0, "0", "0", 0},
    {"Serato Cue 2", 0, "0", "0", 1},
    {"Serato Cue 4", 0, "0", "0", 3},
    {"Serato Cue 5", 0, "0", "0", 4},
    {"Serato Loop 4", 5, "80323994", "683318196", 6},
    {"Serato Loop 2", 5, "531556963", "933688542", 5},
    {"Serato Loop 1", 5, "919360461", "0", 2},
};

// Takes the bitrate of the set's Ogg file out of a collection file and
// returns it ("" when the track has none).
std::string takeOggBitRate(std::string& qdx, const std::string& name = "c.ogg")
{
    const std::size_t file = qdx.find(" FILE=\"" + name + "\"");
    const std::size_t info = qdx.find("<INFO ", file);
    if (file == std::string::npos || info == std::string::npos)
        return std::string();
    const std::string key = " BITRATE=\"";
    const std::size_t pos = qdx.find(key, info);
    const std::size_t end = pos == std::string::npos ? pos : qdx.find('"', pos + key.size());
    if (end == std::string::npos || end > qdx.find('>', info))
        return std::string();
    const std::string value = qdx.substr(pos + key.size(), end - pos - key.size());
    qdx.erase(pos, end + 1 - pos);
    return value;
}

// Two runs over the same files export the same collection but for the dates;
// the Ogg files have a bitrate, which a second run reads as the first did
// (the stream's nominal one), however much the first grew their comments.
void expectSameCollection(const std::string& first, const std::string& second,
                          const std::vector<std::string>& oggFiles = {"c.ogg"})
{
    std::string a = audiotest::withoutDates(first);
    std::string b = audiotest::withoutDates(second);
    for (const std::string& ogg : oggFiles) {
        const int nRateA = std::atoi(takeOggBitRate(a, ogg).c_str());
        const int nRateB = std::atoi(takeOggBitRate(b, ogg).c_str());
        EXPECT_GT(nRateA, 0) << ogg;
        EXPECT_GT(nRateB, 0) << ogg;
        EXPECT_EQ(nRateA, nRateB) << ogg;
    }
    EXPECT_EQ(a, b);
}

// The attributes of one track in a collection file that describe its file:
// the stamp of ENTRY and the size of INFO, by name; empty when no track has
// that file name.
std::map<std::string, std::string> exportedFileState(const std::string& qdx, const std::string& name)
{
    for (std::size_t pos = qdx.find("<ENTRY "); pos != std::string::npos; pos = qdx.find("<ENTRY ", pos + 1)) {
        const std::string entry = qdx.substr(pos, qdx.find("</ENTRY>", pos) - pos);
        const std::size_t loc = entry.find("<LOCATION ");
        if (loc == std::string::npos ||
            audiotest::attributes(entry.substr(loc, entry.find('>', loc) - loc))["FILE"] != name)
            continue;
        std::map<std::string, std::string> all = audiotest::attributes(entry.substr(0, entry.find('>')));
        const std::size_t info = entry.find("<INFO ");
        if (info != std::string::npos) {
            for (const auto& a : audiotest::attributes(entry.substr(info, entry.find('>', info) - info)))
                all.insert(a);
        }
        std::map<std::string, std::string> state;
        for (const char* key : {"MODIFIED_DATE", "MODIFIED_TIME", "FILESIZE"}) {
            if (all.count(key) != 0)
                state[key] = all[key];
        }
        return state;
    }
    return {};
}

std::string bytesOf(const seratotest::BodyBuilder& body)
{
    return std::string(body.body.begin(), body.body.end());
}

// The RIFF chunks of a WAV file after its form type: id and whole chunk
// (header, body and pad byte), in file order.
std::vector<std::pair<std::string, std::string>> riffChunks(const std::string& wav)
{
    std::vector<std::pair<std::string, std::string>> chunks;
    for (std::size_t pos = 12; pos + 8 <= wav.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(wav.data() + pos + 4);
        const std::size_t size = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::size_t>(p[3]) << 24);
        const std::size_t whole = std::min(wav.size() - pos, 8 + size + (size & 1));
        chunks.emplace_back(wav.substr(pos, 4), wav.substr(pos, whole));
        pos += whole;
    }
    return chunks;
}

class CratevertConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!audiotest::haveTools())
            GTEST_SKIP() << "lame, sox, oggenc, flac, ffmpeg or python3-mutagen missing";
    }

    // A crate "Set.crate" listing, in order: an MP3 with five cues, an MP3
    // with cues and loops, an Ogg Vorbis file, a FLAC file (never
    // converted), a file that does not exist, and an AIFF file.
    std::string makeSet()
    {
        EXPECT_TRUE(m_audio.make(m_dir.file("music/a.mp3"), "mp3"));
        EXPECT_TRUE(m_audio.inject("mp3", m_dir.file("music/a.mp3"), sample(kHotcuePositions)));
        EXPECT_TRUE(m_audio.make(m_dir.file("music/b.mp3"), "mp3"));
        EXPECT_TRUE(m_audio.inject("mp3", m_dir.file("music/b.mp3"), sample("markers_id3/aif-hotcues-and-loops.bin")));
        EXPECT_TRUE(m_audio.make(m_dir.file("music/c.ogg"), "ogg"));
        EXPECT_TRUE(m_audio.inject("ogg", m_dir.file("music/c.ogg"), sample("markers_ogg/hotcues-and-loops.txt")));
        EXPECT_TRUE(m_audio.make(m_dir.file("music/d.flac"), "flac"));
        EXPECT_TRUE(m_audio.make(m_dir.file("music/e.aiff"), "aiff"));
        EXPECT_TRUE(m_audio.inject("aiff", m_dir.file("music/e.aiff"), sample(kHotcuePositions)));
        return m_dir.write("Set.crate", seratotest::crate({seratoPath(m_dir.file("music/a.mp3")),
                                                           seratoPath(m_dir.file("music/b.mp3")),
                                                           seratoPath(m_dir.file("music/c.ogg")),
                                                           seratoPath(m_dir.file("music/d.flac")),
                                                           seratoPath(m_dir.file("music/gone.mp3")),
                                                           seratoPath(m_dir.file("music/e.aiff"))}));
    }

    std::vector<std::string> setFiles() const
    {
        std::vector<std::string> files;
        for (const char* name : {"a.mp3", "b.mp3", "c.ogg", "d.flac", "e.aiff"})
            files.push_back(m_dir.file(std::string("music/") + name));
        return files;
    }

    // A "database V2" listing nCopies copies of one MP3 with markers, in
    // music/0.mp3 and on; their paths go to `files`. The bytes they all hold.
    std::string makeCopiesLibrary(int nCopies, std::vector<std::string>& files)
    {
        if (!m_audio.make(m_dir.file("music/0.mp3"), "mp3") ||
            !m_audio.inject("mp3", m_dir.file("music/0.mp3"), sample(kHotcuePositions)))
            return std::string();
        const std::string original = omtest::readFile(m_dir.file("music/0.mp3"));
        std::vector<std::u16string> paths;
        for (int i = 0; i < nCopies; ++i) {
            const std::string f = m_dir.write("music/" + std::to_string(i) + ".mp3", original);
            files.push_back(f);
            paths.push_back(seratoPath(f));
        }
        ::mkdir(m_dir.file("_Serato_").c_str(), 0700);
        m_dir.write("_Serato_/database V2", seratotest::database(paths));
        return original;
    }

    std::map<std::string, std::string> audioMd5s(const std::vector<std::string>& files) const
    {
        std::map<std::string, std::string> md5s;
        for (const std::string& f : files)
            md5s[f] = audiotest::Fixture::audioMd5(f);
        return md5s;
    }

    void expectAudioIntact(const std::map<std::string, std::string>& before) const
    {
        std::vector<std::string> files;
        for (const auto& f : before) {
            EXPECT_EQ(f.second, audiotest::Fixture::audioMd5(f.first)) << f.first;
            files.push_back(f.first);
        }
        EXPECT_TRUE(m_audio.independentReadersOpen(files));
    }

    omtest::TempDir m_dir;
    audiotest::Fixture m_audio{m_dir};
};

} // namespace

TEST_F(CratevertConversion, CrateModeMovesMarkersIntoCueLists)
{
    const std::string crate = makeSet();
    const auto md5s = audioMd5s(setFiles());
    const Result r = run({"-p:" + crate});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ(std::string(kBanner) + "start processing crate [Set.crate]\n" + kMergeLine +
                  "reading crate [Set.crate] ... done\n"
                  "processing track [a.mp3] ... done\n"
                  "processing track [b.mp3] ... done\n"
                  "processing track [c.ogg] ... done\n"
                  "skipping track [d.flac] ... its file type is not converted\n"
                  "processing track [e.aiff] ... done\n"
                  "exporting crate to [Set.qdx] ... done\n" +
                  kFinished,
              r.out);
    EXPECT_EQ("error: could not process track: [" + consolePath(m_dir.file("music/gone.mp3")) +
                  "] file does not exist !!!\n",
              r.err);

    const auto cues = audiotest::cuesByFile(omtest::readFile(m_dir.file("Set.qdx")));
    EXPECT_EQ(kHotcuePositionCues, cues.at("a.mp3"));
    EXPECT_EQ(kCuesAndLoops, cues.at("b.mp3"));
    EXPECT_EQ(kOggCues, cues.at("c.ogg"));
    EXPECT_EQ(kHotcuePositionCues, cues.at("e.aiff"));
    // Tracks of the crate that were not converted are exported all the
    // same, without cues.
    EXPECT_TRUE(cues.at("d.flac").empty());
    EXPECT_TRUE(cues.at("gone.mp3").empty());
    expectAudioIntact(md5s);
}

TEST_F(CratevertConversion, SecondRunGivesTheSameCollection)
{
    const std::string crate = makeSet();
    const auto md5s = audioMd5s(setFiles());
    ASSERT_EQ(0, run({"-p:" + crate}).code);
    const std::string first = omtest::readFile(m_dir.file("Set.qdx"));
    const std::string privA = m_audio.privateTag(m_dir.file("music/a.mp3"), "ZENDRIX4");
    const std::string privB = m_audio.privateTag(m_dir.file("music/b.mp3"), "ZENDRIX4");
    EXPECT_FALSE(privA.empty());

    // What the second conversion would write is in the files already: it
    // leaves them untouched, their stamps included.
    std::map<std::string, struct stat> converted;
    for (const char* name : {"music/a.mp3", "music/b.mp3", "music/c.ogg"})
        ASSERT_EQ(0, ::stat(m_dir.file(name).c_str(), &converted[name])) << name;

    ASSERT_EQ(0, run({"-p:" + crate}).code);
    const std::string second = omtest::readFile(m_dir.file("Set.qdx"));
    expectSameCollection(first, second);
    for (const auto& [name, was] : converted) {
        struct stat now {};
        ASSERT_EQ(0, ::stat(m_dir.file(name).c_str(), &now)) << name;
        EXPECT_EQ(was.st_ino, now.st_ino) << name;
        EXPECT_EQ(was.st_mtim.tv_sec, now.st_mtim.tv_sec) << name;
        EXPECT_EQ(was.st_mtim.tv_nsec, now.st_mtim.tv_nsec) << name;
        EXPECT_EQ(was.st_ctim.tv_sec, now.st_ctim.tv_sec) << name;
        EXPECT_EQ(was.st_ctim.tv_nsec, now.st_ctim.tv_nsec) << name;
    }
    EXPECT_EQ(kCuesAndLoops, audiotest::cuesByFile(second).at("b.mp3"));
    EXPECT_EQ(privA, m_audio.privateTag(m_dir.file("music/a.mp3"), "ZENDRIX4"));
    EXPECT_EQ(privB, m_audio.privateTag(m_dir.file("music/b.mp3"), "ZENDRIX4"));
    expectAudioIntact(md5s);
}

// A first conversion that has to grow every file's tag: files with no tag,
// and files whose tag holds the markers with no room to spare (as a tagger
// that fits the tag to its frames leaves it). Its export already describes
// each file as the conversion left it, and a second conversion leaves every
// file's bytes as they were and exports the same collection but for the
// stamps its own writes give the files.
TEST_F(CratevertConversion, FirstConversionGrowingTheTagsExportsTheFilesAsItLeftThem)
{
    struct Made {
        std::string name;
        std::string kind;
        std::string payload; // empty: no tag at all
    };
    std::vector<Made> made;
    for (const char* kind : {"mp3", "aiff", "wav", "m4a", "ogg"}) {
        const std::string k = kind;
        made.push_back({std::string("bare.") + kind, k, ""});
        const std::string payload = k == "ogg"   ? sample("markers_ogg/hotcues-and-loops.txt")
                                    : k == "m4a" ? sample("markers_mp4_decoded/hotcues-and-loops.bin")
                                                 : sample(kHotcuePositions);
        made.push_back({std::string("tight.") + kind, k, payload});
    }
    std::vector<std::u16string> paths;
    std::map<std::string, long long> before;
    std::map<std::string, std::string> sizeBefore;
    for (const Made& m : made) {
        const std::string path = m_dir.file("music/" + m.name);
        // Three seconds of MP3 without a tag: 48 KiB, and 52 KiB once the
        // first write has made its tag.
        ASSERT_TRUE(m_audio.make(path, m.kind, m.name == "bare.mp3" ? 3 : 1)) << m.name;
        if (!m.payload.empty()) {
            ASSERT_TRUE(m_audio.inject(m.kind, path, m.payload, true)) << m.name;
        }
        before[m.name] = static_cast<long long>(std::filesystem::file_size(path));
        sizeBefore[m.name] = diskFileState(path)["FILESIZE"];
        paths.push_back(seratoPath(path));
    }
    const std::string crate = m_dir.write("Set.crate", seratotest::crate(paths));

    Result r = run({"-p:" + crate});
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_EQ(made.size(), count(r.out, "processing track [")) << r.out;
    EXPECT_EQ("", r.err);
    const std::string first = omtest::readFile(m_dir.file("Set.qdx"));
    std::map<std::string, std::string> afterFirst;
    for (const Made& m : made) {
        SCOPED_TRACE(m.name);
        const std::string path = m_dir.file("music/" + m.name);
        EXPECT_GT(static_cast<long long>(std::filesystem::file_size(path)), before[m.name]) << "the tag grew";
        EXPECT_EQ(diskFileState(path), exportedFileState(first, m.name));
        afterFirst[m.name] = omtest::readFile(path);
    }
    EXPECT_NE(sizeBefore["bare.mp3"], exportedFileState(first, "bare.mp3")["FILESIZE"]);
    const auto cues = audiotest::cuesByFile(first);
    EXPECT_EQ(kHotcuePositionCues, cues.at("tight.mp3"));
    EXPECT_EQ(kHotcuePositionCues, cues.at("tight.aiff"));
    EXPECT_EQ(kHotcuePositionCues, cues.at("tight.wav"));
    EXPECT_EQ(kOggCues, cues.at("tight.ogg"));
    EXPECT_EQ(7u, cues.at("tight.m4a").size());

    r = run({"-p:" + crate});
    ASSERT_EQ(0, r.code) << r.err;
    const std::string second = omtest::readFile(m_dir.file("Set.qdx"));
    for (const Made& m : made) {
        SCOPED_TRACE(m.name);
        const std::string path = m_dir.file("music/" + m.name);
        EXPECT_TRUE(afterFirst[m.name] == omtest::readFile(path)) << "the second conversion changed the file";
        EXPECT_EQ(diskFileState(path), exportedFileState(second, m.name));
    }
    expectSameCollection(first, second, {"bare.ogg", "tight.ogg"});
}

TEST_F(CratevertConversion, NewMarkersMergeOrReplace)
{
    const std::string crate = makeSet();
    ASSERT_EQ(0, run({"-p:" + crate}).code);
    // Serato now holds one cue at 0 ms for both MP3 files.
    ASSERT_TRUE(m_audio.inject("mp3", m_dir.file("music/a.mp3"), sample("markers_id3/hotcue-00m00s-red.bin")));
    ASSERT_TRUE(m_audio.inject("mp3", m_dir.file("music/b.mp3"), sample("markers_id3/hotcue-00m00s-red.bin")));

    // Merged: the marker replaces the old cue at its place; the other old
    // cues stay, without hot-cue slots (no loop was added to hand them out).
    Result r = run({"-p:" + crate});
    EXPECT_EQ(0, r.code);
    EXPECT_NE(std::string::npos, r.out.find(kMergeLine));
    auto cues = audiotest::cuesByFile(omtest::readFile(m_dir.file("Set.qdx")));
    std::vector<Cue> merged = {{"Serato Cue 1", 0, "0", "0", 0}};
    for (std::size_t i = 1; i < kCuesAndLoops.size(); ++i) {
        Cue old = kCuesAndLoops[i];
        old.hotCue = -1;
        merged.push_back(old);
    }
    EXPECT_EQ(merged, cues.at("b.mp3"));

    // Replaced.
    r = run({"-r", "-p:" + crate});
    EXPECT_EQ(0, r.code);
    EXPECT_NE(std::string::npos, r.out.find("all existing zendrix cues/loops will be overwritten\n"));
    cues = audiotest::cuesByFile(omtest::readFile(m_dir.file("Set.qdx")));
    const std::vector<Cue> one = {{"Serato Cue 1", 0, "0", "0", 0}};
    EXPECT_EQ(one, cues.at("a.mp3"));
    EXPECT_EQ(one, cues.at("b.mp3"));
    EXPECT_EQ(kOggCues, cues.at("c.ogg"));
}

TEST_F(CratevertConversion, FolderModeWritesTheTagsOnly)
{
    makeSet();
    ASSERT_TRUE(m_audio.make(m_dir.file("music/deeper/f.mp3"), "mp3"));
    ASSERT_TRUE(m_audio.inject("mp3", m_dir.file("music/deeper/f.mp3"), sample("markers_id3/flips.bin")));
    m_dir.write("music/notes.txt", "not audio");
    const auto md5s = audioMd5s(setFiles());

    Result r = run({"-i", "-f:" + m_dir.file("music")});
    EXPECT_EQ(0, r.code) << r.err;
    const std::string head = std::string(kBanner) + "start processing folder [";
    ASSERT_EQ(0u, r.out.find(head)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("/music/]\niterativ search (no subfolders)\n" + std::string(kMergeLine) + "\n"))
        << r.out;
    for (const char* name : {"a.mp3", "b.mp3", "c.ogg", "e.aiff"})
        EXPECT_EQ(1u, count(r.out, std::string("processing track [") + name + "] ... done\n")) << name;
    EXPECT_EQ(4u, count(r.out, "processing track ["));
    EXPECT_EQ("", r.err);
    EXPECT_EQ(std::string::npos, r.out.find("exporting"));

    r = run({"-f:" + m_dir.file("music")});
    EXPECT_EQ(0, r.code);
    EXPECT_NE(std::string::npos, r.out.find("recursive search (include subfolders)\n"));
    EXPECT_EQ(5u, count(r.out, "processing track ["));
    EXPECT_EQ(1u, count(r.out, "processing track [f.mp3] ... done\n"));
    EXPECT_TRUE(r.out.size() > sizeof kFinished && r.out.compare(r.out.size() - (sizeof kFinished - 1),
                                                                 sizeof kFinished - 1, kFinished) == 0);

    // What folder mode wrote is what the tracks then bring along.
    const std::string crate = m_dir.write("Deeper.crate", seratotest::crate({seratoPath(m_dir.file("music/deeper/f.mp3"))}));
    ASSERT_EQ(0, run({"-p:" + crate}).code);
    const std::vector<Cue> flips = {{"Serato Cue 1", 0, "4510", "0", 0},
                                    {"Serato Cue 2", 0, "21193", "0", 1},
                                    {"Serato Cue 3", 0, "54635", "0", 2}};
    EXPECT_EQ(flips, audiotest::cuesByFile(omtest::readFile(m_dir.file("Deeper.qdx"))).at("f.mp3"));
    expectAudioIntact(md5s);
}

TEST_F(CratevertConversion, DatabaseModeExportsTheLibrary)
{
    makeSet();
    const std::vector<std::string> files = setFiles();
    const auto md5s = audioMd5s(files);
    std::vector<std::u16string> paths;
    for (const std::string& f : files)
        paths.push_back(seratoPath(f));
    ::mkdir(m_dir.file("_Serato_").c_str(), 0700);
    ::mkdir(m_dir.file("_Serato_/Subcrates").c_str(), 0700);
    m_dir.write("_Serato_/database V2", seratotest::database(paths));
    m_dir.write("_Serato_/Subcrates/Loops.crate", seratotest::crate({paths[1], paths[2]}));

    const Result r = run({"-d:" + m_dir.file("_Serato_")});
    EXPECT_EQ(0, r.code) << r.err;
    const std::size_t start = r.out.find("start processing database [");
    ASSERT_NE(std::string::npos, start) << r.out;
    const std::string tail = r.out.substr(r.out.find("]\n", start));
    EXPECT_NE(std::string::npos, tail.find("]\n" + std::string(kMergeLine) + "reading dabase file [")) << tail;
    EXPECT_NE(std::string::npos, tail.find("/_Serato_/] ... done\nstart processing sub-crates folder [")) << tail;
    EXPECT_NE(std::string::npos, tail.find("/_Serato_/Subcrates/]\nprocessing crate [Loops.crate] ...  done\n"
                                           "processing track [a.mp3] ... done\n"
                                           "processing track [b.mp3] ... done\n"
                                           "processing track [c.ogg] ... done\n"
                                           "skipping track [d.flac] ... its file type is not converted\n"
                                           "processing track [e.aiff] ... done\n"
                                           "exporting database file to [Serato Database Import.qdx] ... done\n" +
                                           std::string(kFinished)))
        << tail;
    EXPECT_EQ("", r.err);

    const std::string qdx = omtest::readFile(m_dir.file("_Serato_/Serato Database Import.qdx"));
    const auto cues = audiotest::cuesByFile(qdx);
    EXPECT_EQ(kHotcuePositionCues, cues.at("a.mp3"));
    EXPECT_EQ(kCuesAndLoops, cues.at("b.mp3"));
    EXPECT_EQ(kOggCues, cues.at("c.ogg"));
    EXPECT_EQ(kHotcuePositionCues, cues.at("e.aiff"));
    EXPECT_NE(std::string::npos, qdx.find("NAME=\"Loops\"")) << qdx;

    // Converted again: the same collection file but for the dates and the
    // Ogg file's bitrate.
    ASSERT_EQ(0, run({"-d:" + m_dir.file("_Serato_")}).code);
    expectSameCollection(qdx, omtest::readFile(m_dir.file("_Serato_/Serato Database Import.qdx")));
    expectAudioIntact(md5s);
}

TEST_F(CratevertConversion, TrackThatCannotBeWrittenIsLeftAlone)
{
    // A file too large for the size limit of the process: the converted copy
    // cannot be written. The small file after it still is.
    ASSERT_TRUE(m_audio.make(m_dir.file("music/long.mp3"), "mp3", 12));
    ASSERT_TRUE(m_audio.inject("mp3", m_dir.file("music/long.mp3"), sample(kHotcuePositions)));
    ASSERT_TRUE(m_audio.make(m_dir.file("music/short.mp3"), "mp3"));
    ASSERT_TRUE(m_audio.inject("mp3", m_dir.file("music/short.mp3"), sample(kHotcuePositions)));
    const std::string longBefore = omtest::readFile(m_dir.file("music/long.mp3"));
    const std::string crate = m_dir.write("Set.crate", seratotest::crate({seratoPath(m_dir.file("music/long.mp3")),
                                                                          seratoPath(m_dir.file("music/short.mp3"))}));
    // 100 blocks of 512 bytes: the short file and the collection file fit.
    const Result r = run({"-p:" + crate}, {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 100; exec \"$0\" \"$@\""});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("processing track [long.mp3] ... processing track [short.mp3] ... done\n"))
        << r.out;
    EXPECT_NE(std::string::npos, r.err.find("error: could not process track: [")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("/music/long.mp3] make sure this track is not opened in another application\n"));
    EXPECT_TRUE(longBefore == omtest::readFile(m_dir.file("music/long.mp3")));
    EXPECT_EQ(kHotcuePositionCues, audiotest::cuesByFile(omtest::readFile(m_dir.file("Set.qdx"))).at("short.mp3"));
    // Nothing is left beside the files.
    std::string listing;
    audiotest::shell("ls -A " + audiotest::quote(m_dir.file("music")), &listing);
    EXPECT_EQ("long.mp3\nshort.mp3\n", listing);
}

TEST_F(CratevertConversion, ReadOnlyFileIsLeftAlone)
{
    ASSERT_TRUE(m_audio.make(m_dir.file("locked/a.mp3"), "mp3"));
    ASSERT_TRUE(m_audio.inject("mp3", m_dir.file("locked/a.mp3"), sample(kHotcuePositions)));
    ASSERT_TRUE(m_audio.make(m_dir.file("open/b.mp3"), "mp3"));
    ASSERT_TRUE(m_audio.inject("mp3", m_dir.file("open/b.mp3"), sample(kHotcuePositions)));
    const std::string before = omtest::readFile(m_dir.file("locked/a.mp3"));
    const std::string crate = m_dir.write("Set.crate", seratotest::crate({seratoPath(m_dir.file("locked/a.mp3")),
                                                                          seratoPath(m_dir.file("open/b.mp3"))}));
    // A read-only mount of the folder, in a mount namespace of the run's
    // own (write permissions mean nothing to the super-user).
    const std::string locked = m_dir.file("locked");
    if (!audiotest::shell("unshare -m sh -c 'mount --bind " + audiotest::quote(locked) + " " +
                          audiotest::quote(locked) + " && mount -o remount,bind,ro " + audiotest::quote(locked) +
                          "' 2>&1"))
        GTEST_SKIP() << "no private mount namespace here";
    const Result r = run({"-p:" + crate}, {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                           "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && "
                                           "exec \"$@\"",
                                           locked});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("/locked/a.mp3] make sure this track is not opened in another application\n"))
        << r.err;
    EXPECT_NE(std::string::npos, r.out.find("processing track [b.mp3] ... done\n")) << r.out;
    EXPECT_TRUE(before == omtest::readFile(m_dir.file("locked/a.mp3")));
}

// The tests that listen on the stop-request port run alone (see
// StopPortLock.h).
class CratevertConversionStopPort : public CratevertConversion {};

TEST_F(CratevertConversionStopPort, StopRequestLeavesNoFileHalfWritten)
{
    cratevert_test::StopListener listener;
    if (!listener.listening())
        GTEST_SKIP() << "port 29384 is busy";
    std::vector<std::string> files;
    const std::string original = makeCopiesLibrary(400, files);
    ASSERT_FALSE(original.empty());
    const std::string md5 = audiotest::Fixture::audioMd5(files[0]);

    cratevert_test::Child child = cratevert_test::spawn({"-d:" + m_dir.file("_Serato_")});
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(listener.acceptFrom(child.pid, 30000));
    ASSERT_TRUE(listener.send("q"));
    const Result r = cratevert_test::finish(child);
    EXPECT_EQ(3, r.code) << r.err;
    EXPECT_TRUE(r.out.size() >= 47 &&
                r.out.compare(r.out.size() - 47, 47, "program aborted due to user interruption ! ... ") == 0)
        << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("exporting database file"));
    // Every file is either untouched or completely converted.
    EXPECT_LT(count(r.out, "] ... done\n"), 401u);
    std::size_t nUntouched = 0;
    for (const std::string& f : files) {
        if (omtest::readFile(f) == original)
            ++nUntouched;
    }
    EXPECT_GT(nUntouched, 0u);
    EXPECT_EQ(md5, audiotest::Fixture::audioMd5(files.back()));
    EXPECT_EQ(md5, audiotest::Fixture::audioMd5(files.front()));
    EXPECT_TRUE(m_audio.independentReadersOpen({files.front(), files[200], files.back()}));
    EXPECT_TRUE(m_audio.mutagenOpens(files));
    std::string listing;
    audiotest::shell("ls -A " + audiotest::quote(m_dir.file("music")) + " | wc -l", &listing);
    EXPECT_EQ("400\n", listing);
}

// A stop while new files wait for their batch's flush: the batch is still
// completed, every track reported "done" has its converted file in place,
// every other file is untouched, and no new file is left beside them.
TEST_F(CratevertConversionStopPort, StopRequestMidBatchRenamesWhatIsReportedDone)
{
    cratevert_test::StopListener listener;
    if (!listener.listening())
        GTEST_SKIP() << "port 29384 is busy";
    std::vector<std::string> files;
    const std::string original = makeCopiesLibrary(300, files);
    ASSERT_FALSE(original.empty());

    cratevert_test::Child child = cratevert_test::spawn({"-d:" + m_dir.file("_Serato_")});
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(listener.acceptFrom(child.pid, 30000));
    // The stop goes out once a new file waits beside its original.
    bool bWaiting = false;
    for (int nTry = 0; nTry < 30000 && !bWaiting; ++nTry) {
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.file("music")))
            bWaiting = bWaiting || entry.path().filename().string().find(".cvtmp-") != std::string::npos;
        if (!bWaiting)
            ::usleep(1000);
    }
    ASSERT_TRUE(listener.send("q"));
    const Result r = cratevert_test::finish(child);
    EXPECT_EQ(3, r.code) << r.err;
    if (!bWaiting)
        GTEST_SKIP() << "no new file was seen waiting (no batch on this kernel, or the run was too quick)";
    std::size_t nConverted = 0;
    for (const std::string& f : files) {
        if (omtest::readFile(f) != original)
            ++nConverted;
    }
    EXPECT_GT(nConverted, 0u);
    EXPECT_LT(nConverted, files.size());
    EXPECT_EQ(count(r.out, ".mp3] ... done\n"), nConverted) << r.out;
    std::string listing;
    audiotest::shell("ls -A " + audiotest::quote(m_dir.file("music")) + " | grep -c cvtmp", &listing);
    EXPECT_EQ("0\n", listing);
    EXPECT_TRUE(m_audio.mutagenOpens(files));
}

TEST_F(CratevertConversion, MP4AndWavCarryTheirMarkers)
{
    ASSERT_TRUE(m_audio.make(m_dir.file("music/f.m4a"), "m4a"));
    ASSERT_TRUE(m_audio.inject("m4a", m_dir.file("music/f.m4a"), sample("markers_mp4_decoded/hotcues-and-loops.bin")));
    ASSERT_TRUE(m_audio.make(m_dir.file("music/g.wav"), "wav"));
    ASSERT_TRUE(m_audio.inject("wav", m_dir.file("music/g.wav"), sample(kHotcuePositions)));
    const std::vector<std::string> files = {m_dir.file("music/f.m4a"), m_dir.file("music/g.wav")};
    const auto md5s = audioMd5s(files);
    const std::string crate =
        m_dir.write("Set.crate", seratotest::crate({seratoPath(files[0]), seratoPath(files[1])}));

    for (int nRun = 0; nRun < 2; ++nRun) {
        SCOPED_TRACE(nRun);
        const Result r = run({"-p:" + crate});
        EXPECT_EQ(0, r.code) << r.err;
        // Reading an MP4 file traces every atom it visits on the console.
        const std::size_t mp4 = r.out.find("processing track [f.m4a] ... ");
        ASSERT_NE(std::string::npos, mp4) << r.out << r.err;
        EXPECT_NE(std::string::npos, r.out.find(" moov (", mp4)) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("\ndone\nprocessing track [g.wav] ... done\n", mp4)) << r.out;
        const auto cues = audiotest::cuesByFile(omtest::readFile(m_dir.file("Set.qdx")));
        const std::vector<Cue> mp4Cues = {
            {"Serato Cue 1", 0, "254", "0", 0},          {"Serato Loop 1", 5, "254", "2087", 2},
            {"Serato Cue 2", 0, "21124", "0", 1},        {"Serato Loop 4", 5, "75385", "4174", 6},
            {"Serato Loop 3", 5, "100428", "8348", 5},   {"Serato Cue 4", 0, "125472", "0", 3},
            {"Serato Cue 5", 0, "158863", "0", 4},
        };
        EXPECT_EQ(mp4Cues, cues.at("f.m4a"));
        EXPECT_EQ(kHotcuePositionCues, cues.at("g.wav"));
    }
    expectAudioIntact(md5s);
}

// M4A files as ffmpeg's mov muxer writes them, with the movie's values in
// QuickTime text atoms of the user data and no item list, the movie before
// or after the media data, with or without user data: each track is done,
// its cues reach the collection, and a second run changes no byte.
TEST_F(CratevertConversion, MovieStyleM4aGetsItsItemList)
{
    const std::string sTone = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac -f mov ";
    const std::string sMovieFirst = " -movflags +faststart";
    const std::vector<std::pair<std::string, std::string>> shapes = {
        {"mov.m4a", "-metadata title=Movie -metadata artist=Artist"},
        {"mov-first.m4a", "-metadata title=Movie -metadata artist=Artist" + sMovieFirst},
        {"bare.m4a", "-fflags +bitexact"},
        {"bare-first.m4a", "-fflags +bitexact" + sMovieFirst},
    };
    std::vector<std::string> files;
    std::vector<std::u16string> paths;
    for (const auto& shape : shapes) {
        const std::string sFile = m_dir.file("music/" + shape.first);
        ASSERT_TRUE(audiotest::shell("mkdir -p " + audiotest::quote(m_dir.file("music")) + " && " + sTone +
                                     shape.second + " " + audiotest::quote(sFile) + " 2>&1"));
        ASSERT_TRUE(m_audio.inject("m4a", sFile, sample("markers_mp4_decoded/hotcues-and-loops.bin")));
        files.push_back(sFile);
        paths.push_back(seratoPath(sFile));
    }
    const auto md5s = audioMd5s(files);
    const std::string crate = m_dir.write("Set.crate", seratotest::crate(paths));
    const std::vector<Cue> mp4Cues = {
        {"Serato Cue 1", 0, "254", "0", 0},        {"Serato Loop 1", 5, "254", "2087", 2},
        {"Serato Cue 2", 0, "21124", "0", 1},      {"Serato Loop 4", 5, "75385", "4174", 6},
        {"Serato Loop 3", 5, "100428", "8348", 5}, {"Serato Cue 4", 0, "125472", "0", 3},
        {"Serato Cue 5", 0, "158863", "0", 4},
    };
    std::vector<std::string> converted;
    for (int nRun = 0; nRun < 2; ++nRun) {
        SCOPED_TRACE(nRun);
        const Result r = run({"-p:" + crate});
        EXPECT_EQ(0, r.code) << r.err;
        EXPECT_EQ("", r.err);
        const auto cues = audiotest::cuesByFile(omtest::readFile(m_dir.file("Set.qdx")));
        for (const auto& shape : shapes) {
            SCOPED_TRACE(shape.first);
            const std::size_t uAt = r.out.find("processing track [" + shape.first + "] ... ");
            ASSERT_NE(std::string::npos, uAt) << r.out;
            const std::string sLine = r.out.substr(uAt, r.out.find("processing track [", uAt + 1) - uAt);
            EXPECT_NE(std::string::npos, sLine.find("\ndone\n")) << sLine;
            ASSERT_EQ(1u, cues.count(shape.first));
            EXPECT_EQ(mp4Cues, cues.at(shape.first));
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (nRun == 0)
                converted.push_back(omtest::readFile(files[i]));
            else
                EXPECT_TRUE(omtest::readFile(files[i]) == converted[i]) << "the second run changed " << files[i];
        }
    }
    expectAudioIntact(md5s);
}

// Serato's markers spread over several payloads of one file (two "mark"
// atoms of an MP4 file, two "id3 " chunks of a WAV file): every cue keeps
// its slot, as the markers of one payload would.
TEST_F(CratevertConversion, MarkerPayloadsOfOneFileAreMovedTogether)
{
    const std::string m4a = m_dir.file("music/two.m4a");
    ASSERT_TRUE(m_audio.make(m4a, "m4a"));
    ASSERT_TRUE(m_audio.inject("m4a", m4a, bytesOf(seratotest::mp4Body().cue(1, 1000, 8))));
    ASSERT_TRUE(m_audio.inject("m4a", m4a, bytesOf(seratotest::mp4Body().cue(2, 5000, 8))));

    // The second "id3 " chunk is taken from another file and appended.
    const std::string wav = m_dir.file("music/two.wav");
    const std::string other = m_dir.file("other.wav");
    ASSERT_TRUE(m_audio.make(wav, "wav"));
    ASSERT_TRUE(m_audio.inject("wav", wav, bytesOf(seratotest::id3Body().cue(1, 1000, 7))));
    ASSERT_TRUE(m_audio.make(other, "wav"));
    ASSERT_TRUE(m_audio.inject("wav", other, bytesOf(seratotest::id3Body().cue(2, 5000, 7))));
    std::string bytes = omtest::readFile(wav);
    for (const auto& chunk : riffChunks(omtest::readFile(other))) {
        if (chunk.first == "id3 ")
            bytes += chunk.second;
    }
    const std::uint32_t uRiffSize = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<char>((uRiffSize >> (8 * i)) & 0xFF);
    std::size_t nId3Chunks = 0;
    for (const auto& chunk : riffChunks(bytes))
        nId3Chunks += chunk.first == "id3 " ? 1 : 0;
    ASSERT_EQ(2u, nId3Chunks);
    m_dir.write("music/two.wav", bytes);

    const std::string crate = m_dir.write("Set.crate", seratotest::crate({seratoPath(m4a), seratoPath(wav)}));
    const Result r = run({"-p:" + crate});
    ASSERT_EQ(0, r.code) << r.err;
    const auto cues = audiotest::cuesByFile(omtest::readFile(m_dir.file("Set.qdx")));
    const std::vector<Cue> both = {{"Serato Cue 1", 0, "1000", "0", 0}, {"Serato Cue 2", 0, "5000", "0", 1}};
    EXPECT_EQ(both, cues.at("two.m4a"));
    EXPECT_EQ(both, cues.at("two.wav"));
}

// A drive mounted on a folder named like its top folder (MUSIC at
// .../MUSIC, its tracks in MUSIC/House): Serato's paths are relative to the
// drive, so every track the library names is converted, and the file at the
// drive's top that reading them from the volume's name would give
// (House/b.mp3) is never touched. A track that only that reading names is
// taken all the same.
TEST_F(CratevertConversion, DriveMountedOnAFolderNamedLikeItsTopFolder)
{
    const std::string drive = m_dir.file("drive");
    const std::string mounted = m_dir.file("media/MUSIC");
    ASSERT_TRUE(m_audio.make(drive + "/MUSIC/House/a.mp3", "mp3"));
    ASSERT_TRUE(m_audio.inject("mp3", drive + "/MUSIC/House/a.mp3", sample(kHotcuePositions)));
    const std::string original = omtest::readFile(drive + "/MUSIC/House/a.mp3");
    for (const char* f : {"MUSIC/House/b.mp3", "House/b.mp3", "Old/c.mp3"})
        m_dir.write(std::string("drive/") + f, original);
    m_dir.write("drive/_Serato_/database V2",
                seratotest::database({u"MUSIC/House/a.mp3", u"MUSIC/House/b.mp3", u"MUSIC/Old/c.mp3"}));
    std::filesystem::create_directories(drive + "/_Serato_/Subcrates");
    std::filesystem::create_directories(mounted);

    const Result r = cratevert_test::runInOwnNamespace({"-d:" + mounted + "/_Serato_"}, [&] {
        // A bind mount has the type of the file system it comes from: it is
        // a drive of its own unless that is a tmpfs.
        return ::mount(drive.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               mountTypeAt(mounted) != "tmpfs";
    });
    if (r.code == 77)
        GTEST_SKIP() << "no private mount namespace here, or the test's folder is on a tmpfs";
    EXPECT_EQ(0, r.code);
    EXPECT_EQ("", r.err);
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        EXPECT_EQ(1u, count(r.out, std::string("processing track [") + name + "] ... done\n")) << r.out;
    for (const char* f : {"MUSIC/House/a.mp3", "MUSIC/House/b.mp3", "Old/c.mp3"})
        EXPECT_FALSE(m_audio.privateTag(drive + "/" + f, "ZENDRIX4").empty()) << f;
    EXPECT_TRUE(original == omtest::readFile(drive + "/House/b.mp3"));

    const seratotest::QdxFile qdx = seratotest::readQdx(drive + "/_Serato_/Serato Database Import.qdx");
    ASSERT_TRUE(qdx.bParsed);
    std::vector<std::string> locations;
    for (const seratotest::QdxTrack& t : qdx.tracks)
        locations.push_back(t.volume + " " + t.dir + t.file);
    EXPECT_EQ((std::vector<std::string>{"MUSIC /:MUSIC/:House/:a.mp3", "MUSIC /:MUSIC/:House/:b.mp3",
                                        "MUSIC /:Old/:c.mp3"}),
              locations);
}

// A library moved from a Mac: the drive keeps its names decomposed (NFD)
// while the database and the crate record them composed (NFC), or the
// other way round. Every track is found and converted under the drive's
// spelling, the crate's tracks are the database's, and crate mode finds
// them too.
TEST_F(CratevertConversion, NamesInAnotherNormalizationFormAreFound)
{
    const std::string nfcFolder = "\xC3\x89t\xC3\xA9 Mix";
    const std::string nfdFolder = "E\xCC\x81te\xCC\x81 Mix";
    const std::string nfcTrack = "Caf\xC3\xA9 ";
    const std::string nfdTrack = "Cafe\xCC\x81 ";
    ASSERT_TRUE(m_audio.make(m_dir.file("music/0.mp3"), "mp3"));
    ASSERT_TRUE(m_audio.inject("mp3", m_dir.file("music/0.mp3"), sample(kHotcuePositions)));
    const std::string original = omtest::readFile(m_dir.file("music/0.mp3"));

    const struct {
        const char* why;
        std::string folder;  // on the drive
        std::string track;
        std::string recordedFolder;
        std::string recordedTrack;
    } cases[] = {
        {"decomposed on the drive", nfdFolder, nfdTrack, nfcFolder, nfcTrack},
        {"composed on the drive", nfcFolder, nfcTrack, nfdFolder, nfdTrack},
    };
    constexpr int kTracks = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        omtest::TempDir lib;
        std::vector<std::u16string> recorded;
        std::vector<std::string> files;
        std::string done;
        std::string playlist;
        for (int i = 0; i < kTracks; ++i) {
            const std::string name = c.track + std::to_string(i) + ".mp3";
            files.push_back(lib.write(c.folder + "/" + name, original));
            done += "processing track [" + name + "] ... done\n";
            recorded.push_back(seratoPathUtf8(lib.file(c.recordedFolder + "/" + c.recordedTrack + std::to_string(i) +
                                                       ".mp3")));
            playlist += (i == 0 ? "" : ",") + name;
        }
        lib.write("_Serato_/database V2", seratotest::database(recorded));
        const std::string crate = lib.write("_Serato_/Subcrates/Set.crate", seratotest::crate(recorded));

        const Result r = run({"-d:" + lib.file("_Serato_")});
        EXPECT_EQ(0, r.code);
        EXPECT_EQ("", r.err);
        EXPECT_NE(std::string::npos, r.out.find(done)) << r.out;
        for (const std::string& f : files)
            EXPECT_FALSE(m_audio.privateTag(f, "ZENDRIX4").empty()) << f;
        const seratotest::QdxFile qdx = seratotest::readQdx(lib.file("_Serato_/Serato Database Import.qdx"));
        ASSERT_TRUE(qdx.bParsed);
        ASSERT_EQ(std::size_t(kTracks), qdx.tracks.size());
        for (const seratotest::QdxTrack& t : qdx.tracks)
            EXPECT_NE(std::string::npos, t.dir.find("/:" + c.folder + "/:")) << t.dir;
        EXPECT_EQ("$ROOT{Set[" + playlist + "]}", qdx.tree);

        const Result p = run({"-p:" + crate});
        EXPECT_EQ(0, p.code);
        EXPECT_EQ("", p.err);
        EXPECT_NE(std::string::npos, p.out.find(done)) << p.out;
    }
}

// Serato's markers and the texts in the ID3v2 chunk of a WAV file without
// INFO list, named "id3 " as mutagen names it or "ID3 " as other writers do:
// the cues reach the collection, the title is the tag's and not the file's
// name (in the collection, and in the INFO list, which carries the tag's
// texts), and a second run leaves the files untouched.
TEST_F(CratevertConversion, WavId3ChunkOfEitherName)
{
    std::vector<std::string> files;
    for (const char* name : {"music/lower.wav", "music/upper.wav"}) {
        const std::string wav = m_dir.file(name);
        ASSERT_TRUE(m_audio.make(wav, "wav"));
        ASSERT_TRUE(m_audio.inject("wav", wav, sample(kHotcuePositions)));
        ASSERT_TRUE(audiotest::shell("/usr/bin/python3 -c \"import sys; from mutagen.wave import WAVE; "
                                     "from mutagen.id3 import TIT2; f = WAVE(sys.argv[1]); "
                                     "f.tags.add(TIT2(encoding=3, text='Tag Title')); f.save()\" " +
                                     audiotest::quote(wav) + " 2>&1"));
        files.push_back(wav);
    }
    std::string upper = omtest::readFile(files[1]);
    std::size_t pos = 12;
    for (const auto& chunk : riffChunks(upper)) {
        if (chunk.first == "id3 ")
            upper.replace(pos, 4, "ID3 ");
        pos += chunk.second.size();
    }
    ASSERT_NE(std::string::npos, upper.find("ID3 "));
    m_dir.write("music/upper.wav", upper);
    const auto md5s = audioMd5s(files);
    const std::string crate =
        m_dir.write("Set.crate", seratotest::crate({seratoPath(files[0]), seratoPath(files[1])}));

    std::map<std::string, struct stat> converted;
    for (int nRun = 0; nRun < 2; ++nRun) {
        SCOPED_TRACE(nRun);
        const Result r = run({"-p:" + crate});
        ASSERT_EQ(0, r.code) << r.err;
        EXPECT_EQ("", r.err);
        const std::string qdx = omtest::readFile(m_dir.file("Set.qdx"));
        const auto cues = audiotest::cuesByFile(qdx);
        EXPECT_EQ(kHotcuePositionCues, cues.at("lower.wav"));
        EXPECT_EQ(kHotcuePositionCues, cues.at("upper.wav"));
        EXPECT_EQ(2u, count(qdx, " TITLE=\"Tag Title\"")) << qdx;
        for (const std::string& f : files) {
            struct stat now {};
            ASSERT_EQ(0, ::stat(f.c_str(), &now)) << f;
            if (nRun == 0) {
                converted[f] = now;
                continue;
            }
            const struct stat& was = converted[f];
            EXPECT_EQ(was.st_ino, now.st_ino) << f;
            EXPECT_EQ(was.st_mtim.tv_sec, now.st_mtim.tv_sec) << f;
            EXPECT_EQ(was.st_mtim.tv_nsec, now.st_mtim.tv_nsec) << f;
        }
    }
    const std::string converted0 = omtest::readFile(files[0]);
    EXPECT_NE(std::string::npos, converted0.find(std::string("INAM\x09\0\0\0Tag Title", 17)))
        << "the INFO list carries the tag's title for ffmpeg, not the file's name";
    expectAudioIntact(md5s);
}

// Embedded pictures as taggers leave them: a JPEG with stray bytes between
// its segments decodes, and the JPEG library's warning about them stays off
// the console; one that does not decode leaves its track without cover art,
// which one line tells, naming the file. Both tracks are converted.
TEST_F(CratevertConversion, DamagedPicturesAreToldInOneLine)
{
    ASSERT_TRUE(m_audio.make(m_dir.file("music/extra.mp3"), "mp3"));
    ASSERT_TRUE(m_audio.make(m_dir.file("music/broken.mp3"), "mp3"));
    const std::string jpg = m_dir.file("tools/cover.jpg");
    ASSERT_TRUE(audiotest::shell("convert -size 40x30 plasma:fractal -quality 90 " + audiotest::quote(jpg) + " 2>&1"));
    const std::string script = m_dir.write("tools/pictures.py", R"PY(
import sys
from mutagen.id3 import ID3, APIC
jpg = open(sys.argv[1], 'rb').read()
dqt = jpg.index(b'\xff\xdb')
sos = jpg.index(b'\xff\xda')
pictures = {
    # Bytes between two segments, and before the end marker.
    sys.argv[2]: jpg[:dqt] + b'\x01\x02\x03\x04\x05' + jpg[dqt:-2] + b'stray' + jpg[-2:],
    # The scan header's marker becomes one no decoder knows.
    sys.argv[3]: jpg[:sos + 1] + b'\x01' + jpg[sos + 2:],
}
for path, data in pictures.items():
    tags = ID3()
    tags.add(APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=data))
    tags.save(path)
)PY");
    ASSERT_TRUE(audiotest::shell("/usr/bin/python3 " + audiotest::quote(script) + " " + audiotest::quote(jpg) + " " +
                                 audiotest::quote(m_dir.file("music/extra.mp3")) + " " +
                                 audiotest::quote(m_dir.file("music/broken.mp3")) + " 2>&1"));
    const auto md5s = audioMd5s({m_dir.file("music/extra.mp3"), m_dir.file("music/broken.mp3")});

    const Result r = run({"-f:" + m_dir.file("music")});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ(1u, count(r.out, "processing track [extra.mp3] ... done\n")) << r.out;
    EXPECT_EQ(1u, count(r.out, "processing track [broken.mp3] ... done\n")) << r.out;
    EXPECT_EQ(std::string::npos, r.err.find("Corrupt JPEG data")) << r.err;
    EXPECT_EQ(1u, count(r.err, "\n")) << r.err;
    EXPECT_EQ(0u, r.err.find("error: can not read the picture in the tags of [" +
                             consolePath(m_dir.file("music/broken.mp3")) + "]: "))
        << r.err;
    expectAudioIntact(md5s);
}
