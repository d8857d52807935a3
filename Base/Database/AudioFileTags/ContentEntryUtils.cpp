/*
 * Merges the values a file's standard tags hold into a reference track: the private-tag track when
 * one was found, otherwise the earlier track. Each field has its own rule. Texts replace unless
 * they match up to a zero unit, counts replace only when in range, dates only when valid and not
 * in agreement, bpm unless locked or equal when rounded, and levels when neither zero nor NaN.
 * CompareAndMergeContentEntries returns a copy of the merged reference. calcPaddingBytes sizes the
 * padding for a rewritten tag.
 */
#include "Base/Database/AudioFileTags/ContentEntryUtils.h"

#include "Base/Database/ContentEntryTrack.h"

#include <cmath>
#include <string_view>

namespace {

// Texts up to their first zero unit: a standard tag may carry a terminator
// (or what followed it) that the private tag's counted text does not.
std::u16string_view untilZero(const OM::GP::WString& sText)
{
    const std::u16string_view text(sText);
    // find gives npos when there is no zero unit, and substr then keeps the whole text;
    // u"Rock\0xy" becomes u"Rock".
    return text.substr(0, text.find(u'\0'));
}

// Equal up to the first zero unit, compared by their full code units: two
// texts that differ only outside the 8-bit range are different texts.
bool isASCIIEquivalent(const OM::GP::WString& a, const OM::GP::WString& b)
{
    // u"Rock\0" and u"Rock" compare equal here.
    return a == b || untilZero(a) == untilZero(b);
}

bool isValidDate(std::int32_t nDate)
{
    // A date is packed as (year << 16) | (month << 8) | day. The day is checked only against 1 to
    // 31, whatever the month, and a negative packed value gives a negative year, so it fails.
    const std::int32_t nYear = nDate >> 16;
    const std::int32_t nMonth = (nDate >> 8) & 0xFF;
    const std::int32_t nDay = nDate & 0xFF;
    return nDay >= 1 && nDay <= 31 && nMonth >= 1 && nMonth <= 12 && nYear >= 1 && nYear <= 3000;
}

enum class EDateAgreement { eAll, eAny };

bool datesAgree(std::int32_t a, std::int32_t b, EDateAgreement eAgreement)
{
    const bool bYear = (a >> 16) == (b >> 16);
    const bool bMonth = ((a >> 8) & 0xFF) == ((b >> 8) & 0xFF);
    const bool bDay = (a & 0xFF) == (b & 0xFF);
    // eAll needs year, month and day all equal; eAny needs just one of them.
    return eAgreement == EDateAgreement::eAll ? (bYear && bMonth && bDay) : (bYear || bMonth || bDay);
}

class Merge {
public:
    Merge(ContentEntryTrack& reference, const ContentEntryTrack& standard, bool bPrivateTagFound)
        : m_ref(reference), m_std(standard), m_bPrivateTagFound(bPrivateTagFound)
    {
    }

    // An empty standard text never clears the reference. An empty or differing reference text is
    // overwritten.
    void text(EContentEntryProperties e)
    {
        const OM::GP::WString& sStd = m_std.getText(e);
        if (sStd.empty())
            return;
        const OM::GP::WString& sRef = m_ref.getText(e);
        if (!sRef.empty() && isASCIIEquivalent(sStd, sRef))
            return;
        m_ref.setText(e, sStd);
    }

    void cover()
    {
        const OM::GP::WString& sStd = m_std.getText(eCoverArtId);
        if (sStd.empty())
            return;
        // Without a private tag, the cover follows the text rule. With one, the standard cover
        // only fills an empty reference cover.
        if (!m_bPrivateTagFound) {
            text(eCoverArtId);
            return;
        }
        if (m_ref.getText(eCoverArtId).empty())
            m_ref.setText(eCoverArtId, sStd);
    }

    void positive(EContentEntryProperties e)
    {
        if (m_std.getInt(e) > 0)
            m_ref.setInt(e, m_std.getInt(e));
    }

    void notNegative(EContentEntryProperties e)
    {
        // A standard value of 0 is copied here, unlike with positive(); with notZero(), negative
        // values are copied.
        if (m_std.getInt(e) >= 0)
            m_ref.setInt(e, m_std.getInt(e));
    }

    void notZero(EContentEntryProperties e)
    {
        if (m_std.getInt(e) != 0)
            m_ref.setInt(e, m_std.getInt(e));
    }

    // An invalid standard date never replaces a date: the reference keeps
    // its own, valid or not.
    void date(EContentEntryProperties e, EDateAgreement eAgreement)
    {
        const std::int32_t nStd = m_std.getInt(e);
        const std::int32_t nRef = m_ref.getInt(e);
        // Testing for <= 0 first rejects zero and negative values before they are decoded.
        if (nStd <= 0 || !isValidDate(nStd))
            return;
        // The reference has year Y and month 3, the standard year Y and month 4: under eAll it is
        // replaced; under eAny it is kept, because the years agree.
        if (nRef > 0 && datesAgree(nStd, nRef, eAgreement))
            return;
        m_ref.setInt(e, nStd);
    }

