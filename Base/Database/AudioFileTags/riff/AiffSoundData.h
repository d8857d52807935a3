#pragma once
// Where the sound of an AIFF file lies: the body of its "SSND" chunk, which a
// write copies as it is and never holds (HeldBytes), unlike the file's other
// chunks.

#include <cstdint>

namespace riff {

// The offset and size of the body of the first "SSND" chunk of the AIFF (or
// AIFF-C) file open at nFd, uFileSize bytes long, found by the chunk headers
// alone (big-endian sizes, bodies padded to even lengths); the body is cut
// at the file's end. False when the file has none or its chunks do not walk
// that far.
bool aiffSoundData(int nFd, std::uint64_t uFileSize, std::uint64_t& uAt, std::uint64_t& uSize);

} // namespace riff
