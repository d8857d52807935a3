/*
 * Turns a track's numbers into the texts lists show, either through a boost format built with the
 * process-wide number locale or by a plain rule on the number.
 */
#include "Base/Database/TrackDisplayText.h"

#include "Base/Database/Serialization/QdxText.h"
#include "Base/Utils/DurationText.h"

#include "OM/GP/Format.h"

#include <boost/format.hpp>

namespace TrackDisplayText {

namespace {

// The rating scale is 0 to 255; a larger number from a file must not make a
// text of millions of stars.
constexpr std::int32_t kMaxStars = 5;

// A new format object is built on each call; callers feed it with % and take str() in the same
// expression.
boost::basic_format<OM::GP::WChar> format(const OM::GP::WChar* pFormat)
{
    return boost::basic_format<OM::GP::WChar>(pFormat, OM::GP::Format::getLocale());
}

} // namespace

OM::GP::WString trackNumber(std::int32_t nTrackNum, std::int32_t nOfTracks)
{
    if (nTrackNum < 1)
        return OM::GP::WString();
    if (nOfTracks < 1)
        return (format(u"%3d") % nTrackNum).str();
    return (format(u"%3d of %3d") % nTrackNum % nOfTracks).str();
}

OM::GP::WString bitRate(std::int32_t nBitsPerSecond)
{
    // Integer division drops the remainder toward zero: 128999 gives "128 kbps" and -1500 gives
    // "-1 kbps".
    return kbps(nBitsPerSecond / 1000);
}

OM::GP::WString kbps(std::int32_t nKbps)
{
    return (format(u"%d kbps") % nKbps).str();
}

OM::GP::WString rating(std::int32_t nRating)
{
    if (nRating < 0)
        return u"---";
    // 255 / 51 gives 5 stars, 101 / 51 gives 1, and 0 to 50 give the empty text; 400 / 51 gives 7,
    // which the cap cuts to 5.
    const std::int32_t nStars = nRating / 51;
    return OM::GP::WString(static_cast<std::size_t>(nStars < kMaxStars ? nStars : kMaxStars), u'*');
}

OM::GP::WString bpm(float fBpm)
{
    return (format(u"%1.3f") % fBpm).str();
}

OM::GP::WString date(std::int32_t nPacked)
{
    return QdxSax::dateText(nPacked);
}

OM::GP::WString playTime(std::int32_t nSeconds)
{
    OM::GP::WString sText;
    getStringFromTime(static_cast<float>(nSeconds), sText, false);
    return sText;
}

} // namespace TrackDisplayText
