#include "Base/Database/AudioFileTags/MpegTagRender.h"

#include "Base/Database/AudioFileTags/Id3v2StoredFrames.h"
#include "Base/Utils/KeptRoom.h"
#include "Base/Database/AudioFileTags/MpegTagWriter.h"

#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kHeaderSize = 10;
// The padding the library gives a tag that grows or is new.
constexpr std::size_t kDefaultPadding = 1024;
// Largest body a 28-bit sync-safe size can state.
constexpr std::uint64_t kMaxBody = (1u << 28) - 1;
// The ID3v1 genre number of no genre.
constexpr unsigned int kNoId3v1Genre = 255;

// Reaches what the library keeps to the frame classes and to its own tag
// render: a frame's header and its body renderer.
struct FrameAccess : TagLib::ID3v2::Frame {
    // Readies the frame's header for a version 4 render, as the library's
    // render does before anything else (the body's text encoding depends on
    // it). Whether the library's render writes the frame at all; then pId
    // holds its ID.
    static bool prepare(TagLib::ID3v2::Frame& frame, char* pId)
    {
        Header* pHeader = headerOf(frame);
        pHeader->setVersion(4);
        const TagLib::ByteVector id = pHeader->frameID();
        if (id.size() != 4 || pHeader->tagAlterPreservation())
            return false;
        std::memcpy(pId, id.data(), 4);
        return true;
    }

    // Whether the library's render writes the frame at all.
    static bool rendered(const TagLib::ID3v2::Frame& frame)
    {
        const Header* pHeader = headerOf(frame);
        return pHeader->frameID().size() == 4 && !pHeader->tagAlterPreservation();
    }

    static TagLib::ByteVector body(TagLib::ID3v2::Frame& frame)
    {
        using Render = TagLib::ByteVector (TagLib::ID3v2::Frame::*)() const;
        const Render pRender = &FrameAccess::renderFields;
        TagLib::ByteVector data = (frame.*pRender)();
        headerOf(frame)->setFrameSize(data.size());
        return data;
    }

private:
    static Header* headerOf(const TagLib::ID3v2::Frame& frame)
    {
        using HeaderOf = Header* (TagLib::ID3v2::Frame::*)() const;
        const HeaderOf pHeaderOf = &FrameAccess::header;
        return (frame.*pHeaderOf)();
    }
};

// A text field of the ID3v1 tag: its Latin-1 bytes, cut or filled with zero
// bytes to the field's width.
void putId3v1Text(const TagLib::String& text, char* p, std::size_t uWidth)
{
    const wchar_t* pText = text.toCWString();
    const std::size_t uLength = text.size();
    for (std::size_t i = 0; i < uLength; ++i) {
        // As the library's test for Latin-1 asks it.
        if (pText[i] >= 256)
            return;
    }
    for (std::size_t i = 0; i < uLength && i < uWidth; ++i)
        p[i] = static_cast<char>(pText[i]);
}

} // namespace

bool isRenderedId3v2Frame(const TagLib::ID3v2::Frame& frame)
{
    return FrameAccess::rendered(frame);
}

TagLib::ByteVector renderId3v2TagForSpace(TagLib::ID3v2::Tag& tag, std::uint64_t uSpace, const unsigned char* pStored,
                                          std::size_t uStoredSize)
{
    // Header and frames, the frames copied in as each is rendered; its
    // room is kept from tag to tag, up to a limit.
    thread_local std::vector<char> frames;
    const KeptRoomCap<std::vector<char>> cap(frames);
    frames.assign(kHeaderSize, '\0');
    frames.reserve(uSpace > kHeaderSize && uSpace <= kMaxBody ? uSpace : 4096);
    const auto append = [&](const char* pId, const void* pBody, std::size_t uBody) {
        const std::size_t uAt = frames.size();
        frames.resize(uAt + kHeaderSize + uBody);
        char* p = frames.data() + uAt;
        std::memcpy(p, pId, 4);
        putSyncSafe(static_cast<std::uint32_t>(uBody), p + 4);
        p[8] = p[9] = 0;
        std::memcpy(p + kHeaderSize, pBody, uBody);
    };
    Id3v2StoredFrames stored(pStored, uStoredSize);
    for (TagLib::ID3v2::Frame* pFrame : tag.frameList()) {
        char id[4];
        if (!FrameAccess::prepare(*pFrame, id))
            continue;
        // A frame is found by its first byte not being padding.
        if (id[0] == '\0')
            return TagLib::ByteVector();
        std::size_t uStoredBody = 0;
        if (const unsigned char* pBody = stored.bodyOf(*pFrame, id, uStoredBody)) {
            append(id, pBody, uStoredBody);
            continue;
        }
        const TagLib::ByteVector body = FrameAccess::body(*pFrame);
        if (body.isEmpty())
            continue;
        if (body.size() > kMaxBody)
            return TagLib::ByteVector();
        append(id, body.data(), body.size());
    }
    const std::uint64_t uFrames = frames.size() - kHeaderSize;
    if (uFrames > kMaxBody)
        return TagLib::ByteVector();

    std::uint64_t uBody = uFrames + kDefaultPadding;
    if (uSpace > kHeaderSize && kHeaderSize + uFrames <= uSpace) {
        if (uSpace - kHeaderSize > kMaxBody)
            return TagLib::ByteVector();
        uBody = uSpace - kHeaderSize;
    }
    if (uBody > kMaxBody)
        return TagLib::ByteVector();

    char* pHeader = frames.data();
    std::memcpy(pHeader, "ID3\x04\x00", 5);
    // The library keeps only the experimental flag of the tag it read.
    pHeader[5] = tag.header()->experimentalIndicator() ? 0x20 : 0;
    putSyncSafe(static_cast<std::uint32_t>(uBody), pHeader + 6);
    frames.resize(static_cast<std::size_t>(kHeaderSize + uBody), '\0');
    return TagLib::ByteVector(frames.data(), static_cast<unsigned int>(frames.size()));
}

