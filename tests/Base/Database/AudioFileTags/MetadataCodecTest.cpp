#include "PrivateTagTestSupport.h"

#include <gtest/gtest.h>

using namespace privtagtest;

namespace {

class MetadataCodecTest : public PrivateTagTestBase {};

} // namespace

TEST_F(MetadataCodecTest, ResetTrackEncodesToTheReferenceBytes)
{
    const Bytes expected = {
        'D', 'M', 'N', 'Z', 0x48, 0, 0, 0, 2, 0, 0, 0,    // root "ZNMD", size 72, two children
        'R', 'D', 'H', ' ', 0x20, 0, 0, 0, 2, 0, 0, 0,    // " HDR", size 32, two children
        'S', 'K', 'H', 'C', 4, 0, 0, 0, 0, 0, 0, 0,       // "CHKS"
        0xFB, 0x05, 0, 0,                                 // checksum 1531
        'N', 'S', 'R', 'V', 4, 0, 0, 0, 0, 0, 0, 0,       // "VRSN"
        3, 0, 0, 0,                                       // version 3
        'A', 'T', 'A', 'D', 0x10, 0, 0, 0, 1, 0, 0, 0,    // "DATA", size 16, one child
        'P', 'E', 'U', 'C', 4, 0, 0, 0, 0, 0, 0, 0,       // "CUEP"
        0, 0, 0, 0,                                       // no cues
    };
    for (const int nFlags : {0, 1}) {
        SmartPtr<ContentEntryTrack> track = freshTrack();
        EXPECT_EQ(encode(track, nFlags), expected) << "flags " << nFlags;
    }
}
