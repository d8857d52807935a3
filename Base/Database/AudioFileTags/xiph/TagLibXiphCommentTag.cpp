#include "Base/Database/AudioFileTags/xiph/TagLibXiphCommentTag.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Database/AudioFileTags/TagLibFdStream.h"
#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/TagReadRecord.h"
#include "Base/Database/AudioFileTags/privatetag/BasE91.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Base/Database/AudioFileTags/replace/HeldBytes.h"
#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"
#include "Base/Database/AudioFileTags/xiph/XiphCommentCheck.h"
#include "Base/Database/AudioFileTags/xiph/XiphCommentFields.h"
#include "Base/Database/ContentEntryTrack.h"

#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/vorbisfile.h>
#include <taglib/vorbisproperties.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

using namespace taglibtrack;
using xiphfields::Comment;
using xiphfields::CommentEdit;

namespace {

constexpr std::size_t npos = Comment::npos;

std::string number(int n)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%i", n);
    return buffer;
}

// A value's bytes up to its first zero byte, as a C text.
std::string valueText(std::string_view sValue)
{
    return std::string(sValue.substr(0, sValue.find('\0')));
}

// The leading "%i" of a text, 0 when nothing parses.
int scanInt(std::string_view sValue)
{
    int n = 0;
    return std::sscanf(valueText(sValue).c_str(), "%i", &n) == 1 ? n : 0;
}

// An optional leading "-", then the value of the leading decimal digits; 0
// when there are none (how the library reads a track number).
int leadingNumber(std::string_view sValue)
{
    const bool bNegative = !sValue.empty() && sValue[0] == '-';
    long long nValue = 0;
    for (std::size_t i = bNegative ? 1 : 0; i < sValue.size() && sValue[i] >= '0' && sValue[i] <= '9'; ++i)
        nValue = std::min(nValue * 10 + (sValue[i] - '0'), 0x7fffffffLL);
    return static_cast<int>(bNegative ? -nValue : nValue);
}

// "2009", "2009-03" or "2009-03-07" (what "DATE" holds, and "YEAR" in older
// files) as a packed date; a missing month or day counts as the first. 0
// for a year outside 1 to 3000.
int parseDate(std::string_view sValue)
{
    int nYear = 0, nMonth = 0, nDay = 0;
    const int nParts = std::sscanf(valueText(sValue).c_str(), "%d-%d-%d", &nYear, &nMonth, &nDay);
    if (nParts < 1 || nYear < 1 || nYear > 3000)
        return 0;
    if (nParts < 2 || nMonth < 1 || nMonth > 12)
        nMonth = 1;
    if (nParts < 3 || nDay < 1 || nDay > 31)
        nDay = 1;
    return (nYear << 16) | (nMonth << 8) | nDay;
}

std::string formatDate(int nDate)
{
    const int nYear = nDate >> 16, nMonth = (nDate >> 8) & 255, nDay = nDate & 255;
    char buffer[32];
    if ((nMonth == 1 && nDay == 1) || nMonth == 0 || nDay == 0)
        std::snprintf(buffer, sizeof buffer, "%i", nYear);
    else
        std::snprintf(buffer, sizeof buffer, "%i-%.2i-%.2i", nYear, nMonth, nDay);
    return buffer;
}

std::string utf8(const OM::GP::WString& sText)
{
    return convertFromGPString(sText).to8Bit(true);
}

OM::GP::WString cleaned(OM::GP::WString sText)
{
    TagLibXiphCommentTag::limitString(sText);
    return sText;
}

// What a read takes from the comment. Reader and writer ask the same
// questions of the same bytes: a write leaves a field alone when a read of
// it gives the track's value.

// The first field of the name that holds a text (the library's lookup of
// one field), or npos.
std::size_t firstWithText(const Comment& comment, std::string_view sName)
{
    for (std::size_t i = comment.find(sName); i != npos; i = comment.find(sName, i + 1)) {
        if (comment.hasText(i))
            return i;
    }
    return npos;
}

