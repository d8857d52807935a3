#include "Base/Database/AudioFileTags/Id3v2TagRender.h"

#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kHeaderSize = 10;
// The padding the library gives a tag that grows or is new.
constexpr std::size_t kDefaultPadding = 1024;
// Largest body a 28-bit sync-safe size can state.
constexpr std::uint64_t kMaxBody = (1u << 28) - 1;

// Reaches what the library keeps to the frame classes and to its own tag
// render: a frame's header and its body renderer.
struct FrameAccess : TagLib::ID3v2::Frame {
    // Readies the frame's header for a version 4 render, as the library's
    // render does before anything else (the body's text encoding depends on
    // it). Whether the library's render writes the frame at all.
    static bool prepare(TagLib::ID3v2::Frame& frame)
    {
        using HeaderOf = Header* (TagLib::ID3v2::Frame::*)() const;
        const HeaderOf pHeaderOf = &FrameAccess::header;
        Header* pHeader = (frame.*pHeaderOf)();
        pHeader->setVersion(4);
        return pHeader->frameID().size() == 4 && !pHeader->tagAlterPreservation();
    }

    static TagLib::ByteVector body(TagLib::ID3v2::Frame& frame)
    {
        using Render = TagLib::ByteVector (TagLib::ID3v2::Frame::*)() const;
        using HeaderOf = Header* (TagLib::ID3v2::Frame::*)() const;
        const Render pRender = &FrameAccess::renderFields;
        const HeaderOf pHeaderOf = &FrameAccess::header;
        TagLib::ByteVector data = (frame.*pRender)();
        (frame.*pHeaderOf)()->setFrameSize(data.size());
        return data;
    }
};

void putSyncSafe(std::uint32_t v, char* p)
{
    p[0] = static_cast<char>((v >> 21) & 0x7f);
    p[1] = static_cast<char>((v >> 14) & 0x7f);
    p[2] = static_cast<char>((v >> 7) & 0x7f);
    p[3] = static_cast<char>(v & 0x7f);
}

struct RenderedFrame {
    TagLib::ByteVector id;
    TagLib::ByteVector body;
};

} // namespace

TagLib::ByteVector renderId3v2TagForSpace(TagLib::ID3v2::Tag& tag, std::uint64_t uSpace)
{
    std::vector<RenderedFrame> frames;
    std::uint64_t uFrames = 0;
    for (TagLib::ID3v2::Frame* pFrame : tag.frameList()) {
        if (!FrameAccess::prepare(*pFrame))
            continue;
        const TagLib::ByteVector id = pFrame->frameID();
        // A frame is found by its first byte not being padding.
        if (id[0] == '\0')
            return TagLib::ByteVector();
        TagLib::ByteVector body = FrameAccess::body(*pFrame);
        if (body.isEmpty())
            continue;
        uFrames += kHeaderSize + body.size();
        frames.push_back(RenderedFrame{id, std::move(body)});
    }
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

    TagLib::ByteVector out(static_cast<unsigned int>(kHeaderSize + uBody), '\0');
    char* p = out.data();
    std::memcpy(p, "ID3\x04\x00", 5);
    // The library keeps only the experimental flag of the tag it read.
    p[5] = tag.header()->experimentalIndicator() ? 0x20 : 0;
    putSyncSafe(static_cast<std::uint32_t>(uBody), p + 6);
    p += kHeaderSize;
    for (const RenderedFrame& frame : frames) {
        std::memcpy(p, frame.id.data(), 4);
        putSyncSafe(frame.body.size(), p + 4);
        p += kHeaderSize;
        std::memcpy(p, frame.body.data(), frame.body.size());
        p += frame.body.size();
    }
    return out;
}
