#include "Base/Database/AudioFileTags/TagLibFdStream.h"

#include "TempDir.h"
#include "id3v2/Id3v2Bytes.h"

#include <gtest/gtest.h>

#include <taglib/id3v2frame.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

// A size taken from a file (a tag header that claims 100 MB in a file of a
// few hundred bytes) never makes the stream allocate past the file's end.
TEST(TagLibFdStream, ReadsStopAtTheEndOfTheFile)
{
    omtest::TempDir dir;
    const std::string sHeader("ID3\x03\x00\x00\x30\x02\x00\x10", 10); // claims 100 MB of tag
    const std::string sPath = dir.write("f.mp3", sHeader + " and a little more!!!");
    TagLibReadOnlyFile file(sPath);
    ASSERT_TRUE(file.isOpen());
    TagLibFdStream& stream = *file.stream();
    stream.seek(10);
    EXPECT_EQ(stream.readBlock(0xFFFF0000ul).size(), 21u) << "no 4 GB buffer for 21 bytes";
    EXPECT_EQ(stream.tell(), 31);
    EXPECT_TRUE(stream.readBlock(4).isEmpty());
    stream.seek(2);
    EXPECT_EQ(stream.readBlock(2), TagLib::ByteVector("3\x03", 2)) << "served from the window";
    EXPECT_FALSE(stream.failed());

    stream.writeBlock("x");
    EXPECT_TRUE(stream.failed()) << "a read-only stream refuses writes";
    EXPECT_NE(stream.error().find(sPath), std::string::npos);
}

// insert() and removeBlock() move the rest of the file, as the library
// expects of its own stream; a failed write sticks.
TEST(TagLibFdStream, InsertAndRemoveMoveTheRest)
{
    omtest::TempDir dir;
    std::string sBody;
    for (int i = 0; i < 3 << 20; ++i)
        sBody += static_cast<char>('a' + i % 26);
    const std::string sPath = dir.write("f.bin", "HEAD" + sBody);
    const int nFd = ::open(sPath.c_str(), O_RDWR);
    ASSERT_GE(nFd, 0);
    {
        TagLibFdStream stream(nFd, sPath, false);
        stream.insert(TagLib::ByteVector("NEWHEADER"), 0, 4);
        EXPECT_FALSE(stream.failed());
        EXPECT_EQ(stream.length(), static_cast<long>(9 + sBody.size()));
        stream.removeBlock(0, 9);
        stream.insert(TagLib::ByteVector("H"), 0, 0);
        EXPECT_FALSE(stream.failed());
    }
    ::close(nFd);
    EXPECT_TRUE(omtest::readFile(sPath) == "H" + sBody);
}

// What the reads saw is handed on (the file's state when sized, the start
// window, the file's last bytes) and nothing they did not see; a window that
// reaches the end reads no further than the file's size.
TEST(TagLibFdStream, KeepsWhatItsReadsSaw)
{
    omtest::TempDir dir;
    std::string sData(40000, '\0');
    for (std::size_t i = 0; i < sData.size(); ++i)
        sData[i] = static_cast<char>(i * 7 + i / 251);
    const std::string sPath = dir.write("f.mp3", sData);
    TagLibReadOnlyFile file(sPath);
    ASSERT_TRUE(file.isOpen());
    TagLibFdStream& stream = *file.stream();
    ASSERT_NE(stream.sizedState(), nullptr) << "a file opened to be parsed is sized by its open";
    EXPECT_EQ(stream.sizedState()->st_size, 40000);
    unsigned char buffer[200];
    EXPECT_FALSE(stream.copySeen(0, 10, buffer)) << "nothing read yet";

    EXPECT_EQ(stream.readBlock(10).size(), 10u);
    stream.seek(-128, TagLib::IOStream::End);
    EXPECT_EQ(stream.readBlock(3).size(), 3u);
    stream.seek(20000);
    EXPECT_EQ(stream.readBlock(4).size(), 4u);
    ASSERT_NE(stream.sizedState(), nullptr);
    EXPECT_EQ(stream.sizedState()->st_size, 40000);

    struct Case {
        std::uint64_t uAt;
        std::size_t uSize;
        bool bSeen;
    };
    const Case cases[] = {
        {0, 200, true},         // the start window
        {16384 - 100, 100, true},
        {16384 - 100, 101, false},
        {39872, 128, true},     // the last bytes
        {39800, 128, false},    // partly before them
        {20000, 200, true},     // the current window
        {36384 - 50, 50, true},
        {36384 - 50, 51, false},
        {40000, 0, true},
        {40000, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uAt);
        std::fill(std::begin(buffer), std::end(buffer), 0);
        ASSERT_EQ(stream.copySeen(c.uAt, c.uSize, buffer), c.bSeen);
        if (c.bSeen) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), c.uSize), sData.substr(c.uAt, c.uSize));
        }
    }
    EXPECT_FALSE(stream.failed());
}

