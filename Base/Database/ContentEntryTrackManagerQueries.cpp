/*
 * Answers collection searches, sorts and list cells from per-column track storage. Field ids and
 * list columns are mapped to a column family (text, int, float, bool or track id) and an index
 * into that family's columns. Each search term marks one byte per key through the columns'
 * markMatchingKeys. matchExpression folds a chain of terms into one mark vector, and markedKeys
 * turns the final marks into ascending keys. sortList hands the chosen column the keys and rows to
 * order, and getPropertyString formats one key's value for a list column.
 */
#include "Base/Database/ContentEntryTrackManager.h"

#include "Base/Database/EContentListColumns.h"
#include "Base/Database/TrackDisplayText.h"

#include "OM/GP/Format.h"
#include "OM/OKL/AlphaNumericalValue.h"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace {

using Manager = ContentEntryTrackManager;

// Which per-type column set a ColumnRef indexes. With eNone there is no column, and callers do
// nothing: marks stay empty or rows stay as they were.
enum EFamily { eNone, eText, eInt, eFloat, eBool, eTrackId };

struct ColumnRef {
    EFamily eFamily;
    int nColumn;
};

// The column a term on one field (id 1 to 16) searches.
ColumnRef fieldColumn(int nFieldId)
{
    // Indexed directly by field id, so slot 0 is a filler. For example, id 3 gives the float BPM
    // column, and id 16 gives the track id, whose column number is not used.
    static const ColumnRef kFields[] = {
        {eNone, 0},
        {eText, Manager::eTextArtist},
        {eInt, Manager::eIntBitRateKbps},
        {eFloat, Manager::eFloatBpm},
        {eText, Manager::eTextCatalogNo},
        {eText, Manager::eTextComment},
        {eText, Manager::eTextComment2},
        {eText, Manager::eTextFilePath},
        {eText, Manager::eTextGenre},
        {eText, Manager::eTextLyrics},
        {eText, Manager::eTextLabel},
        {eText, Manager::eTextMix},
        {eText, Manager::eTextProducer},
        {eText, Manager::eTextAlbum},
        {eText, Manager::eTextRemixer},
        {eText, Manager::eTextTitle},
        {eTrackId, 0},
    };
    // Ids outside 1 to 16 give eNone. This includes 0 (all fields), which markTerm handles before
    // it calls this.
    if (nFieldId < 1 || nFieldId >= int(sizeof kFields / sizeof kFields[0]))
        return {eNone, 0};
    return kFields[nFieldId];
}

// The column a list column sorts by.
ColumnRef sortColumn(unsigned int nListColumn)
{
    // List columns with nothing to sort, and unknown numbers, fall to eNone, which sortList
    // ignores. No column at all sorts by catalog number.
    switch (nListColumn) {
    case eColumnNone:
    case eColumnCatalogNo:
        return {eText, Manager::eTextCatalogNo};
    case eColumnTitle:
        return {eText, Manager::eTextTitle};
    case eColumnArtist:
        return {eText, Manager::eTextArtist};
    case eColumnTime:
        return {eInt, Manager::eIntPlayTime};
    case eColumnBpm:
        return {eFloat, Manager::eFloatBpm};
    case eColumnTrack:
        return {eInt, Manager::eIntTrackNum};
    case eColumnRelease:
        return {eText, Manager::eTextAlbum};
    case eColumnLabel:
        return {eText, Manager::eTextLabel};
    case eColumnGenre:
        return {eText, Manager::eTextGenre};
    case eColumnKey:
        return {eText, Manager::eTextKey};
    case eColumnComment:
        return {eText, Manager::eTextComment};
    case eColumnLyrics:
        return {eText, Manager::eTextLyrics};
    case eColumnComment2:
        return {eText, Manager::eTextComment2};
    case eColumnFile:
        return {eText, Manager::eTextFilePath};
    case eColumnAnalyzed:
        return {eBool, Manager::eBoolAnalyzed};
    case eColumnRemixer:
        return {eText, Manager::eTextRemixer};
    case eColumnProducer:
        return {eText, Manager::eTextProducer};
    case eColumnMix:
        return {eText, Manager::eTextMix};
    case eColumnReleaseDate:
        return {eInt, Manager::eIntReleaseDate};
    case eColumnBitrate:
        return {eInt, Manager::eIntBitRateKbps};
    case eColumnRating:
        return {eInt, Manager::eIntRating};
    case eColumnPlayCount:
        return {eInt, Manager::eIntPlayCount};
    case eColumnCoverArt:
        return {eText, Manager::eTextCoverArtId};
    case eColumnLastPlayed:
        return {eInt, Manager::eIntLastPlayedDate};
    case eColumnImportDate:
        return {eInt, Manager::eIntImportDate};
    default:
        return {eNone, 0};
    }
}

