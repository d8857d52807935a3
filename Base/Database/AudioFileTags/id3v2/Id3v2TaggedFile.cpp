#include "Base/Database/AudioFileTags/id3v2/Id3v2TaggedFile.h"

#include "Base/Database/AudioFileTags/TagReadRecord.h"
#include "Base/Database/AudioFileTags/TagText.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"
#include "Base/Database/AudioFileTags/id3v2/MpegFrameScan.h"
#include "Base/Database/AudioFileTags/id3v2/PrintableId.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace id3v2ids;

namespace {

// The chunks the library found in an AIFF file.
class AiffChunks : public TagLib::RIFF::AIFF::File {
public:
    using TagLib::RIFF::AIFF::File::File;
    using TagLib::RIFF::File::chunkCount;
    using TagLib::RIFF::File::chunkDataSize;
    using TagLib::RIFF::File::chunkName;
    using TagLib::RIFF::File::chunkOffset;
    using TagLib::RIFF::File::chunkPadding;
};

// Tags larger than this are not read into memory.
constexpr std::uint64_t kMaxTagSize = 256u << 20;
// Nor is a title chunk larger than this.
constexpr std::uint64_t kMaxTitleChunk = 1u << 20;
constexpr std::uint64_t kId3v1Size = 128;
// An APE tag's footer: "APETAGEX", the version, the size of the items and
// the footer, the item count and the flags (little-endian), 8 bytes kept.
constexpr std::size_t kApeFooterSize = 32;
constexpr std::size_t kApeSizeAt = 12;
constexpr std::size_t kApeItemsAt = 16;
constexpr std::size_t kApeFlagsHighAt = 23;
constexpr unsigned char kApeHasHeader = 0x80;

bool preadRange(int nFd, std::uint64_t uAt, std::uint64_t uSize, std::vector<unsigned char>& out)
{
    if (uSize > kMaxTagSize)
        return false;
    out.resize(static_cast<std::size_t>(uSize));
    std::size_t uRead = 0;
    if (uSize > 0 &&
        !(fileio::preadAll(nFd, out.data(), out.size(), static_cast<off_t>(uAt), uRead) && uRead == out.size()))
        return false;
    tagread::noteRead(nFd, uAt, out.data(), out.size());
    return true;
}

bool readRange(TagLibReadOnlyFile& source, std::uint64_t uAt, std::uint64_t uSize, std::vector<unsigned char>& out)
{
    if (uSize > 0 && uSize <= kMaxTagSize) {
        out.resize(static_cast<std::size_t>(uSize));
        if (source.stream()->copySeen(uAt, out.size(), out.data()))
            return true;
    }
    return preadRange(source.stream()->fd(), uAt, uSize, out);
}

// Where an MPEG file's ID3v2 tag stands, and the bytes it takes: at the
// start, or else the first tag header before the audio (some files have a
// few bytes of something else in front, which may even hold "ID3"). False
// where there is none.
bool findTag(TagLibReadOnlyFile& source, TagLib::MPEG::File& file, std::uint64_t& uAt, std::uint64_t& uSpace)
{
    const auto isHeader = [](const unsigned char* p) {
        return std::memcmp(p, "ID3", 3) == 0 && p[3] >= 2 && p[3] <= 4 && isSyncSafe(p + 6);
    };
    const auto spaceOf = [](const unsigned char* p) {
        return Id3v2Layout::kHeaderSize + syncSafeValue(p + 6) + (p[3] == 4 && (p[5] & 0x10) != 0 ? 10u : 0u);
    };
    std::vector<unsigned char> head;
    if (readRange(source, 0, Id3v2Layout::kHeaderSize, head) && std::memcmp(head.data(), "ID3", 3) == 0) {
        uAt = 0;
        uSpace = isSyncSafe(head.data() + 6) ? spaceOf(head.data()) : Id3v2Layout::kHeaderSize;
        return true;
    }
    const long nAudio = file.firstFrameOffset();
    const std::uint64_t uEnd = nAudio > 0 ? static_cast<std::uint64_t>(nAudio) : 0;
    if (uEnd < Id3v2Layout::kHeaderSize || !readRange(source, 0, uEnd, head))
        return false;
    for (std::size_t i = 0; i + Id3v2Layout::kHeaderSize <= head.size(); ++i) {
        if (isHeader(head.data() + i)) {
            uAt = i;
            uSpace = spaceOf(head.data() + i);
            return true;
        }
    }
    return false;
}

bool parseMpeg(Id3v2TaggedFile& out, bool bReadProperties)
{
    auto* pFile = new TagLib::MPEG::File(out.pSource->stream(), TagLib::ID3v2::FrameFactory::instance(), bReadProperties,
                                         TagLib::AudioProperties::Average);
    out.pFile.reset(pFile);
    if (!pFile->isValid() || !pFile->isOpen())
        return false;
    // The library makes an empty ID3v1 tag in memory where the file has none.
    out.neighbours.pId3v1 = pFile->hasID3v1Tag() ? pFile->ID3v1Tag(false) : nullptr;
    // The generic tag asks the APE tag, then the ID3v1 tag, after the ID3v2
    // tag; the library's own union, whose ID3v2 part holds no values here.
    out.neighbours.pAfter = pFile->hasAPETag() ? pFile->tag() : static_cast<TagLib::Tag*>(out.neighbours.pId3v1);
    return true;
}

std::uint32_t littleEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The APE tag at the end of an MPEG file as its footer (right before the
// ID3v1 tag or the end of the file) states it.
struct ApeTagSpan {
    // Where the tag begins by the size the footer states, which may reach
    // to the file's start and no further, and where the footer stands.
    std::uint64_t uAt = 0;
    std::uint64_t uFooterAt = 0;
    std::uint32_t uItems = 0;
    bool bHeader = false;
};

// The library takes no tag whose size reaches past the start; once a tag
// stands before it, it does. False without a footer.
bool apeTagSpan(TagLibReadOnlyFile& source, TagLib::MPEG::File& file, std::uint64_t uLength, ApeTagSpan& span)
{
    const std::uint64_t uEnd = file.hasID3v1Tag() && uLength >= kId3v1Size ? uLength - kId3v1Size : uLength;
    std::vector<unsigned char> footer;
    if (uEnd < kApeFooterSize || !readRange(source, uEnd - kApeFooterSize, kApeFooterSize, footer) ||
        std::memcmp(footer.data(), "APETAGEX", 8) != 0)
        return false;
    span.uFooterAt = uEnd - kApeFooterSize;
    span.uItems = littleEndian32(footer.data() + kApeItemsAt);
    span.bHeader = (footer[kApeFlagsHighAt] & kApeHasHeader) != 0;
    const std::uint64_t uComplete =
        std::uint64_t(littleEndian32(footer.data() + kApeSizeAt)) + (span.bHeader ? kApeFooterSize : 0);
    span.uAt = uComplete < uEnd ? uEnd - uComplete : 0;
    return true;
}

bool openMpeg(Id3v2TaggedFile& out, bool bReadProperties, std::string& sError)
{
    if (!parseMpeg(out, bReadProperties))
        return false;
    TagLib::MPEG::File* pFile = out.mpeg();
    // The tag is this program's to find: where the library finds one it
    // may take a look-alike of a header in the bytes before the tag, or
    // count tags behind it to it.
    if (pFile->hasID3v2Tag() && !findTag(*out.pSource, *pFile, out.uTagAt, out.uTagSpace))
        out.uTagAt = out.uTagSpace = 0;
    TagLibFdStream* pStream = out.pSource->stream();
    const long nLength = pStream->length();
    const std::uint64_t uLength = nLength > 0 ? static_cast<std::uint64_t>(nLength) : 0;
    MpegFrameScan scan(pStream->fd(), uLength, pStream);
    const auto readFailed = [&] {
        sError = "cannot read the audio of the file";
        return false;
    };
    // An APE tag that changes is written anew over the bytes its footer
    // states: a frame a decoder plays there (a size that states too much)
    // would be lost, one that begins before the stated start as well as one
    // inside. Where the span begins with the tag itself (its header, or its
    // items up to the footer), the bytes after that start are the tag's.
    std::uint64_t uFrame = 0;
    const bool bBehind = out.uTagAt > 0 && out.uTagSpace > 0;
    ApeTagSpan ape;
    const bool bApe = apeTagSpan(*out.pSource, *pFile, uLength, ape);
    if (bApe) {
        std::vector<unsigned char> head;
        if (!ape.bHeader)
            scan.apeItemsBefore(ape.uFooterAt, ape.uItems);
        const bool bTagAtStart = ape.bHeader ? readRange(*out.pSource, ape.uAt, 8, head) &&
                                                   std::memcmp(head.data(), "APETAGEX", 8) == 0
                                             : scan.apeItemsAt(ape.uAt);
        // Where the span begins with the tag, a frame that runs over that
        // start holds the tag's header or items (a decoder's audio ends
        // there); a write goes over the tag's bytes alone. Frames inside the
        // ID3v2 tag at the start are its data.
        std::uint64_t uFrom = ape.uAt > kMaxMpegFrameLength ? ape.uAt - kMaxMpegFrameLength : 0;
        if (out.uTagAt == 0)
            uFrom = std::max(uFrom, out.uTagSpace);
        std::uint32_t uFrameLength = 0;
        // A frame that runs into the footer holds the tag's bytes: no audio.
        while (!bTagAtStart &&
               scan.findChain(uFrom, ape.uFooterAt, uFrame, &uFrameLength, MpegFrameScan::kPlayedFrame)) {
            if (uFrame + uFrameLength > ape.uAt && uFrame + uFrameLength <= ape.uFooterAt) {
                sError = "the APE tag at the end of the file runs over its audio (" +
                         std::to_string(ape.uFooterAt + kApeFooterSize - ape.uAt) + " bytes at " +
                         std::to_string(ape.uAt) + ", audio at " + std::to_string(uFrame) + ")";
                return false;
            }
            uFrom = uFrame + uFrameLength;
        }
        scan.apeItemsBefore(0, 0);
    }
    if (scan.failed())
        return readFailed();
    // The audio ends where the tags at the end begin: the APE tag's stated
    // start, where a write puts it, or the ID3v1 tag. A frame that runs into
    // them (up to the file's end) is none a decoder plays, in this file and
    // in the file written.
    if (bApe)
        scan.audioEndsAt(ape.uAt);
    else if (pFile->hasID3v1Tag() && uLength >= kId3v1Size)
        scan.audioEndsAt(uLength - kId3v1Size);
    if (!bBehind && !bReadProperties)
        return true;
    // The audio as a decoder finds it once the file is written: the first
    // chain of frames behind the tag at the start, or, when the tag stands
    // behind other bytes, in those bytes and the ones behind the tag.
    if (bBehind)
        scan.leaveOut(out.uTagAt, out.uTagSpace);
    bool bAudio = scan.findChain(bBehind ? 0 : out.uTagSpace, scan.size(), uFrame);
    if (bBehind && bAudio && uFrame < out.uTagAt) {
        // Frames a decoder plays stand before the tag: it is none of the
        // file's start, and stays where it is.
        out.uTagAt = out.uTagSpace = 0;
        scan.leaveOut(0, 0);
        bAudio = scan.findChain(0, scan.size(), uFrame);
    }
    if (scan.failed())
        return readFailed();
    if (!bReadProperties || !bAudio)
        return true;
    // The library measures the audio from the first frame it takes for one
    // behind the tag it found, which may be a look-alike of a tag header
    // whose size reaches over the first frames (a VBR file's first frame
    // counts its frames), or a frame no decoder plays. Where that is not the
    // frame found here, it measures again with every byte before that frame
    // hidden, as it measures the file written (the frames lie behind the
    // tag then). Frames right behind a tag the library found as well (most
    // files) are the frame it took.
    const std::uint64_t uLibraryTag =
        pFile->hasID3v2Tag() ? pFile->ID3v2Tag()->header()->completeTagSize() : 0;
    if (!bBehind && uFrame == out.uTagSpace && uLibraryTag == out.uTagSpace)
        return true;
    const std::uint64_t uAudio = scan.fileOffset(uFrame);
    const long nLibraryAudio = pFile->firstFrameOffset();
    if (nLibraryAudio >= 0 && static_cast<std::uint64_t>(nLibraryAudio) == uAudio)
        return true;
    pStream->hideBytesBefore(static_cast<long>(uAudio));
    out.neighbours = Id3v2Neighbours();
    return parseMpeg(out, bReadProperties);
}

// A tag behind other bytes goes to the start when the file is written, and
// takes the bytes its header states along: a frame a decoder plays there
// (a size that states too much) would be moved away from the audio. The
// tag's own frames are its data, whatever they hold (a GEOB frame may hold
// MPEG frames); the bytes behind them are looked at. False, with the cause,
// where a frame lies there.
bool keepsNoAudio(const Id3v2TaggedFile& out, std::string& sError)
{
    const Id3v2Layout& layout = out.layout;
    std::size_t uFramesEnd = std::min(layout.size(), Id3v2Layout::kHeaderSize + layout.extendedHeaderSize());
    for (const Id3v2StoredFrame& frame : layout.frames()) {
        const auto uEnd = static_cast<std::size_t>(frame.pStored - layout.bytes()) + frame.uStored;
        if (!frame.bJunk)
            uFramesEnd = std::max(uFramesEnd, uEnd);
    }
    TagLibFdStream* pStream = out.pSource->stream();
    const long nLength = pStream->length();
    MpegFrameScan scan(pStream->fd(), nLength > 0 ? static_cast<std::uint64_t>(nLength) : 0, pStream);
    std::uint64_t uFrame = 0;
    if (scan.findChain(out.uTagAt + uFramesEnd, out.uTagAt + out.uTagSpace, uFrame, nullptr,
                       MpegFrameScan::kPlayedFrame)) {
        sError = "the ID3v2 tag behind other bytes at the start of the file runs over its audio (" +
                 std::to_string(out.uTagSpace) + " bytes at " + std::to_string(out.uTagAt) + ", audio at " +
                 std::to_string(uFrame) + ")";
        return false;
    }
    if (scan.failed()) {
        sError = "cannot read the audio of the file";
        return false;
    }
    return true;
}

bool openFlac(Id3v2TaggedFile& out, bool bReadProperties)
{
    auto* pFile = new TagLib::FLAC::File(out.pSource->stream(), TagLib::ID3v2::FrameFactory::instance(), bReadProperties,
                                         TagLib::AudioProperties::Average);
    out.pFile.reset(pFile);
    if (!pFile->isValid() || !pFile->isOpen())
        return false;
    // The Xiph comment comes first, the ID3v1 tag last.
    out.neighbours.pBefore = pFile->xiphComment(false);
    out.neighbours.pId3v1 = pFile->hasID3v1Tag() ? pFile->ID3v1Tag(false) : nullptr;
    out.neighbours.pAfter = out.neighbours.pId3v1;
    if (pFile->hasID3v2Tag())
        out.uTagSpace = pFile->ID3v2Tag()->header()->completeTagSize();
    return true;
}

bool openAiff(Id3v2TaggedFile& out, std::string& sError)
{
    auto* pFile = new AiffChunks(out.pSource->stream(), true, TagLib::AudioProperties::Average);
    out.pFile.reset(pFile);
    if (!pFile->isValid() || !pFile->isOpen())
        return false;
    // The library takes any file for an AIFF file, and one without the
    // "COMM" chunk still gets (empty) audio properties: neither is one.
    const auto* pProperties = pFile->audioProperties();
    if (!TagLibId3v2FileTag::isAiffFile(out.pSource->stream()->fd()) || !pProperties ||
        pProperties->channels() <= 0)
        return false;
    const unsigned int uChunks = pFile->chunkCount();
    bool bHasName = false;
    for (unsigned int i = 0; i < uChunks; ++i) {
        const TagLib::ByteVector name = pFile->chunkName(i);
        const std::uint64_t uAt = pFile->chunkOffset(i);
        // The title of the "NAME" chunk, which players and tools (sox,
        // ffmpeg) show where the ID3v2 tag has none: UTF-8 as ffmpeg writes
        // it, else an 8-bit code page.
        if (!bHasName && name == "NAME") {
            bHasName = true;
            const std::uint64_t uSize = pFile->chunkDataSize(i);
            std::vector<unsigned char> text;
            if (uSize > kMaxTitleChunk || !readRange(*out.pSource, uAt, uSize, text)) {
                sError = "the \"NAME\" chunk (" + std::to_string(uSize) + " bytes) can not be read";
                return false;
            }
            out.neighbours.sTitle =
                tagtext::readUtf8OrWindowsLatin1(reinterpret_cast<const char*>(text.data()), text.size());
        }
        if (!out.bHasChunk && (name == "ID3 " || name == "id3 ") && uAt >= 8) {
            out.bHasChunk = true;
            out.uChunkAt = uAt - 8;
            out.uTagAt = uAt;
            out.uTagSpace = pFile->chunkDataSize(i);
            out.uTagPadding = pFile->chunkPadding(i);
        }
        if (!out.bHasChunk)
            out.uChunkAt = uAt + pFile->chunkDataSize(i) + pFile->chunkPadding(i);
    }
    if (out.bHasChunk && out.uTagSpace < Id3v2Layout::kHeaderSize) {
        sError = "the \"ID3 \" chunk holds no ID3v2 tag";
        return false;
    }
    return true;
}

} // namespace

TagLib::MPEG::File* Id3v2TaggedFile::mpeg() const
{
    return eKind == TagLibId3v2FileTag::eFileMPEG ? static_cast<TagLib::MPEG::File*>(pFile.get()) : nullptr;
}

bool openId3v2File(TagLibId3v2FileTag::EFileID3v2 eKind, const std::string& sPath, bool bReadProperties,
                   Id3v2TaggedFile& out, std::string& sError)
{
    sError.clear();
    out.eKind = eKind;
    out.pSource = std::make_unique<TagLibReadOnlyFile>(sPath);
    if (!out.pSource->isOpen()) {
        sError = out.pSource->error();
        return false;
    }
    // The library parses the container; the tag's frames are walked here
    // alone, once, and it never inflates one.
    out.pSource->stream()->hideId3v2Frames();
    const long nLength = out.pSource->stream()->length();
    bool bOpened = false;
    switch (eKind) {
    case TagLibId3v2FileTag::eFileMPEG: bOpened = openMpeg(out, bReadProperties, sError); break;
    case TagLibId3v2FileTag::eFileFLAC: bOpened = openFlac(out, bReadProperties); break;
    case TagLibId3v2FileTag::eFileAIFF: bOpened = openAiff(out, sError); break;
    }
    // A parse that missed bytes the drive failed to read is no parse of the
    // file: the failed read says why.
    if (!out.pSource->error().empty()) {
        sError = out.pSource->error();
        return false;
    }
    if (!bOpened)
        return false;
    if (out.uTagSpace == 0) {
        out.layout.clear();
        return true;
    }
    std::vector<unsigned char> bytes;
    if (nLength < 0 || out.uTagAt > static_cast<std::uint64_t>(nLength) ||
        out.uTagSpace > static_cast<std::uint64_t>(nLength) - out.uTagAt) {
        sError = "damaged ID3v2 tag: it runs past the end of the file";
        return false;
    }
    if (!readRange(*out.pSource, out.uTagAt, out.uTagSpace, bytes)) {
        sError = "the ID3v2 tag can not be read";
        return false;
    }
    if (!out.layout.parse(std::move(bytes))) {
        sError = out.layout.error();
        return false;
    }
    if (out.mpeg() && out.uTagAt > 0 && !keepsNoAudio(out, sError))
        return false;
    if (const Id3v2StoredFrame* pFrame = unreadableValueFrame(out.layout)) {
        sError = unreadableFrameText(*pFrame);
        return false;
    }
    return true;
}

const Id3v2StoredFrame* unreadableValueFrame(const Id3v2Layout& layout)
{
    static const std::uint32_t kValueIds[] = {kTitle, kAlbum,  kArtist,  kGenre,  kContentGroup, kLabel,
                                              kComposer, kRemixer, kProducer, kKey, kComment,      kLyrics,
                                              kTrack, kBpm,    kRating,  kDate,   kDateDay,      kDateTime};
    for (const Id3v2StoredFrame& frame : layout.frames()) {
        if (!frame.pUnreadable)
            continue;
        for (const std::uint32_t uId : kValueIds) {
            if (frame.uReadId == uId)
                return &frame;
        }
    }
    return nullptr;
}

std::string unreadableFrameText(const Id3v2StoredFrame& frame)
{
    // Only frames of v2.3 and v2.4 have flags that make them unreadable: the
    // ID has four bytes.
    const unsigned char id[4] = {static_cast<unsigned char>(frame.uId >> 24),
                                 static_cast<unsigned char>(frame.uId >> 16),
                                 static_cast<unsigned char>(frame.uId >> 8), static_cast<unsigned char>(frame.uId)};
    return "the ID3v2 frame " + printableId(id, sizeof id) + " can not be read: " + frame.pUnreadable;
}
