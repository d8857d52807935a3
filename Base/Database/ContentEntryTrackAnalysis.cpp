#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/Format.h"

#include <boost/format.hpp>

void ContentEntryTrack::rebuildAnalyzeString()
{
    if (m_trackId.isNull()) {
        m_sAnalyzeString = u"No";
        return;
    }
    // The stripe and transient bits as last checked; the caches themselves
    // are not consulted yet.
    OM::GP::WString sText;
    if (m_nStateFlags & eStateHasStripe)
        sText += u"Stripe";
    if (m_nStateFlags & eStateHasTransients) {
        if (!sText.empty())
            sText += u", ";
        sText += u"Transients";
    }
    if (!sText.empty())
        sText += u", ";
    boost::basic_format<OM::GP::WChar> gain(u"%+4.1f dB", OM::GP::Format::getLocale());
    gain % m_fPerceivedDb;
    sText += u"Gain (";
    sText += gain.str();
    sText += u")";
    m_sAnalyzeString = sText;
}
