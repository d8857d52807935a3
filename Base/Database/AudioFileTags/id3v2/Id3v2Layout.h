#pragma once
// An ID3v2 tag as its bytes hold it: the header, the extended header, the
// frames in their order and the footer, each frame as it is stored (so that
// a write can copy it unchanged) and as its values read (with the tag's or
// the frame's unsynchronisation undone, the group, encryption and data
// length bytes passed, a compressed frame inflated).
//
// Versions 2.2, 2.3 and 2.4 are read as their own documents define them; the
// tag library under this program gets a few of them wrong (a v2.3 extended
// header, whose size excludes itself, is taken as v2.4's; the last frame of
// a tag with a footer is dropped; a group byte is taken as the text
// encoding), which is why the frames are walked here.
//
// A tag that cannot be read whole is refused with its cause: a header with
// flags no version defines, an extended header or a frame the documents
// define that runs past the tag, a tag that is longer than the bytes given,
// compressed frames that inflate to more than a tag may hold, v2.4 frame
// sizes that read as two different tags.
// A frame this program cannot interpret (an unknown ID, encrypted or not
// inflating data) is no fault: it is kept, its values just cannot be read.
// Bytes that no reader takes for a frame (an ID of characters no version
// allows, a frame of no bytes) and what stands after the last frame and is
// not zero bytes (text or junk a tagger left in the padding, something that
// only looks like a frame and runs past the tag) are kept as stored too; a
// tag written anew puts them behind its padding, where no reader looks.
//
// This walk is the one reading of a tag's frames: where they lie, how their
// sizes are stated, and what their compressed data inflates to are all
// decided here, and nothing else inflates a frame of a tag (the tag library
// is handed tags without their frames, TagLibFdStream).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Id3v2StoredFrame {
    // The ID as stored, as one number (Id3v2Numbers.h); a three-character
    // ID (v2.2) has a zero byte last.
    std::uint32_t uId = 0;
    // The ID its values read as: the stored one; for a three-character ID
    // the four-character ID of v2.3 that replaced it (0 when none did); in
    // v2.2 and v2.3 "TDRC" for "TYER", "TIPL" for "IPLS" and "TDOR" for
    // "TORY", the names v2.4 gave them.
    std::uint32_t uReadId = 0;
    // The two flag bytes of the frame header as stored; 0 in v2.2.
    std::uint16_t uFlags = 0;
    // The frame as the tag stores it, header included.
    const unsigned char* pStored = nullptr;
    std::size_t uStored = 0;
    // The same with the tag's unsynchronisation undone (v2.2, v2.3): what a
    // checksum of the frames covers. The stored bytes in any other tag.
    const unsigned char* pPlain = nullptr;
    std::size_t uPlain = 0;
    // The frame's values (its body as the document defines it).
    const unsigned char* pData = nullptr;
    std::size_t uData = 0;
    // Why the values cannot be read, or null.
    const char* pUnreadable = nullptr;
    // No reader takes it for a frame: its ID has characters no version
    // allows, or it holds no bytes (or only the length of data it lacks).
    // The tag library stops at it, mutagen passes it over; it is kept as
    // stored, behind the padding of a tag written anew. Its values never
    // read (uReadId is 0).
    bool bJunk = false;
};

// Bytes of the tag that are no frame, as the tag stores them and with the
// tag's unsynchronisation undone.
struct Id3v2StoredSpan {
    const unsigned char* pStored = nullptr;
    std::size_t uStored = 0;
    const unsigned char* pPlain = nullptr;
    std::size_t uPlain = 0;
};

class Id3v2Layout {
public:
    static constexpr std::size_t kHeaderSize = 10;

    Id3v2Layout() = default;
    // The frames point into the layout's own buffers, which a move takes
    // along and a copy could not.
    Id3v2Layout(Id3v2Layout&&) = default;
    Id3v2Layout& operator=(Id3v2Layout&&) = default;
    Id3v2Layout(const Id3v2Layout&) = delete;
    Id3v2Layout& operator=(const Id3v2Layout&) = delete;

