/*
 * A linear-probing table of (hash, key) slots in which key 0 marks an empty slot. reserveOneMore
 * doubles the table and rehashes by the stored hashes before an insert would pass half full, and
 * insert then places the key without checking for room.
 */
#include "Base/Database/PrimaryKeyIndex.h"

void PrimaryKeyIndex::placeInto(std::vector<Slot>& slots, Slot slot) noexcept
{
    const std::size_t mask = slots.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots[i].key != 0)
        i = (i + 1) & mask;
    slots[i] = slot;
}

void PrimaryKeyIndex::reserveOneMore()
{
    // At most half full keeps probe runs short.
    if ((m_nUsed + 1) * 2 <= m_slots.size())
        return;
    std::vector<Slot> slots(m_slots.empty() ? kMinSlots : m_slots.size() * 2, Slot{0, 0});
    for (const Slot& slot : m_slots) {
        if (slot.key != 0)
            placeInto(slots, slot);
    }
    m_slots.swap(slots);
}

void PrimaryKeyIndex::insert(std::uint32_t hash, std::uint32_t key) noexcept
{
    placeInto(m_slots, Slot{hash, key});
    ++m_nUsed;
}

void PrimaryKeyIndex::clear() noexcept
{
    std::vector<Slot>().swap(m_slots);
    m_nUsed = 0;
}
