#include "Base/Database/PrimaryKeyIndex.h"

void PrimaryKeyIndex::reserveOneMore()
{
    // At most half full keeps probe runs short.
    if ((m_nUsed + 1) * 2 <= m_slots.size())
        return;
    const std::size_t size = m_slots.empty() ? kMinSlots : m_slots.size() * 2;
    std::vector<Slot> slots(size, Slot{0, 0});
    const std::size_t mask = size - 1;
    for (const Slot& slot : m_slots) {
        if (slot.key == 0)
            continue;
        std::size_t i = slot.hash & mask;
        while (slots[i].key != 0)
            i = (i + 1) & mask;
        slots[i] = slot;
    }
    m_slots.swap(slots);
}

void PrimaryKeyIndex::insert(std::uint32_t hash, std::uint32_t key) noexcept
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].key != 0)
        i = (i + 1) & mask;
    m_slots[i] = Slot{hash, key};
    ++m_nUsed;
}

void PrimaryKeyIndex::clear() noexcept
{
    std::vector<Slot>().swap(m_slots);
    m_nUsed = 0;
}
