#include "Base/Database/AudioFileTags/TagLibId3v2FileTag.h"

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

#include <memory>
#include <string>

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
};

bool openForReading(TagLibId3v2FileTag::EFileID3v2 eKind, const std::string& sPath, OpenedFile& opened)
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
        if (!TagLibId3v2FileTag::isAiffFile(sPath) || !pProperties || pProperties->channels() <= 0)
            return false;
    }
    opened.pGeneric = eKind == TagLibId3v2FileTag::eFileAIFF ? opened.pId3v2 : opened.pFile->tag();
    return opened.pId3v2 && opened.pGeneric && opened.pFile->audioProperties();
}

OM::GP::WString cleaned(const TagLib::String& s)
{
    OM::GP::WString text = convertToGPString(s);
    TagLibId3v2FileTag::limitString(text);
    return text;
}

// The text of a text frame, or empty.
TagLib::String textOf(TagLib::ID3v2::Frame* pFrame)
{
    auto* pText = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(pFrame);
    return pText ? pText->toString() : TagLib::String();
}

void storeText(ContentEntryTrack& track, EContentEntryProperties eProperty, const TagLib::String& s)
{
    if (!s.isEmpty())
        track.setText(eProperty, cleaned(s));
}

// "17" names genre 17; "017", " 17" or "148" are texts of their own.
OM::GP::WString genreName(const OM::GP::WString& sGenre)
{
    if (sGenre.empty() || sGenre.size() > 4)
        return sGenre;
    int nValue = 0;
    for (const OM::GP::WChar c : sGenre) {
        if (c < u'0' || c > u'9')
            return sGenre;
        nValue = nValue * 10 + (c - u'0');
    }
    if (sGenre.size() > 1 && sGenre[0] == u'0')
        return sGenre;
    const OM::GP::WString sName = TagLibId3v2FileTag::getGenreString(nValue);
    return sName.empty() ? sGenre : sName;
}

// The genre text as the tags hold it. TagLib's own genre() turns numbers into
// its own names; the text is taken from the frames instead and named by this
// family's table.
TagLib::String genreText(const OpenedFile& opened)
{
    const TagLib::ID3v2::FrameList& frames = opened.pId3v2->frameList("TCON");
    if (!frames.isEmpty() && !frames.front()->toString().isEmpty())
        return frames.front()->toString();
    if (opened.pGeneric != opened.pId3v2) {
        if (opened.pId3v1 && opened.pId3v1->genreNumber() < 148 && opened.pGeneric->genre() == opened.pId3v1->genre())
            return TagLib::String::number(static_cast<int>(opened.pId3v1->genreNumber()));
        return opened.pGeneric->genre();
    }
    return TagLib::String();
}

TagLib::ID3v2::PopularimeterFrame* ratingFrame(TagLib::ID3v2::Tag* pTag)
{
    TagLib::ID3v2::PopularimeterFrame* pFirst = nullptr;
    for (TagLib::ID3v2::Frame* pFrame : pTag->frameList("POPM")) {
        auto* pRating = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(pFrame);
        if (!pRating)
            continue;
        if (pRating->email() == TagLibId3v2FileTag::kRatingOwner)
            return pRating;
        if (!pFirst)
            pFirst = pRating;
    }
    return pFirst;
}

