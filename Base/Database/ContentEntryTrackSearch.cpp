/*
 * Tests one track directly against a chain of search terms. matchRegularExpression folds each
 * term's result left to right with that term's join. matchSingleExpression checks every field the
 * term's field id selects: the twelve text properties, the file path, the track id, bitrate and
 * BPM. Text fields go through matchString and match only text-mode terms; bitrate and BPM go
 * through matchFloat and match only number-mode terms.
 */
#include "Base/Database/ContentEntryTrack.h"

#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Database/SearchExpression.h"
#include "Base/Database/TextSearch.h"

#include "OM/GP/String.h"

namespace {

// The same field ids, in the same order, as the table in fieldColumn.
enum EField : int {
    eFieldAll = 0,
    eFieldArtist = 1,
    eFieldBitrate = 2,
    eFieldBpm = 3,
    eFieldCatalogNo = 4,
    eFieldComment = 5,
    eFieldComment2 = 6,
    eFieldFile = 7,
    eFieldGenre = 8,
    eFieldLyrics = 9,
    eFieldLabel = 10,
    eFieldMix = 11,
    eFieldProducer = 12,
    eFieldRelease = 13,
    eFieldRemixer = 14,
    eFieldTitle = 15,
    eFieldId = 16,
    // A term on all fields tests the fields up to this one.
    eLastFieldOfAll = eFieldTitle,
};

struct TextField {
    EField eField;
    EContentEntryProperties eProperty;
};

const TextField kTextFields[] = {
    {eFieldArtist, eArtist},   {eFieldTitle, eTitle},       {eFieldGenre, eGenre},
    {eFieldRelease, eAlbum},   {eFieldLabel, eLabel},       {eFieldComment, eComment},
    {eFieldLyrics, eLyrics},   {eFieldComment2, eComment2}, {eFieldRemixer, eRemixer},
    {eFieldProducer, eProducer}, {eFieldMix, eMix},         {eFieldCatalogNo, eCatalogNo},
};

// Field 0 selects every field up to title (1 to 15), but never the id, 16.
bool tests(int nFieldId, EField eField)
{
    return nFieldId == eField || (nFieldId == eFieldAll && eField <= eLastFieldOfAll);
}

bool containsOrEmpty(const OM::GP::WString& sValue, const OM::GP::WString& sText)
{
    // An empty search text matches only empty values, not every value.
    if (sText.empty())
        return sValue.empty();
    return findInString(sValue, sText) >= 0;
}

} // namespace

bool ContentEntryTrack::matchRegularExpression(const SearchExpression& head) const
{
    bool bResult = matchSingleExpression(head);
    for (const SearchExpression* pPrev = &head; pPrev->m_pNext; pPrev = pPrev->m_pNext.get()) {
        const bool bMatch = matchSingleExpression(*pPrev->m_pNext);
        // No precedence: a OR b AND c is (a OR b) AND c. An unknown join fails the whole match.
        switch (pPrev->m_eJoin) {
        case SearchExpression::eJoinAnd:
            bResult = bResult && bMatch;
            break;
        case SearchExpression::eJoinOr:
            bResult = bResult || bMatch;
            break;
        default:
            return false;
        }
    }
    return bResult;
}

bool ContentEntryTrack::matchSingleExpression(const SearchExpression& term) const
{
    const int nField = term.m_nFieldId;
    // "Does not contain" over all fields would hold for nearly every track.
    if (nField == eFieldAll && term.m_eOperator == SearchExpression::eNotEqual)
        return false;

    bool bMatch = false;
    for (const TextField& field : kTextFields) {
        if (tests(nField, field.eField))
            bMatch = matchString(getText(field.eProperty), term) || bMatch;
    }
    if (tests(nField, eFieldFile)) {
        const OM::GP::FileName& name = PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(getPrimaryKey());
        bMatch = matchString(name.getFull(), term) || bMatch;
    }
    if (nField == eFieldId) {
        OM::GP::WString sId;
        m_trackId.getStringBase64(sId);
        // Identities differ by letter case: equality is exact here.
        if (term.m_eOperator == SearchExpression::eEqual)
            bMatch = term.m_eValueMode == SearchExpression::eValueText && sId == term.m_sValue;
        else
            bMatch = matchString(sId, term);
    }
    if (tests(nField, eFieldBitrate))
        bMatch = matchFloat(static_cast<float>(m_nBitRate / 1000), term) || bMatch;
    if (tests(nField, eFieldBpm))
        bMatch = matchFloat(m_fBpm, term) || bMatch;
    return bMatch;
}

bool ContentEntryTrack::matchString(OM::GP::WString sValue, const SearchExpression& term) const
{
    if (term.m_eValueMode != SearchExpression::eValueText)
        return false;
    const OM::GP::WString& sText = term.m_sValue;
    switch (term.m_eOperator) {
    case SearchExpression::eEqual:
        return OM::GP::wstrcmpc(sValue.c_str(), sText.c_str(), false) == 0;
    case SearchExpression::eNotEqual:
        // With an empty text, not-equal holds for any non-empty value. Otherwise it holds when the
        // value does not contain the text.
        return sText.empty() ? !sValue.empty() : findInString(sValue, sText) < 0;
    case SearchExpression::eGreater:
        // Greater and less compare the strings code unit by code unit, with no locale.
        return sText < sValue;
    case SearchExpression::eLess:
        return sValue < sText;
    case SearchExpression::eContains:
        return containsOrEmpty(sValue, sText);
    // Any other operator, such as eSimilar, never matches text.
    default:
        return false;
    }
}

bool ContentEntryTrack::matchFloat(float fValue, const SearchExpression& term) const
{
    if (term.m_eValueMode != SearchExpression::eValueNumber)
        return false;
    const float fNumber = term.m_fValue;
    const float fRange = SearchExpression::s_fSimilarRange;
    switch (term.m_eOperator) {
    case SearchExpression::eEqual:
        // Written with ! so that a NaN value counts as equal, and as less below, while not-equal,
        // greater and similar reject it.
        return !(fValue < fNumber) && !(fValue > fNumber);
    case SearchExpression::eNotEqual:
        return fValue < fNumber || fValue > fNumber;
    case SearchExpression::eGreater:
        return fValue > fNumber;
    case SearchExpression::eLess:
        return !(fValue >= fNumber);
    case SearchExpression::eSimilar:
        // Similar is inclusive at both ends: a term of 128 matches from 128 minus s_fSimilarRange
        // up to 128 plus s_fSimilarRange.
        return fNumber - fRange <= fValue && !(fValue > fNumber + fRange);
    default:
        return false;
    }
}
