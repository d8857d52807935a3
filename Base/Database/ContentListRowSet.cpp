/*
 * Keeps a sorted, duplicate-free set of row numbers: a single row sits inline in m_nOne, and a
 * second row moves the set into a heap array. m_nCapacity tells the two forms apart: 0 means
 * inline, with begin() pointing at m_nOne; nonzero means m_pRows owns an array of that size.
 * Insert and erase binary-search begin()..end(). The array grows by doubling from 4, and erasing
 * never returns the set to inline form. Copies take an exact-size array; moves hand the array over
 * and leave the source empty and inline.
 */
#include "Base/Database/ContentListRowSet.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Rows may come in any order and repeat; insert sorts them and drops repeats, so {5, 2, 5} holds 2
// and 5.
ContentListRowSet::ContentListRowSet(std::initializer_list<int> rows) : m_nOne(0)
{
    insert(rows.begin(), rows.end());
}

ContentListRowSet::ContentListRowSet(const ContentListRowSet& other) : m_nOne(0)
{
    // At most one row is held in place, wherever the source holds it.
    if (other.m_nCount <= 1) {
        // other.begin() yields its one row whether other holds it inline or as the first element
        // of an array.
        m_nOne = other.m_nCount == 0 ? 0 : *other.begin();
        m_nCount = other.m_nCount;
        return;
    }
    // The copy's capacity equals the count, so its next insert has to grow the array.
    m_pRows = new int[other.m_nCount];
    std::copy(other.begin(), other.end(), m_pRows);
    m_nCount = other.m_nCount;
    m_nCapacity = other.m_nCount;
}

// m_nOne is set first so the move assignment's release() sees capacity 0 and frees nothing.
ContentListRowSet::ContentListRowSet(ContentListRowSet&& other) noexcept : m_nOne(0)
{
    *this = std::move(other);
}

ContentListRowSet& ContentListRowSet::operator=(const ContentListRowSet& other)
{
    if (this != &other) {
        // Copying first means a failed allocation throws before *this changes.
        ContentListRowSet copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ContentListRowSet& ContentListRowSet::operator=(ContentListRowSet&& other) noexcept
{
    if (this != &other) {
        release();
        m_nCount = other.m_nCount;
        m_nCapacity = other.m_nCapacity;
        // The capacity decides which union member is live, so only that one is taken over.
        if (m_nCapacity == 0)
            m_nOne = other.m_nOne;
        else
            m_pRows = other.m_pRows;
        other.m_nCount = 0;
        other.m_nCapacity = 0;
        other.m_nOne = 0;
    }
    return *this;
}

void ContentListRowSet::release() noexcept
{
    // Only the array form owns memory; in inline form the union holds a row, not a pointer.
    if (m_nCapacity != 0)
        delete[] m_pRows;
    m_nCapacity = 0;
    m_nCount = 0;
    m_nOne = 0;
}

void ContentListRowSet::insert(int nRow)
{
    if (m_nCount == 0 && m_nCapacity == 0) {
        m_nOne = nRow;
        m_nCount = 1;
        return;
    }
    const int* const pBegin = begin();
    const int* const pAt = std::lower_bound(pBegin, pBegin + m_nCount, nRow);
    const std::size_t nAt = static_cast<std::size_t>(pAt - pBegin);
    // A row already present leaves the set unchanged.
    if (nAt < m_nCount && *pAt == nRow)
        return;
    if (m_nCount == m_nCapacity || m_nCapacity == 0) {
        // The new array is filled before anything changes, so a failed
        // allocation leaves the rows as they were.
        const std::uint32_t nGrown = m_nCapacity == 0 ? 4u : m_nCapacity * 2u;
        int* const pGrown = new int[nGrown];
        std::copy(pBegin, pBegin + nAt, pGrown);
        pGrown[nAt] = nRow;
        std::copy(pBegin + nAt, pBegin + m_nCount, pGrown + nAt + 1);
        const std::uint32_t nCount = m_nCount + 1;
        release();
        m_pRows = pGrown;
        m_nCapacity = nGrown;
        m_nCount = nCount;
        return;
    }
    // There is room, so the tail moves up one slot to open place nAt.
    std::memmove(m_pRows + nAt + 1, m_pRows + nAt, (m_nCount - nAt) * sizeof(int));
    m_pRows[nAt] = nRow;
    ++m_nCount;
}

std::size_t ContentListRowSet::erase(int nRow) noexcept
{
    const int* const pBegin = begin();
    const int* const pAt = std::lower_bound(pBegin, pBegin + m_nCount, nRow);
    const std::size_t nAt = static_cast<std::size_t>(pAt - pBegin);
    if (nAt == m_nCount || *pAt != nRow)
        return 0;
    // Inline form holds exactly one row, so removing it empties the set.
    if (m_nCapacity == 0) {
        m_nCount = 0;
        m_nOne = 0;
        return 1;
    }
    std::memmove(m_pRows + nAt, m_pRows + nAt + 1, (m_nCount - nAt - 1) * sizeof(int));
    --m_nCount;
    return 1;
}

bool operator==(const ContentListRowSet& a, const ContentListRowSet& b) noexcept
{
    // Only the contents are compared, not the form: an inline {3} equals an array holding only 3.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
