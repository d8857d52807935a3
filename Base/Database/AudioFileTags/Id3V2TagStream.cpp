#include "Base/Database/AudioFileTags/Id3V2TagStream.h"

#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2header.h>

Id3V2TagStream::Id3V2TagStream(const unsigned char* pData, std::size_t uSize)
{
    const std::size_t uHeader = TagLib::ID3v2::Header::size();
    if (!pData || uSize < uHeader)
        return;
    const char* p = reinterpret_cast<const char*>(pData);
    header()->setData(TagLib::ByteVector(p, static_cast<unsigned int>(uHeader)));
    // The parser takes the frames from what it is given; a header that
    // announces more than the chunk holds cannot make it read further.
    parse(TagLib::ByteVector(p + uHeader, static_cast<unsigned int>(uSize - uHeader)));
}

TagLib::ByteVector Id3V2TagStream::seratoMarkerObject()
{
    for (TagLib::ID3v2::Frame* pFrame : frameList("GEOB")) {
        auto* pObject = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(pFrame);
        if (pObject && pObject->mimeType() == "application/octet-stream" && pObject->fileName().isEmpty() &&
            pObject->description() == "Serato Markers_")
            return pObject->object();
    }
    return TagLib::ByteVector();
}
