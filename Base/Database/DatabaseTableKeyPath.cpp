/*
 * Keeps the path column of the track index as one byte per key (m_held) plus a count of held keys,
 * and reads each path from the PrimaryKeyManager singleton whenever a value is needed. Public
 * methods take the column's lock, for reading in queries and for writing in changes, and work
 * through heldLocked and addLocked. Adding and removing set m_bPathsChanged only when a key's
 * state really changes. Data keys are key + 1, which leaves 0 for the empty text. Searches walk
 * every byte of m_held in key order and test each path, and sort ranks the distinct held keys of
 * the rows caselessly before ordering positions by rank.
 */
#include "Base/Database/DatabaseTableKeyPath.h"

#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Database/TextSearch.h"
#include "Base/Utils/Log.h"

#include "OM/GP/String.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace {

using OM::GP::WString;

// Valid until the registry is taken down.
const WString& pathOf(const PrimaryKeyManager& registry, std::uint32_t key)
{
    // getFileNameFromPrimaryKey maps a key at or past the registry's count to key 0, so an unknown
    // key reads the empty name here rather than failing.
    return registry.getFileNameFromPrimaryKey(ContentEntryPrimaryKey(key)).getFull();
}

bool lessCaseless(const WString& a, const WString& b)
{
    return lesscasecmp()(a, b);
}

} // namespace

DatabaseTableKeyPath::DatabaseTableKeyPath() = default;

DatabaseTableKeyPath::~DatabaseTableKeyPath() = default;

void DatabaseTableKeyPath::add(std::uint32_t key)
{
    // A key the registry never handed out (or a registry taken down before
    // the column) would show the empty path.
    OM_RTCHECK(key < PrimaryKeyManager::getInstance()->getCount());
    AtomicReadWriteLock::WriteGuard guard(lock());
    addLocked(key);
}

// Example: with capacity 100 and key 100, needed is 101, so reserve asks for at least max(101 +
// kGrowthStep, 150). The resize then fills the whole capacity with zeros, so later keys below it
// skip this branch.
void DatabaseTableKeyPath::addLocked(std::uint32_t key)
{
    const std::size_t needed = std::size_t(key) + 1;
    if (m_held.size() < needed) {
        // Keys come one by one: the room grows by half at least, and all of
        // it is made at once.
        if (m_held.capacity() < needed)
            m_held.reserve(std::max({needed + Base::kGrowthStep, m_held.capacity() + m_held.capacity() / 2}));
        m_held.resize(m_held.capacity(), 0);
    }
    // Adding a key that is already held leaves the count and the changed flag untouched.
    if (m_held[key] == 0) {
        m_held[key] = 1;
        ++m_nHeld;
        m_bPathsChanged.store(true);
    }
}

void DatabaseTableKeyPath::setData(std::uint32_t key, const WString&)
{
    // The value is ignored because getData rebuilds it from the registry.
    add(key);
}

WString DatabaseTableKeyPath::getData(std::uint32_t key) const
{
    const PrimaryKeyManager& registry = *PrimaryKeyManager::getInstance();
    AtomicReadWriteLock::ReadGuard guard(lock());
    // A key that is not held gives the empty text, never the registry's name for that key.
    return heldLocked(key) ? pathOf(registry, key) : WString();
}

bool DatabaseTableKeyPath::hasData(std::uint32_t key) const
{
    AtomicReadWriteLock::ReadGuard guard(lock());
    return heldLocked(key);
}

void DatabaseTableKeyPath::removeDataFromPrimaryKey(std::uint32_t key)
{
    AtomicReadWriteLock::WriteGuard guard(lock());
    if (heldLocked(key)) {
        // Only the byte is cleared and m_held keeps its size, so a later add of the same key needs
        // no growth.
        m_held[key] = 0;
        --m_nHeld;
        m_bPathsChanged.store(true);
    }
}

void DatabaseTableKeyPath::clear()
{
    // held is declared before the guard, so it is destroyed after the guard. The old storage is
    // therefore freed after the write lock is released.
    std::vector<std::uint8_t> held;
    AtomicReadWriteLock::WriteGuard guard(lock());
    m_held.swap(held);
    m_nHeld = 0;
    m_bPathsChanged.store(true);
}

std::uint32_t DatabaseTableKeyPath::getDataKey(std::uint32_t key) const
{
    AtomicReadWriteLock::ReadGuard guard(lock());
    // Key 0 maps to data key 1, so data key 0 stays free for the empty text that no key holds.
    return heldLocked(key) ? key + 1 : kNoDataKey;
}

DatabaseTableKeyPath::KeySet DatabaseTableKeyPath::getKeys(std::uint32_t dataKey) const
{
    AtomicReadWriteLock::ReadGuard guard(lock());
    KeySet keys;
    // The dataKey != 0 test keeps dataKey - 1 from wrapping round to the largest key.
    if (dataKey != 0 && heldLocked(dataKey - 1))
        keys.insert(dataKey - 1);
    return keys;
}

WString DatabaseTableKeyPath::getValueOfDataKey(std::uint32_t dataKey) const
{
    // getData takes the read lock itself, so none is taken here.
    return dataKey == 0 ? WString() : getData(dataKey - 1);
}

std::size_t DatabaseTableKeyPath::getValueCount() const
{
    AtomicReadWriteLock::ReadGuard guard(lock());
    // The 1 counts the empty text at data key 0; with three held keys the result is 4.
    return 1 + m_nHeld;
}

