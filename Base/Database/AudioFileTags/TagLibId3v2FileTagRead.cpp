#include "Base/Database/AudioFileTags/TagLibId3v2FileTag.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/Id3v2Numbers.h"
#include "Base/Database/AudioFileTags/MpegParseCache.h"

#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Database/AudioFileTags/TagLibFdStream.h"
#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/ContentEntryTrack.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using namespace taglibtrack;

namespace {

// The file object with the ID3v2 tag and the generic tag of its kind.
struct OpenedFile {
    explicit OpenedFile(const std::string& sPath) : pSource(std::make_unique<TagLibReadOnlyFile>(sPath)) {}
    std::unique_ptr<TagLibReadOnlyFile> pSource;
    std::unique_ptr<TagLib::File> pFile;
    TagLib::ID3v2::Tag* pId3v2 = nullptr;
    TagLib::Tag* pGeneric = nullptr;
    TagLib::ID3v1::Tag* pId3v1 = nullptr;
    // Whether the generic tag asks the ID3v2 tag first (not so for FLAC,
    // whose Xiph comment comes first), and what it asks when that has
    // nothing: null when nothing more (AIFF, or an MPEG file with neither
    // APE nor ID3v1 tag), the ID3v1 tag (an MPEG file without APE tag), else
    // the generic tag itself.
    bool bId3v2First = false;
    TagLib::Tag* pAfterId3v2 = nullptr;
};

bool openForReading(TagLibId3v2FileTag::EFileID3v2 eKind, OpenedFile& opened)
{
    if (!opened.pSource->isOpen())
        return false;
    TagLib::IOStream* pStream = opened.pSource->stream();
    switch (eKind) {
    case TagLibId3v2FileTag::eFileMPEG: {
        auto* pFile = new TagLib::MPEG::File(pStream, TagLib::ID3v2::FrameFactory::instance(), true,
                                             TagLib::AudioProperties::Average);
        opened.pFile.reset(pFile);
        opened.pId3v2 = pFile->ID3v2Tag(true);
        opened.pId3v1 = pFile->ID3v1Tag(false);
        break;
    }
    case TagLibId3v2FileTag::eFileFLAC: {
        auto* pFile = new TagLib::FLAC::File(pStream, TagLib::ID3v2::FrameFactory::instance(), true,
                                             TagLib::AudioProperties::Average);
        opened.pFile.reset(pFile);
        opened.pId3v2 = pFile->ID3v2Tag(true);
        opened.pId3v1 = pFile->ID3v1Tag(false);
        break;
    }
    case TagLibId3v2FileTag::eFileAIFF: {
        auto* pFile = new TagLib::RIFF::AIFF::File(pStream, true, TagLib::AudioProperties::Average);
        opened.pFile.reset(pFile);
        opened.pId3v2 = pFile->tag();
        break;
    }
    default:
        return false;
    }
    if (!opened.pFile->isValid() || !opened.pFile->isOpen())
        return false;
    // The library takes any file for an AIFF file, and one without the
    // "COMM" chunk still gets (empty) audio properties: neither is one.
    if (eKind == TagLibId3v2FileTag::eFileAIFF) {
        const auto* pProperties = static_cast<TagLib::RIFF::AIFF::File*>(opened.pFile.get())->audioProperties();
        if (!TagLibId3v2FileTag::isAiffFile(opened.pSource->stream()->fd()) || !pProperties ||
            pProperties->channels() <= 0)
            return false;
    }
    opened.pGeneric = eKind == TagLibId3v2FileTag::eFileAIFF ? opened.pId3v2 : opened.pFile->tag();
    opened.bId3v2First = eKind != TagLibId3v2FileTag::eFileFLAC;
    if (eKind == TagLibId3v2FileTag::eFileMPEG) {
        const auto* pMpeg = static_cast<TagLib::MPEG::File*>(opened.pFile.get());
        opened.pAfterId3v2 = pMpeg->hasAPETag() ? opened.pGeneric : opened.pId3v1;
    } else if (eKind == TagLibId3v2FileTag::eFileFLAC) {
        opened.pAfterId3v2 = opened.pGeneric;
    }
    return opened.pId3v2 && opened.pGeneric && opened.pFile->audioProperties();
}

// The frames a read looks at, found in one walk over the tag's frames by ID.
// The tag's own lookup by ID costs a map search and an allocation for its
// key, and adds an empty entry for every ID it does not hold; the walk keeps,
// for each ID, the first frame the lookup would give, and does the scans of
// several frames of one ID (comments, ratings, private and marker frames) on
// the way. It reads each ID from the map's key: a frame's frameID() is a new
// copy every time.
struct ReadFrames {
    enum EText : int { eTIT2, eTALB, eTPE1, eTDRC, eTCON, eTIT1, eTPUB, eTCOM, eTPE4, eTIPL, eTRCK, eTBPM, eTKEY,
                       eUSLT, eAPIC, eTextCount };
    TagLib::ID3v2::Frame* apFirst[eTextCount] = {};
    TagLib::ID3v2::CommentsFrame* pComment = nullptr;
    TagLib::ID3v2::PopularimeterFrame* pOwnRating = nullptr;
    TagLib::ID3v2::PopularimeterFrame* pFirstRating = nullptr;
    // The private frames of this program's owner in tag order: the first
    // apart, as most tags have one at the most.
    TagLib::ID3v2::PrivateFrame* pPrivate = nullptr;
    std::vector<TagLib::ID3v2::PrivateFrame*> vecMorePrivate;
    const TagLib::ID3v2::GeneralEncapsulatedObjectFrame* pMarkers = nullptr;

