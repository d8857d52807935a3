#pragma once
// What the MPEG writer does as the tag library's own save of an MPEG file
// would do it, byte for byte, at a fraction of its cost: the completion of
// the ID3v2 and ID3v1 tags from each other and the render of both.
//
// An ID3v2 tag is rendered as ID3v2.4.0 into the space of the tag it
// replaces, as the library's render() followed by fitId3v2TagIntoSpace()
// would, without the library's temporary byte vectors for every frame header
// (about half of the cost of its render). The frames are taken in the tag's
// order; each frame's body is the library's own (its renderFields()), its
// header is the ID, the sync-safe body size and two zero flag bytes, as the
// library writes them. Frames the library leaves out (an ID that is not four
// characters, the tag-alter-preservation flag set, an empty body) are left
// out here too.

#include "Base/Database/AudioFileTags/Id3v2Numbers.h"

#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace TagLib {
namespace ID3v1 {
class Tag;
}
namespace MPEG {
class File;
}
} // namespace TagLib

// uSpace is the complete size of the ID3v2 tag the file holds, the one `tag`
// was read from (0 when the file has none). The tag fitted to exactly uSpace
// bytes by its padding when its frames fit there; else the tag as the
// library renders it, with its default padding.
// The empty vector when the library's own road must be taken (a space no
// sync-safe size can state).
// pStored, when given, holds the uStoredSize bytes of that tag as the file
// holds them: a frame whose render is exactly its bytes there is copied from
// there (see Id3v2StoredFrames).
TagLib::ByteVector renderId3v2TagForSpace(TagLib::ID3v2::Tag& tag, std::uint64_t uSpace,
                                          const unsigned char* pStored = nullptr, std::size_t uStoredSize = 0);

// Whether renderId3v2TagForSpace writes the frame: the library leaves out a
// frame whose ID is not four characters or whose header asks for it to be
// dropped when the tag changes.
bool isRenderedId3v2Frame(const TagLib::ID3v2::Frame& frame);

// The 128 bytes of the ID3v1 tag, as the library's render() gives them with
// its default text handler (a text that is not Latin-1 is left empty).
TagLib::ByteVector renderId3v1Tag(const TagLib::ID3v1::Tag& tag);

// The ID3v1 part of setting a genre through the generic tag: an empty text
// gives the number of no genre, which the library finds only after a search
// of its whole genre table.
void setId3v1Genre(TagLib::ID3v1::Tag* pId3v1, const TagLib::String& genre);

// What the library's own save of an MPEG file does before it renders: the
// ID3v2 tag fills its empty fields from an ID3v1 tag the file has, then the
// ID3v1 tag, made when absent, fills its empty fields from the ID3v2 tag.
// Each field is asked of the ID3v2 tag once (the library asks twice) and an
// empty genre goes to the ID3v1 tag through setId3v1Genre; the result is the
// same. Returns the ID3v1 tag.
TagLib::ID3v1::Tag* completeMpegTagsAsSave(TagLib::MPEG::File& file, TagLib::ID3v2::Tag* pTag);

// The IDs of the frames a tag holds, as four-character numbers: most frames
// the writer clears are absent, and asking the tag for a frame list by ID
// costs a key and a map search each time.
class Id3v2FrameIds {
public:
    explicit Id3v2FrameIds(TagLib::ID3v2::Tag* pTag)
    {
        // The tag's own map by ID, whose keys are read in place (a frame
        // would hand out a copy of its ID); an ID it was once asked for
        // without holding a frame maps to an empty list.
        const TagLib::ID3v2::FrameListMap& map = pTag->frameListMap();
        m_frames.reserve(map.size());
        for (const auto& entry : map) {
            if (entry.first.size() == 4 && !entry.second.isEmpty())
                m_frames.emplace_back(id3v2FrameCode(entry.first.data()), entry.second.front());
        }
    }
    bool has(const char* pId) const { return first(pId) != nullptr; }
    // The first frame of the ID in the tag's order (the one the tag's own
    // lookup by ID puts first), as the tag held it when this was made; null
    // when there is none. The tag owns the frame: the pointer is valid only
    // until a change of that ID's frames (a setter may delete the frame).
    TagLib::ID3v2::Frame* first(const char* pId) const
    {
        const std::uint32_t uCode = id3v2FrameCode(pId);
        for (const auto& frame : m_frames) {
            if (frame.first == uCode)
                return frame.second;
        }
        return nullptr;
    }

private:
    std::vector<std::pair<std::uint32_t, TagLib::ID3v2::Frame*>> m_frames;
};