// The number at the start of a term's text (0 when there is none), and
// whether the text is that number alone, blanks around it aside. A blank or
// empty text is the number 0.
float leadingNumber(const OM::GP::WString& sText, bool& bWhole)
{
    // Checked before parsing, because extracting a float from blanks alone fails and would report
    // the text as not a number.
    if (sText.find_first_not_of(u" \t\n\r\f\v") == OM::GP::WString::npos) {
        bWhole = true;
        return 0.0f;
    }
    std::basic_istringstream<OM::GP::WChar> in(sText);
    // The decimal separator and grouping follow OM::GP::Format's locale, not the C locale.
    in.imbue(OM::GP::Format::getLocale());
    float fValue = 0.0f;
    in >> fValue;
    if (in.fail()) {
        bWhole = false;
        return 0.0f;
    }
    in >> std::ws;
    bWhole = in.eof();
    return fValue;
}

// The marked keys, ascending.
void markedKeys(const std::vector<std::uint8_t>& marks, std::vector<std::uint32_t>& keys)
{
    // Compacts without a branch: every key is written at slot n, and n only moves on when the key
    // is marked, so the next key overwrites an unmarked one. Each mark must be 0 or 1. For marks
    // {0,1,1,0,1}, slot 0 gets 0 then 1, slot 1 gets 2, slot 2 gets 3 then 4, n ends at 3, and
    // keys become {1,2,4}.
    keys.resize(marks.size());
    std::size_t n = 0;
    for (std::size_t key = 0; key < marks.size(); ++key) {
        keys[n] = std::uint32_t(key);
        n += marks[key];
    }
    keys.resize(n);
}

} // namespace

void ContentEntryTrackManager::matchSingleExpression(const SearchExpression& term,
                                                     std::set<std::uint32_t>& keys) const
{
    // Adds the term's matches to keys. Keys already in the set stay, so repeated calls build a
    // union.
    std::vector<std::uint8_t> marks;
    markTerm(term, marks);
    std::vector<std::uint32_t> found;
    markedKeys(marks, found);
    // Ascending keys go in next to each other without a walk of the tree.
    auto hint = keys.end();
    for (const std::uint32_t key : found)
        hint = std::next(keys.insert(hint, key));
}

void ContentEntryTrackManager::matchExpression(const SearchExpression& first, std::vector<std::uint32_t>& keys) const
{
    // One byte per key for the result so far and for each term: keys are
    // small consecutive numbers, and combining the terms byte by byte costs
    // the same whatever the keys are, without a branch to mispredict.
    std::vector<std::uint8_t> result;
    std::vector<std::uint8_t> term;
    markTerm(first, result);
    // Each term's join links it to the term after it. Terms fold strictly left to right with no
    // precedence: a AND b OR c is (a AND b) OR c.
    for (const SearchExpression* pPrev = &first; pPrev->m_pNext; pPrev = pPrev->m_pNext.get()) {
        markTerm(*pPrev->m_pNext, term);
        switch (pPrev->m_eJoin) {
        case SearchExpression::eJoinAnd:
            // A mark vector can be shorter than another, and keys past its end count as unmarked.
            // So AND keeps only the shorter length, and OR pads with zeros before combining.
            if (result.size() > term.size())
                result.resize(term.size());
            for (std::size_t key = 0; key < result.size(); ++key)
                result[key] &= term[key];
            break;
        case SearchExpression::eJoinOr:
            if (result.size() < term.size())
                result.resize(term.size(), 0);
            for (std::size_t key = 0; key < term.size(); ++key)
                result[key] |= term[key];
            break;
        default:
            // An unknown join makes the whole expression match nothing.
            keys.clear();
            return;
        }
    }
    markedKeys(result, keys);
}

