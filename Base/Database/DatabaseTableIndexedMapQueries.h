#pragma once
// Search and sort on an indexed column table. Both work on the distinct
// stored values and hand back whole key sets, so their cost grows with the
// number of distinct values and of rows asked for, not with a comparison per
// key. Included by DatabaseTableIndexedMap.h; not meant to be included alone.
//
// Numeric operators (search value x, r = SearchExpression::s_fSimilarRange):
//   0 the value equal to x (an integer table takes x truncated toward zero)
//   1 every value other than that
//   2 every value greater than x, 3 every value less than x
//   4 every value within x - r to x + r, both bounds included (the bounds
//     computed in single precision)
// Integers are compared with x exactly. A search value that is not a number
// finds nothing. A stored float that is not a number is taken as the track
// matcher takes it: equal to every x (0) and less than every x (3).
//
// Text operators (search text x); in a case-insensitive table every one but
// 0 tests each key's own text, which may be another letter case of the
// stored one:
//   0 the value the table's comparison finds equal to x: the same text in the
//     plain table, the same text in any letter case in a lesscasecmp table
//   1 every value that does not contain x (findInString); x empty: every
//     value but the empty text
//   2 every value greater than x, 3 every value less than x, both in plain
//     code-unit order (letter case counts, also in a lesscasecmp table)
//   5 every value that contains x; x empty: the keys of the empty text
//   4 and any other operator find nothing.
//
// A sort puts the rows in the order of their keys' values, ties in the order
// of their positions; rows whose key has no value in the column come first.
// Descending is the exact reverse. The result is always a rearrangement of
// the positions given, whatever they are.

#include "Base/Database/DatabaseTableIndexedMap.h"
#include "Base/Database/TextSearch.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

template <class T, class Cmp>
void DatabaseTableIndexedMap<T, Cmp>::getMatchingData(const SearchValue& value,
                                                      const SearchExpression::EOperator& eOperator,
                                                      KeySet& result) const
{
    // The keys are gathered first, ascending, then go into the result each
    // next to the one before: inserting tens of thousands of keys in value
    // order would walk the tree for every one.
    std::vector<std::uint32_t> found;
    appendMatchingKeys(value, eOperator, found);
    auto hint = result.end();
    for (const std::uint32_t key : found)
        hint = std::next(result.insert(hint, key));
}

// The matching data keys (and own texts) are marked first (select); the keys
// holding them are read off the key array at the end, in one pass.
template <class T, class Cmp>
void DatabaseTableIndexedMap<T, Cmp>::appendMatchingKeys(const SearchValue& value,
                                                         const SearchExpression::EOperator& eOperator,
                                                         std::vector<std::uint32_t>& found) const
{
    AtomicReadWriteLock::ReadGuard guard(lock());
    Selection selection;
    select(value, eOperator, selection);
    if (!selection.bAnyValue && !selection.bAnyOwnText)
        return;
    if (selection.bOwnTexts && m_variants.any()) {
        found.reserve(found.size() + selection.nValueKeys);
        forEachKeyByOwnText(selection, [&found](std::uint32_t key) { found.push_back(key); });
        return;
    }
    const std::size_t nKeys = m_dataKeyByKey.size();
    const std::uint32_t* pDataKeys = m_dataKeyByKey.data();
    // The marked values' keys, exactly nValueKeys of them, go straight into
    // their room.
    const std::uint8_t* pMarked = selection.values.data();
    const std::size_t nFirst = found.size();
    found.resize(nFirst + selection.nValueKeys);
    std::uint32_t* pOut = found.data() + nFirst;
    std::uint32_t* const pEnd = pOut + selection.nValueKeys;
    for (std::size_t key = 0; key < nKeys; ++key) {
        const std::uint32_t d = pDataKeys[key];
        if (d != kNoDataKey && pMarked[d] && pOut != pEnd)
            *pOut++ = std::uint32_t(key);
    }
    found.resize(std::size_t(pOut - found.data()));
}

