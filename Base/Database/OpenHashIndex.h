#pragma once
// An index of numbered values by a 32-bit hash of each, for stores that keep
// their values in an array and number them by position: open addressing with
// linear probing, a power of two in size, at most three quarters full (or
// as full as its owner asks). It
// keeps the hash beside each number, so that growing never hashes a value
// again and a probe reads a value only when the hashes match. The store
// tells it what equal means (find) and hands it the hash with every number.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class OpenHashIndex {
public:
    // What find answers when no value matches.
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // Empty and without room: an index that never gets a number allocates
    // nothing. At most nFillPercent of its buckets hold a number, and it
    // starts with uMinBuckets (a power of two) when it first gets room.
    OpenHashIndex() = default;
    OpenHashIndex(unsigned nFillPercent, std::size_t uMinBuckets) noexcept
        : m_nFillPercent(nFillPercent), m_uMinBuckets(uMinBuckets)
    {
    }

    void reset() noexcept { std::vector<Bucket>().swap(m_buckets); }

    // Room for count numbers in all; the one step that may throw.
    void reserve(std::size_t count)
    {
        if (!m_buckets.empty() && count * 100 <= m_buckets.size() * m_nFillPercent)
            return;
        std::size_t size = m_buckets.empty() ? m_uMinBuckets : m_buckets.size();
        while (count * 100 > size * m_nFillPercent)
            size *= 2;
        std::vector<Bucket> grown(size, Bucket{0, kNone});
        const std::size_t mask = size - 1;
        for (const Bucket& b : m_buckets) {
            if (b.n == kNone)
                continue;
            std::size_t i = b.nHash & mask;
            while (grown[i].n != kNone)
                i = (i + 1) & mask;
            grown[i] = b;
        }
        m_buckets.swap(grown);
    }

    // The number of a value with this hash that isEqual(number) accepts, or
    // kNone.
    template <class IsEqual>
    std::uint32_t find(std::uint32_t hash, IsEqual isEqual) const
    {
        if (m_buckets.empty())
            return kNone;
        const std::size_t mask = m_buckets.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Bucket& b = m_buckets[i];
            if (b.n == kNone)
                return kNone;
            if (b.nHash == hash && isEqual(b.n))
                return b.n;
        }
    }

    // Adds a number; reserve made room for it.
    void insert(std::uint32_t hash, std::uint32_t n) noexcept
    {
        const std::size_t mask = m_buckets.size() - 1;
        std::size_t i = hash & mask;
        while (m_buckets[i].n != kNone)
            i = (i + 1) & mask;
        m_buckets[i] = Bucket{hash, n};
    }

    // Takes a number out, closing the gap behind it so that every probe
    // still reaches its value.
    void erase(std::uint32_t hash, std::uint32_t n) noexcept
    {
        if (m_buckets.empty())
            return;
        const std::size_t mask = m_buckets.size() - 1;
        std::size_t i = hash & mask;
        while (m_buckets[i].n != n) {
            if (m_buckets[i].n == kNone)
                return;
            i = (i + 1) & mask;
        }
        for (std::size_t j = (i + 1) & mask; m_buckets[j].n != kNone; j = (j + 1) & mask) {
            const std::size_t home = m_buckets[j].nHash & mask;
            // The entry at j may move to the gap at i unless its home lies
            // cyclically in (i, j].
            const bool bStays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (!bStays) {
                m_buckets[i] = m_buckets[j];
                i = j;
            }
        }
        m_buckets[i] = Bucket{0, kNone};
    }

    void swap(OpenHashIndex& other) noexcept
    {
        m_buckets.swap(other.m_buckets);
        std::swap(m_nFillPercent, other.m_nFillPercent);
        std::swap(m_uMinBuckets, other.m_uMinBuckets);
    }

private:
    struct Bucket {
        std::uint32_t nHash;
        std::uint32_t n;
    };
    std::vector<Bucket> m_buckets;
    unsigned m_nFillPercent = 75;
    std::size_t m_uMinBuckets = 16;
};
