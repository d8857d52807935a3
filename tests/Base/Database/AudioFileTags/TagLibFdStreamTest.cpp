#include "Base/Database/AudioFileTags/TagLibFdStream.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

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