    // What a parse reads: the frames' values too, or only where the frames
    // lie (nothing is inflated or resynchronised; pData stays null).
    enum EReads { eValues, ePlacesOnly };

    // Reads the tag at the start of the n bytes at p (they may go on past
    // it) into a copy of its own. False, with the cause in error(), when
    // there is no tag there or it cannot be read whole.
    [[nodiscard]] bool parse(const unsigned char* p, std::size_t n, EReads eReads = eValues);
    // The same with bytes the layout takes over.
    [[nodiscard]] bool parse(std::vector<unsigned char> bytes, EReads eReads = eValues);
    // No tag: what a file without one has.
    void clear();

    bool present() const { return m_uVersion != 0; }
    const std::string& error() const { return m_sError; }

    // 2, 3 or 4 (0 without a tag), the revision and the header's flags.
    unsigned int version() const { return m_uVersion; }
    unsigned int revision() const { return m_uRevision; }
    unsigned int flags() const { return m_uFlags; }
    // Header, extended header, frames, padding and footer.
    std::size_t size() const { return m_bytes.size(); }
    const unsigned char* bytes() const { return m_bytes.data(); }
    bool hasFooter() const { return m_bFooter; }
    // Whether the whole tag after its header is unsynchronised (v2.2,
    // v2.3), or every frame is (v2.4).
    bool unsynchronised() const { return (m_uFlags & kFlagUnsynchronised) != 0; }
    // The extended header, its size field included, with the tag's
    // unsynchronisation undone; empty when there is none.
    const unsigned char* extendedHeader() const { return m_pExtended; }
    std::size_t extendedHeaderSize() const { return m_uExtended; }
    // The header says there is an extended header, but a frame stands
    // where it would (some taggers set the flag without writing one).
    bool flagsMissingExtendedHeader() const { return m_bMissingExtended; }

    // Whether the frame sizes of this v2.4 tag are plain 32-bit numbers, as
    // iTunes wrote them, rather than sync-safe ones. Sync-safe sizes, which
    // the documents define, are taken unless the bytes show otherwise: a
    // size byte of 0x80 or more; or, where the sync-safe walk does not read
    // every byte that is not padding, a plain walk that meets more of the
    // frames the documents define, or a sync-safe walk that ends among
    // bytes that are no frame while the plain one ends right where the
    // bytes that are not padding end. Sizes that read as two different tags
    // with nothing to tell them apart (both walks ending where readers end
    // the frames, the plain one after every byte that is not padding)
    // refuse the tag.
    bool plainFrameSizes() const { return m_bPlainSizes; }

    const std::vector<Id3v2StoredFrame>& frames() const { return m_frames; }
    // Where a frame's header stands in the body (after the tag header, with
    // a v2.2 or v2.3 tag's unsynchronisation undone), as readers walk it.
    std::size_t bodyOffset(const Id3v2StoredFrame& frame) const { return static_cast<std::size_t>(frame.pPlain - body()); }
    // The body readers walk: after the tag header, up to any footer, with a
    // v2.2 or v2.3 tag's unsynchronisation undone.
    const unsigned char* body() const { return m_plain.empty() ? m_bytes.data() + kHeaderSize : m_plain.data(); }
    std::size_t bodySize() const
    {
        if (!m_plain.empty() || m_bytes.size() < kHeaderSize)
            return m_plain.size();
        return m_bytes.size() - kHeaderSize - (m_bFooter ? kHeaderSize : 0);
    }
    // The bytes after the last frame up to the last one that is not zero
    // (the padding after them); empty when zero bytes alone follow.
    const Id3v2StoredSpan& trailing() const { return m_trailing; }
    // The first frame that reads as the ID, or null.
    const Id3v2StoredFrame* first(std::uint32_t uReadId) const;

    // What the compressed frames of one tag may inflate to in all; a tag
    // whose frames inflate to more is refused. A real tag with a few
    // pictures holds a few MiB, and compressed frames are rare; zeros
    // inflate a thousandfold, so that a file of less than a megabyte could
    // otherwise take gigabytes.
    // Every stream counts for what it inflates, whole or broken off.
    static constexpr std::size_t kMaxInflated = 64u << 20;
    // What the frames' compressed data inflated to in all.
    std::size_t inflated() const { return m_uInflated; }

