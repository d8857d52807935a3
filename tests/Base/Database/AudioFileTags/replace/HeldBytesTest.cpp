#include "Base/Database/AudioFileTags/replace/HeldBytes.h"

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
#include <utility>
#include <vector>

using replacetest::fuseUsable;
using replacetest::onFatDrive;
using replacetest::writeFile;

namespace {

std::string patterned(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 13 + i / 251);
    return s;
}

// Writes one byte where it lies, as a tag editor that keeps the file's size.
bool editAt(const std::string& sPath, std::uint64_t uAt)
{
    const int nFd = ::open(sPath.c_str(), O_WRONLY);
    if (nFd < 0)
        return false;
    const char c = '!';
    const bool bOk = ::pwrite(nFd, &c, 1, static_cast<off_t>(uAt)) == 1;
    return ::close(nFd) == 0 && bOk;
}

} // namespace

// Regions noted close to each other are read back together, a region far
// from the others or larger than the span of a joined read alone: every
// byte of every region is compared, none between them, and a file cut short
// before a region holds it no more.
TEST(HeldBytes, ComparesEveryRegionNotedAndNothingBetween)
{
    constexpr std::uint64_t kMiB = 1u << 20;
    const std::string sBytes = patterned(static_cast<std::size_t>(4 * kMiB));
    struct Region {
        std::uint64_t uAt;
        std::uint64_t uSize;
    };
    // Two regions a few bytes apart, a third 60 KiB further on, one 2 MiB
    // in, one of 1.5 MiB, one that ends the file.
    const std::vector<Region> regions = {{100, 100},        {250, 10},          {60000, 16},
                                         {2 * kMiB, 10},    {kMiB / 2, 3 * kMiB / 2}, {4 * kMiB - 128, 128}};
    const struct {
        const char* pWhat;
        std::int64_t nEditAt; // -1: none
        std::uint64_t uCutTo; // 0: not cut
        bool bHeld;
    } kCases[] = {
        {"unchanged", -1, 0, true},
        {"an edit in the first region", 150, 0, false},
        {"an edit between the first two", 220, 0, true},
        {"an edit in the region 60 KiB on", 60015, 0, false},
        {"an edit beyond the joined ones", 70000, 0, true},
        {"an edit in the large region", 2 * kMiB - 1, 0, false},
        {"an edit in the region 2 MiB in", 2 * kMiB + 9, 0, false},
        {"an edit in the last byte", 4 * kMiB - 1, 0, false},
        {"cut short in the last region", -1, 4 * kMiB - 1, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pWhat);
        omtest::TempDir dir;
        const std::string sPath = dir.write("track.wav", sBytes);
        HeldBytes held;
        for (const Region& region : regions)
            held.note(region.uAt, sBytes.data() + region.uAt, static_cast<std::size_t>(region.uSize));
        if (c.nEditAt >= 0) {
            ASSERT_TRUE(editAt(sPath, static_cast<std::uint64_t>(c.nEditAt)));
        }
        if (c.uCutTo != 0) {
            ASSERT_EQ(0, ::truncate(sPath.c_str(), static_cast<off_t>(c.uCutTo)));
        }
        const int nFd = ::open(sPath.c_str(), O_RDONLY);
        ASSERT_GE(nFd, 0);
        std::string sError;
        EXPECT_EQ(c.bHeld, held.stillHeldBy(nFd, sPath, sError));
        EXPECT_EQ(c.bHeld ? "" : sPath + " was changed by another program", sError);
        ::close(nFd);
    }
}

// On a FAT drive the bytes a replacement copies, the audio among them, and
// the bytes a writer compared before it left a file as it is, must still be
// in the file when the rename comes or the file is reported done, batched or
// not: another program's edit of them that keeps the file's size and times
// is kept, and the track fails with its cause.
TEST(HeldBytes, OnAFatDriveCopiedAndComparedBytesMustStillBeThere)
{
    if (!fuseUsable())
        GTEST_SKIP() << "no usable /dev/fuse or FUSE FAT driver here";
    omtest::TempDir dir;
    const std::string mount = dir.file("fat");
    const omtest::ChildResult result = onFatDrive(dir, mount, [&]() -> int {
        // A tag that is replaced, the audio, a tag copied as it is.
        const std::string sOriginal = "TAG:old|audio bytes|tail tag";
        const std::uint64_t uAudioAt = 8;
        const std::uint64_t uTailAt = 20;
        const std::string sPath = mount + "/track.mp3";
        const std::string sChanged = sPath + " was changed by another program";
        replacetest::ChildExpectations expect;
        // The edits: in the tag a replacement replaces (what it was made
        // from), in the audio it copies (as a gain tool edits it), and in
        // the tag it copies or a kept file was compared by.
        const struct {
            bool bKept;
            std::uint64_t uEditAt;
        } kCases[] = {{false, 2}, {false, uAudioAt + 3}, {false, uTailAt + 2}, {true, uTailAt + 2}};
        for (const bool bBatched : {false, true}) {
            for (const auto& c : kCases) {
                const std::string sCase = std::string(c.bKept ? "kept" : "replaced") + ", edit at " +
                                          std::to_string(c.uEditAt) + (bBatched ? ", batched" : "");
                writeFile(sPath, sOriginal);
                const int nSource = ::open(sPath.c_str(), O_RDONLY);
                struct stat state;
                if (nSource < 0 || ::fstat(nSource, &state) != 0)
                    return 90;
                expect(HeldBytes::timesMayHideChange(nSource), "the FAT drive is not taken for one");
                bool bDone = false;
                std::string sError;
                const int nResult = replacetest::doneInBatchOrNot(
                    bBatched,
                    [&](bool& bWriteDone, std::string& sWriteError) {
                        SafeFileReplace replace(sPath);
                        if (c.bKept) {
                            HeldBytes held = HeldBytes::forDriveOf(nSource);
                            held.note(uTailAt, sOriginal.data() + uTailAt, sOriginal.size() - uTailAt);
                            expect(editAt(sPath, c.uEditAt), sCase + ": the edit failed");
                            bWriteDone = SafeFileReplace::keepAsIs(nSource, sPath, state, sWriteError, std::move(held));
                            return 0;
                        }
                        if (!replace.begin(nSource, &state))
                            return 91;
                        replace.expectHeld(0, sOriginal.data(), uAudioAt);
                        if (!replace.write("TAG:new|", 8) || !replace.copyFrom(nSource, uAudioAt, uTailAt - uAudioAt) ||
                            !replace.copyHeldFrom(nSource, uTailAt, sOriginal.size() - uTailAt))
                            return 92;
                        expect(editAt(sPath, c.uEditAt), sCase + ": the edit failed");
                        bWriteDone = replace.commit();
                        sWriteError = replace.error();
                        return 0;
                    },
                    bDone, sError);
                ::close(nSource);
                if (nResult != 0)
                    return nResult;
                expect(!bDone, sCase + ": done");
                expect(sError == sChanged, sCase + ": " + sError);
                expect(omtest::readFile(sPath) == std::string(sOriginal).replace(c.uEditAt, 1, "!"),
                       sCase + ": the edit was overwritten");
                expect(replacetest::namesIn(mount).size() == 1, sCase + ": a new file stayed behind");
            }
        }
        return expect.nFailed;
    });
    if (result.exitCode == 77)
        GTEST_SKIP() << "cannot mount a FAT drive through FUSE here";
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
}

