#pragma once
// A typed stream that carries its own memory storage.

#include "OM/GP/MemoryStorage.h"
#include "OM/GP/Stream.h"

namespace OM {
namespace GP {

// Made closed, little-endian; open it through getMemoryStorage().init(...).
// Destruction frees an owned buffer.
template <class TStream>
class MemoryStreamBase : public TStream {
public:
    MemoryStreamBase() { TStream::setStorage(&m_storage); }

    MemoryStorage& getMemoryStorage() { return m_storage; }
    const MemoryStorage& getMemoryStorage() const { return m_storage; }

private:
    MemoryStorage m_storage;
};

class MemoryStream : public MemoryStreamBase<Stream> {
public:
    ~MemoryStream() override;
};

} // namespace GP
} // namespace OM