void DatabaseTableKeyPath::appendMatchingKeys(const WString& x, const SearchExpression::EOperator& eOperator,
                                              std::vector<std::uint32_t>& found) const
{
    const PrimaryKeyManager& registry = *PrimaryKeyManager::getInstance();
    AtomicReadWriteLock::ReadGuard guard(lock());
    // Every held key whose path passes the test, ascending.
    const auto addWhere = [&](auto test) {
        // The loop covers the full size of m_held, held or not, and pushes keys in ascending
        // order.
        for (std::size_t key = 0; key < m_held.size(); ++key) {
            if (m_held[key] != 0 && test(pathOf(registry, std::uint32_t(key))))
                found.push_back(std::uint32_t(key));
        }
    };
    const auto contains = [&x](const WString& v) { return findInString(v, x) >= 0; };
    switch (eOperator) {
    case SearchExpression::eEqual:
        // An exact match is accepted without calling wstrcmpc.
        addWhere([&x](const WString& v) { return v == x || OM::GP::wstrcmpc(v.c_str(), x.c_str(), false) == 0; });
        break;
    case SearchExpression::eNotEqual:
        // With a non-empty x, eNotEqual means "does not contain x", not "differs from x".
        if (x.empty())
            addWhere([](const WString& v) { return !v.empty(); });
        else
            addWhere([&contains](const WString& v) { return !contains(v); });
        break;
    case SearchExpression::eGreater:
        // eGreater and eLess use WString's own operator<, not the caseless order that sort uses.
        addWhere([&x](const WString& v) { return x < v; });
        break;
    case SearchExpression::eLess:
        addWhere([&x](const WString& v) { return v < x; });
        break;
    case SearchExpression::eContains:
        // With an empty x, eContains matches only empty paths, as the text column does.
        if (x.empty())
            addWhere([](const WString& v) { return v.empty(); });
        else
            addWhere(contains);
        break;
    default:
        break;
    }
}

void DatabaseTableKeyPath::markMatchingKeys(const WString& x, const SearchExpression::EOperator& eOperator,
                                            std::vector<std::uint8_t>& marks) const
{
    std::vector<std::uint32_t> found;
    appendMatchingKeys(x, eOperator, found);
    // With no match, marks keeps its size and contents.
    if (found.empty())
        return;
    // found is ascending, so its last key is the largest. Example: found {2, 9} and marks of size
    // 5 give marks of size 10, with entries 2 and 9 set.
    if (marks.size() <= found.back())
        marks.resize(std::size_t(found.back()) + 1, 0);
    for (const std::uint32_t key : found)
        marks[key] = 1;
}

void DatabaseTableKeyPath::sort(const std::vector<std::uint32_t>& keys, std::vector<std::int32_t>& order,
                                bool bAscending) const
{
    const PrimaryKeyManager& registry = *PrimaryKeyManager::getInstance();
    // (rank of the row's path, position); rank 0 for a row without path.
    std::vector<std::pair<std::uint32_t, std::int32_t>> ranked;
    ranked.reserve(order.size());
    {
        // The lock is held only while paths are read; the final sort of ranked runs after it is
        // released.
        AtomicReadWriteLock::ReadGuard guard(lock());
        const auto heldKeyAt = [&](std::int32_t nPosition, std::uint32_t& key) {
            // A position outside keys, or one whose key is not held, ranks as a row without path.
            if (nPosition < 0 || std::size_t(nPosition) >= keys.size())
                return false;
            key = keys[std::size_t(nPosition)];
            return heldLocked(key);
        };
        // The held keys of the rows, each once, and their paths.
        std::vector<std::uint32_t> held;
        std::uint32_t key = 0;
        for (const std::int32_t nPosition : order) {
            if (heldKeyAt(nPosition, key))
                held.push_back(key);
        }
        // Sorting and deduplicating lets each distinct key's path be read from the registry once,
        // and lets lower_bound find a key's rank below.
        std::sort(held.begin(), held.end());
        held.erase(std::unique(held.begin(), held.end()), held.end());
        std::vector<const WString*> paths(held.size());
        for (std::size_t i = 0; i < held.size(); ++i)
            paths[i] = &pathOf(registry, held[i]);
        // Ranks from 1 in case-insensitive order; paths that differ only in
        // letter case share one.
        std::vector<std::uint32_t> byPath(held.size());
        std::iota(byPath.begin(), byPath.end(), std::uint32_t(0));
        std::sort(byPath.begin(), byPath.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return lessCaseless(*paths[a], *paths[b]); });
        std::vector<std::uint32_t> rankOf(held.size());
        std::uint32_t nRank = 0;
        for (std::size_t i = 0; i < byPath.size(); ++i) {
            // The rank rises only when the previous path is strictly less caselessly. Example:
            // "a", "A", "b" get the ranks 1, 1, 2.
            if (i == 0 || lessCaseless(*paths[byPath[i - 1]], *paths[byPath[i]]))
                ++nRank;
            rankOf[byPath[i]] = nRank;
        }
        for (const std::int32_t nPosition : order) {
            std::uint32_t nRowRank = 0;
            if (heldKeyAt(nPosition, key))
                nRowRank = rankOf[std::size_t(std::lower_bound(held.begin(), held.end(), key) - held.begin())];
            ranked.emplace_back(nRowRank, nPosition);
        }
    }
    // Ties go by position.
    std::sort(ranked.begin(), ranked.end());
    putRanked(ranked, order, bAscending);
}
