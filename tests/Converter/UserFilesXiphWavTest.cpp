// Ogg Vorbis and WAV files through a plain conversion (see
// UserFilesRoundTrip.h): comments in code page 1252 or with a label under
// both names, a cover in the older comment field, WAV texts that only an
// ID3v2 chunk holds. The conversion adds its private tag and nothing else.

#include "UserFilesRoundTrip.h"

namespace userfiles {

namespace {

const std::vector<std::string> kWavId3Copied =
    with(kWavAdded, {"INFO INAM ", "INFO IART ", "INFO IPRD ", "INFO IGNR ", "INFO ICMT "});

const Case kXiphWavCases[] = {
    {"ogg-latin1", "xiphwav", "latin1.ogg", kXiphAdded, ""},
    {"ogg-publisher", "xiphwav", "publisher.ogg", kXiphAdded, ""},
    {"ogg-publishers", "xiphwav", "publishers.ogg", kXiphAdded, ""},
    {"ogg-coverart", "xiphwav", "coverart.ogg", kXiphAdded, ""},
    // A WAV file without INFO list gets one that holds the private tag,
    // which the dump passes over, and copies of the ID3v2 chunk's texts,
    // which ffmpeg reads instead of the chunk once the file has an INFO list.
    {"wav-id3", "xiphwav", "id3.wav", kWavId3Copied, ""},
    {"wav-ID3", "xiphwav", "ID3.wav", kWavId3Copied, ""},
    // An INFO list without a title beside an ID3v2 chunk that holds one
    // gets the title's copy alone: the artist of the list stays the file's.
    {"wav-info-id3", "xiphwav", "info-id3.wav", with(kWavAdded, {"INFO INAM "}), ""},
    // Two INFO lists: every item of both stays where it stands.
    {"wav-two-info", "xiphwav", "two-info.wav", kWavAdded, ""},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(XiphWav, UserFilesRoundTrip, ::testing::ValuesIn(kXiphWavCases), caseName);

} // namespace userfiles
