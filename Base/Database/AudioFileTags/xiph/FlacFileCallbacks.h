#pragma once
// libFLAC's I/O callbacks over the platform's storage, the storage being
// libFLAC's handle. Offsets are 64-bit all the way, and a seek the storage
// cannot make is reported as a failure, so libFLAC never reads a block from
// the wrong place of a large file.

#include <FLAC/callback.h>

class FlacFileCallbacks {
public:
    FlacFileCallbacks() = delete;

    // Whole items of `size` bytes read.
    static size_t ReadFromFileStorage(void* pBuffer, size_t size, size_t count, FLAC__IOHandle handle);
    // whence as for fseek (0 start, 1 current, 2 end); 0 on success, -1 when
    // the storage cannot move there or whence is none of these.
    static int SeekFileStorage(FLAC__IOHandle handle, FLAC__int64 offset, int whence);
    // The position, -1 when it cannot be told.
    static FLAC__int64 GetPosInFileStorage(FLAC__IOHandle handle);

    // read, no write, seek, tell, no end test, no close.
    static FLAC__IOCallbacks callbacks();
};