// The first that holds a text of the first name, else of the second.
std::size_t firstWithText(const Comment& comment, std::string_view sName, std::string_view sOlderName)
{
    const std::size_t i = firstWithText(comment, sName);
    return i != npos ? i : firstWithText(comment, sOlderName);
}

// The field's values joined by blanks, as the library gives its title,
// album, artist and genre; empty when it has none.
OM::GP::WString joinedText(const Comment& comment, std::string_view sName)
{
    OM::GP::WString sText;
    bool bFirst = true;
    for (std::size_t i = comment.find(sName); i != npos; i = comment.find(sName, i + 1)) {
        if (!bFirst)
            sText += u' ';
        sText += comment.text(i);
        bFirst = false;
    }
    return sText;
}

// The text a read takes from a field looked up by firstWithText, cleaned;
// empty for npos.
OM::GP::WString textAt(const Comment& comment, std::size_t i)
{
    return i == npos ? OM::GP::WString() : cleaned(comment.text(i));
}

// The field the track number is read from: the first "TRACKNUMBER", else
// the first "TRACKNUM" (an older name the library still reads).
std::size_t trackNumberField(const Comment& comment)
{
    const std::size_t i = comment.find("TRACKNUMBER");
    return i != npos ? i : comment.find("TRACKNUM");
}

// The label: "ORGANIZATION", else "PUBLISHER".
std::size_t labelField(const Comment& comment)
{
    return firstWithText(comment, "ORGANIZATION", "PUBLISHER");
}

// The date: "DATE", where everyone writes it, else "YEAR" of older files.
std::size_t dateField(const Comment& comment)
{
    return firstWithText(comment, "DATE", "YEAR");
}

float bpmAt(const Comment& comment, std::size_t i)
{
    return static_cast<float>(parseBpmText(std::string(comment.value(i))));
}

// The nominal bitrate of the stream's identification header in kbit/s,
// rounded, 0 when the encoder gave none. What the library averages over the
// file instead counts the pages of the comment header too, so a comment
// that grows by a page moves the figure, and a second read of an unchanged
// track would find another bitrate than the first.
int nominalKbps(const TagLib::Vorbis::Properties& properties)
{
    const int nNominal = properties.bitrateNominal();
    return nNominal > 0 ? (nNominal + 500) / 1000 : 0;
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
        // The ID3v2 tag some FLAC files begin with is passed over, as the
        // comment's check passes it over: the library is not shown its
        // frames, and inflates none of them.
        if (auto* pFdStream = dynamic_cast<TagLibFdStream*>(pStream))
            pFdStream->hideId3v2Frames();
        auto* pFile = new TagLib::FLAC::File(pStream, TagLib::ID3v2::FrameFactory::instance(), true,
                                             TagLib::AudioProperties::Average);
        opened.pFile.reset(pFile);
        opened.pComment = pFile->isValid() ? pFile->xiphComment(true) : nullptr;
    } else {
        return false;
    }
    return opened.pFile->isValid() && opened.pFile->isOpen() && opened.pComment;
}

// A comment that does not read whole is neither read nor written: the file
// stays as it is and the failure names its cause. The comment read comes
// with it, and, when asked, an Ogg file's header pages as read.
bool commentReadsWhole(TagLibXiphCommentTag::EFileXiph eKind, int fd, const char* pAction, const std::string& sPath,
                       xiphcheck::CommentBytes& bytes, std::vector<unsigned char>* pHeaderPages = nullptr)
{
    std::string sError;
    if (xiphcheck::commentReadsWhole(fd, eKind == TagLibXiphCommentTag::eFileOggVorbis, sError, &bytes,
                                     pHeaderPages))
        return true;
    reportTagFileError(pAction, sPath, sError);
    return false;
}

// The comment's fields; a FLAC file without comment block has none (a
// vendor text and a field count of 0).
bool parseComment(const xiphcheck::CommentBytes& bytes, Comment& comment)
{
    static const unsigned char kEmpty[8] = {};
    return bytes.bFound ? comment.parse(bytes.bytes.data(), bytes.bytes.size()) : comment.parse(kEmpty, sizeof kEmpty);
}

