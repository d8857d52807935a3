#include "Base/Database/AudioFileTags/TagLibXiphCommentTag.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/BasE91.h"
#include "Base/Database/AudioFileTags/SafeFileReplace.h"
#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Database/AudioFileTags/TagLibFdStream.h"
#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/XiphCommentCheck.h"
#include "Base/Database/ContentEntryTrack.h"

#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace taglibtrack;

namespace {

TagLib::String number(int n)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%i", n);
    return TagLib::String(buffer, TagLib::String::Latin1);
}

// The leading "%i" of a text, 0 when nothing parses.
int scanInt(const TagLib::String& s)
{
    int n = 0;
    return std::sscanf(latin1(s).c_str(), "%i", &n) == 1 ? n : 0;
}

// "2009", "2009-03" or "2009-03-07" (what "DATE" holds, and "YEAR" in older
// files) as a packed date; a missing month or day counts as the first. 0
// for a year outside 1 to 3000.
int parseDate(const TagLib::String& s)
{
    int nYear = 0, nMonth = 0, nDay = 0;
    const int nParts = std::sscanf(latin1(s).c_str(), "%d-%d-%d", &nYear, &nMonth, &nDay);
    if (nParts < 1 || nYear < 1 || nYear > 3000)
        return 0;
    if (nParts < 2 || nMonth < 1 || nMonth > 12)
        nMonth = 1;
    if (nParts < 3 || nDay < 1 || nDay > 31)
        nDay = 1;
    return (nYear << 16) | (nMonth << 8) | nDay;
}

TagLib::String formatDate(int nDate)
{
    const int nYear = nDate >> 16, nMonth = (nDate >> 8) & 255, nDay = nDate & 255;
    char buffer[32];
    if ((nMonth == 1 && nDay == 1) || nMonth == 0 || nDay == 0)
        std::snprintf(buffer, sizeof buffer, "%i", nYear);
    else
        std::snprintf(buffer, sizeof buffer, "%i-%.2i-%.2i", nYear, nMonth, nDay);
    return TagLib::String(buffer, TagLib::String::Latin1);
}

// The file object with its comment.
struct OpenedXiph {
    std::unique_ptr<TagLib::File> pFile;
    TagLib::Ogg::XiphComment* pComment = nullptr;
};

bool openXiph(TagLibXiphCommentTag::EFileXiph eKind, TagLib::IOStream* pStream, OpenedXiph& opened)
{
    if (eKind == TagLibXiphCommentTag::eFileOggVorbis) {
        auto* pFile = new TagLib::Vorbis::File(pStream, true, TagLib::AudioProperties::Average);
        opened.pFile.reset(pFile);
        opened.pComment = pFile->isValid() ? pFile->tag() : nullptr;
    } else if (eKind == TagLibXiphCommentTag::eFileFLAC) {
        auto* pFile = new TagLib::FLAC::File(pStream, TagLib::ID3v2::FrameFactory::instance(), true,
                                             TagLib::AudioProperties::Average);
        opened.pFile.reset(pFile);
        opened.pComment = pFile->isValid() ? pFile->xiphComment(true) : nullptr;
    } else {
        return false;
    }
    return opened.pFile->isValid() && opened.pFile->isOpen() && opened.pComment;
}

void replaceField(TagLib::Ogg::XiphComment* pComment, const char* pName, const TagLib::String& value)
{
    pComment->removeFields(pName);
    if (!value.isEmpty())
        pComment->addField(pName, value, true);
}

// The first field value of a name, as stored (possibly empty).
TagLib::String firstValue(const TagLib::Ogg::XiphComment* pComment, const char* pName)
{
    const TagLib::Ogg::FieldListMap& fields = pComment->fieldListMap();
    const auto it = fields.find(pName);
    return it == fields.end() || it->second.isEmpty() ? TagLib::String() : it->second.front();
}

// Whether a value reads as the track's (non-empty) value once cleaned up:
// then the track did not change it, and the field stays as it is, with its
// other values and its line breaks.
bool readsAs(const TagLib::String& value, const OM::GP::WString& sValue)
{
    return !value.isEmpty() && !sValue.empty() &&
           holdsText(cleanedText(value, &TagLibXiphCommentTag::limitString), sValue);
}

// The first non-empty value of a field, as stored.
TagLib::String firstNonEmpty(const TagLib::Ogg::XiphComment* pComment, const char* pName)
{
    return TagLibXiphCommentTag().getField(pComment, pName);
}

