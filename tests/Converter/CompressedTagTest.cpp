// Files whose ID3v2 tags hold compressed frames of zeros, made by
// tests/data/userfiles/make_id3.py: a few hundred kilobytes in the file,
// gigabytes inflated. Each fails alone with its cause and stays as it was;
// the other tracks of the run convert, and the converter's memory stays
// near the size of the files, even where the system gives it little. So do
// compressed frames that stand where the tag library looks for them but
// the frame walk of the ID3v2 standard does not, and streams cut short or
// broken.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "AudioFixture.h"
#include "CratevertProcess.h"
#include "TempDir.h"
#include "TestName.h"

namespace {

using cratevert_test::Result;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Made {
    const char* pCase;
    const char* pFile;
    bool bConverts;
};

// Two tracks that convert stand around those that fail: the run goes on
// after a failed track.
const Made kFiles[] = {
    {"mp3-v23-compressed", "a-good.mp3", true},
    {"mp3-compressed-zeros", "b-zeros.mp3", false},
    {"mp3-compressed-zeros-2mb", "c-zeros-2mb.mp3", false},
    {"aiff-compressed-zeros", "d-zeros.aiff", false},
    {"wav-compressed-zeros", "e-zeros.wav", false},
    {"mp3-compressed-zeros-behind-junk", "e-zeros-behind-junk.mp3", false},
    {"mp3-v23-compressed", "f-good.mp3", true},
};

const char kCause[] = "the compressed frames of its ID3v2 tag inflate to more than 64 MiB";

// The converter run on a folder, in a process of its own with at most
// uAddressSpace bytes of address space (0: as much as there is).
Result convertFolder(const std::string& sFolder, rlim_t uAddressSpace, struct rusage& usage)
{
    cratevert_test::PortLock lock(false);
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return Result();
    const std::string sArg = "-f:" + sFolder;
    char* argv[] = {const_cast<char*>(cratevert_test::kBinary.c_str()), const_cast<char*>(sArg.c_str()), nullptr};
    cratevert_test::Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
        const struct rlimit limit = {uAddressSpace, uAddressSpace};
        if (uAddressSpace != 0 && ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(77);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(argv[0], argv, environ);
        ::_exit(78);
    }
    ::close(out[1]);
    ::close(err[1]);
    child.out = out[0];
    child.err = err[0];
    return cratevert_test::finish(child, &usage);
}

// The folder "music" of the test's own, made; empty when it could not be.
std::string musicFolder(const omtest::TempDir& dir)
{
    const std::string sFolder = dir.file("music");
    return audiotest::shell("mkdir -p " + audiotest::quote(sFolder)) ? sFolder : std::string();
}

// A file made by tests/data/userfiles/make_id3.py.
bool make(const char* pCase, const std::string& sPath, std::string& sOut)
{
    return audiotest::makeUserFile("id3", pCase, sPath, sOut);
}

class CompressedTag : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!audiotest::haveTools())
            GTEST_SKIP() << "the fixture tools are missing";
        m_sFolder = musicFolder(m_dir);
        ASSERT_FALSE(m_sFolder.empty());
        for (const Made& made : kFiles) {
            const std::string sPath = m_sFolder + "/" + made.pFile;
            std::string sOut;
            ASSERT_TRUE(make(made.pCase, sPath, sOut)) << sOut;
            m_bytes.push_back(omtest::readFile(sPath));
        }
    }

    Result convert(rlim_t uAddressSpace, struct rusage& usage)
    {
        return convertFolder(m_sFolder, uAddressSpace, usage);
    }

    // Every file that does not convert fails with the cause and keeps its
    // bytes; the others convert.
    void expectOnlyTheZerosFail(const Result& r)
    {
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        for (std::size_t i = 0; i < std::size(kFiles); ++i) {
            SCOPED_TRACE(kFiles[i].pFile);
            const std::string sPath = m_sFolder + "/" + kFiles[i].pFile;
            const std::string sLine = "error: can not read tags of [" + sPath + "]: " + kCause + "\n";
            if (kFiles[i].bConverts) {
                EXPECT_NE(r.out.find(std::string("processing track [") + kFiles[i].pFile + "] ... done\n"),
                          std::string::npos)
                    << r.out << r.err;
                EXPECT_FALSE(omtest::readFile(sPath) == m_bytes[i]) << "the file was not converted";
            } else {
                EXPECT_NE(r.err.find(sLine), std::string::npos) << r.err;
                EXPECT_TRUE(omtest::readFile(sPath) == m_bytes[i]) << "a file that failed was changed";
            }
        }
        EXPECT_EQ(cratevert_test::count(r.err, kCause), 5u) << r.err;
    }

    omtest::TempDir m_dir;
    std::string m_sFolder;
    std::vector<std::string> m_bytes;
};

// The files inflate to 0.7 and 2.1 GB; the converter stays near their size.
TEST_F(CompressedTag, ZerosFailAloneWithinLittleMemory)
{
    struct rusage usage {};
    const Result r = convert(0, usage);
    expectOnlyTheZerosFail(r);
    // Before their tags had a limit, 0.9 and 2.3 GB; now some 20 MB (90 MB
    // under the address sanitizer).
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "peak memory in KB";
}

