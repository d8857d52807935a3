#pragma once
// What the replacement tests share: files written and read whole, a folder's
// names, a replacement of a file's whole contents, a tag written into a file
// in place, and a FAT drive of a test's own.

#include "Base/Database/AudioFileTags/id3v2/MpegTagWriter.h"
#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"
#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"

#include "../../../../gp/RunInChild.h"
#include "TempDir.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace replacetest {

inline std::vector<std::string> namesIn(const std::string& sDir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sDir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void writeFile(const std::string& sPath, const std::string& sContents)
{
    std::ofstream(sPath, std::ios::binary) << sContents;
}

// Replaces the file's contents; on failure the reason goes to standard error.
inline bool replaceWith(const std::string& sPath, const std::string& sContents)
{
    SafeFileReplace replace(sPath);
    if (replace.begin() && replace.write(sContents.data(), sContents.size()) && replace.commit())
        return true;
    std::fprintf(stderr, "%s\n", replace.error().c_str());
    return false;
}

// An MPEG file whose ID3v2 tag takes 10 + uBody bytes (all padding), then
// "audio".
inline std::string mpegWithTagSpace(std::size_t uBody)
{
    std::string sBytes("ID3\x04\x00\x00", 6);
    char size[4];
    putSyncSafe(static_cast<std::uint32_t>(uBody), size);
    sBytes.append(size, 4);
    sBytes.append(uBody, '\0');
    return sBytes + "audio";
}

// Rewrites the ID3v2 tag of such a file with one of the same size, which the
// writer puts over the old one in the file itself.
inline bool writeTagInPlace(const std::string& sPath, std::size_t uBody, std::string& sError)
{
    std::string sTag = mpegWithTagSpace(uBody).substr(0, 10 + uBody);
    sTag.replace(10, 4, "TIT2");
    MpegTagLayout layout;
    layout.uId3v2Size = 10 + uBody;
    return writeMpegTags(sPath, layout, TagLib::ByteVector(sTag.data(), static_cast<unsigned int>(sTag.size())),
                         TagLib::ByteVector(), &sError);
}

// Runs `body` in a child with a FAT drive of its own mounted through FUSE at
// `mount` (a private mount namespace, so nothing else sees it): exit 77 when
// this machine cannot do that.
template <typename F>
omtest::ChildResult onFatDrive(const omtest::TempDir& dir, const std::string& mount, F&& body)
{
    return omtest::runInChild([&] {
        const std::string image = dir.file("fat.img");
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            std::system(("truncate -s 8M '" + image + "' && mkfs.vfat '" + image + "' >/dev/null 2>&1 && mkdir -p '" +
                         mount + "' && fusefat -o rw+ '" + image + "' '" + mount + "' >/dev/null 2>&1")
                            .c_str()) != 0)
            ::_exit(77);
        const int nResult = body();
        std::fflush(nullptr);
        (void)std::system(("fusermount -u '" + mount + "' >/dev/null 2>&1").c_str());
        ::_exit(nResult);
    });
}

// The failed expectations of a test body run in a child, each told on
// standard error; the body's exit code is their count.
struct ChildExpectations {
    int nFailed = 0;
    void operator()(bool bTrue, const std::string& sWhat)
    {
        if (!bTrue) {
            std::fprintf(stderr, "%s\n", sWhat.c_str());
            ++nFailed;
        }
    }
};

// Runs `write(bDone, sError)`, which replaces or keeps a file and says
// whether it is done, with a batch open when bBatched: then the batch's
// outcome tells. Returns what `write` returns (0, or an exit code for a step
// that could not be taken).
template <typename F>
int doneInBatchOrNot(bool bBatched, F&& write, bool& bDone, std::string& sError)
{
    std::vector<ReplaceBatch::Outcome> outcomes;
    int nResult = 0;
    {
        std::optional<ReplaceBatch> batch;
        if (bBatched)
            batch.emplace([&](const std::vector<ReplaceBatch::Outcome>& o) {
                outcomes.insert(outcomes.end(), o.begin(), o.end());
            });
        nResult = write(bDone, sError);
    }
    if (!outcomes.empty()) {
        bDone = outcomes.size() == 1 && outcomes[0].bDone;
        sError = outcomes[0].sError;
    }
    return nResult;
}

inline bool fuseUsable()
{
    const int nFd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (nFd < 0)
        return false;
    ::close(nFd);
    return std::system("command -v fusefat >/dev/null && command -v mkfs.vfat >/dev/null") == 0;
}

} // namespace replacetest