// A field the reader takes the first non-empty value of: replaced by the
// track's text unless that value reads as it.
void replaceUnlessRead(TagLib::Ogg::XiphComment* pComment, const char* pName, const OM::GP::WString& sText)
{
    if (!readsAs(firstNonEmpty(pComment, pName), sText))
        replaceField(pComment, pName, convertFromGPString(sText));
}

// Only the value the reader took (the first non-empty one) is this program's
// comment; other applications' comments stay beside it, in their order.
void writeComment(TagLib::Ogg::XiphComment* pComment, const OM::GP::WString& sComment)
{
    if (readsAs(firstNonEmpty(pComment, "COMMENT"), sComment))
        return;
    TagLib::StringList values;
    const TagLib::Ogg::FieldListMap& fields = pComment->fieldListMap();
    const auto it = fields.find("COMMENT");
    if (it != fields.end())
        values = it->second;
    const TagLib::String text = convertFromGPString(sComment);
    bool bPlaced = false;
    TagLib::StringList result;
    for (const TagLib::String& value : values) {
        if (!bPlaced && !value.isEmpty()) {
            bPlaced = true;
            if (!text.isEmpty())
                result.append(text);
            continue;
        }
        result.append(value);
    }
    if (!bPlaced && !text.isEmpty())
        result.append(text);
    pComment->removeFields("COMMENT");
    for (const TagLib::String& value : result)
        pComment->addField("COMMENT", value, false);
}

// A comment that does not read whole is neither read nor written: the file
// stays as it is and the failure names its cause.
bool commentReadsWhole(TagLibXiphCommentTag::EFileXiph eKind, int fd, const char* pAction, const std::string& sPath)
{
    std::string sError;
    if (xiphcheck::commentReadsWhole(fd, eKind == TagLibXiphCommentTag::eFileOggVorbis, sError))
        return true;
    reportTagFileError(pAction, sPath, sError);
    return false;
}

// The bytes of a private tag carried as basE91 text, up to a zero byte.
std::vector<unsigned char> privateTagBytes(const TagLib::String& value)
{
    const std::string text = latin1(value);
    return BasE91::decodeText(text.c_str(), std::char_traits<char>::length(text.c_str()));
}

// Drops the private tags of the field that decode; every other value (a tag
// of a newer version, a damaged one) stays as it was, in its order.
void dropReadablePrivateTags(TagLib::Ogg::XiphComment* pComment, const ContentEntryTrack& t,
                             const std::vector<unsigned char>& fresh)
{
    const TagLib::Ogg::FieldListMap& fields = pComment->fieldListMap();
    const auto it = fields.find("ZENDRIX4");
    if (it == fields.end())
        return;
    const TagLib::StringList values = it->second;
    pComment->removeFields("ZENDRIX4");
    for (const TagLib::String& value : values) {
        if (value.isEmpty())
            continue;
        const std::vector<unsigned char> bytes = privateTagBytes(value);
        if (!privateTagDecodes(bytes.data(), bytes.size(), t, fresh))
            pComment->addField("ZENDRIX4", value, false);
    }
}

