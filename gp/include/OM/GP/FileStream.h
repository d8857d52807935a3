#pragma once
// A typed stream that carries its own file storage.

#include "OM/GP/FileStorage.h"
#include "OM/GP/Stream.h"

namespace OM {
namespace GP {

// Made closed, little-endian; open it through getFileStorage().open(...).
// Destruction closes the file if it is still open.
template <class TStream>
class FileStreamBase : public TStream {
public:
    FileStreamBase() { TStream::setStorage(&m_storage); }

    FileStorage& getFileStorage() { return m_storage; }
    const FileStorage& getFileStorage() const { return m_storage; }

private:
    FileStorage m_storage;
};

class FileStream : public FileStreamBase<Stream> {
public:
    ~FileStream() override;
};

} // namespace GP
} // namespace OM
