#include "Base/Database/AudioFileTags/TagLibFdStream.h"

#include "Base/Database/AudioFileTags/TagReadRecord.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kWindow = 16 * 1024;
constexpr std::size_t kMoveBlock = 1 << 20;
// A window that reaches the file's end holds at least this many of its last
// bytes.
constexpr std::size_t kTailWindow = 1024;

// The windows of the last stream closed on this thread, for the next one:
// a new window costs allocations and the zeroing of its bytes. The library
// may still hold parts of a window kept here; filling it then copies it
// first (the vectors copy on write), so those parts keep their bytes.
thread_local std::unique_ptr<TagLib::ByteVector> t_apSpareWindows[2];

std::unique_ptr<TagLib::ByteVector> takeSpareWindow()
{
    for (std::unique_ptr<TagLib::ByteVector>& pSpare : t_apSpareWindows) {
        if (pSpare)
            return std::move(pSpare);
    }
    return std::make_unique<TagLib::ByteVector>(static_cast<unsigned int>(kWindow), '\0');
}

void giveSpareWindow(std::unique_ptr<TagLib::ByteVector>& pWindow)
{
    for (std::unique_ptr<TagLib::ByteVector>& pSpare : t_apSpareWindows) {
        if (pWindow && !pSpare)
            pSpare = std::move(pWindow);
    }
}

} // namespace

TagLibFdStream::TagLibFdStream(int nFd, std::string sName, bool bReadOnly)
    : m_nFd(nFd), m_sName(std::move(sName)), m_bReadOnly(bReadOnly)
{
}

TagLibFdStream::~TagLibFdStream()
{
    giveSpareWindow(m_pWindow);
    giveSpareWindow(m_pStartWindow);
}

bool TagLibFdStream::fillWindow(long nAt)
{
    if (m_nWindowStart == 0 && m_uWindowSize > 0 && !m_pStartWindow) {
        m_pStartWindow = std::move(m_pWindow);
        m_uStartWindowSize = m_uWindowSize;
    }
    // Parts of a window handed out share its bytes: the library may keep
    // them as long as it likes (a frame's data), so the read goes into
    // another window.
    if (m_bWindowShared)
        m_pWindow.reset();
    m_bWindowShared = false;
    if (!m_pWindow)
        m_pWindow = takeSpareWindow();
    // No more than the file holds as sized: a read past its end would cost
    // a second system call that finds nothing.
    std::size_t uWant = kWindow;
    long nStart = nAt;
    if (m_nLength >= nAt && static_cast<std::uint64_t>(m_nLength - nAt) < uWant) {
        // The library looks at a file's last bytes in steps backwards (an
        // ID3v1 tag, an APE footer before it, the last frame): a window
        // that reaches the end holds its last KiB, also when asked later.
        if (nAt > 0)
            nStart = std::max<long>(0, std::min<long>(nAt, m_nLength - static_cast<long>(kTailWindow)));
        uWant = static_cast<std::size_t>(m_nLength - nStart);
    }
    std::size_t uRead = 0;
    m_uWindowSize = 0;
    if (!fileio::preadAll(m_nFd, m_pWindow->data(), uWant, nStart, uRead))
        return fail("cannot read");
    m_uWindowSize = uRead;
    m_nWindowStart = nStart;
    tagread::noteRead(m_nFd, static_cast<std::uint64_t>(nStart), m_pWindow->data(), uRead);
    // The window reaches the file's end as the stream sized it.
    const long nEnd = nStart + static_cast<long>(uRead);
    if (m_nLength >= 0 && nEnd == m_nLength) {
        const std::size_t uEnd = std::min(kKeptEnd, uRead);
        std::memcpy(m_end, m_pWindow->data() + (uRead - uEnd), uEnd);
        m_uEndSize = uEnd;
        m_nEndAt = nEnd - static_cast<long>(uEnd);
    }
    return true;
}

void TagLibFdStream::forgetSeen()
{
    m_uWindowSize = 0;
    m_uStartWindowSize = 0;
    m_uEndSize = 0;
    m_bStateKnown = false;
}

bool TagLibFdStream::copySeen(std::uint64_t uAt, std::size_t uSize, unsigned char* pOut) const
{
    const auto copyFrom = [&](const void* pData, long nStart, std::size_t uHeld) {
        if (uAt < static_cast<std::uint64_t>(nStart) || uAt - static_cast<std::uint64_t>(nStart) > uHeld ||
            uSize > uHeld - (uAt - static_cast<std::uint64_t>(nStart)))
            return false;
        if (uSize > 0)
            std::memcpy(pOut, static_cast<const char*>(pData) + (uAt - static_cast<std::uint64_t>(nStart)), uSize);
        return true;
    };
    return (m_pStartWindow && copyFrom(std::as_const(*m_pStartWindow).data(), 0, m_uStartWindowSize)) ||
           (m_pWindow && copyFrom(std::as_const(*m_pWindow).data(), m_nWindowStart, m_uWindowSize)) ||
           copyFrom(m_end, m_nEndAt, m_uEndSize);
}

