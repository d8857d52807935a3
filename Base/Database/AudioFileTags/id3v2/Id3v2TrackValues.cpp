/*
 * Reads the values a track takes from an ID3v2 tag's stored frames and the tags beside it, asking
 * them in the generic tag's order: the tag before, then the ID3v2 frame, then the tag after. Each
 * text maps to one frame ID, while comments and ratings are picked among several frames by
 * description or owner. text() cleans up what rawText() finds, and releaseDate() checks
 * genericYear() against dateTexts(), which joins an older tag's day and time frames onto its year.
 * The layout is held by reference, so it must outlive this object.
 */
#include "Base/Database/AudioFileTags/id3v2/Id3v2TrackValues.h"

#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2FrameValues.h"
#include "Base/Database/AudioFileTags/id3v2/TagLibId3v2FileTag.h"

#include <taglib/id3v1tag.h>
#include <taglib/tag.h>

using namespace id3v2ids;

namespace {

// Adapters with one signature, so that genericText can ask any neighbour tag for title, album or
// artist through a single function pointer.
OM::GP::WString titleOf(TagLib::Tag& tag)
{
    return taglibtrack::convertToGPString(tag.title());
}
OM::GP::WString albumOf(TagLib::Tag& tag)
{
    return taglibtrack::convertToGPString(tag.album());
}
OM::GP::WString artistOf(TagLib::Tag& tag)
{
    return taglibtrack::convertToGPString(tag.artist());
}

// The frame ID each text is read from; 0 only for a value outside the enum.
std::uint32_t idOf(Id3v2TrackValues::EText eText)
{
    switch (eText) {
    case Id3v2TrackValues::eTitle: return kTitle;
    case Id3v2TrackValues::eAlbum: return kAlbum;
    case Id3v2TrackValues::eArtist: return kArtist;
    case Id3v2TrackValues::eGenre: return kGenre;
    case Id3v2TrackValues::eContentGroup: return kContentGroup;
    case Id3v2TrackValues::eLabel: return kLabel;
    case Id3v2TrackValues::eComposer: return kComposer;
    case Id3v2TrackValues::eRemixer: return kRemixer;
    case Id3v2TrackValues::eProducer: return kProducer;
    case Id3v2TrackValues::eKey: return kKey;
    case Id3v2TrackValues::eComment: return kComment;
    case Id3v2TrackValues::eLyrics: return kLyrics;
    }
    return 0;
}

// The ranges a date's parts must fall in before releaseDate takes them; a part outside its range
// is replaced by 1.
bool isValidYear(int n) { return n >= 1001 && n <= 2999; }
bool isValidMonth(int n) { return n >= 1 && n <= 12; }
bool isValidDay(int n) { return n >= 1 && n <= 31; }

} // namespace

// Walks the frames in tag order and returns the first comment with an empty description, so a
// described comment is never taken as this program's own.
const Id3v2StoredFrame* Id3v2TrackValues::ownComment() const
{
    for (const Id3v2StoredFrame& frame : m_layout.frames()) {
        if (frame.uReadId != kComment)
            continue;
        // A comment whose values do not read has no description either.
        id3v2values::Described comment;
        id3v2values::describedText(frame, comment);
        if (comment.sDescription.empty())
            return &frame;
    }
    return nullptr;
}

// A comment's frame depends on its description and not only its ID; every other text comes from
// the first frame of its ID.
const Id3v2StoredFrame* Id3v2TrackValues::textFrame(EText eText) const
{
    return eText == eComment ? ownComment() : m_layout.first(idOf(eText));
}

// The popularimeter owned by this program wins wherever it stands; otherwise the first one that
// reads. A frame whose rating does not read is skipped, even as the fallback.
const Id3v2StoredFrame* Id3v2TrackValues::ratingFrame() const
{
    const Id3v2StoredFrame* pFirst = nullptr;
    for (const Id3v2StoredFrame& frame : m_layout.frames()) {
        if (frame.uReadId != kRating)
            continue;
        id3v2values::Rating rating;
        if (!id3v2values::rating(frame, rating))
            continue;
        if (rating.sEmail == TagLibId3v2FileTag::kRatingOwner)
            return &frame;
        if (!pFirst)
            pFirst = &frame;
    }
    return pFirst;
}