void writeStandardFields(TagLib::Ogg::XiphComment* pComment, const ContentEntryTrack& t)
{
    // The library's title, album, artist and genre are a field's values
    // joined by blanks: a field that reads so as the track's value keeps
    // its several values.
    const auto setText = [&](TagLib::String (TagLib::Ogg::XiphComment::*pGet)() const,
                             void (TagLib::Ogg::XiphComment::*pSet)(const TagLib::String&),
                             EContentEntryProperties eProperty) {
        if (!readsAs((pComment->*pGet)(), t.getText(eProperty)))
            (pComment->*pSet)(convertFromGPString(t.getText(eProperty)));
    };
    setText(&TagLib::Ogg::XiphComment::title, &TagLib::Ogg::XiphComment::setTitle, eTitle);
    setText(&TagLib::Ogg::XiphComment::album, &TagLib::Ogg::XiphComment::setAlbum, eAlbum);
    setText(&TagLib::Ogg::XiphComment::artist, &TagLib::Ogg::XiphComment::setArtist, eArtist);

    pComment->removeFields("PUBLISHER");
    replaceUnlessRead(pComment, "ORGANIZATION", t.getText(eLabel));

    // A track text such as "5/12" stays while it still names the track.
    const int nTrack = t.getInt(eTrackNum) > 0 ? t.getInt(eTrackNum) : 0;
    const TagLib::String trackText = firstValue(pComment, "TRACKNUMBER");
    if (nTrack == 0 || trackText.isEmpty() || leadingInt(trackText) != nTrack)
        pComment->setTrack(static_cast<unsigned int>(nTrack));

    writeComment(pComment, t.getText(eComment));
    setText(&TagLib::Ogg::XiphComment::genre, &TagLib::Ogg::XiphComment::setGenre, eGenre);

    // The date goes to "DATE", in full; a text that still says the track's
    // date ("2009-03-07", or "2009" for 1 January) is left as it is.
    const int nDate = t.getInt(eReleaseDate);
    if (nDate <= 0 || (nDate >> 16) <= 0) {
        pComment->removeFields("DATE");
    } else if (parseDate(firstValue(pComment, "DATE")) != nDate) {
        replaceField(pComment, "DATE", formatDate(nDate));
    }

    const float fBpm = t.getFloat(eBpm);
    if (!(fBpm > 0.0f)) {
        pComment->removeFields("BPM");
    } else if (static_cast<float>(parseBpmText(latin1(firstValue(pComment, "BPM")))) != fBpm) {
        replaceField(pComment, "BPM", number(static_cast<int>(std::nearbyint(fBpm))));
    }

    const int nRating = t.getInt(eRating);
    const TagLib::String rating = firstNonEmpty(pComment, "RATING WMP");
    if (nRating < 0 || rating.isEmpty() || scanInt(rating) != nRating)
        replaceField(pComment, "RATING WMP", nRating >= 0 ? number(nRating) : TagLib::String());
    replaceUnlessRead(pComment, "INITIALKEY", t.getText(eKey));
    replaceUnlessRead(pComment, "MIXARTIST", t.getText(eRemixer));
}

} // namespace

void TagLibXiphCommentTag::limitString(OM::GP::WString& sText)
{
    bool bAllBlank = true;
    for (OM::GP::WChar& c : sText) {
        if (c <= 0x1F)
            c = 0x20;
        if (c != 0x20)
            bAllBlank = false;
    }
    if (bAllBlank)
        sText.clear();
}

TagLib::String TagLibXiphCommentTag::getField(const TagLib::Ogg::XiphComment* pComment, const char* pName)
{
    const TagLib::Ogg::FieldListMap& fields = pComment->fieldListMap();
    const auto it = fields.find(pName);
    if (it == fields.end())
        return TagLib::String();
    for (const TagLib::String& value : it->second) {
        if (!value.isEmpty())
            return value;
    }
    return TagLib::String();
}

