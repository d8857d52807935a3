#include "Base/Database/ContentEntryTrack.h"

#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Media/BPMRecog.h"
#include "Base/Media/StripeManager.h"
#include "Base/Media/TransientManager.h"

#include "OM/GP/Format.h"

#include "Base/Utils/Log.h"

#include <boost/format.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// One cache check of hasStripe / hasTransients. The answer is kept in the
// state flags beside a tested bit and given back until a caller asks again
// with recheck. The tested bit is set before the analysis text is rebuilt,
// so the rebuild's own question takes the kept answer. bHasId tells whether
// the track has an identity: the track knows that from its own field without
// looking at the identity's 256 bytes.
bool checkCache(ContentEntryTrack& track, bool bHasId, bool bRecheck, std::uint32_t nBit, std::uint32_t nTestedBit,
                bool (*exists)(const TrackID&), bool bRebuild = true)
{
    const std::uint32_t nFlags = track.getFlags(eStateFlags);
    if ((nFlags & nTestedBit) && !bRecheck)
        return (nFlags & nBit) != 0;
    const bool bHas = bHasId && exists(track.getAudioId());
    // setFlags marks property 3 only when a bit changed.
    track.setFlags(eStateFlags, ((bHas ? nFlags | nBit : nFlags & ~nBit)) | nTestedBit);
    if (bRebuild)
        track.rebuildAnalyzeString();
    return bHas;
}

// The level as "%+4.1f dB" in the process's number locale. A finite value
// is written here directly (every tag read rebuilds the text, and a format
// object costs more than the rest of the read); to_chars rounds as printf
// does and ignores every locale, which the number locale's '.' matches.
void appendGain(OM::GP::WString& sText, float fGain)
{
    if (std::isfinite(fGain)) {
        char digits[64];
        const std::to_chars_result result =
            std::to_chars(digits, digits + sizeof digits, static_cast<double>(fGain), std::chars_format::fixed, 1);
        if (result.ec == std::errc()) {
            if (digits[0] != '-')
                sText += u'+';
            sText.append(digits, result.ptr);
            sText += u" dB";
            return;
        }
    }
    boost::basic_format<OM::GP::WChar> gain(u"%+4.1f dB", OM::GP::Format::getLocale());
    gain % fGain;
    sText += gain.str();
}

} // namespace

bool ContentEntryTrack::hasStripe(bool bRecheck)
{
    return checkCache(*this, !m_trackId.isNull(), bRecheck, eStateHasStripe, eStateStripeChecked,
                      &StripeManager::existsStripeFile);
}

bool ContentEntryTrack::hasTransients(bool bRecheck)
{
    return checkCache(*this, !m_trackId.isNull(), bRecheck, eStateHasTransients, eStateTransientsChecked,
                      &TransientManager::existsTransientFile);
}

void ContentEntryTrack::recheckAnalysisFiles()
{
    const bool bHasId = !m_trackId.isNull();
    checkCache(*this, bHasId, true, eStateHasStripe, eStateStripeChecked, &StripeManager::existsStripeFile, false);
    checkCache(*this, bHasId, true, eStateHasTransients, eStateTransientsChecked,
               &TransientManager::existsTransientFile, false);
    rebuildAnalyzeString();
}

void ContentEntryTrack::rebuildAnalyzeString()
{
    if (m_trackId.isNull()) {
        m_sAnalyzeString.setNo();
        return;
    }
    // The cache answers without a nested rebuild: this one writes the text.
    // Built in a buffer kept per thread: a track's text is rebuilt a dozen
    // times on its way through a conversion.
    thread_local OM::GP::WString sText;
    sText.clear();
    if (checkCache(*this, true, false, eStateHasStripe, eStateStripeChecked, &StripeManager::existsStripeFile, false))
        sText += u"Stripe";
    if (checkCache(*this, true, false, eStateHasTransients, eStateTransientsChecked,
                   &TransientManager::existsTransientFile, false)) {
        if (!sText.empty())
            sText += u", ";
        sText += u"Transients";
    }
    if (!sText.empty())
        sText += u", ";
    sText += u"Gain (";
    appendGain(sText, m_fPerceivedDb);
    sText += u")";
    m_sAnalyzeString = sText;
}

namespace {

constexpr std::int32_t kGridMarkerCue = 4;

OM::GP::WString fileNameOf(const ContentEntryTrack& track)
{
    const OM::GP::FileName& name = PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(track.getPrimaryKey());
    return name.getNameBody() + name.getExtension();
}

} // namespace

bool ContentEntryTrack::determineBPM(float fPosition, bool bPlaceGridMarker)
{
    if (m_trackId.isNull()) {
        Log::log(eVerbosityWarning,
                 OM::GP::DETAIL::BasicFormat(u"Could not determine BPM because track %s has never been analyzed",
                                             fileNameOf(*this)));
        return false;
    }
    if (getFlags(ePersistentFlags) & ePersistentBpmLocked) {
        Log::log(eVerbosityWarning,
                 OM::GP::DETAIL::BasicFormat(u"Could not determine BPM due to BPM-Lock for track: %s", fileNameOf(*this)));
        return false;
    }
    TransientManager::TransientData transients;
    if (!TransientManager::getTransientData(m_trackId, transients, nullptr) || transients.m_arrays[0].empty()) {
        Log::log(eVerbosityError, u"Cannot execute BPM-detection due to missing transients ! Please analyze first.");
        return false;
    }
    double dBpm = 0.0;
    double dDownbeat = 0.0;
    if (!BPMRecog::recognizeBPM(transients.m_arrays[0], dBpm, dDownbeat)) {
        boost::basic_format<OM::GP::WChar> text(u"BPM-detection could not determine a valid value within range (%1.3f - %1.3f).",
                                                OM::GP::Format::getLocale());
        text % BPMRecog::s_fBPMRangeMin % BPMRecog::s_fBPMRangeMax;
        Log::log(eVerbosityError, text.str());
        return false;
    }
    const float fBpm = static_cast<float>(BPMRecog::round(dBpm, 3));
    setFloat(eBpmTransientCoherence, fBpm);
    setFloat(eBpm, fBpm);
    setFloat(eBpmQuality, 1.0f);

    if (s_bPlaceGridMarker || bPlaceGridMarker) {
        for (auto it = m_vecCues.begin(); it != m_vecCues.end();) {
            if (it->getType() == kGridMarkerCue) {
                it = m_vecCues.erase(it);
                markAsModified(eCues);
            } else {
                ++it;
            }
        }
        const double dBeat = 60000.0 / fBpm;
        const double dAnchor = fPosition > 0.0f ? fPosition : 0.0;
        ContentEntryTrackCue cue;
        cue.reset();
        cue.setType(kGridMarkerCue);
        cue.setName(u"AutoGrid");
        const double dStart = std::trunc(dAnchor / dBeat) * dBeat + dDownbeat;
        if (dStart >= 0.0)
            cue.setStart(dStart);
        addCue(cue, true);
    }
    return true;
}