const TagLib::ID3v2::GeneralEncapsulatedObjectFrame* seratoMarkerFrame(TagLib::ID3v2::Tag* pTag)
{
    for (TagLib::ID3v2::Frame* pFrame : pTag->frameList("GEOB")) {
        auto* pObject = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(pFrame);
        if (pObject && pObject->mimeType() == "application/octet-stream" && pObject->fileName().isEmpty() &&
            pObject->description() == "Serato Markers_")
            return pObject;
    }
    return nullptr;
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
    if (!openForReading(eKind, sPath, opened))
        return false;
    TagLib::ID3v2::Tag* pTag = opened.pId3v2;
    TagLib::Tag* pGeneric = opened.pGeneric;
    ContentEntryTrack& t = *track;

    dropStaleCoverArt(t);
    SmartPtr<ContentEntryTrack> earlier = copyAsTrack(t);
    if (!earlier)
        return false;

    storeText(t, eTitle, pGeneric->title());
    storeText(t, eContentGroup, textOf(getID3v2FrameWithID(pTag, "TIT1")));
    storeText(t, eAlbum, pGeneric->album());
    storeText(t, eArtist, pGeneric->artist());
    const TagLib::AudioProperties* pProperties = opened.pFile->audioProperties();
    if (pProperties->length() >= 0)
        t.setInt(ePlayTime, pProperties->length());
    if (pProperties->bitrate() > 0)
        t.setInt(eBitRate, pProperties->bitrate() * 1000);
    storeText(t, eLabel, textOf(getID3v2FrameWithID(pTag, "TPUB")));
    storeText(t, eComposer, textOf(getID3v2FrameWithID(pTag, "TCOM")));
    storeText(t, eRemixer, textOf(getID3v2FrameWithID(pTag, "TPE4")));
    storeText(t, eProducer, textOf(getID3v2FrameWithID(pTag, "TIPL")));

    const TagLib::String trackText = textOf(getID3v2FrameWithID(pTag, "TRCK"));
    if (!trackText.isEmpty()) {
        const int nSlash = trackText.find("/");
        const int nNumber = leadingInt(nSlash < 0 ? trackText : trackText.substr(0, nSlash));
        const int nOf = nSlash < 0 ? 0 : leadingInt(trackText.substr(nSlash + 1));
        if (nNumber >= 0)
            t.setInt(eTrackNum, nNumber);
        if (nOf >= 0)
            t.setInt(eOfTracks, nOf);
    }

    const TagLib::String genre = genreText(opened);
    if (!genre.isEmpty()) {
        const OM::GP::WString sGenre = convertToGPString(genre);
        const OM::GP::WString sNamed = genreName(sGenre);
        if (sNamed != sGenre) {
            t.setText(eGenre, sNamed);
        } else {
            t.setText(eGenre, cleaned(genre));
        }
    }

    // Only the frames this program writes are read back: a comment without
    // description and the first lyrics. Comments that other applications
    // keep under a description of their own are not the user's comment; a
    // file without our frames leaves the values to the private tag.
    if (auto* pComment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(getID3v2FrameWithID(pTag, "COMM")))
        storeText(t, eComment, pComment->text());
    if (auto* pLyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(getID3v2FrameWithID(pTag, "USLT")))
        storeText(t, eLyrics, pLyrics->text());

    const TagLib::String bpmText = textOf(getID3v2FrameWithID(pTag, "TBPM"));
    if (!bpmText.isEmpty()) {
        const double fBpm = parseBpmText(latin1(bpmText));
        if (fBpm > 0.0) {
            t.setFloat(eBpm, static_cast<float>(fBpm));
            t.setFloat(eBpmQuality, 1.0f);
        }
    }

    const TagLib::String keyText = textOf(getID3v2FrameWithID(pTag, "TKEY"));
    if (!keyText.isEmpty()) {
        OM::GP::WString sKey = cleaned(keyText);
        if (sKey == u"o")
            sKey = u"off";
        t.setText(eKey, sKey);
    }

    if (TagLib::ID3v2::PopularimeterFrame* pRating = ratingFrame(pTag)) {
        t.setInt(eRating, pRating->rating());
        t.setInt(ePlayCount, static_cast<std::int32_t>(pRating->counter()));
    }

    // Release date: the generic year, refined by the "TDRC" frames when they
    // agree on it.
    const int nYear = static_cast<int>(pGeneric->year());
    TimeStamp date;
    getReleaseDate(pTag, date);
    if (date.nYear >= 1001 && date.nYear <= 2999 && date.nYear == nYear) {
        const int nMonth = date.nMonth >= 1 && date.nMonth <= 12 ? date.nMonth : 1;
        const int nDay = date.nDay >= 1 && date.nDay <= 31 ? date.nDay : 1;
        t.setInt(eReleaseDate, (nYear << 16) | (nMonth << 8) | nDay);
    } else if (nYear > 0) {
        t.setInt(eReleaseDate, nYear <= 3000 ? ((nYear << 16) | 257) : 0);
    }

    // The private tag, decoded into a copy of the earlier track.
    SmartPtr<ContentEntryTrack> privateTrack = copyAsTrack(*earlier);
    if (!privateTrack)
        return false;
    bool bFound = false;
    std::size_t uPrivateSize = 0;
    if (TagLib::ID3v2::PrivateFrame* pPrivate = getID3v2ZendrixBinaryFrame(pTag)) {
        const TagLib::ByteVector data = pPrivate->data();
        if (decodePrivateTag(reinterpret_cast<const unsigned char*>(data.data()), data.size(), privateTrack,
                             codecFlags(bWithAnalysisData))) {
            bFound = true;
            uPrivateSize = data.size();
        }
    }
    mergeRead(track, earlier, privateTrack, bFound, uPrivateSize);

    // The first picture, when neither the track nor its private tag had one.
    if (privateTrack->getText(eCoverArtId).empty()) {
        if (auto* pPicture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(getID3v2FrameWithID(pTag, "APIC"))) {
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
    if (const auto* pMarkers = seratoMarkerFrame(pTag)) {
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