// The bytes of a private tag carried as basE91 text, up to a zero byte.
std::vector<unsigned char> privateTagBytes(std::string_view sValue)
{
    const std::string_view sText = sValue.substr(0, sValue.find('\0'));
    return BasE91::decodeText(sText.data(), sText.size());
}

// The fields a read takes as one text of several values: all of them give
// way to the track's text when it differs.
void writeJoined(const Comment& comment, CommentEdit& edit, std::string_view sName, const OM::GP::WString& sText)
{
    const OM::GP::WString sRead = joinedText(comment, sName);
    if (holdsText(sRead.empty() ? sRead : cleaned(sRead), sText))
        return;
    const std::string sValue = utf8(sText);
    const std::size_t uFirst = comment.find(sName);
    if (uFirst == npos) {
        edit.append(sName, sValue);
        return;
    }
    edit.replace(uFirst, sName, sValue);
    for (std::size_t i = comment.find(sName, uFirst + 1); i != npos; i = comment.find(sName, i + 1))
        edit.remove(i);
}

// A field a read takes one value of (at i, npos when none): that value
// gives way to the new one, written under the name the value is written
// under now, in its place; the field's other values stay. An empty value
// removes it.
void writeValue(CommentEdit& edit, std::size_t i, std::string_view sName, const std::string& sValue)
{
    if (i == npos)
        edit.append(sName, sValue);
    else
        edit.replace(i, sName, sValue);
}

// A text read through firstWithText (or a lookup like it) at i.
void writeText(const Comment& comment, CommentEdit& edit, std::size_t i, std::string_view sName,
               const OM::GP::WString& sText)
{
    if (!holdsText(textAt(comment, i), sText))
        writeValue(edit, i, sName, utf8(sText));
}

void writeStandardFields(const Comment& comment, CommentEdit& edit, const ContentEntryTrack& t)
{
    writeJoined(comment, edit, "TITLE", t.getText(eTitle));
    writeJoined(comment, edit, "ALBUM", t.getText(eAlbum));
    writeJoined(comment, edit, "ARTIST", t.getText(eArtist));
    // A label read from "PUBLISHER" is written to "ORGANIZATION" when it
    // changes; other values of either stay.
    writeText(comment, edit, labelField(comment), "ORGANIZATION", t.getText(eLabel));

    // A track text such as "5/12" stays while it still names the track; a
    // number of 0 or below is no number, in the file as in the track.
    const std::size_t uTrack = trackNumberField(comment);
    const int nTrack = std::max(t.getInt(eTrackNum), 0);
    if ((uTrack == npos ? 0 : std::max(leadingNumber(comment.value(uTrack)), 0)) != nTrack)
        writeValue(edit, uTrack, "TRACKNUMBER", nTrack > 0 ? number(nTrack) : std::string());

    writeText(comment, edit, firstWithText(comment, "COMMENT"), "COMMENT", t.getText(eComment));
    writeJoined(comment, edit, "GENRE", t.getText(eGenre));

    // The date goes to "DATE", in full; a text that still says the track's
    // date ("2009-03-07", or "2009" for 1 January) is left as it is. An
    // older file's "YEAR" is not written.
    const std::size_t uInDate = firstWithText(comment, "DATE");
    const std::size_t uDate = uInDate != npos ? uInDate : dateField(comment);
    const int nDate = t.getInt(eReleaseDate) > 0 && (t.getInt(eReleaseDate) >> 16) > 0 ? t.getInt(eReleaseDate) : 0;
    if ((uDate == npos ? 0 : parseDate(comment.value(uDate))) != nDate)
        writeValue(edit, uInDate, "DATE", nDate > 0 ? formatDate(nDate) : std::string());

    const std::size_t uBpm = firstWithText(comment, "BPM");
    const float fBpm = t.getFloat(eBpm) > 0.0f ? t.getFloat(eBpm) : 0.0f;
    const float fRead = uBpm == npos ? 0.0f : bpmAt(comment, uBpm);
    if ((fRead > 0.0f ? fRead : 0.0f) != fBpm)
        writeValue(edit, uBpm, "BPM", fBpm > 0.0f ? number(static_cast<int>(std::nearbyint(fBpm))) : std::string());

    // A rating below 0 is none.
    const std::size_t uRating = firstWithText(comment, "RATING WMP");
    const int nRating = std::max(t.getInt(eRating), -1);
    if ((uRating == npos ? -1 : std::max(scanInt(comment.value(uRating)), -1)) != nRating)
        writeValue(edit, uRating, "RATING WMP", nRating >= 0 ? number(nRating) : std::string());

    writeText(comment, edit, firstWithText(comment, "INITIALKEY"), "INITIALKEY", t.getText(eKey));
    writeText(comment, edit, firstWithText(comment, "MIXARTIST"), "MIXARTIST", t.getText(eRemixer));
}

