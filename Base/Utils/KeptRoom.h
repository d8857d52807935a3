#pragma once
// A buffer kept per thread from call to call saves an allocation each time,
// but one very large value would otherwise hold its room for the rest of
// the run. Once the buffer's value is used, its room is given up when it
// grew past what is kept.

#include <cstddef>

// The most room a buffer kept per thread holds from one call to the next.
constexpr std::size_t kKeptBufferRoom = 256 * 1024;

// Empties the buffer and gives its room up when that is more than is kept.
template <class Buffer>
void dropLargeRoom(Buffer& buffer)
{
    if (buffer.capacity() * sizeof(typename Buffer::value_type) > kKeptBufferRoom)
        Buffer().swap(buffer);
}

// Does it when the scope ends.
template <class Buffer>
class KeptRoomCap {
public:
    explicit KeptRoomCap(Buffer& buffer) : m_buffer(buffer) {}
    ~KeptRoomCap() { dropLargeRoom(m_buffer); }
    KeptRoomCap(const KeptRoomCap&) = delete;
    KeptRoomCap& operator=(const KeptRoomCap&) = delete;

private:
    Buffer& m_buffer;
};
