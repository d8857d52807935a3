// The tests of zero bytes that end a tag's frames (padding): whole runs and
// the start of the run at the end, about the steps of several bytes they
// look at, with one byte that is no zero at each place.

#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

// Lengths about the steps of 8 and 32 bytes.
const std::size_t kLengths[] = {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 100, 1024, 1031};

class Id3v2ZeroBytes : public ::testing::TestWithParam<std::size_t> {};

} // namespace

TEST_P(Id3v2ZeroBytes, AllZeroAndTheRunAtTheEnd)
{
    const std::size_t n = GetParam();
    // Bytes before and after the range looked at, which must not count.
    std::vector<unsigned char> bytes(n + 2, 0);
    bytes.front() = 0x01;
    bytes.back() = 0x01;
    const unsigned char* p = bytes.data() + 1;
    EXPECT_TRUE(allZeroBytes(p, n));
    EXPECT_EQ(zeroTailAt(p, n), 0u);
    for (std::size_t uAt = 0; uAt < n; ++uAt) {
        SCOPED_TRACE(uAt);
        bytes[1 + uAt] = 0x80;
        EXPECT_FALSE(allZeroBytes(p, n));
        EXPECT_EQ(zeroTailAt(p, n), uAt + 1);
        bytes[1 + uAt] = 0;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, Id3v2ZeroBytes, ::testing::ValuesIn(kLengths));
