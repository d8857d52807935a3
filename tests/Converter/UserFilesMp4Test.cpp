// MP4 files as other taggers leave them (tests/data/userfiles/make_mp4.py):
// a plain conversion adds its private item and leaves every item it did not
// change byte for byte, wherever the file keeps its values.

#include "UserFilesRoundTrip.h"

namespace userfiles {

namespace {

const Case kMp4Cases[] = {
    // Texts in code page 1252 under the UTF-8 type are read as such: the
    // title is not taken for missing, no item is dropped.
    {"m4a-latin1", "mp4", "latin1.m4a", kMp4Added, ""},
    // A title of data type 2 (UTF-16) is read and stays.
    {"m4a-utf16-title", "mp4", "utf16.m4a", kMp4Added, ""},
    // A genre text beside a genre number, two comment items: the values
    // read are the track's, and every item stays.
    {"m4a-duplicates", "mp4", "duplicates.m4a", kMp4Added, ""},
    // A title only in a keys-based meta atom gets no item-list title of the
    // file's name; the private item joins the keyed list, where the dump
    // names it by its type taken as a key number.
    {"m4a-keys-title", "mp4", "keys.m4a", with(kMp4Added, {"moov udta meta keys:#1330469444 "}), ""},
    // A title only in a QuickTime user-data text atom: the same.
    {"m4a-udta-title", "mp4", "udta.m4a", kMp4Added, ""},
    // ffmpeg's mov muxer: the user data's text atoms stay as they are, the
    // item list is made after them.
    {"m4a-mov", "mp4", "mov.m4a", kMp4Added, ""},
    {"m4a-mov-faststart", "mp4", "mov-faststart.m4a", kMp4Added, ""},
    // Without user data it is made, and the title the track takes from the
    // file's name gets its item.
    {"m4a-mov-bare", "mp4", "bare.m4a", with(kMp4Added, {"moov udta meta \xC2\xA9nam ", "'\xC2\xA9nam'"}), ""},
    {"m4a-mov-bare-faststart", "mp4", "bare-faststart.m4a",
     with(kMp4Added, {"moov udta meta \xC2\xA9nam ", "'\xC2\xA9nam'"}), ""},
    // An item list not read whole is not written back.
    {"m4a-damaged-title", "mp4", "damaged.m4a", kMp4Added, "of the item list is damaged"},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Mp4, UserFilesRoundTrip, ::testing::ValuesIn(kMp4Cases), caseName);

} // namespace userfiles
