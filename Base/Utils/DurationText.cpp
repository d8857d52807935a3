#include "Base/Utils/DurationText.h"

#include "OM/GP/Format.h"

#include <boost/format.hpp>

#include <climits>
#include <cmath>

namespace {

// Truncation toward zero; a duration that is not a number counts as none,
// one beyond the int range as the nearest limit.
int wholeSeconds(float fSeconds)
{
    if (std::isnan(fSeconds))
        return -1;
    if (fSeconds >= 2147483648.0f)
        return INT_MAX;
    if (fSeconds <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(fSeconds);
}

} // namespace

bool getStringFromTime(float fSeconds, OM::GP::WString& sText, bool bForceHours)
{
    const int t = wholeSeconds(fSeconds);
    if (!bForceHours && t < 0) {
        sText = u"---";
        return true;
    }
    if (!bForceHours && t < 3600) {
        boost::basic_format<OM::GP::WChar> format(u"%02d:%02d", OM::GP::Format::getLocale());
        sText = (format % (t / 60) % (t % 60)).str();
        return true;
    }
    boost::basic_format<OM::GP::WChar> format(u"%02d:%02d:%02d", OM::GP::Format::getLocale());
    sText = (format % (t / 3600) % ((t / 60) % 60) % (t % 60)).str();
    return true;
}