// The private tags of the field that decode give way to the new one (or
// are removed without one), which takes the place of the first; a tag
// that still holds the new one's bytes stays as it is stored. Every other
// value (a tag of a newer version, a damaged one) stays as it was.
void writePrivateTag(const Comment& comment, CommentEdit& edit, const ContentEntryTrack& t,
                     const std::vector<unsigned char>& fresh, const std::string* pFreshText)
{
    bool bPlaced = false;
    for (std::size_t i = comment.find("ZENDRIX4"); i != npos; i = comment.find("ZENDRIX4", i + 1)) {
        if (!comment.hasText(i))
            continue;
        const std::vector<unsigned char> bytes = privateTagBytes(comment.value(i));
        if (!privateTagDecodes(bytes.data(), bytes.size(), t, fresh))
            continue;
        if (pFreshText && !bPlaced) {
            bPlaced = true;
            if (bytes != fresh)
                edit.replace(i, "ZENDRIX4", *pFreshText);
        } else {
            edit.remove(i);
        }
    }
    if (pFreshText && !bPlaced)
        edit.append("ZENDRIX4", *pFreshText);
}

// The largest body of a FLAC metadata block (a 24-bit length).
constexpr std::size_t kMaxFlacBlock = 0xFFFFFF;

TagLib::ByteVector flacBlockHeader(unsigned char uType, bool bLast, std::size_t uLength)
{
    TagLib::ByteVector header(4, '\0');
    header[0] = static_cast<char>(uType | (bLast ? 0x80 : 0));
    header[1] = static_cast<char>(uLength >> 16);
    header[2] = static_cast<char>(uLength >> 8);
    header[3] = static_cast<char>(uLength);
    return header;
}

std::size_t flacBlockLength(const TagLib::ByteVector& header)
{
    return (std::size_t(static_cast<unsigned char>(header[1])) << 16) |
           (std::size_t(static_cast<unsigned char>(header[2])) << 8) | static_cast<unsigned char>(header[3]);
}

// Puts the comment into the FLAC file's metadata, every other block as it
// is: in place when it keeps its size or a padding block after it takes up
// the difference; else the rest of the file moves. A file without comment
// block gets one after its first block.
bool writeFlacComment(TagLib::IOStream& stream, const xiphcheck::CommentBytes& place,
                      const std::vector<unsigned char>& comment)
{
    constexpr unsigned char kComment = 4, kPadding = 1;
    const auto at = static_cast<long>(place.uBlockAt);
    stream.seek(at);
    const TagLib::ByteVector head = stream.readBlock(4);
    if (head.size() != 4)
        return false;
    const bool bLast = (static_cast<unsigned char>(head[0]) & 0x80) != 0;
    const std::size_t uOld = flacBlockLength(head);
    TagLib::ByteVector block = flacBlockHeader(kComment, bLast, comment.size());
    block.append(TagLib::ByteVector(reinterpret_cast<const char*>(comment.data()),
                                    static_cast<unsigned int>(comment.size())));
    if (!place.bFound) {
        stream.insert(block, static_cast<unsigned long>(at + 4 + static_cast<long>(uOld)), 0);
        if (bLast) {
            stream.seek(at);
            stream.writeBlock(TagLib::ByteVector(1, static_cast<char>(head[0] & 0x7F)));
        }
        return true;
    }
    if (comment.size() == uOld) {
        stream.seek(at);
        stream.writeBlock(block);
        return true;
    }
    if (!bLast) {
        stream.seek(at + 4 + static_cast<long>(uOld));
        const TagLib::ByteVector next = stream.readBlock(4);
        if (next.size() == 4 && (static_cast<unsigned char>(next[0]) & 0x7F) == kPadding &&
            uOld + flacBlockLength(next) >= comment.size()) {
            const std::size_t uPadding = uOld + flacBlockLength(next) - comment.size();
            block.append(flacBlockHeader(kPadding, (static_cast<unsigned char>(next[0]) & 0x80) != 0, uPadding));
            block.append(TagLib::ByteVector(static_cast<unsigned int>(uPadding), '\0'));
            stream.seek(at);
            stream.writeBlock(block);
            return true;
        }
    }
    stream.insert(block, static_cast<unsigned long>(at), static_cast<unsigned long>(4 + uOld));
    return true;
}

} // namespace

