#pragma once
// The frames of the ID3v2 tag a file holds, as their bytes stand in the
// file. A frame the writer leaves as it was read renders into the very bytes
// it was read from; copying them saves the library's render of every text,
// marker object and private frame the write does not touch.
//
// A stored body stands for a frame only when it is, byte for byte, what the
// library's render of the frame as it is now gives: the frame's kind is one
// whose render is known here (plain text frames in Latin-1 or UTF-8, general
// encapsulated objects and private frames in Latin-1) and every value of the
// frame matches the stored bytes. A frame changed since the read, or one the
// library would render differently (another encoding, a text it would trim),
// finds no body and is rendered by the library as before.

#include <taglib/id3v2frame.h>

#include <cstddef>
#include <cstdint>

class Id3v2StoredFrames {
public:
    // pTag holds the uSize bytes of the file's tag, from its "ID3" on; null
    // (or a tag whose frames cannot be walked plainly) stores nothing. The
    // bytes must outlive this object.
    Id3v2StoredFrames(const unsigned char* pTag, std::size_t uSize);

    // The stored body the library would render the frame into, or null.
    // pId is the frame's four-character ID. Frames are asked in the tag's
    // order; each stored body serves at most one frame.
    const unsigned char* bodyOf(const TagLib::ID3v2::Frame& frame, const char* pId, std::size_t& uSize);

private:
    struct Stored {
        std::uint32_t uId;
        std::size_t uAt;
        std::size_t uSize;
    };
    // More frames than this in one tag are not stored: the frames beyond are
    // rendered by the library.
    static constexpr std::size_t kMaxFrames = 64;

    const unsigned char* m_pTag;
    Stored m_frames[kMaxFrames];
    std::size_t m_uCount = 0;
    // Stored frames before this one have served or were passed.
    std::size_t m_uNext = 0;
};