template <class T, class Cmp>
void DatabaseTableIndexedMap<T, Cmp>::markMatchingKeys(const SearchValue& value,
                                                       const SearchExpression::EOperator& eOperator,
                                                       std::vector<std::uint8_t>& marks) const
{
    AtomicReadWriteLock::ReadGuard guard(lock());
    Selection selection;
    select(value, eOperator, selection);
    if (!selection.bAnyValue && !selection.bAnyOwnText)
        return;
    const std::size_t nKeys = m_dataKeyByKey.size();
    if (marks.size() < nKeys)
        marks.resize(nKeys, 0);
    std::uint8_t* pMarks = marks.data();
    if (selection.bOwnTexts && m_variants.any()) {
        forEachKeyByOwnText(selection, [pMarks](std::uint32_t key) { pMarks[key] = 1; });
        return;
    }
    const std::uint32_t* pDataKeys = m_dataKeyByKey.data();
    // Without a branch per key: a key without value (kNoDataKey) reads the
    // zero after the marks of the values.
    std::vector<std::uint8_t>& values = selection.values;
    const std::size_t nValues = values.size();
    values.push_back(0);
    const std::uint8_t* pMarked = values.data();
    for (std::size_t key = 0; key < nKeys; ++key) {
        const std::uint32_t d = pDataKeys[key];
        pMarks[key] |= pMarked[d < nValues ? d : nValues];
    }
}

