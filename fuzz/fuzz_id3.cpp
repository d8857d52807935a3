// MP3 files with whatever tag: each input is written as "f.mp3" and read the
// converter's way into a track, which is then written back (the standard
// frames and the private tag). A write that fails must leave the file as it
// was, and whatever a write leaves must read again. The private tag's chunk
// table and the receiver of Serato's markers are set up as the converter
// sets them up, so that the private frame written is the converter's own:
// the track's values and the cues the input's markers gave it.
//
// The ID3v2 tag a write leaves at the file's start is read by three walks:
// this program's (Id3v2Layout), the tag library's own parse, and the model
// of that parse the writer checks its tags with (framesAsTagLibReads). The
// promises:
// - this program's walk reads it whole, with no frame it takes for junk;
// - the tag library finds every frame the write made (a frame of the
//   written tag whose bytes no frame of the input had: the private frame,
//   the frames of values the track changed) where this program's walk has
//   it, of the same size;
// - where the input's tag read the same in this program's walk and in the
//   tag library (frame for frame, place for place, size for size), so does
//   the written tag;
// - the model finds the frames the tag library finds, in the input's tag
//   and in the written one.

#include "FuzzSupport.h"

#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Readers.h"
#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Converter/SeratoDecoder.h"

#include <taglib/id3v2extendedheader.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/id3v2tag.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Places = std::vector<Id3v2FramePlace>;

std::string slurp(const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SmartPtr<ContentEntryTrack> trackOf(const std::string& sPath)
{
    const OM::GP::FileName name = omfuzz::fileNameOf(sPath, false);
    SmartPtr<ContentEntryTrack> track(
        static_cast<ContentEntryTrack*>(ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, name)));
    if (track)
        track->setFileName(name, OM::GP::WString());
    return track;
}

[[noreturn]] void broken(const char* pWhat, const std::string& sDetail = std::string())
{
    std::fprintf(stderr, "%s%s%s\n", pWhat, sDetail.empty() ? "" : ": ", sDetail.c_str());
    std::abort();
}

const unsigned char* bytesOf(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

bool startsWithTag(const std::string& s)
{
    return s.size() >= Id3v2Layout::kHeaderSize && s.compare(0, 3, "ID3") == 0;
}

// The tag library's parse of the tag at the start of the bytes, as it reads
// one from a file: the header, then as many bytes as it states, with the
// default frame factory (which inflates compressed frames).
class LibraryTag : public TagLib::ID3v2::Tag {
public:
    explicit LibraryTag(const std::string& bytes)
    {
        header()->setData(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(Id3v2Layout::kHeaderSize)));
        const std::size_t uBody = std::min<std::size_t>(header()->tagSize(), bytes.size() - Id3v2Layout::kHeaderSize);
        if (uBody == 0)
            return;
        const TagLib::ByteVector body(bytes.data() + Id3v2Layout::kHeaderSize, static_cast<unsigned int>(uBody));
        parse(body);
        // Where its walk started: after an extended header of the size it
        // read, where that fits the body (with a v2.2 or v2.3 tag's
        // unsynchronisation undone).
        std::size_t uWalked = body.size();
        if (header()->unsynchronisation() && header()->majorVersion() <= 3)
            uWalked = TagLib::ID3v2::SynchData::decode(body).size();
        if (header()->extendedHeader() && extendedHeader() && extendedHeader()->size() <= uWalked)
            m_uFramesAt = extendedHeader()->size();
    }

    // Where the frames it kept stand in the body and the sizes it read.
    Places places() const
    {
        Places out;
        std::size_t uAt = m_uFramesAt;
        const std::size_t uHeader = TagLib::ID3v2::Frame::headerSize(header()->majorVersion());
        for (const TagLib::ID3v2::Frame* pFrame : frameList()) {
            out.push_back(Id3v2FramePlace{uAt, pFrame->size()});
            uAt += pFrame->size() + uHeader;
        }
        return out;
    }

private:
    std::size_t m_uFramesAt = 0;
};

std::string placesText(const Places& places)
{
    std::string s;
    for (const Id3v2FramePlace& place : places)
        s += std::to_string(place.uAt) + ":" + std::to_string(place.uSize) + " ";
    return s;
}

std::size_t frameHeaderSize(const Id3v2Layout& layout)
{
    return layout.version() == 2 ? 6 : Id3v2Layout::kHeaderSize;
}

Id3v2FramePlace placeOf(const Id3v2Layout& layout, const Id3v2StoredFrame& frame)
{
    return Id3v2FramePlace{layout.bodyOffset(frame), frame.uPlain - frameHeaderSize(layout)};
}

