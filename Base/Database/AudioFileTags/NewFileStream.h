#pragma once
// A TagLib stream over the new file of a replacement before a byte of it is
// written: it shows the original (read through its descriptor, which it does
// not own) with every change the library makes through it, and keeps those
// changes in memory. writeInto() then writes the new file once, from its
// start to its end, never over a byte already written and never seeking
// back: what the library changed from memory, what it kept of the original
// copied from the original.
//
// The library edits a file as it would edit it in place (a tag grown in the
// middle moves the rest of the file, a size field is read and written again,
// the pages after a grown Ogg packet are numbered anew); done on a real file
// those are writes over bytes already written, which a FUSE driver may put
// elsewhere (fusefat, in a partly filled last cluster), and moves of the whole
// audio. Here they are pieces: runs of the original's bytes by where they
// lie in it, and bytes written, each by where it stands in the new file.
// A change that moves the rest of the file renumbers the pieces behind it;
// the library makes few of those per save.

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class SafeFileReplace;

class NewFileStream : public TagLib::IOStream {
public:
    // Shows the uSize bytes of the original open at nSourceFd, which sName
    // names in messages.
    NewFileStream(int nSourceFd, std::uint64_t uSize, std::string sName);

    bool failed() const noexcept { return !m_sError.empty(); }
    // The first read of the original that failed, naming the file.
    const std::string& error() const noexcept { return m_sError; }

    TagLib::FileName name() const override { return m_sName.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position p = Beginning) override;
    void clear() override {}
    long tell() const override { return static_cast<long>(m_uPos); }
    long length() override { return static_cast<long>(m_uLength); }
    void truncate(long length) override;

    // Copies uCount bytes of the original from uAt on to the end of the new
    // file (SafeFileReplace::copyFrom or copyHeldFrom, as the caller tells
    // the original's regions apart).
    using CopyOriginal = std::function<bool(std::uint64_t uAt, std::uint64_t uCount)>;
    // Appends what the stream shows to the new file of `replace`, begun from
    // the original's descriptor and empty: long runs of the original through
    // `copy`, short ones and the bytes written in blocks of their own. The
    // bytes of the original short runs take, and those the changes dropped,
    // are noted as expected there (SafeFileReplace::expectHeld): the new file
    // is made from them. False when a step failed (error(), else the
    // replacement's error tells).
    [[nodiscard]] bool writeInto(SafeFileReplace& replace, const CopyOriginal& copy);

private:
    struct Piece {
        std::uint64_t uSize;
        // Bytes written: empty for a run of the original.
        std::string bytes;
        // Where a run of the original begins in it.
        std::uint64_t uSourceAt;
        bool isSource() const noexcept { return bytes.empty(); }
    };

    // Makes a piece begin at uAt (when a piece holds it inside).
    void splitAt(std::uint64_t uAt);
    // Replaces the uOld bytes at uAt by `bytes`, moving what follows.
    void replaceRange(std::uint64_t uAt, std::uint64_t uOld, const char* p, std::size_t n);
    // Zero bytes up to uLength.
    void extendTo(std::uint64_t uLength);
    // Reads n bytes of the original at uAt.
    bool readSource(std::uint64_t uAt, char* p, std::size_t n);
    bool fail(const std::string& sWhat);

    int m_nSource;
    std::uint64_t m_uSourceSize;
    std::string m_sName;
    std::string m_sError;
    // By where each begins in the new file; together they cover
    // [0, m_uLength).
    std::map<std::uint64_t, Piece> m_mapPieces;
    std::uint64_t m_uLength;
    std::uint64_t m_uPos = 0;
    // The library reads a few bytes at a time (page and block headers): one
    // read of the original serves many.
    std::vector<char> m_window;
    std::uint64_t m_uWindowAt = 0;
    std::size_t m_uWindowSize = 0;
};
