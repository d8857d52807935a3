#pragma once
// Where other readers of ID3v2 tags find a tag's frames: the tag library
// under this program (TagLib 1.13, as any program that uses it reads a file),
// mutagen (1.46, the reader of tag editors such as Picard and Quod Libet),
// ffmpeg (5.1, under players, ffprobe and the tools that make podcasts and
// mixes), a strict reader of the documents' sizes (eyeD3 0.9), exiftool
// (12.57, behind file managers' and catalogues' views of a file) and
// GStreamer (1.22, under Rhythmbox, Totem and most Linux desktop players).
// Each has its own walk of the frames, with its own mistakes:
//
// - the tag library takes a v2.3 extended header's size for one of v2.4 and
//   starts the frames inside it; stops at a frame whose ID has other
//   characters or that holds no bytes; takes a v2.4 frame's size plain when
//   the sync-safe size leads to no frame ID and the plain one does (iTunes),
//   frame by frame; and with a footer ends the frames ten bytes early; a
//   v2.4 frame with a data length (flag 0x0001) and no unsynchronisation
//   it reads by that length, from the bytes behind the frame where it
//   states more than the frame holds;
// - mutagen decides for the whole of a v2.4 tag whether its sizes are
//   sync-safe or plain, by counting the frames it knows that either walk
//   meets and where each ends; passes over frames it cannot name or that
//   hold no bytes; and ends the frames at a header of zeros;
// - ffmpeg decides frame by frame: a v2.4 size of 0x80 or more is read
//   sync-safe where four capitals and digits or four zero bytes follow the
//   frame so read, else plain where they follow it so, else the walk ends;
//   it passes over frames of any ID and ten zero bytes at a time, ends the
//   frames at any other header whose first byte is zero, and walks a v2.3
//   tag's unsynchronised bytes as stored by sizes of the bytes undone;
// - the strict reader takes the sizes as the documents state them (v2.4
//   sync-safe, v2.3 plain), whatever follows, and ends the frames at a
//   header that is no frame (an ID of other characters, zeros among them)
//   or at one that runs past the tag, which it reads as far as the tag goes
//   (its size as stated here);
// - exiftool and GStreamer read a v2.4 frame's size sync-safe where no byte
//   of it has its high bit, plain where one has, whatever follows: iTunes'
//   plain size of a frame of 128 bytes or more whose bytes are all below
//   0x80 they misread, and with it every frame after it. exiftool passes
//   over frames of any ID and ends the frames at a header of zeros;
//   GStreamer ends them at an ID whose first byte is zero. Both end them at
//   a frame that runs past the tag.
//
// A tag this program writes must read the same in them as in its own walk
// (Id3v2Layout): the writer checks the frames it made against these walks
// before the tag goes into a file. Only the walks are modelled, no values.

#include <cstddef>
#include <cstdint>
#include <vector>

// A frame as a reader finds it: where its header stands in the tag's body
// (after the tag header, with a v2.2 or v2.3 tag's unsynchronisation
// undone) and the size of its data as the reader takes it.
struct Id3v2FramePlace {
    std::size_t uAt = 0;
    std::size_t uSize = 0;
    // The bytes behind the frame the reader takes for part of its data (the
    // tag library's reading by a data length), but the zero bytes they end
    // in, which leave a text as it is. Not part of where the frame stands.
    std::size_t uBeyond = 0;

    bool operator==(const Id3v2FramePlace& other) const { return uAt == other.uAt && uSize == other.uSize; }
};

// The frames the tag library reads of the tag at the start of the n bytes
// at p (header, body and any footer).
void framesAsTagLibReads(const unsigned char* p, std::size_t n, std::vector<Id3v2FramePlace>& out);

// The frames mutagen keeps of the same tag: those it can name (a known
// frame, or an ID of capital letters and digits) and that hold bytes. None
// where it refuses the tag (flags its version does not define, sizes that
// are not sync-safe).
void framesAsMutagenReads(const unsigned char* p, std::size_t n, std::vector<Id3v2FramePlace>& out);

// The frames ffmpeg reads of the same tag: all whose ID does not start with
// a zero byte and that hold bytes. The bytes after the tag (n may reach past
// it) are those its checks of a size may read.
void framesAsFfmpegReads(const unsigned char* p, std::size_t n, std::vector<Id3v2FramePlace>& out);

// The frames the strict reader reads of the same tag, and whether its walk
// read every byte that is not padding (else it ended at bytes it took for no
// frame).
bool framesAsStrictReads(const unsigned char* p, std::size_t n, std::vector<Id3v2FramePlace>& out);

// The frames exiftool reads of a v2.3 or v2.4 tag: those whose ID is four
// capitals or digits (of the frames it passes over, all it names) and that
// hold bytes, but a v2.4 frame whose data length states other than what it
// holds, whose value it does not take.
void framesAsExifToolReads(const unsigned char* p, std::size_t n, std::vector<Id3v2FramePlace>& out);

// The frames GStreamer reads of a v2.3 or v2.4 tag: every frame its walk
// meets, of any ID, those of no bytes too.
void framesAsGStreamerReads(const unsigned char* p, std::size_t n, std::vector<Id3v2FramePlace>& out);

// Whether exiftool and GStreamer read a v2.4 frame's plain size as it is:
// one under 128 or with a byte of 0x80 or more.
bool id3v2PlainSizeReadsOneWay(std::uint32_t uSize);

// The four-character frame IDs mutagen knows (a class of its own for each),
// as one number each: the frames its decision between the sizes counts.
std::vector<std::uint32_t> framesMutagenKnows();