    // Zero bytes that end the frames for every reader: mutagen takes ten of
    // them for padding (a frame header of zeros).
    static constexpr std::size_t kPaddingRun = 10;

    static constexpr unsigned int kFlagUnsynchronised = 0x80;
    static constexpr unsigned int kFlagExtendedHeader = 0x40;
    static constexpr unsigned int kFlagFooter = 0x10;

private:
    // Where a frame's bytes lie while the buffers may still grow.
    struct Offsets {
        std::size_t uPlainAt = 0;
        bool bDataMade = false;
        std::size_t uDataAt = 0;
    };
    bool fail(std::string sWhy);
    bool failInflatedSize();
    // Whether the frames of the v2.4 body after uFramesAt state their sizes
    // plainly (zero bytes alone follow uDataEnd); false with the cause in
    // m_sError when they read two ways.
    bool decideFrameSizes(const unsigned char* pBody, std::size_t uBody, std::size_t uFramesAt,
                          std::size_t uDataEnd);
    // The size of a v2.4 extended header: the one stated, or the one its
    // flags give where the frames behind that read better.
    std::size_t extendedHeaderSize(const unsigned char* pBody, std::size_t uBody, std::size_t uStated) const;
    // False when the frame's data takes the tag's inflated data past
    // kMaxInflated.
    bool readFrameData(Id3v2StoredFrame& frame, Offsets& at, const unsigned char* pBody, std::size_t uBody,
                       std::size_t uBodyAt);
    bool inflateFrame(Id3v2StoredFrame& frame, Offsets& at, const unsigned char* p, std::size_t n);
    // The stored offset of a position in the tag's plain body.
    std::size_t storedOffset(std::size_t uPlain) const;

    std::vector<unsigned char> m_bytes;
    // The body with the tag's unsynchronisation undone, and where bytes
    // were taken out (the plain offset right after each 0xFF kept).
    std::vector<unsigned char> m_plain;
    std::vector<std::size_t> m_dropped;
    // Values that had to be made: unsynchronisation undone per frame,
    // inflated data. Frames refer to them by offset until the parse ends.
    std::vector<unsigned char> m_made;
    std::vector<Id3v2StoredFrame> m_frames;
    unsigned int m_uVersion = 0;
    unsigned int m_uRevision = 0;
    unsigned int m_uFlags = 0;
    bool m_bFooter = false;
    bool m_bMissingExtended = false;
    EReads m_eReads = eValues;
    std::size_t m_uInflated = 0;
    bool m_bPlainSizes = false;
    Id3v2StoredSpan m_trailing;
    const unsigned char* m_pExtended = nullptr;
    std::size_t m_uExtended = 0;
    std::string m_sError;
};

// The four-character ID a three-character ID of v2.2 became in v2.3, as one
// number; 0 when none did (or the ID is not one of v2.2).
std::uint32_t id3v2ReadIdOfV22(std::uint32_t uId);
// Whether four bytes make a frame ID of the version: upper-case letters and
// digits (v2.3 also takes three and a zero byte, as iTunes writes them).
bool isId3v2FrameId(const unsigned char* p, unsigned int uVersion);
// Whether the ID (as one number) is a frame the documents of v2.3 and v2.4
// define, one iTunes or podcast tools added, or a v2.2 ID that v2.3 named.
bool isId3v2DefinedId(std::uint32_t uId);
// The four-character IDs of those frames.
std::vector<std::uint32_t> id3v2DefinedIds();
// Undoes unsynchronisation: every 0xFF 0x00 becomes 0xFF.
void id3v2Resynchronise(const unsigned char* p, std::size_t n, std::vector<unsigned char>& out);
// Applies unsynchronisation: a zero byte after every 0xFF that a zero byte
// or a byte from 0xE0 on follows, and after a last 0xFF.
void id3v2Unsynchronise(const unsigned char* p, std::size_t n, std::vector<unsigned char>& out);