    void bpm()
    {
        const float fStd = m_std.getFloat(eBpm);
        const float fRef = m_ref.getFloat(eBpm);
        // The negated test also rejects NaN.
        if (!(fStd > 0.0f))
            return;
        if (fRef > 0.0f) {
            // The lock only protects a positive reference bpm. Values of 127.6 and 128.4 both
            // round to 128, so the reference is kept; 128.5 rounds to 128 against 129, so it is
            // replaced.
            const bool bLocked = (m_ref.getFlags(ePersistentFlags) & ePersistentBpmLocked) != 0;
            // Rounded half to even, as the current rounding mode does.
            if (bLocked || std::nearbyint(fStd) == std::nearbyint(fRef))
                return;
        }
        m_ref.setFloat(eBpm, fStd);
        if (m_ref.getFloat(eBpmQuality) != 1.0f)
            m_ref.setFloat(eBpmQuality, 1.0f);
    }

    void level(EContentEntryProperties e)
    {
        const float fStd = m_std.getFloat(e);
        // Negative levels are copied. Each level that is copied rebuilds the analyze string, so
        // two can rebuild it twice.
        if (std::isnan(fStd) || fStd == 0.0f)
            return;
        m_ref.setFloat(e, fStd);
        m_ref.rebuildAnalyzeString();
    }

private:
    ContentEntryTrack& m_ref;
    const ContentEntryTrack& m_std;
    const bool m_bPrivateTagFound;
};

} // namespace

ContentEntryTrack* ContentEntryUtils::mergeIntoReference(const SmartPtr<ContentEntryTrack>& earlier,
                                                         const SmartPtr<ContentEntryTrack>& privateTag,
                                                         const SmartPtr<ContentEntryTrack>& standard,
                                                         bool bPrivateTagFound)
{
    // The reference track is changed in place. When it or the standard track is null, nothing is
    // merged and the result is null.
    const SmartPtr<ContentEntryTrack>& reference = bPrivateTagFound ? privateTag : earlier;
    if (!reference || !standard)
        return nullptr;
    Merge merge(*reference, *standard, bPrivateTagFound);
    merge.text(eTitle);
    merge.text(eArtist);
    merge.text(eContentGroup);
    merge.cover();
    merge.text(eAlbum);
    merge.text(eLabel);
    merge.text(eProducer);
    merge.positive(eTrackNum);
    merge.positive(eOfTracks);
    merge.text(eKey);
    merge.text(eComment2);
    merge.text(eComment);
    merge.text(eGenre);
    merge.date(eReleaseDate, EDateAgreement::eAll);
    merge.notNegative(eRating);
    merge.positive(ePlayCount);
    merge.bpm();
    merge.text(eSubGenre);
    merge.text(eLyrics);
    merge.text(eRemixer);
    merge.text(eMix);
    merge.text(eCatalogNo);
    merge.text(eComposer);
    merge.notZero(eBitRate);
    merge.notNegative(ePlayTime);
    merge.date(eLastPlayedDate, EDateAgreement::eAny);
    merge.date(eImportDate, EDateAgreement::eAny);
    merge.level(ePerceivedDb);
    merge.level(ePeakDb);

    // A raw pointer to the reference, still owned by the caller's SmartPtr.
    return reference.get();
}

SmartPtr<ContentEntryTrack> ContentEntryUtils::CompareAndMergeContentEntries(SmartPtr<ContentEntryTrack> earlier,
                                                                             SmartPtr<ContentEntryTrack> privateTag,
                                                                             SmartPtr<ContentEntryTrack> standard,
                                                                             bool bPrivateTagFound)
{
    ContentEntryTrack* pReference = mergeIntoReference(earlier, privateTag, standard, bPrivateTagFound);
    if (!pReference)
        return SmartPtr<ContentEntryTrack>();
    SmartPtr<ContentEntry> copy = pReference->copy();
    // The result is a copy, so later changes to it leave the merged reference alone; it is empty
    // when the copy fails or is not a track.
    if (!copy || copy->getEntryType() != eContentEntryTypeTrack)
        return SmartPtr<ContentEntryTrack>();
    SmartPtr<ContentEntryTrack> result;
    result.assignFromSmartPointer(static_cast<ContentEntryTrack*>(copy.get()));
    return result;
}

int ContentEntryUtils::calcPaddingBytes(bool bHaveOld, int nOldSize, int nNewSize)
{
    // No old tag, or a larger new one, gives 512. Old 1000 and new 800 give 200, so the new tag
    // plus its padding fills the old size exactly. Equal sizes give -1.
    if (!bHaveOld || nOldSize < nNewSize)
        return 512;
    if (nOldSize > nNewSize)
        return nOldSize - nNewSize;
    return -1;
}
