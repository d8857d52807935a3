#pragma once
// Hash index from a file path to its primary key, for PrimaryKeyManager.
//
// The paths live in the registry's stored file names, so a slot holds only
// the key and the path's 32-bit hash (8 bytes per slot, open addressing with
// linear probing, at most half full). A lookup touches one slot in the usual
// case and the stored path only when the hashes agree: with a million paths
// that keeps a lookup at about one cache miss, where a node-based map needs
// several. Key 0 (the empty name) is never indexed and marks a free slot.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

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
        if (m_slots.empty())
            return 0;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (slot.key == 0)
                return 0;
            if (slot.hash == hash) {
                const std::u16string_view stored(pathOfKey(slot.key));
                if (stored.size() == path.size() &&
                    std::memcmp(stored.data(), path.data(), path.size() * sizeof(char16_t)) == 0)
                    return slot.key;
            }
        }
    }

    // Makes room for one more key. Throws std::bad_alloc with the index
    // unchanged.
    void reserveOneMore();
    // Indexes a key whose path is not indexed yet; reserveOneMore() must
    // have been called since the last insert. Never throws.
    void insert(std::uint32_t hash, std::uint32_t key) noexcept;
    void clear() noexcept;

    std::size_t size() const noexcept { return m_nUsed; }

private:
    struct Slot {
        std::uint32_t hash;
        std::uint32_t key;
    };

    static constexpr std::size_t kMinSlots = 1024;

    static void placeInto(std::vector<Slot>& slots, Slot slot) noexcept;

    std::vector<Slot> m_slots; // empty or a power of two long
    std::size_t m_nUsed = 0;
};
