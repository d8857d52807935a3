#include "Base/Database/ContentEntryTrack.h"

#include "Base/Media/StripeManager.h"
#include "Base/Media/TransientManager.h"

#include "OM/GP/Format.h"

#include <boost/format.hpp>

namespace {

// One cache check of hasStripe / hasTransients: the answer is remembered in
// the state flags (with a tested bit) until a caller asks again with recheck.
template <typename Exists>
bool checkCacheBit(std::uint32_t& nFlags, std::uint32_t nBit, std::uint32_t nTestedBit, bool bRecheck,
                   const TrackID& id, Exists exists, bool& bChanged)
{
    bChanged = false;
    if ((nFlags & nTestedBit) && !bRecheck)
        return (nFlags & nBit) != 0;
    const bool bHas = !id.isNull() && exists(id);
    const std::uint32_t nOld = nFlags;
    nFlags = bHas ? (nFlags | nBit) : (nFlags & ~nBit);
    nFlags |= nTestedBit;
    bChanged = nOld != nFlags;
    return bHas;
}

} // namespace

bool ContentEntryTrack::hasStripe(bool bRecheck)
{
    bool bChanged = false;
    std::uint32_t nFlags = m_nStateFlags;
    const bool bHas = checkCacheBit(nFlags, eStateHasStripe, eStateStripeChecked, bRecheck, m_trackId,
                                    [](const TrackID& id) { return StripeManager::existsStripeFile(id); },
                                    bChanged);
    if (!bChanged && !bRecheck && (m_nStateFlags & eStateStripeChecked))
        return bHas;
    m_nStateFlags = nFlags;
    if (bChanged)
        markAsModified(eStateFlags);
    rebuildAnalyzeString();
    return bHas;
}

bool ContentEntryTrack::hasTransients(bool bRecheck)
{
    bool bChanged = false;
    std::uint32_t nFlags = m_nStateFlags;
    const bool bHas = checkCacheBit(nFlags, eStateHasTransients, eStateTransientsChecked, bRecheck, m_trackId,
                                    [](const TrackID& id) { return TransientManager::existsTransientFile(id); },
                                    bChanged);
    if (!bChanged && !bRecheck && (m_nStateFlags & eStateTransientsChecked))
        return bHas;
    m_nStateFlags = nFlags;
    if (bChanged)
        markAsModified(eStateFlags);
    rebuildAnalyzeString();
    return bHas;
}

void ContentEntryTrack::rebuildAnalyzeString()
{
    if (m_trackId.isNull()) {
        m_sAnalyzeString = u"No";
        return;
    }
    OM::GP::WString sText;
    if (hasStripe(false))
        sText += u"Stripe";
    if (hasTransients(false)) {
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