// Every read returns what the file holds at its position, whatever window
// the reads before it left: at the start, past it, going on, jumping back.
TEST(TagLibFdStream, ReadsAnywhereReturnTheFilesBytes)
{
    omtest::TempDir dir;
    std::string sBody;
    for (int i = 0; i < 100000; ++i)
        sBody += static_cast<char>('a' + (i * 7) % 26);
    const std::string sPath = dir.write("f.bin", sBody);
    struct Read {
        long nAt;
        unsigned long uLength;
    };
    const Read reads[] = {
        {0, 10},        {50000, 100},  {50100, 6000}, {56100, 8000}, {64100, 8000},
        {99900, 100},   {99800, 300},  {20000, 8192}, {3, 16000},    {40000, 1},
        {40001, 8192},  {70000, 5000}, {0, 16384},    {16384, 8000},
    };
    TagLibReadOnlyFile file(sPath);
    ASSERT_TRUE(file.isOpen());
    TagLibFdStream& stream = *file.stream();
    for (const Read& r : reads) {
        SCOPED_TRACE(std::to_string(r.nAt) + "+" + std::to_string(r.uLength));
        stream.seek(r.nAt);
        const TagLib::ByteVector got = stream.readBlock(r.uLength);
        const std::string sWant = sBody.substr(static_cast<std::size_t>(r.nAt), r.uLength);
        ASSERT_EQ(std::string(got.data(), got.size()), sWant);
        EXPECT_EQ(stream.tell(), r.nAt + static_cast<long>(sWant.size()));
    }
    EXPECT_FALSE(stream.failed());
}

// Reads share the window's bytes: what a read returned keeps the file's bytes
// while the stream reads on and after it is gone (a later stream on this
// thread fills the windows it left), and a change the caller makes to what
// it got reaches neither the stream nor another read.
TEST(TagLibFdStream, ReadsKeepTheirBytesWhileTheStreamReadsOn)
{
    omtest::TempDir dir;
    std::string sBody;
    for (int i = 0; i < 100000; ++i)
        sBody += static_cast<char>('a' + (i * 7 + i / 300) % 26);
    const std::string sPath = dir.write("f.bin", sBody);
    const std::string sOther = dir.write("g.bin", std::string(sBody.rbegin(), sBody.rend()));
    struct Kept {
        long nAt;
        TagLib::ByteVector data;
    };
    std::vector<Kept> kept;
    const long aAt[] = {0, 10, 50000, 99990, 5, 20000, 16380, 70000, 0};
    {
        TagLibReadOnlyFile file(sPath);
        ASSERT_TRUE(file.isOpen());
        TagLibFdStream& stream = *file.stream();
        for (const long nAt : aAt) {
            stream.seek(nAt);
            kept.push_back({nAt, stream.readBlock(10)});
        }
        // Changed by its holder: the stream's window is not.
        TagLib::ByteVector changed = kept.front().data;
        changed[0] = '#';
        stream.seek(0);
        EXPECT_EQ(stream.readBlock(1), TagLib::ByteVector("a", 1));
        EXPECT_EQ(kept.front().data[0], 'a');
        EXPECT_FALSE(stream.failed());
    }
    for (int nRound = 0; nRound < 3; ++nRound) {
        TagLibReadOnlyFile other(sOther);
        ASSERT_TRUE(other.isOpen());
        for (const long nAt : aAt) {
            other.stream()->seek(nAt);
            EXPECT_EQ(other.stream()->readBlock(10).size(), 10u);
        }
    }
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.nAt);
        EXPECT_EQ(std::string(k.data.data(), k.data.size()), sBody.substr(static_cast<std::size_t>(k.nAt), 10));
    }
}

// Shown a file's ID3v2 tags without their frames, the library parses their
// headers and sizes and none of their frames (so inflates none), while the
// stream still hands on the tag's real bytes; a second tag right behind the
// first is counted to it as before. Without that, it parses every frame.
TEST(TagLibFdStream, HidesTheFramesOfTheTagsTheLibraryParses)
{
    using namespace id3v2bytes;
    omtest::TempDir dir;
    const std::string frames = frame(4, "TIT2", std::string("\0Title", 6)) +
                               frame(4, "PRIV", syncSafe(1u << 20) + packedZeros(1u << 20), 0x0009);
    const std::string first = tag(4, 0, frames, 100);
    const std::string second = tag(3, 0, frame(3, "TKEY", std::string("\0Am", 3)), 20);
    // An MPEG frame header (layer III, 128 kbit/s, 44.1 kHz) and its bytes.
    std::string audio;
    for (int i = 0; i < 20; ++i)
        audio += std::string("\xff\xfb\x90\x00", 4) + std::string(413, '\x11');
    const std::string sPath = dir.write("f.mp3", first + second + audio);
    for (const bool bHide : {true, false}) {
        SCOPED_TRACE(bHide ? "hidden" : "shown");
        TagLibReadOnlyFile file(sPath);
        ASSERT_TRUE(file.isOpen());
        if (bHide)
            file.stream()->hideId3v2Frames();
        TagLib::MPEG::File mpeg(file.stream(), TagLib::ID3v2::FrameFactory::instance(), false);
        ASSERT_TRUE(mpeg.hasID3v2Tag());
        EXPECT_EQ(mpeg.ID3v2Tag()->header()->completeTagSize(), first.size() + second.size());
        EXPECT_EQ(mpeg.ID3v2Tag()->frameList().size(), bHide ? 0u : 2u);
        std::string seen(first.size(), '\0');
        ASSERT_TRUE(file.stream()->copySeen(0, seen.size(), reinterpret_cast<unsigned char*>(&seen[0])));
        EXPECT_TRUE(seen == first);
        EXPECT_FALSE(file.stream()->failed());
    }
}
