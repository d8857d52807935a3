// Whole converter runs on a drive whose driver loses one write of a track's
// new file: the write is acknowledged and never stored, at the new file's
// first byte, in its private tag or in its audio, with the kernel's page
// cache dropped at each open or kept across opens (as exfat-fuse keeps it).
// The drive is the tests' own FUSE driver (LossyFs.c) over a folder of the
// test, mounted in a mount namespace of the test's own. On that drive
// losing nothing the track is done and whole; a track whose new file lost a
// write is never done: it fails with its cause and stays as it was.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "AudioFixture.h"
#include "CratevertProcess.h"
#include "FuseDrive.h"
#include "ScopedEnv.h"
#include "SeratoFileBuilder.h"
#include "TempDir.h"
#include "WholeFileScript.h"

// Whether the line of the track of the file named says it is done (defined
// with the tests that interrupt runs).
bool trackDone(const std::string& out, const std::string& name);

namespace {

// One of each container the converter writes.
const std::vector<std::string> kNames = {"0.mp3", "1.aiff", "2.wav", "3.m4a", "4.ogg"};

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    out.close();
    return !out.fail();
}

// Long enough that a new file's audio takes several writes of the driver,
// some of which cover whole pages of the page cache only: kept, those pages
// alone would show a writer its own bytes.
constexpr int kSeconds = 10;

// The last line of the text that names the path, without its end.
std::string causeOf(const std::string& text, const std::string& path)
{
    const std::size_t uAt = text.rfind(path);
    if (uAt == std::string::npos)
        return std::string();
    const std::size_t uStart = text.rfind('\n', uAt);
    const std::size_t uBegin = uStart == std::string::npos ? 0 : uStart + 1;
    return text.substr(uBegin, text.find('\n', uAt) - uBegin);
}

// Where in a track's new file the lost write lies.
enum class Place { eStart, eTag, eAudio };

const char* nameOf(Place place)
{
    return place == Place::eStart ? "its first byte" : place == Place::eTag ? "its private tag" : "its audio";
}

class LossyDrive : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
#ifndef OM_LOSSYFS
        GTEST_SKIP() << "built without the FUSE 3 library";
#else
        if (!audiotest::haveTools())
            GTEST_SKIP() << "lame, sox, oggenc, flac, ffmpeg or python3-mutagen missing";
        const int nFuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (nFuse < 0)
            GTEST_SKIP() << "no usable /dev/fuse here";
        ::close(nFuse);
        if (!cratevert_test::enterPrivateMountNamespace())
            GTEST_SKIP() << "no private mount namespace here";
        ::mkdir(m_dir.file("back").c_str(), 0755);
        ::mkdir(m_dir.file("back/music").c_str(), 0755);
        ::mkdir(drive().c_str(), 0755);
        ::mkdir(m_dir.file("tmp").c_str(), 0700);
#endif
    }

    void TearDown() override { unmount(); }

    std::string drive() const { return m_dir.file("drive"); }
    std::string back(const std::string& name) const { return m_dir.file("back/music/" + name); }
    std::string onDrive(const std::string& name) const { return drive() + "/music/" + name; }

    // Mounts the folder through the driver with the options given, the
    // driver getting writes of 4 KiB as fusefat and exfat-fuse get them.
    bool mount(const std::string& options)
    {
#ifdef OM_LOSSYFS
        m_bMounted = audiotest::shell(std::string(OM_LOSSYFS) + " -o max_write=4096" +
                                      (options.empty() ? "" : "," + options) + " " +
                                      audiotest::quote(m_dir.file("back")) + " " + audiotest::quote(drive()) + " 2>&1");
#endif
        return m_bMounted;
    }
    void unmount()
    {
        if (m_bMounted)
            (void)audiotest::shell("fusermount -u " + audiotest::quote(drive()) + " 2>&1");
        m_bMounted = false;
    }

    // The track in the folder as made.
    void putOriginal(const std::string& name)
    {
        ::unlink(back(name).c_str());
        ASSERT_TRUE(writeFile(back(name), m_original)) << name;
    }

    // A run of the converter over the library on the mounted drive.
    cratevert_test::Result convert() const
    {
        const omtest::ScopedEnv tmp("TMPDIR", m_dir.file("tmp").c_str());
        return cratevert_test::run({"-d:" + drive() + "/_Serato_"});
    }

    // The line of the whole-file check of a file in the folder.
    std::string wholeLine(const std::string& name) const
    {
        const std::string script = m_dir.write("tools/whole.py", audiotest::kWholeScript);
        std::string out;
        EXPECT_TRUE(audiotest::shell("/usr/bin/python3 " + audiotest::quote(script) + " " +
                                     audiotest::quote(back(name)), &out)) << out;
        return out;
    }

    omtest::TempDir m_dir;
    audiotest::Fixture m_audio{m_dir};
    std::string m_original;
    bool m_bMounted = false;
};

} // namespace

