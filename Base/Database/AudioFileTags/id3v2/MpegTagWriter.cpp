#include "Base/Database/AudioFileTags/id3v2/MpegTagWriter.h"

#include "Base/Database/AudioFileTags/TagReadRecord.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"
#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"

#include "OM/GP/DiskLookupScope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::uint64_t kId3v1Size = 128;

bool setError(std::string* pError, const std::string& sWhat, const std::string& sPath, int nErrno)
{
    if (pError)
        *pError = sWhat + " " + sPath + (nErrno ? std::string(" (") + std::strerror(nErrno) + ")" : std::string());
    return false;
}

// Gives `note` the tags as the caller read them, which the new ones replace:
// where each stands, its bytes and their count.
template <class Note>
void forReadTags(std::uint64_t uFileSize, const MpegTagLayout& layout, Note&& note)
{
    if (layout.pReadId3v2)
        note(0, layout.pReadId3v2, static_cast<std::size_t>(layout.uId3v2Size));
    if (layout.pReadId3v1 && layout.bHasId3v1)
        note(uFileSize - kId3v1Size, layout.pReadId3v1, static_cast<std::size_t>(kId3v1Size));
}

// Overwrites the tag regions of the file itself: only called when the new
// ID3v2 tag has exactly the old one's size, so no audio byte moves, and
// whatever a crash leaves of the tag region, the audio is whole. The write
// counts as done once it is on the drive, like a replacement: with a batch
// open it waits for the batch's flush, else the file is flushed here.
// A drive whose driver cannot be trusted with a write (HeldBytes: it may
// drop one or put it elsewhere, and report success) gets no write in place,
// which could be checked only once it has landed: bNewFile is set instead,
// and nothing is written.
bool writeInPlace(const std::string& sPath, const struct stat& state, const MpegTagLayout& layout,
                  const TagLib::ByteVector& id3v2, const TagLib::ByteVector& id3v1, std::string* pError,
                  bool& bNewFile)
{
    const std::uint64_t uFileSize = static_cast<std::uint64_t>(state.st_size);
    struct stat opened;
    std::string sOpenError;
    const int nFd =
        fileio::openRegularFile(sPath, O_RDWR, opened, sOpenError, fileio::DriveRead::eOncePerConversion);
    if (nFd < 0) {
        if (pError)
            *pError = sOpenError + ": " + sPath;
        return false;
    }
    if (HeldBytes::timesMayHideChange(nFd, opened.st_dev)) {
        ::close(nFd);
        bNewFile = true;
        return false;
    }
    // The file opened must be the one the layout was taken from: one that
    // took its name or changed since is left alone. So is one that another
    // program moved aside since the open, putting a file of its own at the
    // name. (Its times tell an edit here: the drives whose times may not
    // take the new-file road above, which compares the tags read.)
    std::string sChanged;
    if (!sameFileState(opened, state)) {
        sChanged = sPath + " was changed by another program";
    } else {
        (void)ReplaceBatch::stillLeadsTo(sPath, opened, sChanged);
    }
    if (!sChanged.empty()) {
        ::close(nFd);
        if (pError)
            *pError = sChanged;
        return false;
    }
    bool bOk = true;
    int nErr = 0;
    if (!id3v2.isEmpty() && !fileio::pwriteAll(nFd, id3v2.data(), id3v2.size(), 0)) {
        bOk = false;
        nErr = errno;
    }
    if (bOk) {
        const off_t nV1At = static_cast<off_t>(layout.bHasId3v1 ? uFileSize - kId3v1Size : uFileSize);
        if (!id3v1.isEmpty()) {
            bOk = fileio::pwriteAll(nFd, id3v1.data(), id3v1.size(), nV1At);
        } else if (layout.bHasId3v1) {
            bOk = ::ftruncate(nFd, nV1At) == 0;
        }
        if (!bOk)
            nErr = errno;
    }
    // The file's state after the write, for the stamp its track takes next:
    // from the descriptor, so it is this file's even if the name were taken
    // by another meanwhile. Whatever was kept of it before is stale now.
    struct stat now;
    const bool bNow = ::fstat(nFd, &now) == 0;
    OM::GP::DiskLookupScope::noteFileChanged(state.st_dev, state.st_ino, bNow ? &now : nullptr);
    if (!bOk) {
        ::close(nFd);
        return setError(pError, "cannot write the tags of", sPath, nErr);
    }
    ReplaceBatch* pBatch = ReplaceBatch::active();
    std::uint64_t uTicket = 0;
    std::string sFlushError;
    if (!SafeFileReplace::flushInPlace(nFd, sPath, state, id3v2.size() + id3v1.size(), sFlushError, &uTicket)) {
        ::close(nFd);
        if (pError)
            *pError = sFlushError;
        return false;
    }
    if (::close(nFd) != 0) {
        nErr = errno;
        fileio::noteWriteError(nErr);
        if (pBatch)
            pBatch->withdraw(uTicket);
        return setError(pError, "cannot write the tags of", sPath, nErr);
    }
    return true;
}

} // namespace

void putSyncSafe(std::uint32_t v, char* p)
{
    putSyncSafeValue(v, reinterpret_cast<unsigned char*>(p));
}