bool TagLibFdStream::fail(const char* pWhat)
{
    if (m_sError.empty())
        m_sError = std::string(pWhat) + " " + m_sName + " (" + std::strerror(errno ? errno : EIO) + ")";
    return false;
}

TagLib::FileName TagLibFdStream::name() const
{
    return m_sName.c_str();
}

TagLib::ByteVector TagLibFdStream::readBlock(unsigned long length)
{
    // The library reads a tag as its ten header bytes, then as many as the
    // header's sync-safe size states: the second read of frames it is not
    // to see gives zero bytes, which it takes for padding.
    const long nAt = m_nPos;
    const bool bTagBody = m_bHideId3v2Frames && nAt == m_nTagBodyAt && length == m_uTagBody;
    m_nTagBodyAt = -1;
    if (bTagBody) {
        const long nLength = this->length();
        if (m_nPos >= nLength)
            return TagLib::ByteVector();
        const auto uLength = static_cast<unsigned long>(std::min<long>(static_cast<long>(length), nLength - m_nPos));
        m_nPos += static_cast<long>(uLength);
        return TagLib::ByteVector(static_cast<unsigned int>(uLength), '\0');
    }
    TagLib::ByteVector block = readBytes(length);
    if (nAt < m_nHiddenEnd && !block.isEmpty()) {
        // A copy: the window's bytes stay as read.
        block = TagLib::ByteVector(block.data(), block.size());
        const auto uHidden = static_cast<unsigned int>(std::min<long>(m_nHiddenEnd - nAt, block.size()));
        std::fill(block.data(), block.data() + uHidden, '\0');
    }
    if (m_bHideId3v2Frames && length == kId3v2HeaderSize && block.size() == kId3v2HeaderSize) {
        const auto* p = reinterpret_cast<const unsigned char*>(block.data());
        if (isSyncSafe(p + 6)) {
            m_nTagBodyAt = nAt + static_cast<long>(kId3v2HeaderSize);
            m_uTagBody = syncSafeValue(p + 6);
        }
    }
    return block;
}

TagLib::ByteVector TagLibFdStream::readBytes(unsigned long length)
{
    if (m_nFd < 0 || length == 0 || m_nPos < 0)
        return TagLib::ByteVector();
    // The library asks for sizes it took from the file (a tag header that
    // claims 100 MB in a file of 200 bytes): never allocate past the end.
    const long nLength = this->length();
    if (m_nPos >= nLength)
        return TagLib::ByteVector();
    if (length > static_cast<unsigned long>(nLength - m_nPos))
        length = static_cast<unsigned long>(nLength - m_nPos);
    const long nEnd = m_nPos + static_cast<long>(length);
    // Served from the window when it holds the whole range.
    if (m_nPos >= m_nWindowStart && nEnd <= m_nWindowStart + static_cast<long>(m_uWindowSize)) {
        m_bWindowShared = true;
        return lendWindow(*m_pWindow, m_nPos - m_nWindowStart, length);
    }
    // Or from the start window, kept apart: the first audio frame mostly
    // follows the tags within it, and the audio properties are read there
    // after the library looked at the file's end.
    if (m_pStartWindow && nEnd <= static_cast<long>(m_uStartWindowSize))
        return lendWindow(*m_pStartWindow, m_nPos, length);
    if (length <= kWindow / 2) {
        if (!fillWindow(m_nPos))
            return TagLib::ByteVector();
        // The window starts at the position, or a little before it.
        const std::size_t uSkip = static_cast<std::size_t>(m_nPos - m_nWindowStart);
        const std::size_t uTake = std::min<std::size_t>(m_uWindowSize > uSkip ? m_uWindowSize - uSkip : 0, length);
        if (uTake == 0)
            return TagLib::ByteVector();
        m_bWindowShared = true;
        return lendWindow(*m_pWindow, static_cast<long>(uSkip), uTake);
    }
    TagLib::ByteVector out(static_cast<unsigned int>(length), '\0');
    std::size_t uRead = 0;
    if (!fileio::preadAll(m_nFd, out.data(), length, m_nPos, uRead)) {
        fail("cannot read");
        return TagLib::ByteVector();
    }
    out.resize(static_cast<unsigned int>(uRead));
    tagread::noteRead(m_nFd, static_cast<std::uint64_t>(m_nPos), out.data(), uRead);
    m_nPos += static_cast<long>(uRead);
    return out;
}

TagLib::ByteVector TagLibFdStream::lendWindow(const TagLib::ByteVector& window, long nAt, std::size_t uLength)
{
    m_nPos += static_cast<long>(uLength);
    return TagLib::ByteVector(window, static_cast<unsigned int>(nAt), static_cast<unsigned int>(uLength));
}

bool TagLibFdStream::writeAt(const char* pData, std::size_t uSize, long nOffset)
{
    if (m_bReadOnly) {
        errno = EBADF;
        return fail("write refused on read-only");
    }
    forgetSeen();
    m_nLength = -1;
    if (!fileio::pwriteAll(m_nFd, pData, uSize, nOffset))
        return fail("cannot write");
    return true;
}

