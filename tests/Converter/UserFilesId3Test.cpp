// The round trip of users' files with ID3 tags as other taggers write them
// (tests/data/userfiles/make_id3.py): extended headers, a footer, text that
// does not decode as declared, grouped, unsynchronised and compressed
// frames, v2.2 and v2.3 tags, ID3v1 and APEv2 tags, dates as taggers write
// them, iTunes' plain frame sizes, what taggers leave after the frames or
// behind the tag. Each keeps every frame, field and item the conversion does not
// mean to change.

#include "UserFilesRoundTrip.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>

#include "Base/Database/AudioFileTags/id3v2/Id3v2Readers.h"

#include "AudioFixture.h"
#include "CratevertProcess.h"

namespace userfiles {

namespace {

// The lines of mutagen and the tag library for the frames of the maker's
// usual tag (texts, comment, picture, markers), and the header's: readers
// that could read none of them before the conversion read them once the
// tag is written anew.
const std::vector<std::string> kReadAnew = {"taglib ",       "ID3v2 header",  "TIT2 encoding",
                                            "TPE1 encoding", "TALB encoding", "COMM::eng ",
                                            "APIC:front ",   "GEOB:Serato Markers_ "};

const std::vector<Case>& id3Cases()
{
    // An MP3 file without an ID3v1 tag gets one: the save of an MPEG file
    // makes it from the ID3v2 tag.
    const std::vector<std::string> kMp3Added = with(kId3Added, {"ID3v1 "});
    // An extended header states the padding and checks the frames: it
    // follows them. A v2.3 one, past which the tag library reads no frame,
    // is left out, and its flag with it.
    const std::vector<std::string> kMp3AddedExtended = with(kMp3Added, {"ID3v2 extended-header"});
    const std::vector<std::string> kMp3DroppedExtended = with(kMp3AddedExtended, {"ID3v2 header", "taglib "});
    // A new ID3v2 tag with this program's frames alone, which mutagen reads
    // where it found no tag before.
    const std::vector<std::string> kNewTag = with(kId3Added, {"ID3v2 header", "mutagen cannot read"});
    static const std::vector<Case> s_cases = {
        {"mp3-v23-extended-header", "id3", "extended.mp3", kMp3DroppedExtended, ""},
        {"mp3-v23-extended-header-crc", "id3", "extended-crc.mp3", kMp3DroppedExtended, ""},
        {"aiff-v23-extended-header", "id3", "extended.aiff",
         with(kId3Added, {"chunk 'ID3 ' ID3v2 extended-header", "chunk 'ID3 ' ID3v2 header", "taglib chunk 'ID3 ' "}),
         ""},
        {"wav-v23-extended-header", "id3", "extended.wav",
         with(kWavAdded, {"chunk 'id3 ' ID3v2 extended-header", "chunk 'id3 ' ID3v2 header", "taglib chunk "}), ""},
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
        // every frame under its v2.3 name with the same values (the
        // picture's format a MIME type).
        {"mp3-v22", "id3", "v22.mp3",
         with(kMp3Added, {"ID3v2 header", "TT2 ", "TP1 ", "TAL ", "TYE ", "COM ", "PIC ", "TIT2 raw", "TPE1 raw",
                          "TALB raw", "TYER raw", "COMM raw", "APIC raw", "taglib APIC ", "strict "}),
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
        // What the frame walk does not read stays as stored, behind the
        // padding: a frame of other characters among them, at which the
        // tag library stops.
        {"mp3-v24-frame-id-lowercase", "id3", "frame-id-lowercase.mp3",
         with(kMp3Added, {"TxXX raw", "ID3v2 after the frames", "taglib ", "strict "}), ""},
        {"mp3-second-tag", "id3", "second-tag.mp3", kMp3Added, ""},
        // The extended header states one byte less than it holds: mutagen and
        // the tag library read no frame of the tag until it is written anew
        // with the size it holds.
        {"mp3-v24-extended-header-short", "id3", "extended-short.mp3", with(kMp3AddedExtended, kReadAnew), ""},
        {"mp3-v24-junk-after-frames", "id3", "junk-after-frames.mp3", kMp3Added, ""},
        {"mp3-v24-text-in-padding", "id3", "text-in-padding.mp3", kMp3Added, ""},
        // iTunes' plain frame sizes in v2.4: new frames get them too, after
        // the user's. The tag library reads a last frame of 128 bytes or more
        // before the padding (the markers) with a sync-safe size; with the
        // private frame behind it, with its plain size.
        {"mp3-v24-itunes-sizes", "id3", "itunes-sizes.mp3", with(kMp3Added, {"taglib GEOB ", "frame sizes differ"}),
         ""},
        {"mp3-v24-itunes-picture", "id3", "itunes-picture.mp3",
         with(kMp3Added, {"taglib GEOB ", "frame sizes differ"}), ""},
        {"mp3-frame-past-end", "id3", "past-end.mp3", kMp3Added,
         "damaged ID3v2 tag: frame TPE2 (5000 bytes) runs past the end of the tag"},
        {"mp3-encrypted-title", "id3", "encrypted.mp3", kMp3Added,
         "the ID3v2 frame TIT2 can not be read: encrypted"},
    };
    return s_cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Id3, UserFilesRoundTrip, ::testing::ValuesIn(id3Cases()), caseName);

namespace {

// Tags whose frames readers may lay out their own way (see make_id3.py's
// edges of the frame walk). Each converts with the readers agreeing on the
// private frame and on the size of every frame, the user's frames and what
// a tagger left after them kept as they were, and the second and the third
// conversion change no byte.
const std::vector<Case>& walkCases()
{
    const std::vector<std::string> kPodcastReadAnew = {"CHAP", "COMM", "TIT3", "TPE1", "WXXX", "frame sizes differ"};
    std::vector<std::string> kPodcastChunkReadAnew;
    for (const std::string& s : kPodcastReadAnew)
        kPodcastChunkReadAnew.push_back("chunk 'ID3 ' " + s);
    const std::string kTwoWays = "its ID3v2 frame sizes can be read two ways";
    const std::vector<std::string> kMp3Added = with(kId3Added, {"ID3v1 "});
    static const std::vector<Case> s_cases = {
        // A sync-safe tag whose last frame (171 or 167 characters) read with
        // a plain size reaches over the text behind it into the padding, as
        // mutagen reads it: once written anew, mutagen reads the frame as
        // the tag library does, the text after the frames.
        {"mp3-v24-long-title-text-behind", "id3", "long-title-text.mp3",
         with(kMp3Added, {"TIT2 raw", "TIT2 encoding", "ID3v2 after the frames", "frame sizes differ"}), ""},
        {"mp3-v24-long-comment-text-behind", "id3", "long-comment-text.mp3",
         with(kMp3Added, {"COMM raw", "COMM::eng ", "ID3v2 after the frames", "frame sizes differ"}), ""},
        // Frames of fewer than 128 bytes, which read the same either way,
        // then text or 0xFF bytes, then padding of 0 to 4096 bytes.
        {"mp3-v24-small-frames-text-0", "id3", "small-text-0.mp3", kMp3Added, ""},
        {"mp3-v24-small-frames-text-300", "id3", "small-text-300.mp3", kMp3Added, ""},
        {"mp3-v24-small-frames-text-2048", "id3", "small-text-2048.mp3", kMp3Added, ""},
        {"mp3-v24-small-frames-text-4096", "id3", "small-text-4096.mp3", kMp3Added, ""},
        {"mp3-v24-small-frames-ff-0", "id3", "small-ff-0.mp3", kMp3Added, ""},
        {"mp3-v24-small-frames-ff-300", "id3", "small-ff-300.mp3", kMp3Added, ""},
        {"mp3-v24-small-frames-ff-2048", "id3", "small-ff-2048.mp3", kMp3Added, ""},
        {"mp3-v24-small-frames-ff-4096", "id3", "small-ff-4096.mp3", kMp3Added, ""},
        {"aiff-v24-small-frames-text-0", "id3", "small-text-0.aiff", kId3Added, ""},
        {"aiff-v24-small-frames-text-300", "id3", "small-text-300.aiff", kId3Added, ""},
        {"aiff-v24-small-frames-text-2048", "id3", "small-text-2048.aiff", kId3Added, ""},
        {"aiff-v24-small-frames-text-4096", "id3", "small-text-4096.aiff", kId3Added, ""},
        {"aiff-v24-small-frames-ff-0", "id3", "small-ff-0.aiff", kId3Added, ""},
        {"aiff-v24-small-frames-ff-300", "id3", "small-ff-300.aiff", kId3Added, ""},
        {"aiff-v24-small-frames-ff-2048", "id3", "small-ff-2048.aiff", kId3Added, ""},
        {"aiff-v24-small-frames-ff-4096", "id3", "small-ff-4096.aiff", kId3Added, ""},
        // A podcast's table of contents and chapters with sub-frames.
        {"mp3-v24-chapters", "id3", "chapters.mp3", kMp3Added, ""},
        // Two bytes, fewer than a frame header, then zeros.
        {"mp3-v23-junk-short", "id3", "junk-short-v23.mp3", kMp3Added, ""},
        {"mp3-v24-junk-short", "id3", "junk-short-v24.mp3", kMp3Added, ""},
        // An extended header (update and CRC) that states one byte less than
        // it holds, the CRC's last byte a capital, a digit, a small letter, a
        // control character; a CRC of zeros.
        {"mp3-v24-extended-header-short-capital", "id3", "extended-short-capital.mp3",
         with(kMp3Added, with({"ID3v2 extended-header"}, kReadAnew)), ""},
        {"mp3-v24-extended-header-short-digit", "id3", "extended-short-digit.mp3",
         with(kMp3Added, with({"ID3v2 extended-header"}, kReadAnew)), ""},
        {"mp3-v24-extended-header-short-small", "id3", "extended-short-small.mp3",
         with(kMp3Added, with({"ID3v2 extended-header"}, kReadAnew)), ""},
        {"mp3-v24-extended-header-short-control", "id3", "extended-short-control.mp3",
         with(kMp3Added, with({"ID3v2 extended-header"}, kReadAnew)), ""},
        {"mp3-v24-extended-header-short-zero-crc", "id3", "extended-short-zero-crc.mp3",
         with(kMp3Added, with({"ID3v2 extended-header"}, kReadAnew)), ""},
        // The first bytes of a frame header at the tag's end, in an MP3 file
        // and in the "id3 " chunk of an AIFF-C file (which mutagen does not
        // read).
        {"mp3-v23-cut-frame-header", "id3", "cut-frame-header.mp3", kMp3Added, ""},
        {"aifc-v23-cut-frame-header", "id3", "cut-frame-header-aifc.aiff",
         with(kId3Added, {"chunk 'id3 ' PRIV:ZENDRIX4 "}), ""},
        // v2.2 bytes after the frames that read as the v2.4 frame ASPI once
        // the tag is a v2.3 tag.
        {"mp3-v22-junk-aspi", "id3", "v22-aspi.mp3",
         with(kMp3Added, {"ID3v2 header", "TT2 ", "TP1 ", "TIT2 raw", "TPE1 raw", "strict "}), ""},
        // A look-alike of a tag header before the tag: the tag library takes
        // it for the tag, mutagen and this walk read a tag at the start
        // alone; none of them reads the user's frames before.
        {"mp3-id3-look-alike", "id3", "look-alike.mp3",
         with(kMp3Added, with({"mutagen cannot read", "strict ", "TIT2 raw", "TPE1 raw", "TALB raw", "COMM raw", "APIC raw",
                               "GEOB raw"},
                              kReadAnew)),
         ""},
        // iTunes' plain sizes in an AIFF ID3 chunk, a picture of 7000 bytes
        // last: the tag library reads the picture with the sync-safe size
        // 3544, and would read a private frame behind it of a size without a
        // byte of 0x80 or more so; before it, ffmpeg would take that frame's
        // plain size for a sync-safe one (its data has zero bytes where that
        // leads) and lose the picture. Zero bytes behind the private tag give
        // its frame a size every reader reads right, behind the picture,
        // which the tag library then reads with its plain size.
        {"aiff-v24-itunes-picture-last", "id3", "itunes-picture-last.aiff",
         with(kId3Added, {"taglib chunk 'ID3 ' APIC ", "chunk 'ID3 ' frame sizes differ"}), ""},
        // The same sizes in a WAV "id3 " chunk, the picture first, then the
        // title and the markers last (their cues: UserFilesCuesTest.cpp).
        // The record of the INFO copies goes behind the markers, which the
        // tag library then reads with their plain size.
        {"wav-v24-itunes-picture", "id3", "itunes-picture.wav",
         with(kWavAdded, {"taglib chunk GEOB ", "chunk frame sizes differ"}), ""},
        // mutagen's sync-safe sizes: a title, a chapter of fewer than 128
        // bytes, a comment of 196 (00 00 01 44) and a chapter of more. Read
        // plain, the comment ends on the second chapter's sub-frames, more
        // frames the documents define, and the walk ends in the padding;
        // mutagen reads it so, the tag library and the strict walk
        // sync-safe, as the documents state the sizes. The private frame
        // joins them sync-safe, and mutagen reads the comment and the
        // chapter once it is written.
        {"mp3-v24-podcast-chapters-0", "id3", "podcast-0.mp3", with(kMp3Added, kPodcastReadAnew), ""},
        {"mp3-v24-podcast-chapters-256", "id3", "podcast-256.mp3", with(kMp3Added, kPodcastReadAnew), ""},
        {"aiff-v24-podcast-chapters-0", "id3", "podcast-0.aiff", with(kId3Added, kPodcastChunkReadAnew), ""},
        {"aiff-v24-podcast-chapters-256", "id3", "podcast-256.aiff", with(kId3Added, kPodcastChunkReadAnew), ""},
        // Plain sizes with no size byte of 0x80 or more, the last frame a
        // picture of 4,660 bytes or Serato's markers of 768 whose sync-safe
        // size ends them at zero bytes of their own: both walks end where
        // readers end the frames.
        {"mp3-v24-plain-last-picture", "id3", "plain-last-picture.mp3", kMp3Added, kTwoWays},
        {"mp3-v24-plain-last-markers", "id3", "plain-last-markers.mp3", kMp3Added, kTwoWays},
        {"aiff-v24-plain-last-picture", "id3", "plain-last-picture.aiff", kId3Added, kTwoWays},
        // Plain sizes, a title of 200 bytes (00 00 00 c8), the other frames
        // under 128 bytes, then what a tagger left: plain sizes are the one
        // reading. Where the private frame's size has no byte of 0x80 or
        // more, the tag library would misread it last, ffmpeg before another
        // frame: zero bytes behind the private tag give it one.
        {"mp3-v24-one-reading-text", "id3", "one-reading-text.mp3", kMp3Added, ""},
        {"mp3-v24-one-reading-ff", "id3", "one-reading-ff.mp3", kMp3Added, ""},
        {"aiff-v24-one-reading-text", "id3", "one-reading-text.aiff", kId3Added, ""},
        // A look-alike of a tag header of no known version, then 50 bytes,
        // then a v2.3 tag on a VBR file: the audio is measured from the end
        // of the tag found, as the next conversion measures it.
        {"mp3-vbr-id3-look-alike", "id3", "look-alike-vbr.mp3",
         with(kMp3Added, with({"mutagen cannot read", "TIT2 raw", "TPE1 raw", "TALB raw", "COMM raw", "APIC raw",
                               "GEOB raw", "strict "},
                              kReadAnew)),
         ""},
        // ffmpeg's chapters of a podcast or a mix: CHAP and CTOC of plain sizes,
        // the other frames sync-safe (v2.4).
        {"mp3-ffmpeg-chapters-27", "id3", "ffmpeg-chapters-27.mp3", kMp3Added, ""},
        {"mp3-ffmpeg-chapters-40", "id3", "ffmpeg-chapters-40.mp3", kMp3Added, ""},
        {"mp3-ffmpeg-chapters-60", "id3", "ffmpeg-chapters-60.mp3", kMp3Added, ""},
        {"mp3-ffmpeg-mix-30", "id3", "ffmpeg-mix-30.mp3", kMp3Added, ""},
        {"mp3-ffmpeg-v23-chapters-40", "id3", "ffmpeg-v23-chapters-40.mp3", kMp3Added, ""},
        {"aiff-ffmpeg-chapters-40", "id3", "ffmpeg-chapters-40.aiff", kId3Added, ""},
        {"aiff-ffmpeg-chapters-60", "id3", "ffmpeg-chapters-60.aiff", kId3Added, ""},
        // Show notes of 128 bytes or more (sync-safe) beside a table of
        // contents of 60 chapters whose plain size (00 00 01 28) reads as
        // another sync-safe one: this walk reads the table's size sync-safe,
        // the tag library and ffmpeg plain, and no place keeps their chapters.
        {"mp3-ffmpeg-notes-60", "id3", "ffmpeg-notes-60.mp3", kMp3Added,
         "the ID3v2 tag would not read as written in other programs: the tag library would lose a frame it reads "
         "now"},
        // iTunes' plain sizes, small texts first, a picture and the markers
        // after them: a strict reader reads the texts, and would misread the
        // private frame before them. It goes last, where the tag library
        // reads the markers with their plain size too.
        {"mp3-v24-itunes-texts-first", "id3", "itunes-texts-first.mp3",
         with(kMp3Added, {"taglib GEOB ", "frame sizes differ"}), ""},
        {"aiff-v24-itunes-texts-first", "id3", "itunes-texts-first.aiff",
         with(kId3Added, {"taglib chunk 'ID3 ' GEOB ", "chunk 'ID3 ' frame sizes differ"}), ""},
        // Plain sizes, a title of 200 bytes, the markers (361 bytes) last,
        // then text a tagger left: the plain walk reads on past the
        // sync-safe one to that text, and the tag is read plain. The tag
        // library reads the markers plain by the text behind them, and a last
        // frame plain where its size has a byte of 0x80 or more: the private
        // frame goes last, and where its size has none, zero bytes behind the
        // private tag give it one.
        {"mp3-v24-plain-title-markers-left", "id3", "plain-title-markers-left.mp3", kMp3Added, ""},
        {"mp3-v24-plain-title-markers-left-short-artist", "id3", "plain-title-markers-left-short-artist.mp3",
         kMp3Added, ""},
        // iTunes' plain sizes: a title of 139 letters, an artist of N, a
        // comment of 128 letters last. exiftool and GStreamer read a private
        // frame whose plain size has no byte of 0x80 or more sync-safe and
        // lose what follows it (the comment, with an artist of 23 to 86
        // letters but for a few): it goes last, of a size with such a byte.
        {"mp3-v24-itunes-artist-1", "id3", "itunes-artist-1.mp3", kMp3Added, ""},
        {"mp3-v24-itunes-artist-23", "id3", "itunes-artist-23.mp3", kMp3Added, ""},
        {"mp3-v24-itunes-artist-48", "id3", "itunes-artist-48.mp3", kMp3Added, ""},
        {"mp3-v24-itunes-artist-86", "id3", "itunes-artist-86.mp3", kMp3Added, ""},
        {"mp3-v24-itunes-artist-127", "id3", "itunes-artist-127.mp3", kMp3Added, ""},
        // A title whose data length states more than it holds: the tag
        // library reads its text on into the bytes behind it, where the
        // private frame does not go.
        {"mp3-v24-data-length-last", "id3", "data-length-last.mp3", kMp3Added, ""},
        {"mp3-v24-data-length-first", "id3", "data-length-first.mp3", kMp3Added, ""},
        {"aiff-v24-data-length-last", "id3", "data-length-last.aiff", kId3Added, ""},
        // A tag behind other bytes whose size runs over the audio frames
        // players play: moving it to the start would take them into it.
        {"mp3-id3-tag-over-audio", "id3", "tag-over-audio.mp3", kMp3Added,
         "the ID3v2 tag behind other bytes at the start of the file runs over its audio"},
    };
    return s_cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Id3Walk, UserFilesRoundTrip, ::testing::ValuesIn(walkCases()), caseName);

namespace {

// ffprobe's view of a file: its chapters (times and titles) and its tags,
// all but the private frames, which ffmpeg shows by their owner.
std::string ffprobeView(const std::string& sPath, std::string* pPrivate = nullptr)
{
    std::string sOut;
    EXPECT_TRUE(audiotest::shell("ffprobe -v error -show_chapters -show_entries format_tags -of default " +
                                     audiotest::quote(sPath) + " 2>/dev/null",
                                 &sOut))
        << sOut;
    std::string sView;
    std::istringstream lines(sOut);
    for (std::string sLine; std::getline(lines, sLine);) {
        if (sLine.compare(0, 15, "TAG:id3v2_priv.") != 0)
            sView += sLine + "\n";
        else if (pPrivate)
            *pPrivate += sLine + "\n";
    }
    return sView;
}

class UserFilesFfprobe : public UserFilesRoundTrip {};

} // namespace

// The files of the walk's edges ffmpeg writes or reads its own way: after
// the conversion ffprobe shows every chapter and tag it showed before, and
// the private frame where the track converted.
TEST_P(UserFilesFfprobe, ShowsWhatItShowedBefore)
{
    const Case& c = GetParam();
    const std::string sPath = make(c);
    const std::string sBefore = ffprobeView(sPath);
    const cratevert_test::Result result = cratevert_test::run({"-f:" + m_sFolder});
    ASSERT_EQ(result.code, 0) << result.out << result.err;
    std::string sPrivate;
    EXPECT_EQ(ffprobeView(sPath, &sPrivate), sBefore);
    // ffmpeg shows no private frame of an AIFF file.
    if (c.sFailure.empty() && std::string(c.pFile).find(".mp3") != std::string::npos) {
        EXPECT_NE(sPrivate.find("TAG:id3v2_priv.ZENDRIX4="), std::string::npos) << sPrivate;
    }
}

namespace {

std::vector<Case> ffprobeCases()
{
    std::vector<Case> cases;
    for (const Case& c : walkCases()) {
        // A WAV file's tags are its INFO list's to ffmpeg.
        const std::string sName = c.pName;
        if (sName.compare(0, 4, "wav-") == 0)
            continue;
        if (sName.find("ffmpeg") != std::string::npos || sName.find("itunes") != std::string::npos ||
            sName.find("plain") != std::string::npos || sName.find("podcast") != std::string::npos)
            cases.push_back(c);
    }
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Id3Walk, UserFilesFfprobe, ::testing::ValuesIn(ffprobeCases()), caseName);

namespace {

bool have(const std::string& sProgram)
{
    return audiotest::shell("command -v " + sProgram + " >/dev/null 2>&1");
}

// The frames a reader's walk (Id3v2Readers) reads of the v2.4 tag at the
// start of an MP3 file, each by its bytes (header and data).
std::set<std::string> framesByBytes(const std::string& sFile,
                                    void (*walk)(const unsigned char*, std::size_t, std::vector<Id3v2FramePlace>&))
{
    std::vector<Id3v2FramePlace> places;
    walk(reinterpret_cast<const unsigned char*>(sFile.data()), sFile.size(), places);
    std::set<std::string> frames;
    for (const Id3v2FramePlace& place : places)
        frames.insert(sFile.substr(10 + place.uAt, 10 + place.uSize));
    return frames;
}

// The lines of a program's view of a file.
std::set<std::string> linesOf(const std::string& sCommand)
{
    std::string sOut;
    EXPECT_TRUE(audiotest::shell(sCommand, &sOut)) << sCommand << "\n" << sOut;
    std::set<std::string> lines;
    std::istringstream in(sOut);
    for (std::string sLine; std::getline(in, sLine);)
        lines.insert(sLine);
    return lines;
}

// exiftool's values of the ID3 tags, as "group:name: value"; its private
// frames' data apart.
std::set<std::string> exifToolView(const std::string& sPath)
{
    return linesOf("exiftool -s -a -G1 -ID3:all --ID3v2_4:Private " + audiotest::quote(sPath) +
                   " | grep -v '^\\[ID3v2_4\\] *ZENDRIX4 '");
}

// The tags GStreamer's discoverer shows of the file, but private frames,
// whose data it shows as buffers.
std::set<std::string> gstreamerView(const std::string& sPath)
{
    return linesOf("gst-discoverer-1.0 -v " + audiotest::quote(sPath) +
                   " | sed -n '/^  Tags:/,/^  [^ ]/p' | grep -v 'private-data\\|^  [^ ]'");
}

std::string missing(const std::set<std::string>& before, const std::set<std::string>& after)
{
    std::vector<std::string> lost;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(lost));
    std::string s;
    for (const std::string& sLine : lost)
        s += "  " + sLine.substr(0, 160) + "\n";
    return s;
}

class UserFilesOtherReaders : public UserFilesRoundTrip {};

} // namespace

// Tags whose frames exiftool and GStreamer read by the bytes of their sizes
// alone, and tags whose frames the tag library reads on past their end
// (whose values the round trip compares): after the conversion the walks of
// exiftool and GStreamer (Id3v2Readers) still read every frame they read,
// and exiftool and gst-discoverer, where installed, show every value they
// showed.
TEST_P(UserFilesOtherReaders, ReadEveryFrameTheyReadBefore)
{
    const Case& c = GetParam();
    const std::string sPath = make(c);
    const std::string sOriginal = omtest::readFile(sPath);
    const bool bExifTool = have("exiftool");
    const bool bGStreamer = have("gst-discoverer-1.0");
    const std::set<std::string> exifBefore = bExifTool ? exifToolView(sPath) : std::set<std::string>();
    const std::set<std::string> gstBefore = bGStreamer ? gstreamerView(sPath) : std::set<std::string>();
    const cratevert_test::Result result = cratevert_test::run({"-f:" + m_sFolder});
    ASSERT_EQ(result.code, 0) << result.out << result.err;
    const std::string sConverted = omtest::readFile(sPath);
    if (!c.sFailure.empty()) {
        EXPECT_NE(result.err.find(c.sFailure), std::string::npos) << result.err;
        EXPECT_TRUE(sConverted == sOriginal) << "a file that failed was changed";
        return;
    }
    const struct {
        const char* pName;
        void (*walk)(const unsigned char*, std::size_t, std::vector<Id3v2FramePlace>&);
    } walks[] = {{"exiftool", &framesAsExifToolReads}, {"GStreamer", &framesAsGStreamerReads}};
    for (const auto& w : walks) {
        SCOPED_TRACE(w.pName);
        const std::set<std::string> before = framesByBytes(sOriginal, w.walk);
        const std::set<std::string> after = framesByBytes(sConverted, w.walk);
        EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()))
            << "lost:\n" << missing(before, after);
    }
    if (bExifTool) {
        const std::set<std::string> after = exifToolView(sPath);
        EXPECT_TRUE(std::includes(after.begin(), after.end(), exifBefore.begin(), exifBefore.end()))
            << "exiftool lost:\n" << missing(exifBefore, after);
    }
    if (bGStreamer) {
        const std::set<std::string> after = gstreamerView(sPath);
        EXPECT_TRUE(std::includes(after.begin(), after.end(), gstBefore.begin(), gstBefore.end()))
            << "GStreamer lost:\n" << missing(gstBefore, after);
    }
    if (!bExifTool || !bGStreamer)
        GTEST_SKIP() << "exiftool or gst-discoverer-1.0 is not installed: the walks alone were checked";
}

namespace {

std::vector<Case> otherReaderCases()
{
    std::vector<Case> cases;
    for (const Case& c : walkCases()) {
        const std::string sName = c.pName;
        if (sName.compare(0, 4, "mp3-") == 0 &&
            (sName.find("itunes") != std::string::npos || sName.find("data-length") != std::string::npos ||
             sName.find("plain") != std::string::npos))
            cases.push_back(c);
    }
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Id3Walk, UserFilesOtherReaders, ::testing::ValuesIn(otherReaderCases()), caseName);

} // namespace userfiles
