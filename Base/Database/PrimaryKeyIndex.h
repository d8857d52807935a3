#pragma once
// Hash index from a file path to its primary key, for PrimaryKeyManager.
//
// The paths live in the registry's stored file names, so the index keeps
// only each key and its path's 32-bit hash (an OpenHashIndex, at most half
// full). A lookup touches one bucket in the usual case and the stored path
// only when the hashes agree: with a million paths that keeps a lookup at
// about one cache miss, where a node-based map needs several. Key 0 (the
// empty name) is never indexed.

#include "Base/Database/OpenHashIndex.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

class PrimaryKeyIndex {
public:
    static std::uint32_t hashOf(std::u16string_view path) noexcept
    {
        const std::size_t h = std::hash<std::u16string_view>()(path);
        return static_cast<std::uint32_t>(h ^ (static_cast<std::uint64_t>(h) >> 32));
    }

    // The key indexed for the path, 0 when there is none. pathOfKey(key)
    // gives the path a key stands for.
    template <class PathOfKey>
    std::uint32_t find(std::u16string_view path, std::uint32_t hash, const PathOfKey& pathOfKey) const
    {
        const std::uint32_t key = m_index.find(hash, [&](std::uint32_t candidate) {
            const std::u16string_view stored(pathOfKey(candidate));
            return stored.size() == path.size() &&
                   std::memcmp(stored.data(), path.data(), path.size() * sizeof(char16_t)) == 0;
        });
        return key == OpenHashIndex::kNone ? 0 : key;
    }

    // Makes room for one more key. Throws std::bad_alloc with the index
    // unchanged.
    void reserveOneMore() { m_index.reserve(m_nUsed + 1); }
    // Indexes a key whose path is not indexed yet; reserveOneMore() must
    // have been called since the last insert. Never throws.
    void insert(std::uint32_t hash, std::uint32_t key) noexcept
    {
        m_index.insert(hash, key);
        ++m_nUsed;
    }
    void clear() noexcept
    {
        m_index.reset();
        m_nUsed = 0;
    }

    std::size_t size() const noexcept { return m_nUsed; }

private:
    // At most half full keeps probe runs short.
    OpenHashIndex m_index{50, 1024};
    std::size_t m_nUsed = 0;
};