TEST_P(LossyDrive, TrackWhoseNewFileLostAWriteIsNeverDone)
{
    const std::string name = GetParam();
    const std::string made = m_dir.file("tools/lib/" + name);
    ASSERT_TRUE(m_audio.make(made, name.substr(name.rfind('.') + 1), kSeconds)) << name;
    m_original = omtest::readFile(made);
    ASSERT_NO_FATAL_FAILURE(putOriginal(name));

    // A run on the drive that loses nothing: the track done and whole; where
    // the private tag and the audio of its new file lie.
    ASSERT_TRUE(mount("")) << "cannot mount the test's FUSE driver";
    ::mkdir((drive() + "/_Serato_").c_str(), 0755);
    ::mkdir((drive() + "/_Serato_/Subcrates").c_str(), 0755);
    ASSERT_TRUE(writeFile(drive() + "/_Serato_/database V2",
                          seratotest::database({cratevert_test::seratoPathOf(onDrive(name))})));
    const cratevert_test::Result first = convert();
    unmount();
    ASSERT_EQ(0, first.code) << first.out << first.err;
    ASSERT_TRUE(trackDone(first.out, name)) << first.out << first.err;
    EXPECT_EQ(back(name) + " ok\n", wholeLine(name));
    const std::string converted = omtest::readFile(back(name));
    std::size_t uTag = std::min(converted.find("ZENDRIX4"), converted.find("OZDB"));
    ASSERT_NE(std::string::npos, uTag) << "no private tag in " << name;
    const std::map<Place, std::uint64_t> at = {
        {Place::eStart, 0}, {Place::eTag, uTag}, {Place::eAudio, converted.size() / 2}};

    const struct {
        Place place;
        bool bKeepCache;
    } kRows[] = {
        {Place::eStart, false}, {Place::eTag, false}, {Place::eAudio, false},
        {Place::eStart, true},  {Place::eTag, true},  {Place::eAudio, true},
    };
    for (const auto& row : kRows) {
        const std::string sRow = name + ", the write at " + nameOf(row.place) + " (byte " +
                                 std::to_string(at.at(row.place)) + ") lost, " +
                                 (row.bKeepCache ? "page cache kept" : "page cache dropped at each open");
        SCOPED_TRACE(sRow);
        ASSERT_NO_FATAL_FAILURE(putOriginal(name));
        const std::string log = m_dir.file("lost-" + std::to_string(at.at(row.place)) + (row.bKeepCache ? "k" : ""));
        ASSERT_TRUE(mount("lose_name=." + name + ".cvtmp-*,lose_at=" + std::to_string(at.at(row.place)) +
                          ",lose_log=" + log + (row.bKeepCache ? ",kernel_cache" : "")));
        const cratevert_test::Result run = convert();
        unmount();
        const std::string lost = omtest::readFile(log);
        ASSERT_NE(std::string::npos, lost.find("/music/." + name + ".cvtmp-")) << "no write lost: " << lost;
        EXPECT_FALSE(trackDone(run.out, name)) << "done, though its new file lost a write\n" << run.out << run.err;
        EXPECT_NE(std::string::npos, run.err.find(onDrive(name))) << "failed without its cause\n" << run.err;
        EXPECT_TRUE(omtest::readFile(back(name)) == m_original) << "failed, but changed";
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.file("back/music")))
            if (entry.path().filename().string()[0] == '.')
                left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << "a new file stayed behind: " << left.front();
        std::cout << sRow << ": " << (trackDone(run.out, name) ? "done" : "failed: " + causeOf(run.err, onDrive(name)))
                  << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, LossyDrive, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param.substr(info.param.find('.') + 1);
                         });