void TagLibFdStream::writeBlock(const TagLib::ByteVector& data)
{
    if (failed())
        return;
    if (writeAt(data.data(), data.size(), m_nPos))
        m_nPos += static_cast<long>(data.size());
}

// Moves the bytes from nFrom to the end of the file so that they start at
// nTo, and cuts the file after them.
bool TagLibFdStream::moveTail(long nFrom, long nTo)
{
    const long nLength = length();
    if (nLength < 0 || nFrom > nLength)
        return fail("cannot size");
    const long nCount = nLength - nFrom;
    std::vector<char> buffer(static_cast<std::size_t>(std::min<long>(std::max<long>(nCount, 1), kMoveBlock)));
    if (nTo > nFrom) {
        // Growing: from the end backwards, so nothing is overwritten before
        // it was moved.
        long nLeft = nCount;
        while (nLeft > 0) {
            const long nStep = std::min<long>(nLeft, static_cast<long>(buffer.size()));
            const long nAt = nFrom + nLeft - nStep;
            std::size_t uRead = 0;
            if (!fileio::preadAll(m_nFd, buffer.data(), static_cast<std::size_t>(nStep), nAt, uRead) ||
                uRead != static_cast<std::size_t>(nStep))
                return fail("cannot read");
            if (!writeAt(buffer.data(), uRead, nAt + (nTo - nFrom)))
                return false;
            nLeft -= nStep;
        }
    } else if (nTo < nFrom) {
        long nDone = 0;
        while (nDone < nCount) {
            const long nStep = std::min<long>(nCount - nDone, static_cast<long>(buffer.size()));
            std::size_t uRead = 0;
            if (!fileio::preadAll(m_nFd, buffer.data(), static_cast<std::size_t>(nStep), nFrom + nDone, uRead) ||
                uRead != static_cast<std::size_t>(nStep))
                return fail("cannot read");
            if (!writeAt(buffer.data(), uRead, nTo + nDone))
                return false;
            nDone += nStep;
        }
        forgetSeen();
        if (::ftruncate(m_nFd, nTo + nCount) != 0)
            return fail("cannot truncate");
        m_nLength = -1;
    }
    return true;
}

void TagLibFdStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace)
{
    if (failed())
        return;
    const long nStart = static_cast<long>(start);
    const long nReplace = static_cast<long>(replace);
    const long nSize = static_cast<long>(data.size());
    if (nSize != nReplace && !moveTail(nStart + nReplace, nStart + nSize))
        return;
    if (writeAt(data.data(), data.size(), nStart))
        m_nPos = nStart + nSize;
}

void TagLibFdStream::removeBlock(unsigned long start, unsigned long length)
{
    if (failed() || length == 0)
        return;
    moveTail(static_cast<long>(start + length), static_cast<long>(start));
}

void TagLibFdStream::seek(long offset, Position p)
{
    long nBase = 0;
    if (p == Current)
        nBase = m_nPos;
    else if (p == End)
        nBase = length();
    const long nTarget = nBase + offset;
    if (nTarget < 0) {
        // The library seeks before the start when it probes short files;
        // as with its own stream, that is not an error of the file.
        return;
    }
    m_nPos = nTarget;
}

long TagLibFdStream::length()
{
    if (m_nLength >= 0)
        return m_nLength;
    struct stat st;
    if (::fstat(m_nFd, &st) != 0) {
        fail("cannot size");
        return 0;
    }
    m_nLength = static_cast<long>(st.st_size);
    if (m_bReadOnly && !m_bStateKnown) {
        m_state = st;
        m_bStateKnown = true;
    }
    return m_nLength;
}

void TagLibFdStream::truncate(long nLength)
{
    if (failed())
        return;
    if (m_bReadOnly) {
        errno = EBADF;
        fail("truncation refused on read-only");
        return;
    }
    forgetSeen();
    if (::ftruncate(m_nFd, nLength) != 0)
        fail("cannot truncate");
    m_nLength = -1;
}

TagLibReadOnlyFile::TagLibReadOnlyFile(const std::string& sPath) : m_stream(-1, sPath, true)
{
    // The open's own fstat sizes the stream: the state it records is the
    // file's as opened.
    struct stat st;
    m_stream.m_nFd =
        fileio::openRegularFile(sPath, O_RDONLY, st, m_sOpenError, fileio::DriveRead::eOncePerConversion);
    if (m_stream.m_nFd >= 0) {
        m_stream.m_nLength = static_cast<long>(st.st_size);
        m_stream.m_state = st;
        m_stream.m_bStateKnown = true;
        tagread::opened(sPath, m_stream.m_nFd, st);
    }
}

const std::string& TagLibReadOnlyFile::error() const noexcept
{
    return m_sOpenError.empty() ? m_stream.error() : m_sOpenError;
}

TagLibReadOnlyFile::~TagLibReadOnlyFile()
{
    if (m_stream.m_nFd >= 0)
        ::close(m_stream.m_nFd);
}
