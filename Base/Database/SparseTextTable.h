#pragma once
// Up to 32 numbered texts of a record, most of which stay empty on most
// records: a text takes room only once it has been given a value, in a node
// of its own found through a presence mask. A record without any such text
// carries 16 bytes in all instead of 32 per text.
//
// Nodes are never moved, and a node lives as long as the table (setting a
// text to empty, or assigning another table, keeps its node), so a reference
// handed out by get() stays valid while the table lives, whatever else is
// set meanwhile, as it would for a plain string member. A copy takes only
// the texts that are not empty.

#include "OM/GP/Types.h"

#include <cstdint>

class SparseTextTable {
public:
    static constexpr int kSlotCount = 32;

    SparseTextTable() noexcept = default;
    SparseTextTable(const SparseTextTable& other);
    SparseTextTable& operator=(const SparseTextTable& other);
    ~SparseTextTable();

    // The slot's text; one shared empty text for a slot never set. Inline:
    // a record copy asks for every slot, and most slots have no node.
    const OM::GP::WString& get(int nSlot) const noexcept
    {
        const OM::GP::WString* pText = find(nSlot);
        return pText ? *pText : s_noText;
    }
    // No slot was ever given a text: every slot reads empty.
    bool neverSet() const noexcept { return m_pBlock == nullptr; }
    // Stores the text; a slot never set stays without a node when the text
    // is empty. Gives whether the stored text changed.
    bool set(int nSlot, const OM::GP::WString& sValue);
    bool set(int nSlot, OM::GP::WString&& sValue);
    // Back to a table never set, nodes and all: the one way references
    // handed out by get() end before the table does.
    void clear() noexcept { destroy(); }

private:
    std::uint32_t present() const noexcept { return m_pBlock ? static_cast<std::uint32_t>(m_pBlock[0]) : 0; }
    OM::GP::WString* node(int nIndex) const noexcept
    {
        return reinterpret_cast<OM::GP::WString*>(m_pBlock[1 + nIndex]);
    }
    static constexpr bool isSlot(int nSlot) noexcept { return nSlot >= 0 && nSlot < kSlotCount; }
    static constexpr std::uint32_t bitOf(int nSlot) noexcept { return std::uint32_t{1} << nSlot; }
    static int popCount(std::uint32_t u) noexcept { return __builtin_popcount(u); }
    OM::GP::WString* find(int nSlot) const noexcept
    {
        const std::uint32_t uPresent = present();
        if (!isSlot(nSlot) || !(uPresent & bitOf(nSlot)))
            return nullptr;
        return node(popCount(uPresent & (bitOf(nSlot) - 1)));
    }
    template <class Text>
    bool store(int nSlot, Text&& sValue);
    // The slot's node, made (empty) when missing.
    OM::GP::WString& make(int nSlot);
    void destroy() noexcept;

    // Null while no text was ever set. Else word 0 is the presence mask
    // (bit n: slot n has a node) and the words after it the addresses of
    // the nodes in slot order, with room for as many as capacityFor(the
    // number of nodes) gives.
    std::uintptr_t* m_pBlock = nullptr;

    static const OM::GP::WString s_noText;
};
