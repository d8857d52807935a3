#pragma once
// A TagLib stream over an open file descriptor that remembers the first
// failed read, write, seek or truncation instead of letting the library
// carry on silently (TagLib's own file stream ignores the results of its
// writes, so a full disk would still look like a good save).
//
// Reads go through a 16 KiB window, since the library reads headers a few
// bytes at a time. A read the window holds is handed out as a part of the
// window's byte vector, sharing its bytes (the library's vectors copy on
// write), so a window once handed out is never filled again: the next read
// gets a new one. The window read at the file's start and the file's last
// bytes as a window read them are kept while the stream lives, for a caller
// that must later tell whether the file changed since the parse.
// Opened read-only, every write attempt fails the stream.
// insert() and removeBlock() move the rest of the file in 1 MiB blocks: they
// are only meant for a private copy of a file, never for the user's file.

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TagLibFdStream : public TagLib::IOStream {
public:
    // Does not take ownership of the descriptor.
    TagLibFdStream(int nFd, std::string sName, bool bReadOnly);
    ~TagLibFdStream() override;

    bool failed() const noexcept { return !m_sError.empty(); }
    int fd() const noexcept { return m_nFd; }
    const std::string& error() const noexcept { return m_sError; }

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return m_bReadOnly; }
    bool isOpen() const override { return m_nFd >= 0; }
    void seek(long offset, Position p = Beginning) override;
    void clear() override {}
    long tell() const override { return m_nPos; }
    long length() override;
    void truncate(long length) override;

    // The file's state when the stream first sized it (a TagLibReadOnlyFile:
    // when it was opened); null before that or after a change through the
    // stream.
    const struct stat* sizedState() const noexcept { return m_bStateKnown ? &m_state : nullptr; }
    // Copies the uSize bytes at uAt into pOut when the reads so far held them
    // all (in the start window, the current window or the kept end bytes).
    bool copySeen(std::uint64_t uAt, std::size_t uSize, unsigned char* pOut) const;

    // How many of the file's last bytes a window read keeps.
    static constexpr std::size_t kKeptEnd = 128;

    // From now on the library is shown the ID3v2 tags it parses without
    // their frames: the header and the size as they are, the body as zero
    // bytes (padding). Its parse of them then costs nothing, and inflates
    // nothing: the tag's frames are this program's to walk (Id3v2Layout).
    // The bytes hidden are never read here; copySeen() still holds what the
    // reads around them held.
    void hideId3v2Frames() noexcept { m_bHideId3v2Frames = true; }
    // From now on the bytes before nEnd read as zero bytes: the library
    // then takes nothing there for a tag (a look-alike of a tag header
    // before the one this program found) and measures the audio from the
    // tag behind them.
    void hideBytesBefore(long nEnd) noexcept { m_nHiddenEnd = nEnd; }

private:
    friend class TagLibReadOnlyFile;
    static constexpr unsigned long kId3v2HeaderSize = 10;
    TagLib::ByteVector readBytes(unsigned long length);
    bool fail(const char* pWhat);
    bool writeAt(const char* pData, std::size_t uSize, long nOffset);
    bool moveTail(long nFrom, long nTo);
    // Reads the window at the position; keeps the start window apart and
    // notes the file's last bytes.
    bool fillWindow(long nAt);
    void forgetSeen();
    // The uLength bytes at nAt of the window, sharing its bytes.
    TagLib::ByteVector lendWindow(const TagLib::ByteVector& window, long nAt, std::size_t uLength);

    int m_nFd;
    std::string m_sName;
    bool m_bReadOnly;
    long m_nPos = 0;
    long m_nLength = -1;
    std::string m_sError;
    std::unique_ptr<TagLib::ByteVector> m_pWindow;
    std::size_t m_uWindowSize = 0;
    long m_nWindowStart = 0;
    // Whether a part of the window was handed out: its bytes must then stay
    // as they are.
    bool m_bWindowShared = false;
    std::unique_ptr<TagLib::ByteVector> m_pStartWindow;
    std::size_t m_uStartWindowSize = 0;
    unsigned char m_end[kKeptEnd] = {};
    std::size_t m_uEndSize = 0;
    long m_nEndAt = 0;
    struct stat m_state {};
    bool m_bStateKnown = false;
    bool m_bHideId3v2Frames = false;
    long m_nHiddenEnd = 0;
    // Where the body of the tag whose header was read last starts, and the
    // size its header states; -1 when the last read was no tag header.
    long m_nTagBodyAt = -1;
    unsigned long m_uTagBody = 0;
};

// A file opened read-only with its stream, for the library to parse: one
// read of 16 KiB serves the many small reads of a tag parse. Only a regular
// file is opened, and the open never waits.
class TagLibReadOnlyFile {
public:
    explicit TagLibReadOnlyFile(const std::string& sPath);
    ~TagLibReadOnlyFile();
    TagLibReadOnlyFile(const TagLibReadOnlyFile&) = delete;
    TagLibReadOnlyFile& operator=(const TagLibReadOnlyFile&) = delete;

    bool isOpen() const noexcept { return m_stream.isOpen(); }
    TagLibFdStream* stream() noexcept { return &m_stream; }
    // Why the file did not open (a named pipe at its path is not opened),
    // else the stream's first failed read; empty while all went well.
    const std::string& error() const noexcept;

private:
    // Why the open failed; empty when it did not.
    std::string m_sOpenError;
    TagLibFdStream m_stream;
};