void TagLibXiphCommentTag::limitString(OM::GP::WString& sText)
{
    taglibtrack::limitText(sText);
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
    // The comment's bytes as read are what a write compares the file with
    // where its times may not show an edit: an Ogg file's header pages, a
    // FLAC file's comment block.
    const int nFd = source.stream()->fd();
    xiphcheck::CommentBytes bytes;
    std::vector<unsigned char> headerPages;
    const bool bKeep = tagread::keepsReadsOf(nFd);
    if (!commentReadsWhole(eKind, nFd, "read", sPath, bytes,
                           bKeep && eKind == eFileOggVorbis ? &headerPages : nullptr))
        return false;
    if (bKeep && eKind == eFileOggVorbis)
        tagread::noteRead(nFd, 0, headerPages.data(), headerPages.size());
    else if (bKeep && bytes.bFound)
        tagread::noteRead(nFd, bytes.uBlockAt + 4, bytes.bytes.data(), bytes.bytes.size());
    // The library opens the file for its audio properties; the fields are
    // taken from the comment's own bytes. A parse that missed bytes the
    // drive failed to read is no read of the file.
    OpenedXiph opened;
    if (!openXiph(eKind, source.stream(), opened) || !source.error().empty())
        return failTagRead(*track, sPath,
                           !source.error().empty()   ? source.error()
                           : eKind == eFileOggVorbis ? "not an Ogg Vorbis file"
                                                     : "not a FLAC file");
    Comment comment;
    if (!parseComment(bytes, comment))
        return failTagRead(*track, sPath, "the comment can not be read");
    ContentEntryTrack& t = *track;

    dropStaleCoverArt(t);
    SmartPtr<ContentEntryTrack> earlier = scratchCopyOf(t);
    if (!earlier)
        return false;

    const auto storeJoined = [&](EContentEntryProperties eProperty, std::string_view sName) {
        OM::GP::WString sText = joinedText(comment, sName);
        if (!sText.empty())
            t.setText(eProperty, cleaned(std::move(sText)));
    };
    const auto storeText = [&](EContentEntryProperties eProperty, std::size_t i) {
        if (i != npos)
            t.setText(eProperty, textAt(comment, i));
    };
    storeJoined(eTitle, "TITLE");
    storeJoined(eAlbum, "ALBUM");
    storeJoined(eArtist, "ARTIST");
    if (bQuickRead)
        return true;

    storeText(eLabel, labelField(comment));
    if (const TagLib::AudioProperties* pProperties = opened.pFile->audioProperties()) {
        const int nKbps = eKind == eFileOggVorbis
                              ? nominalKbps(static_cast<const TagLib::Vorbis::Properties&>(*pProperties))
                              : pProperties->bitrate();
        // A damaged stream header can give a figure whose bits per second
        // overflow; there is no such bitrate.
        if (nKbps > 0 && nKbps <= std::numeric_limits<std::int32_t>::max() / 1000)
            t.setInt(eBitRate, nKbps * 1000);
    }
    const std::size_t uTrack = trackNumberField(comment);
    t.setInt(eTrackNum, uTrack == npos ? 0 : leadingNumber(comment.value(uTrack)));
    storeText(eComment, firstWithText(comment, "COMMENT"));
    storeJoined(eGenre, "GENRE");

    // "DATE" is where this program and everyone else write the date; older
    // files of the family have only "YEAR".
    const std::size_t uDate = dateField(comment);
    if (uDate != npos)
        t.setInt(eReleaseDate, parseDate(comment.value(uDate)));

    storeText(eRemixer, firstWithText(comment, "MIXARTIST"));
    storeText(eKey, firstWithText(comment, "INITIALKEY"));
    const std::size_t uBpm = firstWithText(comment, "BPM");
    if (uBpm != npos)
        t.setFloat(eBpm, bpmAt(comment, uBpm));
    const std::size_t uRating = firstWithText(comment, "RATING WMP");
    if (uRating != npos)
        t.setInt(eRating, scanInt(comment.value(uRating)));

    // The first value of the field that decodes (a tag of a newer version or
    // a damaged one may stand before it).
    SmartPtr<ContentEntryTrack> privateTrack;
    std::size_t uPrivateSize = 0;
    for (std::size_t i = comment.find("ZENDRIX4"); i != npos && !privateTrack; i = comment.find("ZENDRIX4", i + 1)) {
        if (!comment.hasText(i))
            continue;
        SmartPtr<ContentEntryTrack> attempt = scratchCopyOf(*earlier);
        if (!attempt)
            return false;
        const std::vector<unsigned char> privateBytes = privateTagBytes(comment.value(i));
        if (decodePrivateTag(privateBytes.data(), privateBytes.size(), attempt, codecFlags(bWithAnalysisData))) {
            privateTrack = attempt;
            uPrivateSize = privateBytes.size();
        }
    }
    mergeRead(track, earlier, privateTrack, privateTrack != nullptr, uPrivateSize);

    const std::size_t uMarkers = firstWithText(comment, "SERATO_MARKERS");
    if (uMarkers != npos) {
        const std::string_view sMarkers = comment.value(uMarkers);
        TagHandOver::handSeratoMarkers(TagHandOver::eSeratoXiphField,
                                       reinterpret_cast<const unsigned char*>(sMarkers.data()), sMarkers.size(),
                                       track);
    }
    return true;
}