// Whether the file behind nFd holds these very tags where the in-place
// write would put them: then writing them changes no byte.
bool holdsTags(int nFd, std::uint64_t uFileSize, const MpegTagLayout& layout, const TagLib::ByteVector& id3v2,
               const TagLib::ByteVector& id3v1)
{
    if (id3v1.isEmpty() ? layout.bHasId3v1 : (!layout.bHasId3v1 || id3v1.size() != kId3v1Size))
        return false;
    const auto same = [nFd](const TagLib::ByteVector& bytes, std::uint64_t uAt) {
        if (bytes.isEmpty())
            return true;
        // Tags that fit in place are small; a larger one is written anyway.
        constexpr std::size_t kMaxCompared = 64 * 1024;
        thread_local std::vector<char> held;
        if (bytes.size() > kMaxCompared)
            return false;
        held.resize(bytes.size());
        std::size_t uRead = 0;
        return fileio::preadAll(nFd, held.data(), held.size(), static_cast<off_t>(uAt), uRead) &&
               uRead == held.size() && std::memcmp(held.data(), bytes.data(), bytes.size()) == 0;
    };
    return same(id3v2, 0) && same(id3v1, uFileSize - kId3v1Size);
}

bool writeMpegTags(const std::string& sPath, const MpegTagLayout& layout, const TagLib::ByteVector& id3v2,
                   const TagLib::ByteVector& id3v1, std::string* pError, const struct stat* pState, int nSourceFd)
{
    struct stat st;
    if (pState)
        st = *pState;
    else if (::stat(sPath.c_str(), &st) != 0)
        return setError(pError, "cannot stat", sPath, errno);
    // A settled batch put another file at the name: the caller's descriptor
    // holds the one replaced.
    const bool bSettled = ReplaceBatch::settleBefore(st);
    if (bSettled && ::stat(sPath.c_str(), &st) != 0)
        return setError(pError, "cannot stat", sPath, errno);
    const std::uint64_t uFileSize = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t uTail = layout.bHasId3v1 ? kId3v1Size : 0;
    if (layout.uId3v2Size > uFileSize || layout.uApeSize > uFileSize - layout.uId3v2Size ||
        uTail > uFileSize - layout.uId3v2Size - layout.uApeSize)
        return setError(pError, "tags larger than the file", sPath, 0);

    if (id3v2.size() == layout.uId3v2Size) {
        // A file converted before holds what would be written: it is left
        // untouched (its stamp stays), and done once what it holds is on the
        // drive (the write of a run killed before its flush may not be).
        if (pState && !bSettled && nSourceFd >= 0 && holdsTags(nSourceFd, uFileSize, layout, id3v2, id3v1)) {
            // The tags compared must still be there when it is done.
            HeldBytes held = HeldBytes::forDriveOf(nSourceFd, st.st_dev);
            held.note(0, id3v2.data(), id3v2.size());
            held.note(uFileSize - id3v1.size(), id3v1.data(), id3v1.size());
            tagread::addReadTo(sPath, held);
            std::string sFlushError;
            if (SafeFileReplace::keepAsIs(nSourceFd, sPath, st, sFlushError, std::move(held)))
                return true;
            if (pError)
                *pError = sFlushError;
            return false;
        }
        bool bNewFile = false;
        if (writeInPlace(sPath, st, layout, id3v2, id3v1, pError, bNewFile))
            return true;
        if (!bNewFile)
            return false;
    }

    // The new file replaces only the file the layout was taken from, as the
    // caller found it (pState), and takes as many audio bytes as that file
    // holds: the caller's descriptor of it, or, without one, the file opened
    // now, which must be in the state taken above.
    const bool bOwnSource = nSourceFd < 0 || !pState || bSettled;
    struct stat opened;
    std::string sOpenError;
    const int nSource =
        bOwnSource
            ? fileio::openRegularFile(sPath, O_RDONLY, opened, sOpenError, fileio::DriveRead::eOncePerConversion)
            : nSourceFd;
    if (nSource < 0) {
        if (pError)
            *pError = sOpenError + ": " + sPath;
        return false;
    }
    SafeFileReplace replace(sPath);
    const bool bBegun = replace.begin(nSource, &st);
    if (bBegun) {
        forReadTags(uFileSize, layout, [&](std::uint64_t uAt, const unsigned char* p, std::size_t n) {
            replace.expectHeld(uAt, p, n);
        });
        tagread::forEachRead(sPath,
                             [&](std::uint64_t uAt, const void* p, std::size_t n) { replace.expectHeld(uAt, p, n); });
    }
    const std::uint64_t uApeAt = uFileSize - uTail - layout.uApeSize;
    const bool bOk = bBegun && replace.write(id3v2.data(), id3v2.size()) &&
                     replace.copyFrom(nSource, layout.uId3v2Size, uApeAt - layout.uId3v2Size) &&
                     replace.copyHeldFrom(nSource, uApeAt, layout.uApeSize) &&
                     replace.write(id3v1.data(), id3v1.size()) && replace.commit();
    if (bOwnSource)
        ::close(nSource);
    if (!bOk && pError)
        *pError = replace.error();
    return bOk;
}