template <class T, class Cmp>
void DatabaseTableIndexedMap<T, Cmp>::select(const SearchValue& value, const SearchExpression::EOperator& eOperator,
                                             Selection& selection) const
{
    std::vector<std::uint8_t>& marked = selection.values;
    bool& bAnyMarked = selection.bAnyValue;
    std::size_t& nMarkedKeys = selection.nValueKeys;
    // Caseless text tables: the keys' own texts that match, by number
    // (TextCaseVariants), for a test that goes by each key's own text.
    std::vector<std::uint8_t>& ownMarked = selection.ownTexts;
    bool& bOwnTexts = selection.bOwnTexts;
    bool& bAnyOwnMarked = selection.bAnyOwnText;
    const auto addKeysOf = [&](std::uint32_t d) {
        if (d >= m_slots.size() || m_slots[d].nHolders == 0)
            return;
        if (marked.empty())
            marked.resize(m_values.size(), 0);
        if (marked[d] == 0)
            nMarkedKeys += m_slots[d].nHolders;
        marked[d] = 1;
        bAnyMarked = true;
    };
    const auto addEqualTo = [&](const T& v) {
        const std::uint32_t d = findStored(v, hashOf(v));
        if (d != kNoDataKey)
            addKeysOf(d);
    };
    // Ranges run over the data keys in Cmp order, made first.
    if constexpr (!std::is_same_v<T, OM::GP::WString>) {
        if (eOperator == SearchExpression::eGreater || eOperator == SearchExpression::eLess ||
            eOperator == SearchExpression::eSimilar)
            ensureOrder();
    }
    const OrderCmp less;
    const auto lowerBound = [&](const T& v) {
        return std::partition_point(m_ordered.begin(), m_ordered.end(),
                                    [&](std::uint32_t d) { return less(m_values[d], v); });
    };
    const auto upperBound = [&](const T& v) {
        return std::partition_point(m_ordered.begin(), m_ordered.end(),
                                    [&](std::uint32_t d) { return !less(v, m_values[d]); });
    };
    const auto addRange = [&](auto first, auto last) {
        for (; first < last; ++first)
            addKeysOf(*first);
    };
    // Every held value that passes the test, in store order.
    const auto addWhere = [&](auto test) {
        const std::size_t nValues = std::min(m_values.size(), m_slots.size());
        for (std::size_t d = 0; d < nValues; ++d) {
            if (m_slots[d].nHolders != 0 && test(m_values[d]))
                addKeysOf(std::uint32_t(d));
        }
    };

    if constexpr (std::is_same_v<T, OM::GP::WString>) {
        const OM::GP::WString& x = value;
        // The keys' own texts that pass the test (a test of a text's
        // number): those keys are decided by it, not by their value.
        const auto markOwnTexts = [&](auto test) {
            if constexpr (kCaseVariants) {
                bOwnTexts = true;
                if (!m_variants.any())
                    return;
                ownMarked.assign(m_variants.textCount(), 0);
                for (std::uint32_t n = 1; n < m_variants.textCount(); ++n) {
                    if (m_variants.isHeld(n) && test(n)) {
                        ownMarked[n] = 1;
                        bAnyOwnMarked = true;
                    }
                }
            }
        };
        // Every held value, and own text, that passes the test.
        const auto addTextsWhere = [&](auto test) {
            addWhere(test);
            markOwnTexts([&](std::uint32_t n) { return test(m_variants.text(n)); });
        };
        // Every held value, and own text, that does (or does not)
        // contain x; the masks settle most texts without reading them.
        const auto addTextsContaining = [&](const OM::GP::WString& sPattern, bool bContains) {
            const TextMask patternMask = findInStringPatternMask(sPattern);
            ensureMasks();
            const std::size_t nValues = std::min({m_values.size(), m_slots.size(), m_unitMasks.size()});
            // The masks settle most values without another read of them.
            const std::uint64_t units = patternMask.units;
            const std::uint64_t hashedUnits = patternMask.hashedUnits;
            const std::uint64_t pairs = patternMask.pairs;
            // A value the masks let through is read a few values later,
            // its upper case fetched meanwhile: in a large column most
            // of them lie outside the caches.
            constexpr std::size_t kAhead = 8;
            std::uint32_t aPending[kAhead];
            std::size_t nPending = 0;
            const auto test = [&](std::uint32_t d) {
                const std::uint32_t nStart = m_upperStart[d];
                const bool bFound =
                    nStart != kNoUpper
                        ? findInUpperCase(m_upperUnits.data() + nStart, m_upperLength[d], sPattern) >= 0
                        : findInString(m_values[d], sPattern) >= 0;
                if (bFound == bContains)
                    addKeysOf(d);
            };
            // The values are taken in blocks: first the ones the masks let
            // through are listed, without a branch (which value passes
            // follows no pattern), then only those are read.
            constexpr std::size_t kBlock = 256;
            std::uint32_t aPassed[kBlock];
            const std::uint64_t* pUnits = m_unitMasks.data();
            const std::uint64_t* pHashed = m_hashMasks.data();
            const std::uint64_t* pPairs = m_pairMasks.data();
            for (std::size_t nFirst = 0; nFirst < nValues; nFirst += kBlock) {
                const std::size_t nLast = std::min(nValues, nFirst + kBlock);
                std::size_t nPassed = 0;
                for (std::size_t d = nFirst; d < nLast; ++d) {
                    aPassed[nPassed] = std::uint32_t(d);
                    nPassed += std::size_t((pUnits[d] & units) == units) &
                               std::size_t((pHashed[d] & hashedUnits) == hashedUnits) &
                               std::size_t((pPairs[d] & pairs) == pairs);
                }
                if (!bContains) {
                    // Every value the masks stopped lacks the pattern.
                    std::size_t i = 0;
                    for (std::size_t d = nFirst; d < nLast; ++d) {
                        if (i < nPassed && aPassed[i] == d)
                            ++i;
                        else
                            addKeysOf(std::uint32_t(d));
                    }
                }
                for (std::size_t i = 0; i < nPassed; ++i) {
                    const std::uint32_t d = aPassed[i];
                    if (m_slots[d].nHolders == 0)
                        continue;
                    if (m_upperStart[d] != kNoUpper)
                        __builtin_prefetch(m_upperUnits.data() + m_upperStart[d]);
                    std::uint32_t& slot = aPending[nPending++ % kAhead];
                    if (nPending > kAhead)
                        test(slot);
                    slot = d;
                }
            }
            for (std::size_t i = nPending > kAhead ? nPending - kAhead : 0; i < nPending; ++i)
                test(aPending[i % kAhead]);
            markOwnTexts([&](std::uint32_t n) {
                const bool bFound = mightHold(m_variants.mask(n), patternMask) &&
                                    findInString(m_variants.text(n), sPattern) >= 0;
                return bFound == bContains;
            });
        };
        switch (eOperator) {
        case SearchExpression::eEqual:
            addEqualTo(x);
            break;
        case SearchExpression::eNotEqual:
            if (x.empty())
                addTextsWhere([](const OM::GP::WString& v) { return !v.empty(); });
            else
                addTextsContaining(x, false);
            break;
        case SearchExpression::eGreater:
            addTextsWhere([&x](const OM::GP::WString& v) { return x < v; });
            break;
        case SearchExpression::eLess:
            addTextsWhere([&x](const OM::GP::WString& v) { return v < x; });
            break;
        case SearchExpression::eContains:
            if (x.empty()) {
                // Only the empty text of data key 0; an own text is
                // never empty.
                addKeysOf(0);
                markOwnTexts([](std::uint32_t) { return false; });
            } else {
                addTextsContaining(x, true);
            }
            break;
        default:
            break;
        }
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        const float x = value;
        if (std::isnan(x))
            return;
        // The integer range [lo, hi], clamped; empty when lo > hi.
        const auto addBetween = [&](double lo, double hi) {
            if (lo > hi || lo > double(INT_MAX) || hi < double(INT_MIN))
                return;
            const auto first = lowerBound(std::int32_t(std::max(lo, double(INT_MIN))));
            const auto last = upperBound(std::int32_t(std::min(hi, double(INT_MAX))));
            addRange(first, last);
        };
        const double dx = x;
        switch (eOperator) {
        case SearchExpression::eEqual:
            if (std::trunc(dx) >= double(INT_MIN) && std::trunc(dx) <= double(INT_MAX))
                addEqualTo(std::int32_t(std::trunc(dx)));
            break;
        case SearchExpression::eNotEqual: {
            const double dTruncated = std::trunc(dx);
            addWhere([dTruncated](std::int32_t v) { return double(v) != dTruncated; });
            break;
        }
        case SearchExpression::eGreater:
            addBetween(std::floor(dx) + 1.0, double(INT_MAX));
            break;
        case SearchExpression::eLess:
            addBetween(double(INT_MIN), std::ceil(dx) - 1.0);
            break;
        case SearchExpression::eSimilar: {
            const float r = SearchExpression::s_fSimilarRange;
            addBetween(std::ceil(double(x - r)), std::floor(double(x + r)));
            break;
        }
        default:
            break;
        }
    } else if constexpr (std::is_same_v<T, float>) {
        const float x = value;
        if (std::isnan(x))
            return;
        // A value that is not a number (NaN) is neither less nor greater
        // than x, nor at least x: the track matcher takes it for equal to
        // x and less than x, and so does this search. NaN values are
        // ordered before all others.
        switch (eOperator) {
        case SearchExpression::eEqual:
            addEqualTo(x);
            addEqualTo(std::numeric_limits<float>::quiet_NaN());
            break;
        case SearchExpression::eNotEqual:
            addWhere([x](float v) { return v < x || v > x; });
            break;
        case SearchExpression::eGreater:
            addRange(upperBound(x), m_ordered.end());
            break;
        case SearchExpression::eLess:
            addRange(m_ordered.begin(), lowerBound(x));
            break;
        case SearchExpression::eSimilar: {
            const float r = SearchExpression::s_fSimilarRange;
            const float lo = x - r;
            const float hi = x + r;
            if (!(lo > hi))
                addRange(lowerBound(lo), upperBound(hi));
            break;
        }
        default:
            break;
        }
    }
}