bool TagLibXiphCommentTag::readTagLibXiph(EFileXiph eKind, const SmartPtr<ContentEntryTrack>& track, bool bQuickRead,
                                          bool bWithAnalysisData)
{
    if (!track)
        return false;
    const std::string sPath = existingFileOf(*track);
    if (sPath.empty())
        return false;
    TagLibReadOnlyFile source(sPath);
    if (!source.isOpen())
        return failTagRead(*track, sPath, source.error());
    if (!commentReadsWhole(eKind, source.stream()->fd(), "read", sPath))
        return false;
    // A parse that missed bytes the drive failed to read is no read of the
    // comment.
    OpenedXiph opened;
    if (!openXiph(eKind, source.stream(), opened) || !source.error().empty())
        return failTagRead(*track, sPath,
                           !source.error().empty()   ? source.error()
                           : eKind == eFileOggVorbis ? "not an Ogg Vorbis file"
                                                     : "not a FLAC file");
    TagLib::Ogg::XiphComment* pComment = opened.pComment;
    ContentEntryTrack& t = *track;

    dropStaleCoverArt(t);
    SmartPtr<ContentEntryTrack> earlier = scratchCopyOf(t);
    if (!earlier)
        return false;

    const auto storeText = [&](EContentEntryProperties eProperty, const TagLib::String& s) {
        if (!s.isEmpty())
            t.setText(eProperty, cleanedText(s, &TagLibXiphCommentTag::limitString));
    };
    storeText(eTitle, pComment->title());
    storeText(eAlbum, pComment->album());
    storeText(eArtist, pComment->artist());
    if (bQuickRead)
        return true;

    TagLib::String label = getField(pComment, "ORGANIZATION");
    if (label.isEmpty())
        label = getField(pComment, "PUBLISHER");
    storeText(eLabel, label);
    if (const TagLib::AudioProperties* pProperties = opened.pFile->audioProperties()) {
        if (pProperties->bitrate() > 0)
            t.setInt(eBitRate, pProperties->bitrate() * 1000);
    }
    t.setInt(eTrackNum, static_cast<std::int32_t>(pComment->track()));
    storeText(eComment, getField(pComment, "COMMENT"));
    storeText(eGenre, pComment->genre());

    // "DATE" is where this program and everyone else write the date; older
    // files of the family have only "YEAR".
    TagLib::String date = getField(pComment, "DATE");
    if (date.isEmpty())
        date = getField(pComment, "YEAR");
    if (!date.isEmpty())
        t.setInt(eReleaseDate, parseDate(date));

    storeText(eRemixer, getField(pComment, "MIXARTIST"));
    storeText(eKey, getField(pComment, "INITIALKEY"));
    const TagLib::String bpm = getField(pComment, "BPM");
    if (!bpm.isEmpty())
        t.setFloat(eBpm, static_cast<float>(parseBpmText(latin1(bpm))));
    const TagLib::String rating = getField(pComment, "RATING WMP");
    if (!rating.isEmpty())
        t.setInt(eRating, scanInt(rating));

    // The first value of the field that decodes (a tag of a newer version or
    // a damaged one may stand before it).
    SmartPtr<ContentEntryTrack> privateTrack;
    std::size_t uPrivateSize = 0;
    const TagLib::Ogg::FieldListMap& fields = pComment->fieldListMap();
    const auto privateField = fields.find("ZENDRIX4");
    if (privateField != fields.end()) {
        for (const TagLib::String& value : privateField->second) {
            if (value.isEmpty())
                continue;
            SmartPtr<ContentEntryTrack> attempt = scratchCopyOf(*earlier);
            if (!attempt)
                return false;
            const std::vector<unsigned char> bytes = privateTagBytes(value);
            if (decodePrivateTag(bytes.data(), bytes.size(), attempt, codecFlags(bWithAnalysisData))) {
                privateTrack = attempt;
                uPrivateSize = bytes.size();
                break;
            }
        }
    }
    mergeRead(track, earlier, privateTrack, privateTrack != nullptr, uPrivateSize);

    const TagLib::String markers = getField(pComment, "SERATO_MARKERS");
    if (!markers.isEmpty()) {
        const std::string utf8 = markers.to8Bit(true);
        TagHandOver::handSeratoMarkers(TagHandOver::eSeratoXiphField,
                                       reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), track);
    }
    return true;
}

bool TagLibXiphCommentTag::writeTagLibXiph(EFileXiph eKind, const SmartPtr<const ContentEntryTrack>& track,
                                           bool bWritePrivateTag, bool bWithAnalysisData, bool bPrivateTagOnly)
{
    if (!track || (eKind != eFileOggVorbis && eKind != eFileFLAC))
        return false;
    const std::string sPath = existingFileOf(*track);
    if (sPath.empty())
        return failTagWrite(*track, sPath, "the file is gone");
    std::string sError;
    if (!SafeFileReplace::isWritableFile(sPath, &sError))
        return failTagWrite(*track, sPath, sError);
    // A comment that does not read whole is never rewritten; the check
    // reports the track's cause itself. The file checked is the one copied.
    AudioFileInput in;
    std::string sOpenError;
    if (!in.open(sPath, sOpenError))
        return failTagWrite(*track, sPath, sOpenError);
    if (!commentReadsWhole(eKind, in.fd(), "write", sPath))
        return false;

    std::vector<unsigned char> privateTag;
    std::string privateText;
    if (bWritePrivateTag) {
        privateTag = encodePrivateTag(track, codecFlags(bWithAnalysisData));
        privateText = BasE91::encodeBytes(privateTag.data(), privateTag.size());
    }
    const ContentEntryTrack& t = *track;
    return saveThroughCopy(
        sPath, in.fd(), &in.state(),
        [&](TagLib::IOStream& stream) {
            OpenedXiph opened;
            if (!openXiph(eKind, &stream, opened))
                return false;
            if (!bPrivateTagOnly)
                writeStandardFields(opened.pComment, t);
            dropReadablePrivateTags(opened.pComment, t, privateTag);
            if (bWritePrivateTag)
                opened.pComment->addField("ZENDRIX4", TagLib::String(privateText, TagLib::String::Latin1), false);
            return opened.pFile->save();
        },
        &sError) ||
           failTagWrite(*track, sPath, sError);
}
