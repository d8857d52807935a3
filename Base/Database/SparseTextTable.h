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
#include <memory>

class SparseTextTable {
public:
    static constexpr int kSlotCount = 32;

    SparseTextTable() noexcept = default;
    SparseTextTable(const SparseTextTable& other);
    SparseTextTable& operator=(const SparseTextTable& other);
    ~SparseTextTable();

    // The slot's text; one shared empty text for a slot never set.
    const OM::GP::WString& get(int nSlot) const noexcept;
    // Stores the text; a slot never set stays without a node when the text
    // is empty. Gives whether the stored text changed.
    bool set(int nSlot, const OM::GP::WString& sValue);
    bool set(int nSlot, OM::GP::WString&& sValue);

private:
    using Node = std::unique_ptr<OM::GP::WString>;

    int count() const noexcept;
    int indexOf(int nSlot) const noexcept;
    OM::GP::WString* find(int nSlot) const noexcept;
    // The slot's node, made (empty) when missing.
    OM::GP::WString& make(int nSlot);
    // Takes over the nodes of the non-empty texts of another table, which
    // this one must not have any of yet.
    void copyFrom(const SparseTextTable& other);

    std::uint32_t m_uPresent = 0;
    // The nodes in slot order; room for capacityFor(count()) of them.
    std::unique_ptr<Node[]> m_aNodes;
};
