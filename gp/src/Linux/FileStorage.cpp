#include "OM/GP/FileStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OM/GP/FileManager.h"

namespace OM {
namespace GP {

namespace {

// Opens a regular file only. Without the test a pipe would block the open
// (or the first read) for ever, and a directory would open and fail later.
std::FILE* openRegularFile(const std::string& sPath, int flags, const char* pMode)
{
    const int fd = ::open(sPath.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* pFile = ::fdopen(fd, pMode);
    if (!pFile)
        ::close(fd);
    return pFile;
}

} // namespace

FileStorage::~FileStorage()
{
    if (m_eState != eClosed)
        close();
}

bool FileStorage::open(const FileName& name, eAccessMode mode)
{
    if (m_eState != eClosed)
        close();

    int flags = 0;
    const char* pMode = nullptr;
    switch (mode) {
    case eWrite:
        if (name.getKind() != FileName::eKindFile || name.getType() == 0)
            return false;
        FileManager::createFile(name);
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        pMode = "wb";
        break;
    case eReadWrite:
        FileManager::createFile(name);
        flags = O_RDWR;
        pMode = "r+b";
        break;
    case eRead:
        flags = O_RDONLY;
        pMode = "rb";
        break;
    default:
        return false;
    }

    const std::string sPath = name.getSystemPath(true);
    m_pFile = sPath.empty() ? nullptr : openRegularFile(sPath, flags, pMode);
    m_eLastOp = eNoOp;
    m_bUnflushed = false;
    m_bWriteFailed = false;
    if (!m_pFile) {
        m_eState = eError;
        return false;
    }
    m_eAccessMode = mode;
    m_eState = eOpen;
    m_fileName = name;
    return true;
}

bool FileStorage::close()
{
    if (m_eState == eClosed)
        return false;
    bool ok = m_pFile && !m_bWriteFailed;
    if (m_pFile && std::fclose(m_pFile) != 0)
        ok = false;
    m_pFile = nullptr;
    m_fileName.clear();
    m_eAccessMode = eNotOpen;
    m_eState = eClosed;
    m_eLastOp = eNoOp;
    m_bUnflushed = false;
    m_bWriteFailed = false;
    return ok;
}

int FileStorage::flush()
{
    return flushBuffer();
}

int FileStorage::flushBuffer() const
{
    if (!m_pFile)
        return EOF;
    m_bUnflushed = false;
    const int result = std::fflush(m_pFile);
    if (result != 0) {
        // The bytes held in the buffer are lost: the file is not what was
        // written, which close() must still report.
        m_bWriteFailed = true;
        m_eState = eError;
    }
    return result;
}

bool FileStorage::sync()
{
    if (!m_pFile)
        return false;
    const bool flushed = flush() == 0;
    return flushed && ::fsync(::fileno(m_pFile)) == 0 && !m_bWriteFailed;
}

bool FileStorage::switchTo(eLastOp op)
{
    if (m_eLastOp != eNoOp && m_eLastOp != op) {
        if ((m_bUnflushed && flushBuffer() != 0) || ::fseeko(m_pFile, 0, SEEK_CUR) != 0) {
            m_eState = eError;
            return false;
        }
    }
    m_eLastOp = op;
    return true;
}

std::size_t FileStorage::read(void* buffer, std::size_t count)
{
    if ((m_eState != eOpen && m_eState != eAtEnd) || !m_pFile)
        return 0;
    if (!switchTo(eLastRead))
        return 0;
    const std::size_t got = std::fread(buffer, 1, count, m_pFile);
    if (got < count) {
        m_eState = eError;
        return got;
    }
    if (std::feof(m_pFile))
        m_eState = eAtEnd;
    return count;
}

std::size_t FileStorage::write(const void* buffer, std::size_t count)
{
    if ((m_eState != eOpen && m_eState != eAtEnd) || !m_pFile)
        return 0;
    if (!switchTo(eLastWrite))
        return 0;
    m_bUnflushed = true;
    if (std::fwrite(buffer, 1, count, m_pFile) < count) {
        m_eState = eError;
        m_bWriteFailed = true;
        return 0;
    }
    m_eState = eOpen;
    return count;
}

std::int64_t FileStorage::getPos() const
{
    if (!isOpen() || !m_pFile)
        return -1;
    const off_t pos = ::ftello(m_pFile);
    if (pos < 0)
        m_eState = eError;
    return pos;
}

void FileStorage::seek(std::int64_t offset, eSeekMode mode)
{
    if (!m_pFile)
        return;
    int whence = SEEK_SET;
    switch (mode) {
    case eFromStart:
        whence = SEEK_SET;
        break;
    case eFromCurrent:
        if (m_eState != eOpen && m_eState != eAtEnd)
            return;
        whence = SEEK_CUR;
        break;
    case eFromEnd:
        whence = SEEK_END;
        break;
    default:
        return;
    }
    // Bytes still in the buffer are written by the seek; a failure there is
    // a failed write, not just a failed seek.
    if (m_bUnflushed && flushBuffer() != 0)
        return;
    if (::fseeko(m_pFile, static_cast<off_t>(offset), whence) != 0) {
        m_eState = eError;
        return;
    }
    // The seek wrote out the C library's buffer and cleared its end-of-file
    // mark, so the storage is no longer at the end either.
    m_eLastOp = eNoOp;
    m_bUnflushed = false;
    m_eState = eOpen;
}

std::int64_t FileStorage::getSize() const
{
    if (!m_pFile)
        return -1;
    if (m_bUnflushed && flushBuffer() != 0)
        return -1;
    struct stat st;
    if (::fstat(::fileno(m_pFile), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

} // namespace GP
} // namespace OM
