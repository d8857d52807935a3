// What the parse kept from a read for the write holds once a track has run
// out of memory: nothing, when the process gives its memory back.

#include "Id3v2Bytes.h"
#include "Id3v2FileTestSupport.h"

#include "../../../../gp/RunInChild.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

class MpegParseCache : public id3v2test::Id3v2FileTestBase {};

// Resident memory and address space of this process, in bytes.
struct Memory {
    std::size_t uResident = 0;
    std::size_t uMapped = 0;
};
Memory memoryNow()
{
    Memory memory;
    std::FILE* pStatm = std::fopen("/proc/self/statm", "r");
    if (!pStatm)
        return memory;
    unsigned long uSize = 0;
    unsigned long uResident = 0;
    if (std::fscanf(pStatm, "%lu %lu", &uSize, &uResident) == 2) {
        const std::size_t uPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        memory = {uResident * uPage, uSize * uPage};
    }
    std::fclose(pStatm);
    return memory;
}

bool limitAddressSpace(rlim_t uLimit)
{
    const struct rlimit limit = {uLimit, RLIM_INFINITY};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace

// A write that runs out of memory after the read of a tag of 100 MiB, then
// 1,000 tracks converted: the memory the run holds afterwards is what it
// held before the large track, not the two buffers of that tag's size the
// parse kept for the write.
TEST_F(MpegParseCache, WriteThatRunsOutOfMemoryKeepsNothing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory themselves";
#endif
    using namespace id3v2bytes;
    constexpr std::size_t kMiB = 1u << 20;
    // The large file: a tag of a title and a private frame of another
    // owner, written a piece at a time, before the sound.
    constexpr std::size_t kPrivate = 100 * kMiB;
    const std::string sOwner("www.example.com", 16);
    const std::string sTitle = frame(3, "TIT2", std::string("\0Large", 6));
    const std::string sPrivateHead = "PRIV" + be32(sOwner.size() + kPrivate) + std::string(2, '\0') + sOwner;
    const std::string sBig = m_dir.file("large.mp3");
    {
        std::ofstream out(sBig, std::ios::binary);
        out << std::string("ID3\3\0\0", 6) << syncSafe(sTitle.size() + sPrivateHead.size() + kPrivate) << sTitle
            << sPrivateHead;
        const std::string sPiece(kMiB, 'x');
        for (std::size_t u = 0; u < kPrivate; u += sPiece.size())
            out << sPiece;
        out << omtest::readFile(s_sPlainMp3);
        out.close();
        ASSERT_TRUE(out.good());
    }
    constexpr int kTracks = 1000;
    std::vector<std::string> small;
    for (int i = 0; i < 10; ++i)
        small.push_back(mp3WithTag(tag(3, 0, frame(3, "TIT2", std::string("\0Small", 6)), 64), std::string(),
                                   "small-" + std::to_string(i) + ".mp3"));
    const long long nBigSize = fileSize(sBig);

    const omtest::ChildResult result = omtest::runInChild([&] {
        // A first track, so that what every conversion takes is there.
        SmartPtr<ContentEntryTrack> track = readTrack(small[0]);
        if (writeTrack(track) != 0)
            ::_exit(2);
        const Memory before = memoryNow();
        track = readTrack(sBig);
        track->setText(eTitle, u"Changed");
        // Room for the write's look at the tag again, not for the new tag.
        if (!limitAddressSpace(memoryNow().uMapped + 150 * kMiB))
            ::_exit(77);
        const int nWrite = writeTrack(track);
        if (!limitAddressSpace(RLIM_INFINITY))
            ::_exit(77);
        if (nWrite != 1)
            ::_exit(3);
        const Memory failed = memoryNow();
        for (int i = 0; i < kTracks; ++i) {
            track = readTrack(small[static_cast<std::size_t>(i) % small.size()]);
            // Each round over the files changes their comment.
            track->setText(eComment, (i / static_cast<int>(small.size())) % 2 ? u"odd round" : u"even round");
            if (writeTrack(track) != 0)
                ::_exit(4);
        }
        track = SmartPtr<ContentEntryTrack>();
        const Memory after = memoryNow();
        std::fprintf(stderr, "resident MiB: %zu before, %zu after the failed write, %zu after %d tracks\n",
                     before.uResident / kMiB, failed.uResident / kMiB, after.uResident / kMiB, kTracks);
        std::fflush(stderr);
        ::_exit(after.uResident < before.uResident + 32 * kMiB ? 0 : 1);
    });
    ASSERT_NE(result.exitCode, 77) << "no address-space limit here";
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
    EXPECT_NE(result.stdErr.find("can not write tags of [" + sBig + "]: not enough memory"), std::string::npos)
        << result.stdErr;
    EXPECT_EQ(fileSize(sBig), nBigSize) << "the file is left as it was";
}
