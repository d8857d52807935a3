// The round trip of users' files with ID3 tags as other taggers write them
// (tests/data/userfiles/make_id3.py): extended headers, a footer, text that
// does not decode as declared, grouped, unsynchronised and compressed
// frames, v2.2 and v2.3 tags, ID3v1 and APEv2 tags, dates as taggers write
// them, iTunes' plain frame sizes, what taggers leave after the frames or
// behind the tag. Each keeps every frame, field and item the conversion does not
// mean to change.

#include "UserFilesRoundTrip.h"

namespace userfiles {

namespace {

const std::vector<Case>& id3Cases()
{
    // An MP3 file without an ID3v1 tag gets one: the save of an MPEG file
    // makes it from the ID3v2 tag.
    const std::vector<std::string> kMp3Added = with(kId3Added, {"ID3v1 "});
    // An extended header states the padding and checks the frames: it
    // follows them.
    const std::vector<std::string> kMp3AddedExtended = with(kMp3Added, {"ID3v2 extended-header"});
    // A new ID3v2 tag with this program's frames alone, which mutagen reads
    // where it found no tag before.
    const std::vector<std::string> kNewTag = with(kId3Added, {"ID3v2 header", "mutagen cannot read"});
    static const std::vector<Case> s_cases = {
        {"mp3-v23-extended-header", "id3", "extended.mp3", kMp3AddedExtended, ""},
        {"mp3-v23-extended-header-crc", "id3", "extended-crc.mp3", kMp3AddedExtended, ""},
        {"aiff-v23-extended-header", "id3", "extended.aiff",
         with(kId3Added, {"chunk 'ID3 ' ID3v2 extended-header"}), ""},
        {"wav-v23-extended-header", "id3", "extended.wav", kWavAdded, ""},
        {"mp3-v24-extended-header-crc", "id3", "extended-v24.mp3", kMp3AddedExtended, ""},
        // The tag library takes the footer's size off the room of the frames
        // and misses the frame that ends the tag; it reads it once the
        // conversion has written behind it.
        {"mp3-v24-footer-tpe1", "id3", "footer-tpe1.mp3", with(kMp3Added, {"taglib TPE1 "}), ""},
        {"mp3-v24-footer-tcon", "id3", "footer-tcon.mp3", with(kMp3Added, {"taglib TCON "}), ""},
        {"mp3-v24-footer-tkey", "id3", "footer-tkey.mp3", with(kMp3Added, {"taglib TKEY "}), ""},
        {"mp3-v24-footer-tbpm", "id3", "footer-tbpm.mp3", with(kMp3Added, {"taglib TBPM "}), ""},
        {"mp3-v24-utf8-latin1", "id3", "utf8-latin1.mp3", kMp3Added, ""},
        {"aiff-v24-utf8-latin1", "id3", "utf8-latin1.aiff", kId3Added, ""},
        {"mp3-v23-utf16-no-bom", "id3", "utf16-no-bom.mp3", kMp3Added, ""},
        {"aiff-v23-utf16-no-bom", "id3", "utf16-no-bom.aiff", kId3Added, ""},
        {"mp3-v24-grouping", "id3", "grouping.mp3", kMp3Added, ""},
        {"mp3-id3v1-only", "id3", "id3v1.mp3", kNewTag, ""},
        {"mp3-id3v1-lyrics3", "id3", "lyrics3.mp3", kNewTag, ""},
        {"mp3-apev2-track", "id3", "apev2.mp3", kMp3Added, ""},
        {"mp3-v23-only-frames", "id3", "v23-frames.mp3", kMp3Added, ""},
        {"mp3-v24-date-year", "id3", "date-year.mp3", kMp3Added, ""},
        {"mp3-v24-date-time", "id3", "date-time.mp3", kMp3Added, ""},
        {"mp3-v23-date-tyer-tdat-time", "id3", "date-v23.mp3", kMp3Added, ""},
        {"mp3-v23-unsynchronised", "id3", "unsynchronised.mp3", kMp3Added, ""},
        {"mp3-v24-unsynchronised-frames", "id3", "unsynchronised-frames.mp3", kMp3Added, ""},
        {"mp3-v23-compressed", "id3", "compressed.mp3", kMp3Added, ""},
        // v2.2 has no four-character frames: the tag becomes a v2.3 tag,
        // every frame under its v2.3 name with the same values.
        {"mp3-v22", "id3", "v22.mp3",
         with(kMp3Added, {"ID3v2 header", "TT2 ", "TP1 ", "TAL ", "TYE ", "COM ", "PIC ", "TIT2 raw", "TPE1 raw",
                          "TALB raw", "TYER raw", "COMM raw", "APIC raw"}),
         ""},
        // A frame v2.3 has no name for would be lost in the v2.3 tag the
        // write makes: the track fails with its cause.
        {"mp3-v22-experimental-frame", "id3", "v22-xyz.mp3", kMp3Added,
         "the ID3v2.2 frame XYZ has no ID3v2.3 name: the tag cannot be written without losing it"},
        {"aiff-v22-encrypted-meta-frame", "id3", "v22-crm.aiff", kId3Added,
         "the ID3v2.2 frame CRM has no ID3v2.3 name: the tag cannot be written without losing it"},
        // Another player's rating and play count, which the track does not
        // change: no rating frame of this program's joins them.
        {"mp3-popm-musicbee", "id3", "musicbee.mp3", kMp3Added, ""},
        {"aiff-popm-musicbee", "id3", "musicbee.aiff", kId3Added, ""},
        // The title made from a decomposed name is written once, as the
        // name spells it, and reads back the same.
        {"mp3-nfd-name-untitled", "id3",
         "Mo\xCC\x88tley Zoe\xCC\x88 Nai\xCC\x88ve A\xCC\x8A" "se U\xCC\x88" "ber Cafe\xCC\x81 Espan\xCC\x83" "a.mp3",
         with(kMp3Added, {"TIT2 "}), ""},
        {"aiff-nfd-name-untitled", "id3",
         "Mo\xCC\x88tley Zoe\xCC\x88 Nai\xCC\x88ve A\xCC\x8A" "se U\xCC\x88" "ber Cafe\xCC\x81 Espan\xCC\x83" "a.aiff",
         with(kId3Added, {"chunk 'ID3 ' TIT2 "}), ""},
        // What the frame walk does not read stays as stored.
        {"mp3-v24-frame-id-lowercase", "id3", "frame-id-lowercase.mp3", kMp3Added, ""},
        {"mp3-second-tag", "id3", "second-tag.mp3", kMp3Added, ""},
        {"mp3-v24-extended-header-short", "id3", "extended-short.mp3", kMp3AddedExtended, ""},
        {"mp3-v24-junk-after-frames", "id3", "junk-after-frames.mp3", kMp3Added, ""},
        {"mp3-v24-text-in-padding", "id3", "text-in-padding.mp3", kMp3Added, ""},
        // iTunes' plain frame sizes in v2.4: new frames get them too.
        // The tag library reads a last frame of 128 bytes or more before the
        // padding (the markers) with a sync-safe size: behind it the private
        // frame tells it the plain one.
        {"mp3-v24-itunes-sizes", "id3", "itunes-sizes.mp3", with(kMp3Added, {"taglib GEOB "}), ""},
        {"mp3-v24-itunes-picture", "id3", "itunes-picture.mp3", with(kMp3Added, {"taglib GEOB "}), ""},
        {"mp3-frame-past-end", "id3", "past-end.mp3", kMp3Added,
         "damaged ID3v2 tag: frame TPE2 (5000 bytes) runs past the end of the tag"},
        {"mp3-encrypted-title", "id3", "encrypted.mp3", kMp3Added,
         "the ID3v2 frame TIT2 can not be read: encrypted"},
    };
    return s_cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Id3, UserFilesRoundTrip, ::testing::ValuesIn(id3Cases()), caseName);

} // namespace userfiles