template <class T, class Cmp>
void DatabaseTableIndexedMap<T, Cmp>::sort(const std::vector<std::uint32_t>& keys, std::vector<std::int32_t>& order,
                                           bool bAscending) const
{
    // (rank of the row's value, position); rank 0 for a row without value.
    std::vector<std::pair<std::uint32_t, std::int32_t>> ranked;
    ranked.reserve(order.size());
    {
        AtomicReadWriteLock::ReadGuard guard(lock());
        // The ranks come from the order by Cmp; no value is compared here.
        ensureOrder();
        const std::vector<std::uint32_t>& rankOf = m_rankOf;
        const std::uint32_t nRank = std::uint32_t(m_ordered.size());
        for (const std::int32_t nPosition : order) {
            std::uint32_t nRowRank = 0;
            if (nPosition >= 0 && std::size_t(nPosition) < keys.size()) {
                const std::uint32_t d = dataKeyOf(keys[std::size_t(nPosition)]);
                if (d != kNoDataKey)
                    nRowRank = rankOf[d];
            }
            ranked.emplace_back(nRowRank, nPosition);
        }
        // Ranks are small numbers: one counting pass puts the rows in rank
        // order in linear time, keeping the given order within a rank.
        std::vector<std::uint32_t> start(std::size_t(nRank) + 2, 0);
        for (const auto& row : ranked)
            ++start[std::size_t(row.first) + 1];
        for (std::size_t r = 1; r < start.size(); ++r)
            start[r] += start[r - 1];
        std::vector<std::pair<std::uint32_t, std::int32_t>> byRank(ranked.size());
        for (const auto& row : ranked)
            byRank[start[row.first]++] = row;
        ranked.swap(byRank);
    }
    // Ties go by position.
    for (std::size_t first = 0; first < ranked.size();) {
        std::size_t last = first + 1;
        while (last < ranked.size() && ranked[last].first == ranked[first].first)
            ++last;
        if (!std::is_sorted(ranked.begin() + first, ranked.begin() + last))
            std::sort(ranked.begin() + first, ranked.begin() + last);
        first = last;
    }
    putRanked(ranked, order, bAscending);
}