TagLib::ByteVector renderId3v1Tag(const TagLib::ID3v1::Tag& tag)
{
    char out[128] = {};
    std::memcpy(out, "TAG", 3);
    putId3v1Text(tag.title(), out + 3, 30);
    putId3v1Text(tag.artist(), out + 33, 30);
    putId3v1Text(tag.album(), out + 63, 30);
    if (tag.year() != 0) {
        char year[16];
        const int nYear = std::snprintf(year, sizeof year, "%d", static_cast<int>(tag.year()));
        std::memcpy(out + 93, year, static_cast<std::size_t>(std::min(4, nYear)));
    }
    putId3v1Text(tag.comment(), out + 97, 28);
    out[126] = static_cast<char>(tag.track());
    out[127] = static_cast<char>(tag.genreNumber());
    return TagLib::ByteVector(out, sizeof out);
}

void setId3v1Genre(TagLib::ID3v1::Tag* pId3v1, const TagLib::String& genre)
{
    if (genre.isEmpty())
        pId3v1->setGenreNumber(kNoId3v1Genre);
    else
        pId3v1->setGenre(genre);
}


TagLib::ID3v1::Tag* completeMpegTagsAsSave(TagLib::MPEG::File& file, TagLib::ID3v2::Tag* pTag)
{
    TagLib::ID3v1::Tag* pOld = file.ID3v1Tag(false);
    // A field whose frame is absent is empty, and setting it empty changes
    // nothing: the library's map searches are spent only on present frames.
    const Id3v2FrameIds present(pTag);
    // bFirstFrame: the tag's getter gives the text of the first frame of
    // the ID, which is asked here without the tag's search by ID.
    const auto text = [&](const char* pId, TagLib::String (TagLib::ID3v2::Tag::*pGet)() const,
                          void (TagLib::ID3v2::Tag::*pSet)(const TagLib::String&),
                          TagLib::String (TagLib::ID3v1::Tag::*pOldGet)() const, bool bFirstFrame) {
        const TagLib::ID3v2::Frame* pFirst = present.first(pId);
        TagLib::String value = !pFirst ? TagLib::String() : bFirstFrame ? pFirst->toString() : (pTag->*pGet)();
        if (pOld && value.isEmpty()) {
            const TagLib::String old = (pOld->*pOldGet)();
            if (!old.isEmpty() || present.has(pId)) {
                (pTag->*pSet)(old);
                value = (pTag->*pGet)();
            }
        }
        return value;
    };
    const auto number = [&](const char* pId, unsigned int (TagLib::ID3v2::Tag::*pGet)() const,
                            void (TagLib::ID3v2::Tag::*pSet)(unsigned int),
                            unsigned int (TagLib::ID3v1::Tag::*pOldGet)() const) {
        unsigned int uValue = present.has(pId) ? (pTag->*pGet)() : 0;
        if (pOld && uValue == 0) {
            const unsigned int uOld = (pOld->*pOldGet)();
            if (uOld != 0 || present.has(pId)) {
                (pTag->*pSet)(uOld);
                uValue = (pTag->*pGet)();
            }
        }
        return uValue;
    };
    using V2 = TagLib::ID3v2::Tag;
    using V1 = TagLib::ID3v1::Tag;
    const TagLib::String title = text("TIT2", &V2::title, &V2::setTitle, &V1::title, true);
    const TagLib::String artist = text("TPE1", &V2::artist, &V2::setArtist, &V1::artist, true);
    const TagLib::String album = text("TALB", &V2::album, &V2::setAlbum, &V1::album, true);
    const TagLib::String comment = text("COMM", &V2::comment, &V2::setComment, &V1::comment, false);
    const TagLib::String genre = text("TCON", &V2::genre, &V2::setGenre, &V1::genre, false);
    const unsigned int uYear = number("TDRC", &V2::year, &V2::setYear, &V1::year);
    const unsigned int uTrack = number("TRCK", &V2::track, &V2::setTrack, &V1::track);

    TagLib::ID3v1::Tag* pId3v1 = file.ID3v1Tag(true);
    if (pId3v1->title().isEmpty())
        pId3v1->setTitle(title);
    if (pId3v1->artist().isEmpty())
        pId3v1->setArtist(artist);
    if (pId3v1->album().isEmpty())
        pId3v1->setAlbum(album);
    if (pId3v1->comment().isEmpty())
        pId3v1->setComment(comment);
    if (pId3v1->genre().isEmpty())
        setId3v1Genre(pId3v1, genre);
    if (pId3v1->year() == 0)
        pId3v1->setYear(uYear);
    if (pId3v1->track() == 0)
        pId3v1->setTrack(uTrack);
    return pId3v1;
}