// The frames of this program's walk, those it takes for junk too or not.
Places ourPlaces(const Id3v2Layout& layout, bool bWithJunk)
{
    Places out;
    for (const Id3v2StoredFrame& frame : layout.frames()) {
        if (bWithJunk || !frame.bJunk)
            out.push_back(placeOf(layout, frame));
    }
    return out;
}

// The model of the tag library's walk must find what the library found.
void checkModel(const std::string& tag, const LibraryTag& library, const char* pWhich)
{
    Places model;
    framesAsTagLibReads(bytesOf(tag), tag.size(), model);
    const Places found = library.places();
    if (model != found)
        broken(pWhich, "the model finds " + placesText(model) + "where the tag library finds " + placesText(found));
}

bool storedIn(const Id3v2Layout& layout, const Id3v2StoredFrame& frame)
{
    return std::any_of(layout.frames().begin(), layout.frames().end(), [&](const Id3v2StoredFrame& other) {
        return other.uStored == frame.uStored && std::memcmp(other.pStored, frame.pStored, frame.uStored) == 0;
    });
}

// The checks of the tag a write left at the file's start (see the top).
void checkWrittenTag(const std::string& input, const std::string& written)
{
    if (!startsWithTag(written))
        return;
    Id3v2Layout ours;
    if (!ours.parse(bytesOf(written), written.size(), Id3v2Layout::ePlacesOnly))
        broken("a written ID3v2 tag does not read whole in this program's walk", ours.error());
    for (const Id3v2StoredFrame& frame : ours.frames()) {
        if (frame.bJunk)
            broken("a written ID3v2 tag holds a frame no reader takes for one");
    }
    const LibraryTag library(written);
    const Places libraryPlaces = library.places();
    checkModel(written, library, "the written ID3v2 tag");

    // The frames the write made: those whose bytes no frame of the input's
    // tag had. Where the input has a tag elsewhere than at its start, which
    // frames were kept is not known here.
    Id3v2Layout inputOurs;
    const bool bInput = startsWithTag(input) && inputOurs.parse(bytesOf(input), input.size(), Id3v2Layout::ePlacesOnly);
    if (bInput || input.find("ID3") == std::string::npos) {
        for (const Id3v2StoredFrame& frame : ours.frames()) {
            if (bInput && storedIn(inputOurs, frame))
                continue;
            const Id3v2FramePlace place = placeOf(ours, frame);
            if (std::find(libraryPlaces.begin(), libraryPlaces.end(), place) == libraryPlaces.end())
                broken("the tag library does not find a frame the write made where it was written",
                       std::to_string(place.uAt) + ":" + std::to_string(place.uSize) + " among " +
                           placesText(libraryPlaces));
        }
    }
    if (!bInput)
        return;
    const LibraryTag inputLibrary(input);
    if (ourPlaces(inputOurs, false) != inputLibrary.places())
        return;
    const Places writtenOurs = ourPlaces(ours, true);
    if (writtenOurs != libraryPlaces)
        broken("a tag both walks read the same is written so that they part",
               "this program's walk " + placesText(writtenOurs) + "the tag library " + placesText(libraryPlaces));
}

// The model against the library on the input's tag, where this program's
// walk reads it whole.
void checkInputTag(const std::string& input)
{
    Id3v2Layout ours;
    if (!startsWithTag(input) || !ours.parse(bytesOf(input), input.size(), Id3v2Layout::ePlacesOnly))
        return;
    LibraryTag library(input);
    checkModel(input, library, "the input's ID3v2 tag");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    omfuzz::startServices();
    if (!MetadataCodec::isChunkMapInited())
        MetadataCodec::initChunkMap();
    TagHandOver::setSeratoMarkerReceiver(&SeratoDecoder::receiveSeratoMarkers);
    static const std::string s_sPath = omfuzz::workDir() + "f.mp3";
    omfuzz::writeInput(s_sPath, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);
    checkInputTag(input);
    {
        SmartPtr<ContentEntryTrack> track = trackOf(s_sPath);
        if (track && track->readFileTag(false) == 0) {
            const std::string before = slurp(s_sPath);
            ContentEntryTrack::s_nID3Mode = 1;
            const std::int32_t nWrite = track->writeFileTag(false);
            if (nWrite != 0 && slurp(s_sPath) != before) {
                std::fprintf(stderr, "a failed write changed the file\n");
                std::abort();
            }
            if (nWrite == 0) {
                checkWrittenTag(input, slurp(s_sPath));
                SmartPtr<ContentEntryTrack> again = trackOf(s_sPath);
                if (!again || again->readFileTag(false) != 0) {
                    std::fprintf(stderr, "a written file does not read again\n");
                    std::abort();
                }
            }
        }
    }
    omfuzz::resetAfterInput();
    return 0;
}
