#pragma once
// Byte storage over a file, through the C library's buffered file I/O.

#include "OM/GP/FileName.h"
#include "OM/GP/Storage.h"

#include <cstdio>

namespace OM {
namespace GP {

class FileStorage : public IStorage {
public:
    FileStorage() = default;
    // Closes the file if it is open.
    ~FileStorage() override;

    // Read opens an existing file ("rb"). Write needs a file name that
    // carries a type: the file is made when missing and emptied ("wb").
    // Read and write makes the file when missing and keeps its content
    // ("r+b"). On failure: false and the error state (the storage stays
    // closed when a write name lacks kind or type).
    bool open(const FileName& name, eAccessMode mode);
    // True when a file was open, no write to it failed and it closed
    // without error: a write error that the C library held back in its
    // buffer shows here.
    bool close();
    // Hands the C library's buffer to the system; fflush's result.
    int flush();
    // Flushes and makes the system put the file's data on disk (fsync), as
    // is due before a finished file is renamed into place. True when that
    // worked and no write failed before.
    bool sync();

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t getPos() const override;
    void seek(std::int64_t offset, eSeekMode mode) override;
    // The file's size, bytes still in the C library's buffer included; -1
    // when closed or not a regular file.
    std::int64_t getSize() const override;

    // The name opened; empty when closed.
    const FileName& getFileName() const { return m_fileName; }

private:
    // The C library needs a seek or flush between reading and writing on the
    // same file; the storage puts one in when the direction changes.
    enum eLastOp { eNoOp, eLastRead, eLastWrite };
    bool switchTo(eLastOp op);
    int flushBuffer() const;

    FileName m_fileName;
    std::FILE* m_pFile = nullptr;
    eLastOp m_eLastOp = eNoOp;
    mutable bool m_bUnflushed = false;
    mutable bool m_bWriteFailed = false;
};

} // namespace GP
} // namespace OM