void ContentEntryTrackManager::markTerm(const SearchExpression& term, std::vector<std::uint8_t>& marks) const
{
    // Cleared first because matchExpression reuses one vector for each term, and on all fields
    // several columns mark into the same vector.
    marks.clear();
    const bool bNumberMode = term.m_eValueMode == SearchExpression::eValueNumber;
    float fValue = term.m_fValue;
    bool bNumeric = bNumberMode;
    SearchExpression::EOperator eNumericOperator = term.m_eOperator;
    if (!bNumberMode) {
        // In text mode the number comes from the text. "128" gives 128 and counts as numeric, so
        // numeric columns are searched for values similar to 128. "128k" gives 128 but is not
        // numeric, so only a single numeric field uses it, with the term's own operator.
        fValue = leadingNumber(term.m_sValue, bNumeric);
        // A word that is a number finds numbers near it.
        if (bNumeric)
            eNumericOperator = SearchExpression::eSimilar;
    }

    // Field 0 covers every searchable column: text columns only for a text-mode term, and the int
    // and float columns only when the value is numeric.
    if (term.m_nFieldId == 0) {
        if (term.m_eValueMode == SearchExpression::eValueText) {
            for (int nColumn : m_vecTextSearch)
                getTextColumn(nColumn).markMatchingKeys(term.m_sValue, term.m_eOperator, marks);
        }
        if (bNumeric) {
            for (int nColumn : m_vecIntSearch)
                m_aInt[nColumn].markMatchingKeys(fValue, eNumericOperator, marks);
            for (int nColumn : m_vecFloatSearch)
                m_aFloat[nColumn].markMatchingKeys(fValue, eNumericOperator, marks);
        }
        return;
    }

    const ColumnRef column = fieldColumn(term.m_nFieldId);
    // An unknown field id gives eNone, which leaves marks empty, so the term matches no key.
    switch (column.eFamily) {
    case eText:
        getTextColumn(column.nColumn).markMatchingKeys(term.m_sValue, term.m_eOperator, marks);
        break;
    case eInt:
        m_aInt[column.nColumn].markMatchingKeys(fValue, eNumericOperator, marks);
        break;
    case eFloat:
        m_aFloat[column.nColumn].markMatchingKeys(fValue, eNumericOperator, marks);
        break;
    case eTrackId:
        m_trackId.markMatchingKeys(term.m_sValue, term.m_eOperator, marks);
        break;
    default:
        break;
    }
}

void ContentEntryTrackManager::sortList(const std::vector<std::uint32_t>& keys, std::vector<std::int32_t>& rows,
                                        const std::pair<unsigned int, eListSortDirection>& by) const
{
    // Any direction other than ascending sorts descending.
    const bool bAscending = by.second == eListSortAscending;
    const ColumnRef column = sortColumn(by.first);
    switch (column.eFamily) {
    case eText:
        getTextColumn(column.nColumn).sort(keys, rows, bAscending);
        break;
    case eInt:
        m_aInt[column.nColumn].sort(keys, rows, bAscending);
        break;
    case eFloat:
        m_aFloat[column.nColumn].sort(keys, rows, bAscending);
        break;
    case eBool:
        m_aBool[column.nColumn].sort(keys, rows, bAscending);
        break;
    default:
        break;
    }
}

void ContentEntryTrackManager::getPropertyString(std::uint32_t key, int nColumn,
                                                 OM::OKL::AlphaNumericalValue& value) const
{
    const auto text = [&](int nText) { value.setString(getTextColumn(nText).getData(key)); };
    switch (nColumn) {
    // eColumnNone leaves value as it was.
    case eColumnNone:
        break;
    case eColumnNumber:
    case eColumnTitle:
        text(eTextTitle);
        break;
    case eColumnArtist:
        text(eTextArtist);
        break;
    case eColumnTime:
        value.setString(TrackDisplayText::playTime(m_aInt[eIntPlayTime].getData(key)));
        break;
    case eColumnBpm:
        value.setFloat(m_aFloat[eFloatBpm].getData(key));
        break;
    case eColumnTrack:
        // The track cell joins the track number with the number of tracks.
        value.setString(
            TrackDisplayText::trackNumber(m_aInt[eIntTrackNum].getData(key), m_aInt[eIntOfTracks].getData(key)));
        break;
    case eColumnRelease:
        text(eTextAlbum);
        break;
    case eColumnLabel:
        text(eTextLabel);
        break;
    case eColumnGenre:
        text(eTextGenre);
        break;
    case eColumnKey:
        text(eTextKey);
        break;
    case eColumnComment:
        text(eTextComment);
        break;
    case eColumnLyrics:
        text(eTextLyrics);
        break;
    case eColumnComment2:
        text(eTextComment2);
        break;
    case eColumnFile:
        text(eTextFilePath);
        break;
    case eColumnAnalyzed:
        // Analyzed is given as the integer 1 or 0.
        value.setInt(m_aBool[eBoolAnalyzed].getData(key) ? 1 : 0);
        break;
    case eColumnRemixer:
        text(eTextRemixer);
        break;
    case eColumnProducer:
        text(eTextProducer);
        break;
    case eColumnMix:
        text(eTextMix);
        break;
    case eColumnCatalogNo:
        text(eTextCatalogNo);
        break;
    case eColumnBitrate:
        value.setString(TrackDisplayText::kbps(m_aInt[eIntBitRateKbps].getData(key)));
        break;
    case eColumnRating:
        value.setString(TrackDisplayText::rating(m_aInt[eIntRating].getData(key)));
        break;
    case eColumnPlayCount:
        value.setInt(m_aInt[eIntPlayCount].getData(key));
        break;
    default:
        // The release date (20) and every column from 24 on.
        value.setString(OM::GP::WString());
        break;
    }
}
