#pragma once
// An edit of an ID3v2 tag at the level of its frames, in the tag's own
// version. Every frame the edit does not remove or replace is written back
// as the tag stores it, byte for byte (its flags, its encodings, its
// unsynchronisation); only the frames the edit makes are rendered, in the
// version of the tag (a v2.2 tag, which cannot hold four-character frames,
// becomes a v2.3 tag with the same frames; one holding a frame v2.3 has no
// name for is not rendered). The header keeps the tag's version and flags;
// a v2.4 extended header keeps its flags and is brought up to date (the size
// it holds, its checksum), a v2.3 one, which the tag library cannot read
// past, is left out; a tag with a footer keeps it. A v2.4 tag of plain frame
// sizes (iTunes) gets new frames of plain sizes.
//
// What no reader takes for a frame (bytes a tagger left after the frames,
// frames of other characters or of no bytes) stays in the tag as stored, but
// behind zero bytes of padding, where every reader has ended the frames. A
// tag is written only when this program's walk of it finds every frame
// where it was put, and the other readers (Id3v2Readers: the tag library,
// mutagen, ffmpeg, a strict one; exiftool and GStreamer in a v2.4 tag of
// plain sizes) find the frames made here where they were put and every
// frame kept that they read before, and take no frame made here into the
// data of another.
//
// A new frame is rendered as the tag library renders a frame it made: a
// text in Latin-1 when it fits, else in UTF-8 (v2.4) or UTF-16 with a
// byte-order mark (v2.3), unless the frame it replaces had an encoding the
// version allows.

#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Readers.h"

#include "OM/GP/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A frame the edit made: its header and body as the tag version has them,
// before any unsynchronisation.
struct Id3v2NewFrame {
    std::uint32_t uReadId = 0;
    std::vector<unsigned char> bytes;
    // For a text, comment or lyrics frame: the text the tag library's getters
    // give of it.
    OM::GP::WString sText;
    // Zero bytes may follow the frame's data (the private tag, whose reader
    // reads no further than the tag): they give it a size every reader reads
    // right where the one it has does not serve.
    bool bMayGrow = false;
};

class Id3v2TagEdit {
public:
    // An edit of the layout's tag, which must outlive the edit; a layout
    // without a tag gives a new v2.4 tag.
    explicit Id3v2TagEdit(const Id3v2Layout& layout);

    // The version new frames are made in: 3 or 4.
    unsigned int version() const { return m_uVersion; }

    // Frames of this tag's version. nEncoding is the encoding wanted (that
    // of a frame replaced), -1 for the default: Latin-1 where it fits.
    Id3v2NewFrame textFrame(std::uint32_t uId, const OM::GP::WString& sText, int nEncoding = -1) const;
    // A comment or lyrics frame: language (three bytes), description, text.
    Id3v2NewFrame describedFrame(std::uint32_t uId, const unsigned char* pLanguage, const OM::GP::WString& sText,
                                 int nEncoding = -1) const;
    Id3v2NewFrame ratingFrame(const char* pEmail, unsigned int uRating, std::uint32_t uCounter) const;
    Id3v2NewFrame privateFrame(const char* pOwner, const unsigned char* pData, std::size_t uData) const;
    // The ID of a frame of v2.4 in this tag's version ("TIPL" is "IPLS" in
    // v2.3).
    std::uint32_t idInVersion(std::uint32_t uReadId) const;

    // The frames of the edited tag in their order: the tag's as it holds
    // them, then those added.
    void replace(const Id3v2StoredFrame& frame, Id3v2NewFrame newFrame);
    void remove(const Id3v2StoredFrame& frame);
    // Removes every frame, kept or made, that reads as the ID.
    void removeAll(std::uint32_t uReadId);
    void add(Id3v2NewFrame newFrame);
    // Whether the edit changed a frame.
    bool changed() const { return m_bChanged; }
    // Whether the edited tag holds a frame.
    bool hasFrames() const { return !m_slots.empty(); }
    // Whether a frame stored in the tag is still there.
    bool holds(const Id3v2StoredFrame& frame) const;

