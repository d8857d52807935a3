/*
 * Turns a block of bytes into a tag the library can read. The first ten bytes set the header and
 * the rest goes to the frame parser. A v2.3 tag that is unsynchronised or has an extended header
 * is first rebuilt from the plain frames this program's layout walk finds. The Serato lookup then
 * scans the parsed GEOB frames.
 */
#include "Base/Database/AudioFileTags/id3v2/Id3v2TagStream.h"

#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"

#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2header.h>

#include <vector>

Id3v2TagStream::Id3v2TagStream(const unsigned char* pData, std::size_t uSize)
{
    const std::size_t uHeader = TagLib::ID3v2::Header::size();
    if (!pData || uSize < uHeader)
        return;
    constexpr unsigned int kPlainFlags = Id3v2Layout::kFlagUnsynchronised | Id3v2Layout::kFlagExtendedHeader;
    Id3v2Layout layout;
    // Byte 3 is the major version. If the layout walk fails, the bytes are parsed as stored.
    if (pData[3] == 3 && (pData[5] & kPlainFlags) != 0 && layout.parse(pData, uSize)) {
        std::vector<unsigned char> plain(pData, pData + uHeader);
        // The frames added below are already plain and come with no extended header, so both flags
        // must go.
        plain[5] = static_cast<unsigned char>(plain[5] & ~kPlainFlags);
        for (const Id3v2StoredFrame& frame : layout.frames())
            plain.insert(plain.end(), frame.pPlain, frame.pPlain + frame.uPlain);
        // Bytes 6–9 now state only the frames' total, sync-safe.
        putSyncSafeValue(static_cast<std::uint32_t>(plain.size() - uHeader), plain.data() + 6);
        const char* p = reinterpret_cast<const char*>(plain.data());
        // The header is set before parsing because the parser reads frames by its version.
        header()->setData(TagLib::ByteVector(p, static_cast<unsigned int>(uHeader)));
        parse(TagLib::ByteVector(p + uHeader, static_cast<unsigned int>(plain.size() - uHeader)));
        return;
    }
    const char* p = reinterpret_cast<const char*>(pData);
    header()->setData(TagLib::ByteVector(p, static_cast<unsigned int>(uHeader)));
    // The parser takes the frames from what it is given; a header that
    // announces more than the chunk holds cannot make it read further.
    parse(TagLib::ByteVector(p + uHeader, static_cast<unsigned int>(uSize - uHeader)));
}

TagLib::ByteVector Id3v2TagStream::seratoMarkerObject()
{
    for (TagLib::ID3v2::Frame* pFrame : frameList("GEOB")) {
        auto* pObject = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(pFrame);
        if (pObject && pObject->mimeType() == "application/octet-stream" && pObject->fileName().isEmpty() &&
            pObject->description() == "Serato Markers_")
            return pObject->object();
    }
    return TagLib::ByteVector();
}