bool TagLibXiphCommentTag::writeTagLibXiph(EFileXiph eKind, const SmartPtr<const ContentEntryTrack>& track,
                                           bool bWritePrivateTag, bool bWithAnalysisData, bool bPrivateTagOnly)
{
    if (!track || (eKind != eFileOggVorbis && eKind != eFileFLAC))
        return false;
    struct stat found;
    const std::string sPath = existingFileOf(*track, &found);
    if (sPath.empty())
        return failTagWrite(*track, sPath, "the file is gone");
    std::string sError;
    if (!SafeFileReplace::isWritableFile(sPath, &sError))
        return failTagWrite(*track, sPath, sError);
    // A comment that does not read whole is never rewritten; the check
    // reports the track's cause itself. The file checked is the one copied,
    // in the state the track's lookups found it in for the stamp check
    // before this write: one edited since, even right after this open, is
    // not written over with the values read before.
    AudioFileInput in;
    std::string sOpenError;
    if (!in.open(sPath, sOpenError))
        return failTagWrite(*track, sPath, sOpenError);
    // Nor is one changed since the read the values come from, before that
    // stamp check too.
    if (!fileio::sameFileState(in.state(), found) || tagread::changedSinceRead(sPath, in.state()))
        return failTagWrite(*track, sPath, tagread::changedText(sPath));
    // An Ogg comment is a packet cut into pages, which a write makes anew:
    // on a drive whose times may not show an edit (HeldBytes) the pages it
    // replaces are kept as read, to be found unchanged before the rename.
    xiphcheck::CommentBytes bytes;
    std::vector<unsigned char> headerPages;
    const bool bHoldPages = eKind == eFileOggVorbis && HeldBytes::timesMayHideChange(in.fd(), in.state().st_dev);
    if (!commentReadsWhole(eKind, in.fd(), "write", sPath, bytes, bHoldPages ? &headerPages : nullptr))
        return false;
    Comment comment;
    if (eKind == eFileOggVorbis ? !bytes.bFound : !bytes.bFlacBlocks)
        return failTagWrite(*track, sPath, eKind == eFileOggVorbis ? "no Vorbis comment header found"
                                                                   : "no FLAC metadata blocks found");
    if (!parseComment(bytes, comment))
        return failTagWrite(*track, sPath, "the comment can not be read");

    const ContentEntryTrack& t = *track;
    std::vector<unsigned char> privateTag;
    std::string privateText;
    if (bWritePrivateTag) {
        privateTag = encodePrivateTag(track, codecFlags(bWithAnalysisData));
        privateText = BasE91::encodeBytes(privateTag.data(), privateTag.size());
    }
    CommentEdit edit(comment);
    if (!bPrivateTagOnly)
        writeStandardFields(comment, edit, t);
    writePrivateTag(comment, edit, t, privateTag, bWritePrivateTag ? &privateText : nullptr);

    // A FLAC comment is one block, replaced whole; an Ogg comment's pages
    // are held as read from the file's start.
    ReadRegion read;
    if (eKind == eFileFLAC && bytes.bFound) {
        read.uAt = bytes.uBlockAt + 4;
        read.p = bytes.bytes.data();
        read.uSize = bytes.bytes.size();
    } else if (eKind == eFileOggVorbis) {
        read.p = headerPages.data();
        read.uSize = headerPages.size();
    }
    // The file holds the track's fields already: it is left untouched, and
    // done once what it holds is on the drive, still holding the comment
    // compared.
    if (!edit.changed()) {
        HeldBytes held = HeldBytes::forDriveOf(in.fd(), in.state().st_dev);
        held.note(read.uAt, read.p, read.uSize);
        tagread::addReadTo(sPath, held);
        return SafeFileReplace::keepAsIs(in.fd(), sPath, in.state(), sError, std::move(held)) ||
               failTagWrite(*track, sPath, sError);
    }

    std::vector<unsigned char> newComment;
    edit.render(newComment);
    if (eKind == eFileFLAC && newComment.size() > kMaxFlacBlock)
        return failTagWrite(*track, sPath,
                            "the comment (" + std::to_string(newComment.size()) +
                                " bytes) does not fit a FLAC metadata block");
    // An Ogg file's pages after its headers are its audio; bytes after its
    // last page are held as copied.
    AudioRange audio;
    if (bHoldPages) {
        const std::uint64_t uPagesEnd = xiphcheck::oggPagesEnd(in.fd(), in.size());
        if (uPagesEnd > headerPages.size()) {
            audio.uAt = headerPages.size();
            audio.uSize = uPagesEnd - audio.uAt;
        }
    }
    return saveThroughCopy(
        sPath, in.fd(), &in.state(),
        [&](TagLib::IOStream& stream) {
            // A file the library does not take for one of its kind is not
            // written, as it is not read.
            OpenedXiph opened;
            if (!openXiph(eKind, &stream, opened))
                return false;
            if (eKind == eFileFLAC)
                return writeFlacComment(stream, bytes, newComment);
            auto& file = static_cast<TagLib::Vorbis::File&>(*opened.pFile);
            TagLib::ByteVector packet("\x03vorbis", 7);
            packet.append(TagLib::ByteVector(reinterpret_cast<const char*>(newComment.data()),
                                             static_cast<unsigned int>(newComment.size())));
            file.setPacket(1, packet);
            // The comment packet goes as it was made: the library's own
            // save would make it anew from its parse of the fields, in its
            // order, every value as UTF-8 and the pictures encoded again.
            return file.TagLib::Ogg::File::save();
        },
        &sError, {read}, audio) ||
           failTagWrite(*track, sPath, sError);
}