    // What the tag library's getters of the edited tag give: the text of
    // the first frame of an ID (its fields joined by blanks), of the first
    // comment without description (else the first comment), the genres of
    // the first genre frame (numbers named by the library's own list).
    OM::GP::WString firstText(std::uint32_t uReadId) const;
    OM::GP::WString comment() const;
    OM::GP::WString genre() const;

    // The tag as the file will hold it. With uSpace (the size of the tag the
    // file holds, 0 for none) large enough it is padded to exactly that
    // size, else it gets the padding of a new tag; a tag with a footer has
    // no padding. False (with the cause) for a tag no size field can state,
    // for a v2.2 tag with a frame v2.3 has no name for, and for a tag that
    // would not read as written.
    [[nodiscard]] bool render(std::uint64_t uSpace, std::vector<unsigned char>& out, std::string& sError) const;

private:
    struct Slot {
        const Id3v2StoredFrame* pKept = nullptr;
        std::size_t uNew = 0;
        // A frame the edit added rather than one that took a frame's place.
        bool bAdded = false;
    };
    std::uint32_t readIdOf(const Slot& slot) const;
    // Whether the tag is one of v2.4 whose frames have iTunes' plain sizes,
    // which exiftool and GStreamer read sync-safe where no byte of a size
    // has its high bit, and the other readers plain: the one kind of tag
    // their walks are asked about.
    bool plainSizesReadTwoWays() const { return m_uVersion >= 4 && m_layout.plainFrameSizes(); }
    // A kept frame of a v2.2 tag, as v2.3 holds it; false for one v2.3 has
    // no frame for.
    bool upgradedFrame(const Id3v2StoredFrame& frame, std::vector<unsigned char>& out) const;
    // A frame's size as the tag states its sizes.
    void putFrameSize(std::size_t uSize, unsigned char* p) const;
    std::vector<unsigned char> withHeader(std::uint32_t uId, const std::vector<unsigned char>& body) const;
    // Where the frames the edit added go among the tag's.
    enum class Place { eAfterLast, eBeforeLast, eBeforeFirst };
    // Bytes of a tag: a frame as a reader reads it, header included.
    struct ByteSpan {
        const unsigned char* p;
        std::size_t n;
    };
    // An order of spans in which those of the same bytes are equivalent.
    static bool lessBytes(const ByteSpan& a, const ByteSpan& b);
    // What one of the other readers (Id3v2Readers) reads of the tag the file
    // holds: whether its frames hold every frame this program's walk reads;
    // and, in the order of lessBytes, those a tag written anew must hold as
    // they are: the ones this walk reads too and the edit keeps as stored,
    // and those that end among bytes after the frames of this walk that are
    // no padding (a reader may know better than the walk there).
    struct ReadBefore {
        bool bWhole = true;
        std::vector<ByteSpan> held;
    };
    std::vector<ReadBefore> readBefore() const;
    // The tag with the frames the edit added at the place, of sizes plain
    // or sync-safe, uGrow zero bytes behind the data of an added frame that
    // may grow, and in sNotAsWritten why it would not read as written (empty
    // when it does). False (with the cause) for a tag that cannot be
    // rendered at all.
    bool renderWith(Place ePlace, bool bPlainSizes, std::size_t uGrow, std::uint64_t uSpace,
                    const std::vector<ReadBefore>& before, bool bFfmpegMayMisreadLast, std::vector<unsigned char>& out,
                    std::string& sNotAsWritten, std::string& sError) const;
    // Empty where this program's walk of the rendered tag finds the frames
    // where they were written (in the body, after the extended header), and
    // each other reader finds the frames made here where they were put and
    // every frame it held before (but, where allowed, ffmpeg the last frame,
    // made here, behind which it then reads nothing); else which reader
    // would not.
    std::string notAsWritten(const std::vector<unsigned char>& tag, const std::vector<Id3v2FramePlace>& written,
                             const std::vector<Id3v2FramePlace>& made, const std::vector<ReadBefore>& before,
                             bool bFfmpegMayMisreadLast) const;

    const Id3v2Layout& m_layout;
    unsigned int m_uVersion;
    std::vector<Slot> m_slots;
    std::vector<Id3v2NewFrame> m_new;
    bool m_bChanged = false;
};
