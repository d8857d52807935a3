#pragma once
// The rows of one key in a list, ascending and without repeats. Almost every
// key stands in one row: that row is held in place, and only a key in two or
// more rows takes an array from the heap. A list keeps one of these per key,
// so a row costs no tree node of its own.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

class ContentListRowSet {
public:
    using value_type = int;
    using const_iterator = const int*;
    using iterator = const int*;

    ContentListRowSet() noexcept : m_nOne(0) {}
    ContentListRowSet(std::initializer_list<int> rows);
    ContentListRowSet(const ContentListRowSet& other);
    ContentListRowSet(ContentListRowSet&& other) noexcept;
    ContentListRowSet& operator=(const ContentListRowSet& other);
    ContentListRowSet& operator=(ContentListRowSet&& other) noexcept;
    ~ContentListRowSet() { release(); }

    const int* begin() const noexcept { return m_nCapacity == 0 ? &m_nOne : m_pRows; }
    const int* end() const noexcept { return begin() + m_nCount; }
    std::size_t size() const noexcept { return m_nCount; }
    bool empty() const noexcept { return m_nCount == 0; }

    // Adds the row unless it is there already.
    void insert(int nRow);
    template <class It>
    void insert(It first, It last)
    {
        for (; first != last; ++first)
            insert(*first);
    }
    // Gives how many rows went: 0 or 1.
    std::size_t erase(int nRow) noexcept;

    friend bool operator==(const ContentListRowSet& a, const ContentListRowSet& b) noexcept;
    friend bool operator!=(const ContentListRowSet& a, const ContentListRowSet& b) noexcept { return !(a == b); }

private:
    void release() noexcept;

    std::uint32_t m_nCount = 0;
    // 0 while the rows (at most one) are held in place.
    std::uint32_t m_nCapacity = 0;
    union {
        int m_nOne;
        int* m_pRows;
    };
};
