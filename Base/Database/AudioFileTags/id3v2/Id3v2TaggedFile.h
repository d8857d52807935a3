#pragma once
// A file whose tags are an ID3v2 tag (MPEG audio, AIFF, FLAC), opened for
// them: the tag library's parse of the container (the audio properties; an
// MPEG file's ID3v1 and APE tags, a FLAC file's Xiph comment) and the layout
// of the ID3v2 tag, read here from the tag's bytes (Id3v2Layout).
//
// The library never sees the frames of the ID3v2 tag: it is shown the tag's
// header over zero bytes (TagLibFdStream::hideId3v2Frames), so that its
// parse costs nothing and inflates nothing. A file opened so must never be
// saved through the library, whose render would drop the tag.

#include "Base/Database/AudioFileTags/TagLibFdStream.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2TrackValues.h"
#include "Base/Database/AudioFileTags/id3v2/TagLibId3v2FileTag.h"

#include <taglib/tfile.h>

#include <cstdint>
#include <memory>
#include <string>

namespace TagLib {
namespace MPEG {
class File;
}
} // namespace TagLib

struct Id3v2TaggedFile {
    TagLibId3v2FileTag::EFileID3v2 eKind = TagLibId3v2FileTag::eFileMPEG;
    std::unique_ptr<TagLibReadOnlyFile> pSource;
    std::unique_ptr<TagLib::File> pFile;
    Id3v2Layout layout;
    // Where the ID3v2 tag stands and the bytes it takes there (an MPEG
    // file's tag as its header states it, also one after other bytes at the
    // file's start; an AIFF file's "ID3 " chunk data); 0 and 0 without a
    // tag.
    std::uint64_t uTagAt = 0;
    std::uint64_t uTagSpace = 0;
    // AIFF: the zero byte that keeps the chunk's length even (0 or 1).
    std::uint64_t uTagPadding = 0;
    // AIFF: where the "ID3 " chunk stands (its header), else where a new
    // one goes: after the last chunk.
    std::uint64_t uChunkAt = 0;
    bool bHasChunk = false;
    Id3v2Neighbours neighbours;

    // The file as the library's MPEG file, or null.
    TagLib::MPEG::File* mpeg() const;
};

// Opens the file as the kind. False when the library does not take it for
// one (sError empty: nothing to tell), or when its ID3v2 tag cannot be read
// whole (sError says why). The audio properties are read when asked for.
bool openId3v2File(TagLibId3v2FileTag::EFileID3v2 eKind, const std::string& sPath, bool bReadProperties,
                   Id3v2TaggedFile& out, std::string& sError);

// The frame of a tag a read takes a value from whose values cannot be read
// (encrypted, not inflating): such a tag is not read whole. Null when there
// is none.
const Id3v2StoredFrame* unreadableValueFrame(const Id3v2Layout& layout);
// "the ID3v2 frame TIT2 can not be read: encrypted", for the frame
// unreadableValueFrame gave.
std::string unreadableFrameText(const Id3v2StoredFrame& frame);
