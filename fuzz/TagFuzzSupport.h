#pragma once
// What the tag-walker fuzz targets share: the private tag's chunk table, a
// marker receiver that takes what it is given, and one read-write-read
// round of an input stored under a name of the container's type.

#include <cstddef>
#include <cstdint>

namespace omfuzz {

// Builds the codec's chunk table, registers the marker receiver and sends
// the MP4 walker's trace lines (one per atom) to nowhere.
void startTagFuzzing();

// Writes the input to the work folder under sName, reads its tags into a
// new track, writes them back, and checks the outcome; aborts on a broken
// promise.
void readAndWriteTags(const char* sName, const std::uint8_t* data, std::size_t size);

} // namespace omfuzz
