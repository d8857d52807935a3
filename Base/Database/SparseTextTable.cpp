#include "Base/Database/SparseTextTable.h"

#include <cstddef>
#include <utility>

namespace {

const OM::GP::WString kNoText;

int popCount(std::uint32_t u) noexcept
{
    return __builtin_popcount(u);
}

// Room grows in powers of two from four nodes, so that filling a record
// text by text reallocates the node array at most three times.
int capacityFor(int nCount) noexcept
{
    int nCapacity = 4;
    while (nCapacity < nCount)
        nCapacity *= 2;
    return nCapacity;
}

bool isSlot(int nSlot) noexcept
{
    return nSlot >= 0 && nSlot < SparseTextTable::kSlotCount;
}

std::uint32_t bitOf(int nSlot) noexcept
{
    return std::uint32_t{1} << nSlot;
}

} // namespace

SparseTextTable::SparseTextTable(const SparseTextTable& other)
{
    copyFrom(other);
}

SparseTextTable& SparseTextTable::operator=(const SparseTextTable& other)
{
    // Slot by slot, so that the nodes this table has stay where they are.
    if (this != &other) {
        for (int nSlot = 0; nSlot < kSlotCount; ++nSlot)
            set(nSlot, other.get(nSlot));
    }
    return *this;
}

SparseTextTable::~SparseTextTable() = default;

int SparseTextTable::count() const noexcept
{
    return popCount(m_uPresent);
}

int SparseTextTable::indexOf(int nSlot) const noexcept
{
    return popCount(m_uPresent & (bitOf(nSlot) - 1));
}

OM::GP::WString* SparseTextTable::find(int nSlot) const noexcept
{
    if (!isSlot(nSlot) || !(m_uPresent & bitOf(nSlot)))
        return nullptr;
    return m_aNodes[indexOf(nSlot)].get();
}

const OM::GP::WString& SparseTextTable::get(int nSlot) const noexcept
{
    const OM::GP::WString* pText = find(nSlot);
    return pText ? *pText : kNoText;
}

bool SparseTextTable::set(int nSlot, const OM::GP::WString& sValue)
{
    if (OM::GP::WString* pText = find(nSlot)) {
        if (*pText == sValue)
            return false;
        *pText = sValue;
        return true;
    }
    if (sValue.empty() || !isSlot(nSlot))
        return false;
    // The value may be a text of this very table: making a node moves no
    // text. A failed copy leaves an empty node, which reads as no text.
    make(nSlot) = sValue;
    return true;
}

bool SparseTextTable::set(int nSlot, OM::GP::WString&& sValue)
{
    if (OM::GP::WString* pText = find(nSlot)) {
        if (*pText == sValue)
            return false;
        *pText = std::move(sValue);
        return true;
    }
    if (sValue.empty() || !isSlot(nSlot))
        return false;
    make(nSlot) = std::move(sValue);
    return true;
}

OM::GP::WString& SparseTextTable::make(int nSlot)
{
    Node node = std::make_unique<OM::GP::WString>();
    const int nCount = count();
    const int nIndex = indexOf(nSlot);
    if (!m_aNodes || nCount == capacityFor(nCount)) {
        std::unique_ptr<Node[]> aGrown(new Node[static_cast<std::size_t>(capacityFor(nCount + 1))]);
        for (int i = 0; i < nCount; ++i)
            aGrown[i < nIndex ? i : i + 1] = std::move(m_aNodes[i]);
        m_aNodes = std::move(aGrown);
    } else {
        for (int i = nCount; i > nIndex; --i)
            m_aNodes[i] = std::move(m_aNodes[i - 1]);
    }
    m_aNodes[nIndex] = std::move(node);
    m_uPresent |= bitOf(nSlot);
    return *m_aNodes[nIndex];
}

void SparseTextTable::copyFrom(const SparseTextTable& other)
{
    std::uint32_t uPresent = 0;
    for (int nSlot = 0; nSlot < kSlotCount; ++nSlot) {
        if (!other.get(nSlot).empty())
            uPresent |= bitOf(nSlot);
    }
    if (!uPresent)
        return;
    const int nCount = popCount(uPresent);
    std::unique_ptr<Node[]> aNodes(new Node[static_cast<std::size_t>(capacityFor(nCount))]);
    int nIndex = 0;
    for (int nSlot = 0; nSlot < kSlotCount; ++nSlot) {
        if (uPresent & bitOf(nSlot))
            aNodes[nIndex++] = std::make_unique<OM::GP::WString>(other.get(nSlot));
    }
    m_aNodes = std::move(aNodes);
    m_uPresent = uPresent;
}
