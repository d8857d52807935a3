#include "Base/Database/AudioFileTags/replace/WrittenBytes.h"

#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"
#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"

#include "ReplaceTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using replacetest::fuseUsable;
using replacetest::onFatDrive;
using replacetest::writeFile;

namespace {

std::string patterned(std::size_t n, unsigned char cSeed)
{
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i * 13 + i / 251 + cSeed);
    return bytes;
}

// Writes one byte where it lies through an open of its own, as a driver that
// put a write elsewhere leaves the file.
bool changeAt(const std::string& sPath, std::uint64_t uAt)
{
    const int nFd = ::open(sPath.c_str(), O_RDWR);
    if (nFd < 0)
        return false;
    char c = 0;
    bool bOk = ::pread(nFd, &c, 1, static_cast<off_t>(uAt)) == 1;
    c = static_cast<char>(c ^ 0x5a);
    bOk = bOk && ::pwrite(nFd, &c, 1, static_cast<off_t>(uAt)) == 1;
    return ::close(nFd) == 0 && bOk;
}

} // namespace

// What a new file was given, in appends of any size, is what it must read
// back: a change of any single byte, or a byte missing at the end, is found
// with its cause, which names where the piece that holds the byte begins.
TEST(WrittenBytes, ReadsBackWhatWasAppended)
{
    const struct {
        const char* pName;
        std::vector<std::size_t> appends;
    } kCases[] = {
        {"one append", {300000}},
        {"a header, then blocks", {12, 1 << 20, 70000, 3}},
        {"appends across pieces", {65535, 2, 65535, 131073}},
        {"an empty append among them", {100, 0, 200}},
    };
    omtest::TempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pName);
        const std::string sPath = dir.file("new.bin");
        WrittenBytes written(true);
        std::string sBytes;
        for (const std::size_t n : c.appends) {
            const std::string sPart = patterned(n, static_cast<unsigned char>(sBytes.size()));
            written.append(sPart.data(), sPart.size());
            sBytes += sPart;
        }
        writeFile(sPath, sBytes);
        EXPECT_EQ(sBytes.size(), written.size());
        std::string sError;
        EXPECT_TRUE(written.readsBack(sPath, "track.aiff", sError)) << sError;
        const std::string sCause = "track.aiff could not be written as intended: the drive gives back other "
                                   "bytes than were written at byte ";
        std::size_t uMissed = 0;
        for (std::uint64_t uAt = 0; uAt < sBytes.size(); uAt += 4099) {
            ASSERT_TRUE(changeAt(sPath, uAt));
            sError.clear();
            const bool bFound = !written.readsBack(sPath, "track.aiff", sError) &&
                                sError.compare(0, sCause.size(), sCause) == 0;
            const std::uint64_t uNamed = bFound ? std::stoull(sError.substr(sCause.size())) : 0;
            if (!bFound || uNamed > uAt || uAt - uNamed >= 65536) {
                ADD_FAILURE() << "byte " << uAt << ": " << sError;
                ++uMissed;
            }
            ASSERT_TRUE(changeAt(sPath, uAt));
        }
        EXPECT_EQ(0u, uMissed);
        ASSERT_EQ(0, ::truncate(sPath.c_str(), static_cast<off_t>(sBytes.size() - 1)));
        EXPECT_FALSE(written.readsBack(sPath, "track.aiff", sError));
        EXPECT_EQ("track.aiff could not be written as intended: the drive holds " + std::to_string(sBytes.size() - 1) +
                      " bytes of its new file, not the " + std::to_string(sBytes.size()) + " written",
                  sError);
    }
    // Noting nothing, nothing is read.
    std::string sError;
    EXPECT_TRUE(WrittenBytes().readsBack(dir.file("none"), "track.aiff", sError));
}

// On a FAT drive through FUSE a new file is read back through an open of its
// own before it replaces its original, batched or not: one that does not
// hold what was written (here a byte changed through another open, as a
// driver that misplaced a write leaves it) is removed, the original stays
// byte-identical, and the replacement fails with its cause. One that holds
// it replaces the original.
TEST(WrittenBytes, OnAFatDriveANewFileIsPutInPlaceOnlyAsWritten)
{
    if (!fuseUsable())
        GTEST_SKIP() << "no usable /dev/fuse or FUSE FAT driver here";
    omtest::TempDir dir;
    const std::string mount = dir.file("fat");
    const omtest::ChildResult result = onFatDrive(dir, mount, [&]() -> int {
        const std::string sOriginal = "TAG:old|" + std::string(100000, 'a') + "|tail tag";
        const std::string sPath = mount + "/track.mp3";
        replacetest::ChildExpectations expect;
        // The byte changed in the new file; npos: none.
        for (const std::size_t uChanged : {std::string::npos, std::size_t(3), std::size_t(50000)}) {
            for (const bool bBatched : {false, true}) {
                const std::string sCase = "changed at " + std::to_string(static_cast<long long>(uChanged)) +
                                          (bBatched ? ", batched" : "");
                // Made anew: this driver cannot cut a file short.
                ::unlink(sPath.c_str());
                writeFile(sPath, sOriginal);
                const int nSource = ::open(sPath.c_str(), O_RDONLY);
                struct stat state;
                if (nSource < 0 || ::fstat(nSource, &state) != 0)
                    return 90;
                bool bDone = false;
                std::string sError;
                const int nResult = replacetest::doneInBatchOrNot(
                    bBatched,
                    [&](bool& bWriteDone, std::string& sWriteError) {
                        SafeFileReplace replace(sPath);
                        if (!replace.begin(nSource, &state))
                            return 91;
                        expect(replace.readsBack(), sCase + ": nothing noted");
                        if (!replace.write("TAG:new|", 8) || !replace.copyFrom(nSource, 8, sOriginal.size() - 8)) {
                            std::fprintf(stderr, "%s: %s\n", sCase.c_str(), replace.error().c_str());
                            return 92;
                        }
                        if (uChanged != std::string::npos && !changeAt(replace.tempPath(), uChanged))
                            return 93;
                        bWriteDone = replace.commit();
                        sWriteError = replace.error();
                        return 0;
                    },
                    bDone, sError);
                ::close(nSource);
                if (nResult != 0)
                    return nResult;
                const std::string sNow = omtest::readFile(sPath);
                if (uChanged == std::string::npos) {
                    expect(bDone, sCase + ": not done: " + sError);
                    expect(sNow == "TAG:new|" + sOriginal.substr(8), sCase + ": not replaced");
                } else {
                    expect(!bDone, sCase + ": done");
                    expect(sError.rfind(sPath + " could not be written as intended: the drive gives back other "
                                                "bytes than were written at byte ",
                                        0) == 0,
                           sCase + ": " + sError);
                    expect(sNow == sOriginal, sCase + ": the original changed");
                }
                expect(replacetest::namesIn(mount).size() == 1, sCase + ": a new file stayed behind");
            }
        }
        return expect.nFailed;
    });
    if (result.exitCode == 77)
        GTEST_SKIP() << "cannot mount a FAT drive through FUSE here";
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
}