// Whether a drive may hide a change is answered by the batch while it holds
// a descriptor on the drive, through that descriptor, as the drive itself
// answers (a writer's own descriptor is then not asked: one that cannot be
// asked would count as such a drive); a drive the batch holds nothing on,
// or no longer, is not answered for.
TEST(HeldBytes, ABatchAnswersForTheDrivesItHolds)
{
    omtest::TempDir dir;
    // Keeps the file at sPath as it is in the open batch; its descriptor
    // and device number.
    const auto keep = [](const std::string& sPath, int& nFd, struct stat& state) {
        writeFile(sPath, "holds the tags already");
        nFd = ::open(sPath.c_str(), O_RDONLY);
        std::string sError;
        return nFd >= 0 && ::fstat(nFd, &state) == 0 && SafeFileReplace::keepAsIs(nFd, sPath, state, sError);
    };
    {
        ReplaceBatch batch([](const std::vector<ReplaceBatch::Outcome>&) {});
        if (!batch.isOpen())
            GTEST_SKIP() << "syncfs does not report errors on this kernel";
        int nFd = -1;
        struct stat state;
        bool bMayHide = false;
        EXPECT_FALSE(batch.timesMayHideChangeOn(::stat(dir.path().c_str(), &state) == 0 ? state.st_dev : 0, bMayHide))
            << "nothing held yet";
        ASSERT_TRUE(keep(dir.file("a.mp3"), nFd, state));
        const bool bDrive = HeldBytes::timesMayHideChange(nFd);
        for (int nAsked = 0; nAsked < 2; ++nAsked) {
            bMayHide = !bDrive;
            EXPECT_TRUE(batch.timesMayHideChangeOn(state.st_dev, bMayHide));
            EXPECT_EQ(bMayHide, bDrive);
            EXPECT_EQ(HeldBytes::forDriveOf(-1, state.st_dev).noting(), bDrive) << "the batch answers";
        }
        batch.complete();
        EXPECT_FALSE(batch.timesMayHideChangeOn(state.st_dev, bMayHide)) << "its descriptor is given up";
        EXPECT_TRUE(HeldBytes::timesMayHideChange(-1, state.st_dev)) << "a descriptor that cannot be asked";
        ::close(nFd);
    }

    if (!fuseUsable())
        GTEST_SKIP() << "no usable /dev/fuse or FUSE FAT driver here";
    const std::string mount = dir.file("fat");
    const omtest::ChildResult result = onFatDrive(dir, mount, [&]() -> int {
        ReplaceBatch batch([](const std::vector<ReplaceBatch::Outcome>&) {});
        int nFat = -1;
        int nHere = -1;
        struct stat fat;
        struct stat here;
        if (!batch.isOpen() || !keep(mount + "/a.mp3", nFat, fat) || !keep(dir.file("b.mp3"), nHere, here))
            return 90;
        int nFailures = 0;
        for (int nAsked = 0; nAsked < 2; ++nAsked) {
            bool bMayHide = false;
            if (!batch.timesMayHideChangeOn(fat.st_dev, bMayHide) || !bMayHide ||
                !HeldBytes::forDriveOf(nFat, fat.st_dev).noting())
                ++nFailures;
            if (!batch.timesMayHideChangeOn(here.st_dev, bMayHide) ||
                bMayHide != HeldBytes::timesMayHideChange(nHere))
                ++nFailures;
        }
        batch.complete();
        ::close(nFat);
        ::close(nHere);
        return nFailures;
    });
    if (result.exitCode == 77)
        GTEST_SKIP() << "cannot mount a FAT drive through FUSE here";
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
}
