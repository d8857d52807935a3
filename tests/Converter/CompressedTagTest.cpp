// Files whose ID3v2 tags hold compressed frames of zeros, made by
// tests/data/userfiles/make_id3.py: a few hundred kilobytes in the file,
// gigabytes inflated. Each fails alone with its cause and stays as it was;
// the other tracks of the run convert, and the converter's memory stays
// near the size of the files, even where the system gives it little.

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

class CompressedTag : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!audiotest::haveTools())
            GTEST_SKIP() << "the fixture tools are missing";
        m_sFolder = m_dir.file("music");
        ASSERT_TRUE(audiotest::shell("mkdir -p " + audiotest::quote(m_sFolder)));
        for (const Made& made : kFiles) {
            const std::string sPath = m_sFolder + "/" + made.pFile;
            std::string sOut;
            ASSERT_TRUE(audiotest::shell("/usr/bin/python3 " +
                                             audiotest::quote(omtest::dataDir() + "/userfiles/make_id3.py") + " " +
                                             made.pCase + " " + audiotest::quote(sPath) + " 2>&1",
                                         &sOut))
                << sOut;
            m_bytes.push_back(omtest::readFile(sPath));
        }
    }

    // The converter run on the folder, in a process of its own with at
    // most uAddressSpace bytes of address space (0: as much as there is).
    Result convert(rlim_t uAddressSpace, struct rusage& usage)
    {
        cratevert_test::PortLock lock(false);
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return Result();
        const std::string sArg = "-f:" + m_sFolder;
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

} // namespace