// With 2 GB of address space a tag that took gigabytes would end the run
// for want of memory.
TEST_F(CompressedTag, ZerosFailAloneInTwoGigabytes)
{
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer needs far more address space than it uses";
    struct rusage usage {};
    const Result r = convert(rlim_t(2) << 30, usage);
    ASSERT_NE(r.code, 77) << "no address-space limit here";
    expectOnlyTheZerosFail(r);
}

// Compressed frames the frame walk of the standard does not meet where the
// tag library inflates them (make_id3.py's "bypass" cases): behind a v2.3
// extended header whose size the tag library takes for the whole header's;
// behind a v2.4 frame whose size the tag library's check of the next frame
// ID reads plain where the walk reads it sync-safe; grouped v2.3 frames and
// v2.4 frames without a data length indicator, whose streams the tag
// library reads four bytes early or late; three frames of 70 MiB each. Cut
// or broken streams of 60 MiB count for what they inflate: four of them are
// over the budget. In MP3, AIFF and WAV files: a WAV file's "id3 " chunk is
// read by the walk alone, never by the tag library, so its rows of the
// first four shapes show only that the walk reads them within the budget.
struct Bypass {
    const char* pCase;
    const char* pFile;
    // The track must fail with the cause; else it may also convert, the
    // tag library inflating nothing the walk did not count.
    bool bMustFail;
};

void PrintTo(const Bypass& b, std::ostream* pOut)
{
    *pOut << b.pCase;
}

class CompressedTagBypass : public ::testing::TestWithParam<Bypass> {
protected:
    void SetUp() override
    {
        if (!audiotest::haveTools())
            GTEST_SKIP() << "the fixture tools are missing";
        m_sFolder = musicFolder(m_dir);
        ASSERT_FALSE(m_sFolder.empty());
    }

    omtest::TempDir m_dir;
    std::string m_sFolder;
};

// The track fails with the cause and stays as it was, or converts; the
// converter's memory stays far below what the frames inflate to (200 MiB
// and more).
TEST_P(CompressedTagBypass, FailsWithTheCauseOrConvertsWithinLittleMemory)
{
    const Bypass& b = GetParam();
    const std::string sPath = m_sFolder + "/" + b.pFile;
    std::string sOut;
    ASSERT_TRUE(make(b.pCase, sPath, sOut)) << sOut;
    const std::string sBytes = omtest::readFile(sPath);

    struct rusage usage {};
    const Result r = convertFolder(m_sFolder, 0, usage);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string sLine = "error: can not read tags of [" + sPath + "]: " + kCause + "\n";
    if (r.err.find(sLine) != std::string::npos) {
        EXPECT_TRUE(omtest::readFile(sPath) == sBytes) << "a file that failed was changed";
    } else {
        EXPECT_FALSE(b.bMustFail) << r.out << r.err;
        EXPECT_NE(r.out.find(std::string("processing track [") + b.pFile + "] ... done\n"), std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_LT(usage.ru_maxrss, 150 * 1024) << "peak memory in KB";
}

const Bypass kBypasses[] = {
    {"mp3-bypass-v23-extended-header", "v23-extended-header.mp3", false},
    {"aiff-bypass-v23-extended-header", "v23-extended-header.aiff", false},
    {"wav-bypass-v23-extended-header", "v23-extended-header.wav", false},
    {"mp3-bypass-v24-size-check", "v24-size-check.mp3", false},
    {"aiff-bypass-v24-size-check", "v24-size-check.aiff", false},
    {"wav-bypass-v24-size-check", "v24-size-check.wav", false},
    {"mp3-bypass-v23-grouped", "v23-grouped.mp3", false},
    {"aiff-bypass-v23-grouped", "v23-grouped.aiff", false},
    {"wav-bypass-v23-grouped", "v23-grouped.wav", false},
    {"mp3-bypass-v24-no-length", "v24-no-length.mp3", false},
    {"aiff-bypass-v24-no-length", "v24-no-length.aiff", false},
    {"wav-bypass-v24-no-length", "v24-no-length.wav", false},
    {"mp3-bypass-cut-streams", "cut-streams.mp3", true},
    {"aiff-bypass-cut-streams", "cut-streams.aiff", true},
    {"wav-bypass-cut-streams", "cut-streams.wav", true},
    {"mp3-bypass-broken-streams", "broken-streams.mp3", true},
    {"aiff-bypass-broken-streams", "broken-streams.aiff", true},
    {"wav-bypass-broken-streams", "broken-streams.wav", true},
};

INSTANTIATE_TEST_SUITE_P(Shapes, CompressedTagBypass, ::testing::ValuesIn(kBypasses),
                         [](const ::testing::TestParamInfo<Bypass>& info) {
                             return omtest::testName(info.param.pCase);
                         });

} // namespace