// Each source is taken only when its text is nonempty, so an empty ID3v2 frame falls through to
// the tag after. That tag's text is returned even when it is empty.
OM::GP::WString Id3v2TrackValues::genericText(std::uint32_t uId, OM::GP::WString (*pGet)(TagLib::Tag&)) const
{
    if (m_neighbours.pBefore) {
        OM::GP::WString sText = pGet(*m_neighbours.pBefore);
        if (!sText.empty())
            return sText;
    }
    if (const Id3v2StoredFrame* pFrame = m_layout.first(uId)) {
        OM::GP::WString sText = id3v2values::frameText(*pFrame);
        if (!sText.empty())
            return sText;
    }
    return m_neighbours.pAfter ? pGet(*m_neighbours.pAfter) : OM::GP::WString();
}

// The genre text as the tags hold it. The tag library's own genre() turns
// numbers into its own names; the text is taken as it stands and a number
// named by this family's table (genreAsRead).
OM::GP::WString Id3v2TrackValues::genreText() const
{
    if (m_neighbours.pBefore) {
        OM::GP::WString sText = taglibtrack::convertToGPString(m_neighbours.pBefore->genre());
        if (!sText.empty())
            return sText;
    }
    if (const Id3v2StoredFrame* pFrame = m_layout.first(kGenre)) {
        OM::GP::WString sText = id3v2values::frameText(*pFrame);
        if (!sText.empty())
            return sText;
    }
    if (!m_neighbours.pAfter)
        return OM::GP::WString();
    const TagLib::String genre = m_neighbours.pAfter->genre();
    // An ID3v1 genre is a number: the number is what it says.
    TagLib::ID3v1::Tag* pId3v1 = m_neighbours.pId3v1;
    // The after tag's genre is the ID3v1 tag's when it equals the name of that tag's number; the
    // number is then returned as text (genre 17 gives "17"), so genreAsRead names it from this
    // program's table. Numbers of 148 and above keep the library's text.
    if (pId3v1 && pId3v1->genreNumber() < 148 && genre == pId3v1->genre())
        return taglibtrack::convertToGPString(TagLib::String::number(static_cast<int>(pId3v1->genreNumber())));
    return taglibtrack::convertToGPString(genre);
}

// Only title, album, artist and genre consult the neighbour tags; every other text comes from the
// ID3v2 frames alone.
OM::GP::WString Id3v2TrackValues::rawText(EText eText) const
{
    switch (eText) {
    case eTitle: {
        OM::GP::WString sTitle = genericText(kTitle, &titleOf);
        // After every tag comes up empty, the title is taken from an AIFF file's "NAME" chunk.
        return sTitle.empty() ? m_neighbours.sTitle : sTitle;
    }
    case eAlbum: return genericText(kAlbum, &albumOf);
    case eArtist: return genericText(kArtist, &artistOf);
    case eGenre: return genreText();
    case eComment: {
        const Id3v2StoredFrame* pFrame = ownComment();
        id3v2values::Described comment;
        // Only the comment's text is returned; its description is dropped.
        return pFrame && id3v2values::describedText(*pFrame, comment) ? comment.sText : OM::GP::WString();
    }
    case eLyrics: {
        const Id3v2StoredFrame* pFrame = m_layout.first(kLyrics);
        id3v2values::Described lyrics;
        return pFrame && id3v2values::describedText(*pFrame, lyrics) ? lyrics.sText : OM::GP::WString();
    }
    default: {
        const Id3v2StoredFrame* pFrame = m_layout.first(idOf(eText));
        return pFrame ? id3v2values::frameText(*pFrame) : OM::GP::WString();
    }
    }
}

bool Id3v2TrackValues::text(EText eText, OM::GP::WString& sOut) const
{
    sOut = rawText(eText);
    if (sOut.empty())
        return false;
    // The genre is named but not passed through limitString.
    if (eText == eGenre) {
        sOut = TagLibId3v2FileTag::genreAsRead(sOut);
        return true;
    }
    TagLibId3v2FileTag::limitString(sOut);
    // The key is limited first, so only a stored "o" becomes "off".
    if (eText == eKey && sOut == u"o")
        sOut = u"off";
    return true;
}

// "5/12" gives a slash at 1, so 5 and 12; "5" gives 5 and 0. It returns true for any nonempty
// text, whatever leadingInt makes of its parts.
bool Id3v2TrackValues::trackNumber(int& nNumber, int& nOf) const
{
    const Id3v2StoredFrame* pFrame = m_layout.first(kTrack);
    const OM::GP::WString sText = pFrame ? id3v2values::frameText(*pFrame) : OM::GP::WString();
    if (sText.empty())
        return false;
    const std::size_t uSlash = sText.find(u'/');
    nNumber = taglibtrack::leadingInt(uSlash == OM::GP::WString::npos ? sText : sText.substr(0, uSlash));
    nOf = uSlash == OM::GP::WString::npos ? 0 : taglibtrack::leadingInt(sText.substr(uSlash + 1));
    return true;
}