template <class T, class Cmp>
void DatabaseTableIndexedMap<T, Cmp>::ensureMasks() const
{
    if constexpr (kText) {
        if (m_bMasksValid.load())
            return;
        std::lock_guard<std::mutex> guard(m_orderMutex);
        if (m_bMasksValid.load())
            return;
        // Every value stored since has no mask yet.
        const std::size_t nValues = m_values.size();
        for (auto* pMasks : {&m_unitMasks, &m_hashMasks, &m_pairMasks}) {
            if (pMasks->size() < nValues)
                pMasks->resize(nValues, kMaskUnknown);
        }
        if (m_upperStart.size() < nValues)
            m_upperStart.resize(nValues, kNoUpper);
        if (m_upperLength.size() < nValues)
            m_upperLength.resize(nValues, 0);
        for (std::size_t d = m_bMasksStale ? 0 : m_nMasked; d < nValues; ++d) {
            if (m_unitMasks[d] != kMaskUnknown || m_hashMasks[d] != kMaskUnknown || m_pairMasks[d] != kMaskUnknown)
                continue;
            m_nUpperGarbage += m_upperLength[d];
            m_upperStart[d] = kNoUpper;
            m_upperLength[d] = 0;
            const std::size_t nStart = m_upperUnits.size();
            const TextMask mask = appendUpperCase(m_values[d], m_upperUnits);
            const std::size_t nLength = m_upperUnits.size() - nStart;
            if (m_upperUnits.size() <= kNoUpper) {
                m_upperStart[d] = std::uint32_t(nStart);
                m_upperLength[d] = std::uint32_t(nLength);
            } else {
                // Beyond what a start can say: searched as it is.
                m_upperUnits.resize(nStart);
            }
            m_unitMasks[d] = mask.units;
            m_hashMasks[d] = mask.hashedUnits;
            m_pairMasks[d] = mask.pairs;
        }
        if (m_nUpperGarbage > m_upperUnits.size() / 2) {
            std::vector<OM::GP::WChar> packed;
            packed.reserve(m_upperUnits.size() - m_nUpperGarbage);
            for (std::size_t d = 0; d < nValues; ++d) {
                if (m_upperStart[d] == kNoUpper)
                    continue;
                const auto first = m_upperUnits.begin() + std::ptrdiff_t(m_upperStart[d]);
                m_upperStart[d] = std::uint32_t(packed.size());
                packed.insert(packed.end(), first, first + std::ptrdiff_t(m_upperLength[d]));
            }
            m_upperUnits.swap(packed);
            m_nUpperGarbage = 0;
        }
        m_nMasked = nValues;
        m_bMasksStale = false;
        m_bMasksValid.store(true);
    }
}

template <class T, class Cmp>
void DatabaseTableIndexedMap<T, Cmp>::ensureOrder() const
{
    if (m_bRanksValid.load())
        return;
    std::lock_guard<std::mutex> guard(m_orderMutex);
    if (m_bRanksValid.load())
        return;
    const OrderCmp less;
    const auto byValue = [&](std::uint32_t a, std::uint32_t b) { return less(m_values[a], m_values[b]); };
    const std::size_t nValues = m_values.size();
    if (m_bOrderStale.load() || m_ordered.size() > nValues) {
        m_ordered.resize(nValues);
        std::iota(m_ordered.begin(), m_ordered.end(), std::uint32_t(0));
        std::sort(m_ordered.begin(), m_ordered.end(), byValue);
        m_bOrderStale.store(false);
    } else if (m_ordered.size() < nValues) {
        const std::size_t nOld = m_ordered.size();
        m_ordered.resize(nValues);
        const auto newFirst = m_ordered.begin() + std::ptrdiff_t(nOld);
        std::iota(newFirst, m_ordered.end(), std::uint32_t(nOld));
        std::sort(newFirst, m_ordered.end(), byValue);
        std::inplace_merge(m_ordered.begin(), newFirst, m_ordered.end(), byValue);
    }
    m_rankOf.resize(nValues);
    for (std::size_t i = 0; i < nValues; ++i)
        m_rankOf[m_ordered[i]] = std::uint32_t(i + 1);
    m_bRanksValid.store(true);
}
