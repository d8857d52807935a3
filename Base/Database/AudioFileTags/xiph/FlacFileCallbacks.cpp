/*
 * Adapts the platform storage to libFLAC's I/O callback table. The storage pointer itself is the
 * handle libFLAC passes back, and each callback casts it back and forwards the call.
 */
#include "Base/Database/AudioFileTags/xiph/FlacFileCallbacks.h"

#include "OM/GP/Storage.h"

namespace {

OM::GP::IStorage* storageOf(FLAC__IOHandle handle)
{
    return static_cast<OM::GP::IStorage*>(handle);
}

} // namespace

size_t FlacFileCallbacks::ReadFromFileStorage(void* pBuffer, size_t size, size_t count, FLAC__IOHandle handle)
{
    OM::GP::IStorage* pStorage = storageOf(handle);
    // A product of size and count that would wrap past the largest size_t is rejected. For
    // example, with size 8, any count above SIZE_MAX / 8 gives 0 instead of a truncated read.
    if (!pStorage || size == 0 || count == 0 || count > static_cast<size_t>(-1) / size)
        return 0;
    // Dividing the byte count by size gives whole items only. For example, 10 bytes read with size
    // 4 gives 2, and the last 2 bytes are not counted.
    return pStorage->read(pBuffer, size * count) / size;
}

int FlacFileCallbacks::SeekFileStorage(FLAC__IOHandle handle, FLAC__int64 offset, int whence)
{
    OM::GP::IStorage* pStorage = storageOf(handle);
    if (!pStorage || whence < 0 || whence > 2)
        return -1;
    pStorage->seek(offset, static_cast<OM::GP::IStorage::eSeekMode>(whence));
    // Success is judged by the storage's state after the move, not by anything seek returns.
    return pStorage->getState() == OM::GP::IStorage::eError ? -1 : 0;
}

FLAC__int64 FlacFileCallbacks::GetPosInFileStorage(FLAC__IOHandle handle)
{
    OM::GP::IStorage* pStorage = storageOf(handle);
    return pStorage ? pStorage->getPos() : -1;
}

FLAC__IOCallbacks FlacFileCallbacks::callbacks()
{
    FLAC__IOCallbacks io;
    io.read = &ReadFromFileStorage;
    io.write = nullptr;
    io.seek = &SeekFileStorage;
    io.tell = &GetPosInFileStorage;
    io.eof = nullptr;
    io.close = nullptr;
    return io;
}