double Id3v2TrackValues::bpm() const
{
    const Id3v2StoredFrame* pFrame = m_layout.first(kBpm);
    if (!pFrame)
        return 0.0;
    const OM::GP::WString sText = id3v2values::frameText(*pFrame);
    // The text's characters as bytes, one each.
    std::string sBytes(sText.size(), '\0');
    for (std::size_t i = 0; i < sText.size(); ++i)
        sBytes[i] = static_cast<char>(sText[i]);
    return taglibtrack::parseBpmText(sBytes);
}

bool Id3v2TrackValues::rating(int& nRating, std::uint32_t& uCounter) const
{
    const Id3v2StoredFrame* pFrame = ratingFrame();
    id3v2values::Rating rating;
    if (!pFrame || !id3v2values::rating(*pFrame, rating))
        return false;
    nRating = static_cast<int>(rating.uRating);
    uCounter = rating.uCounter;
    return true;
}

void Id3v2TrackValues::dateTexts(std::vector<OM::GP::WString>& out) const
{
    out.clear();
    const Id3v2StoredFrame* pDay = nullptr;
    const Id3v2StoredFrame* pTime = nullptr;
    std::size_t uDays = 0, uTimes = 0;
    // Every date frame's text is kept in tag order; for day and time frames only the last one is
    // kept, and each kind is counted.
    for (const Id3v2StoredFrame& frame : m_layout.frames()) {
        if (frame.uReadId == kDate) {
            out.push_back(id3v2values::frameText(frame));
        } else if (frame.uReadId == kDateDay) {
            pDay = &frame;
            ++uDays;
        } else if (frame.uReadId == kDateTime) {
            pTime = &frame;
            ++uTimes;
        }
    }
    // A v2.3 tag keeps the day ("DDMM") and the time ("HHMM") in frames of
    // their own: with one of each beside one year, they join it.
    if (m_layout.version() >= 4 || out.size() != 1 || uDays != 1 || out[0].size() != 4)
        return;
    const OM::GP::WString sDay = id3v2values::frameText(*pDay);
    if (sDay.size() != 4)
        return;
    out[0] += u'-' + sDay.substr(2, 2) + u'-' + sDay.substr(0, 2);
    // A time frame is joined only when there is exactly one; otherwise the date stays without a
    // time.
    if (uTimes != 1)
        return;
    const OM::GP::WString sTime = id3v2values::frameText(*pTime);
    if (sTime.size() == 4)
        out[0] += u'T' + sTime.substr(0, 2) + u':' + sTime.substr(2, 2);
}

// A year is taken from the tag before only when it is positive, then from the first four
// characters of the first date text, then from the tag after, else 0.
unsigned int Id3v2TrackValues::genericYear() const
{
    if (m_neighbours.pBefore && m_neighbours.pBefore->year() > 0)
        return m_neighbours.pBefore->year();
    std::vector<OM::GP::WString> texts;
    dateTexts(texts);
    if (!texts.empty()) {
        const int nYear = taglibtrack::leadingInt(texts.front().substr(0, 4));
        if (nYear > 0)
            return static_cast<unsigned int>(nYear);
    }
    return m_neighbours.pAfter ? m_neighbours.pAfter->year() : 0;
}

bool Id3v2TrackValues::releaseDate(std::int32_t& nPacked) const
{
    // The generic year, refined by the date frames when they agree on it.
    const int nYear = static_cast<int>(genericYear());
    std::vector<OM::GP::WString> texts;
    dateTexts(texts);
    TagLibId3v2FileTag::TimeStamp date;
    TagLibId3v2FileTag::releaseDateOf(texts, date);
    // A year of 2004 with a date frame reading 2004-03-05 packs to (2004 << 16) | (3 << 8) | 5. A
    // date in another year is ignored.
    if (isValidYear(date.nYear) && date.nYear == nYear) {
        const int nMonth = isValidMonth(date.nMonth) ? date.nMonth : 1;
        const int nDay = isValidDay(date.nDay) ? date.nDay : 1;
        nPacked = (nYear << 16) | (nMonth << 8) | nDay;
        return true;
    }
    if (nYear > 0) {
        // 257 is month 1 and day 1 packed. A year above 3000 stores 0, and the method still
        // returns true.
        nPacked = nYear <= 3000 ? ((nYear << 16) | 257) : 0;
        return true;
    }
    return false;
}