    TagLib::ID3v2::Frame* first(EText e) const { return apFirst[e]; }
    TagLib::ID3v2::PopularimeterFrame* rating() const { return pOwnRating ? pOwnRating : pFirstRating; }
};

constexpr std::uint32_t frameKey(const char (&id)[5])
{
    return (std::uint32_t(static_cast<unsigned char>(id[0])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(id[1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(id[2])) << 8) | std::uint32_t(static_cast<unsigned char>(id[3]));
}

bool isSeratoMarkerObject(const TagLib::ID3v2::GeneralEncapsulatedObjectFrame& object)
{
    return object.mimeType() == "application/octet-stream" && object.fileName().isEmpty() &&
           object.description() == "Serato Markers_";
}

void noteFrame(ReadFrames& frames, std::uint32_t uKey, TagLib::ID3v2::Frame* pFrame)
{
    auto keepFirst = [&](ReadFrames::EText e) {
        if (!frames.apFirst[e])
            frames.apFirst[e] = pFrame;
    };
    switch (uKey) {
    case frameKey("TIT2"): keepFirst(ReadFrames::eTIT2); break;
    case frameKey("TALB"): keepFirst(ReadFrames::eTALB); break;
    case frameKey("TPE1"): keepFirst(ReadFrames::eTPE1); break;
    case frameKey("TDRC"): keepFirst(ReadFrames::eTDRC); break;
    case frameKey("TCON"): keepFirst(ReadFrames::eTCON); break;
    case frameKey("TIT1"): keepFirst(ReadFrames::eTIT1); break;
    case frameKey("TPUB"): keepFirst(ReadFrames::eTPUB); break;
    case frameKey("TCOM"): keepFirst(ReadFrames::eTCOM); break;
    case frameKey("TPE4"): keepFirst(ReadFrames::eTPE4); break;
    case frameKey("TIPL"): keepFirst(ReadFrames::eTIPL); break;
    case frameKey("TRCK"): keepFirst(ReadFrames::eTRCK); break;
    case frameKey("TBPM"): keepFirst(ReadFrames::eTBPM); break;
    case frameKey("TKEY"): keepFirst(ReadFrames::eTKEY); break;
    case frameKey("USLT"): keepFirst(ReadFrames::eUSLT); break;
    case frameKey("APIC"): keepFirst(ReadFrames::eAPIC); break;
    case frameKey("COMM"):
        if (!frames.pComment) {
            auto* pComment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(pFrame);
            if (pComment && pComment->description().isEmpty())
                frames.pComment = pComment;
        }
        break;
    case frameKey("POPM"):
        if (!frames.pOwnRating) {
            if (auto* pRating = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(pFrame)) {
                if (pRating->email() == TagLibId3v2FileTag::kRatingOwner)
                    frames.pOwnRating = pRating;
                else if (!frames.pFirstRating)
                    frames.pFirstRating = pRating;
            }
        }
        break;
    case frameKey("PRIV"):
        if (TagLib::ID3v2::PrivateFrame* pPrivate = TagLibId3v2FileTag::asZendrixBinaryFrame(pFrame)) {
            if (!frames.pPrivate)
                frames.pPrivate = pPrivate;
            else
                frames.vecMorePrivate.push_back(pPrivate);
        }
        break;
    case frameKey("GEOB"):
        if (!frames.pMarkers) {
            auto* pObject = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(pFrame);
            if (pObject && isSeratoMarkerObject(*pObject))
                frames.pMarkers = pObject;
        }
        break;
    default:
        break;
    }
}

ReadFrames indexFrames(const TagLib::ID3v2::Tag& tag)
{
    ReadFrames frames;
    // Each ID's list holds its frames in the order of the tag.
    for (const auto& idFrames : tag.frameListMap()) {
        const TagLib::ByteVector& id = idFrames.first;
        if (id.size() != 4)
            continue;
        const std::uint32_t uKey = id3v2FrameCode(id.data());
        for (TagLib::ID3v2::Frame* pFrame : idFrames.second)
            noteFrame(frames, uKey, pFrame);
    }
    return frames;
}

TagLib::String frameText(const TagLib::ID3v2::Frame& frame)
{
    return TagLibId3v2FileTag::frameText(frame);
}

// The text of a frame as the track takes it (see cleanedText).
const OM::GP::WString& cleaned(const TagLib::String& s)
{
    return cleanedText(s, &TagLibId3v2FileTag::limitString);
}

// The empty text, shared: a new one costs the library an allocation.
const TagLib::String& noText()
{
    static const TagLib::String s_empty;
    return s_empty;
}

// The text of a text frame, or empty.
TagLib::String textOf(TagLib::ID3v2::Frame* pFrame)
{
    auto* pText = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(pFrame);
    return pText ? frameText(*pText) : noText();
}

void storeText(ContentEntryTrack& track, EContentEntryProperties eProperty, const TagLib::String& s)
{
    if (!s.isEmpty())
        track.setText(eProperty, cleaned(s));
}

// The genre text as the tags hold it. TagLib's own genre() turns numbers into
// its own names; the text is taken from the frames instead and named by this
// family's table.
TagLib::String genreText(const OpenedFile& opened, const ReadFrames& frames)
{
    if (TagLib::ID3v2::Frame* pGenre = frames.first(ReadFrames::eTCON)) {
        TagLib::String text = frameText(*pGenre);
        if (!text.isEmpty())
            return text;
    }
    if (opened.pGeneric != opened.pId3v2) {
        // Without any "TCON" frame the ID3v2 tag has no genre to give.
        const TagLib::String generic = !opened.bId3v2First || frames.first(ReadFrames::eTCON)
                                           ? opened.pGeneric->genre()
                                       : opened.pAfterId3v2 ? opened.pAfterId3v2->genre()
                                                            : noText();
        if (opened.pId3v1 && opened.pId3v1->genreNumber() < 148 && generic == opened.pId3v1->genre())
            return TagLib::String::number(static_cast<int>(opened.pId3v1->genreNumber()));
        return generic;
    }
    return noText();
}

// A text of the generic tag as it gives it: the first tag that has one. The
// ID3v2 tag's own is the text of its first frame of the ID; only when that is
// empty are the other tags asked.
TagLib::String genericText(const OpenedFile& opened, TagLib::ID3v2::Frame* pFrame,
                           TagLib::String (TagLib::Tag::*pGet)() const)
{
    if (!opened.bId3v2First)
        return (opened.pGeneric->*pGet)();
    if (pFrame) {
        TagLib::String text = frameText(*pFrame);
        if (!text.isEmpty())
            return text;
    }
    return opened.pAfterId3v2 ? (opened.pAfterId3v2->*pGet)() : noText();
}

// The generic year likewise: the ID3v2 tag's is the number of the first four
// characters of its first "TDRC" frame.
unsigned int genericYear(const OpenedFile& opened, TagLib::ID3v2::Frame* pDate)
{
    if (!opened.bId3v2First)
        return opened.pGeneric->year();
    if (pDate) {
        const unsigned int uYear = static_cast<unsigned int>(frameText(*pDate).substr(0, 4).toInt());
        if (uYear > 0)
            return uYear;
    }
    return opened.pAfterId3v2 ? opened.pAfterId3v2->year() : 0;
}

} // namespace

bool TagLibId3v2FileTag::readTagLibID3v2(EFileID3v2 eKind, const SmartPtr<ContentEntryTrack>& track, bool bQuickRead,
                                         bool bWithAnalysisData)
{
    mpegparse::drop();
    if (!track)
        return false;
    const std::string sPath = existingFileOf(*track);
    if (sPath.empty())
        return false;
    OpenedFile opened(sPath);
    // A read the drive failed is told as such, not as a file of another
    // kind; and a parse that missed bytes is no read of the file's tags.
    const bool bParsed = openForReading(eKind, opened);
    const std::string& sWhy = opened.pSource->error();
    if (!bParsed || !sWhy.empty())
        return failTagRead(*track, sPath,
                           !sWhy.empty()           ? sWhy
                           : eKind == eFileMPEG    ? "not an MPEG audio file"
                           : eKind == eFileFLAC    ? "not a FLAC file"
                                                   : "not an AIFF file");
    TagLib::ID3v2::Tag* pTag = opened.pId3v2;
    ContentEntryTrack& t = *track;

    dropStaleCoverArt(t);
    const bool bHadCoverArt = !t.getText(eCoverArtId).empty();
    const ReadFrames frames = indexFrames(*pTag);

    // The private tag, decoded into a copy of the track as it was before
    // this read: the first frame that decodes (a tag of a newer version or a
    // damaged one may stand before it). Only when there is none, or none
    // decodes, is that earlier track needed apart, as the base of the merge;
    // the first failed decode then stands for the private tag.
    SmartPtr<ContentEntryTrack> privateTrack;
    bool bFound = false;
    std::size_t uPrivateSize = 0;
    for (std::size_t i = 0; frames.pPrivate && !bFound && i <= frames.vecMorePrivate.size(); ++i) {
        const TagLib::ID3v2::PrivateFrame* pPrivate = i == 0 ? frames.pPrivate : frames.vecMorePrivate[i - 1];
        SmartPtr<ContentEntryTrack> attempt = scratchCopyOf(t);
        if (!attempt)
            return false;
        const TagLib::ByteVector data = pPrivate->data();
        if (decodePrivateTag(reinterpret_cast<const unsigned char*>(data.data()), data.size(), attempt,
                             codecFlags(bWithAnalysisData))) {
            bFound = true;
            uPrivateSize = data.size();
            privateTrack = attempt;
        } else if (!privateTrack) {
            privateTrack = attempt;
        }
    }
    SmartPtr<ContentEntryTrack> earlier;
    if (!bFound) {
        earlier = scratchCopyOf(t);
        if (!earlier)
            return false;
    }

    storeText(t, eTitle, genericText(opened, frames.first(ReadFrames::eTIT2), &TagLib::Tag::title));
    storeText(t, eContentGroup, textOf(frames.first(ReadFrames::eTIT1)));
    storeText(t, eAlbum, genericText(opened, frames.first(ReadFrames::eTALB), &TagLib::Tag::album));
    storeText(t, eArtist, genericText(opened, frames.first(ReadFrames::eTPE1), &TagLib::Tag::artist));
    const TagLib::AudioProperties* pProperties = opened.pFile->audioProperties();
    if (pProperties->length() >= 0)
        t.setInt(ePlayTime, pProperties->length());
    if (pProperties->bitrate() > 0)
        t.setInt(eBitRate, pProperties->bitrate() * 1000);
    storeText(t, eLabel, textOf(frames.first(ReadFrames::eTPUB)));
    storeText(t, eComposer, textOf(frames.first(ReadFrames::eTCOM)));
    storeText(t, eRemixer, textOf(frames.first(ReadFrames::eTPE4)));
    storeText(t, eProducer, textOf(frames.first(ReadFrames::eTIPL)));

    const TagLib::String trackText = textOf(frames.first(ReadFrames::eTRCK));
    if (!trackText.isEmpty()) {
        const int nSlash = trackText.find("/");
        const int nNumber = leadingInt(nSlash < 0 ? trackText : trackText.substr(0, nSlash));
        const int nOf = nSlash < 0 ? 0 : leadingInt(trackText.substr(nSlash + 1));
        if (nNumber >= 0)
            t.setInt(eTrackNum, nNumber);
        if (nOf >= 0)
            t.setInt(eOfTracks, nOf);
    }

    const TagLib::String genre = genreText(opened, frames);
    if (!genre.isEmpty())
        t.setText(eGenre, genreAsRead(genre));

    // Only the frames this program writes are read back: a comment without
    // description and the first lyrics. Comments that other applications
    // keep under a description of their own are not the user's comment; a
    // file without our frames leaves the values to the private tag.
    if (frames.pComment)
        storeText(t, eComment, frames.pComment->text());
    if (auto* pLyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frames.first(ReadFrames::eUSLT)))
        storeText(t, eLyrics, pLyrics->text());

    const TagLib::String bpmText = textOf(frames.first(ReadFrames::eTBPM));
    if (!bpmText.isEmpty()) {
        const double fBpm = parseBpmText(latin1(bpmText));
        if (fBpm > 0.0) {
            t.setFloat(eBpm, static_cast<float>(fBpm));
            t.setFloat(eBpmQuality, 1.0f);
        }
    }

    const TagLib::String keyText = textOf(frames.first(ReadFrames::eTKEY));
    if (!keyText.isEmpty()) {
        OM::GP::WString sKey = cleaned(keyText);
        if (sKey == u"o")
            sKey = u"off";
        t.setText(eKey, sKey);
    }

    if (TagLib::ID3v2::PopularimeterFrame* pRating = frames.rating()) {
        t.setInt(eRating, pRating->rating());
        t.setInt(ePlayCount, static_cast<std::int32_t>(pRating->counter()));
    }

    // Release date: the generic year, refined by the "TDRC" frames when they
    // agree on it.
    const int nYear = static_cast<int>(genericYear(opened, frames.first(ReadFrames::eTDRC)));
    TimeStamp date;
    if (frames.first(ReadFrames::eTDRC))
        getReleaseDate(pTag, date);
    if (date.nYear >= 1001 && date.nYear <= 2999 && date.nYear == nYear) {
        const int nMonth = date.nMonth >= 1 && date.nMonth <= 12 ? date.nMonth : 1;
        const int nDay = date.nDay >= 1 && date.nDay <= 31 ? date.nDay : 1;
        t.setInt(eReleaseDate, (nYear << 16) | (nMonth << 8) | nDay);
    } else if (nYear > 0) {
        t.setInt(eReleaseDate, nYear <= 3000 ? ((nYear << 16) | 257) : 0);
    }

    mergeRead(track, earlier, privateTrack, bFound, uPrivateSize);

    // The first picture, when neither the track nor its private tag had one.
    if (privateTrack ? privateTrack->getText(eCoverArtId).empty() : !bHadCoverArt) {
        if (auto* pPicture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames.first(ReadFrames::eAPIC))) {
            const TagLib::ByteVector picture = pPicture->picture();
            if (!takeCoverArt(t, reinterpret_cast<const unsigned char*>(picture.data()), picture.size())) {
                // Some writers cut a picture at its first zero byte and put
                // the front part into the description.
                TagLib::ByteVector joined(latin1(pPicture->description()).c_str());
                joined.append('\0');
                joined.append(picture);
                takeCoverArt(t, reinterpret_cast<const unsigned char*>(joined.data()), joined.size());
            }
        }
    }

    // Serato's markers join the cue list the merge made.
    if (const auto* pMarkers = frames.pMarkers) {
        const TagLib::ByteVector object = pMarkers->object();
        TagHandOver::handSeratoMarkers(TagHandOver::eSeratoID3Geob,
                                       reinterpret_cast<const unsigned char*>(object.data()), object.size(), track);
    }
    if (eKind == eFileMPEG) {
        ParsedMpegFile parsed;
        parsed.pSource = std::move(opened.pSource);
        parsed.pFile.reset(static_cast<TagLib::MPEG::File*>(opened.pFile.release()));
        mpegparse::keep(sPath, std::move(parsed));
    }
    return true;
}
