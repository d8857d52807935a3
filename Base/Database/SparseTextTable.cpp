#include "Base/Database/SparseTextTable.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

const OM::GP::WString SparseTextTable::s_noText;

namespace {

// Room grows in powers of two from four nodes, so that filling a record
// text by text reallocates the node array at most three times.
int capacityFor(int nCount) noexcept
{
    int nCapacity = 4;
    while (nCapacity < nCount)
        nCapacity *= 2;
    return nCapacity;
}

} // namespace

SparseTextTable::SparseTextTable(const SparseTextTable& other)
{
    std::uint32_t uPresent = 0;
    for (int nSlot = 0; nSlot < kSlotCount; ++nSlot) {
        if (!other.get(nSlot).empty())
            uPresent |= bitOf(nSlot);
    }
    if (!uPresent)
        return;
    // Filled before it is taken on, so that a failed copy leaks nothing.
    const auto uWords = static_cast<std::size_t>(1 + capacityFor(popCount(uPresent)));
    std::unique_ptr<std::uintptr_t[]> pBlock(new std::uintptr_t[uWords]());
    std::vector<std::unique_ptr<OM::GP::WString>> nodes;
    nodes.reserve(static_cast<std::size_t>(popCount(uPresent)));
    for (int nSlot = 0; nSlot < kSlotCount; ++nSlot) {
        if (uPresent & bitOf(nSlot))
            nodes.push_back(std::make_unique<OM::GP::WString>(other.get(nSlot)));
    }
    pBlock[0] = uPresent;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        pBlock[1 + i] = reinterpret_cast<std::uintptr_t>(nodes[i].release());
    m_pBlock = pBlock.release();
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

SparseTextTable::~SparseTextTable()
{
    destroy();
}

void SparseTextTable::destroy() noexcept
{
    if (!m_pBlock)
        return;
    const int nCount = popCount(present());
    for (int i = 0; i < nCount; ++i)
        delete node(i);
    delete[] m_pBlock;
    m_pBlock = nullptr;
}

template <class Text>
bool SparseTextTable::store(int nSlot, Text&& sValue)
{
    if (OM::GP::WString* pText = find(nSlot)) {
        if (*pText == sValue)
            return false;
        *pText = std::forward<Text>(sValue);
        return true;
    }
    if (sValue.empty() || !isSlot(nSlot))
        return false;
    // The value may be a text of this very table: making a node moves no
    // text. A failed copy leaves an empty node, which reads as no text.
    make(nSlot) = std::forward<Text>(sValue);
    return true;
}

bool SparseTextTable::set(int nSlot, const OM::GP::WString& sValue)
{
    return store(nSlot, sValue);
}

bool SparseTextTable::set(int nSlot, OM::GP::WString&& sValue)
{
    return store(nSlot, std::move(sValue));
}

OM::GP::WString& SparseTextTable::make(int nSlot)
{
    auto pNode = std::make_unique<OM::GP::WString>();
    const std::uint32_t uPresent = present();
    const int nCount = popCount(uPresent);
    const int nIndex = popCount(uPresent & (bitOf(nSlot) - 1));
    if (!m_pBlock || nCount == capacityFor(nCount)) {
        std::uintptr_t* pGrown = new std::uintptr_t[static_cast<std::size_t>(1 + capacityFor(nCount + 1))]();
        for (int i = 0; i < nCount; ++i)
            pGrown[1 + (i < nIndex ? i : i + 1)] = m_pBlock[1 + i];
        delete[] m_pBlock;
        m_pBlock = pGrown;
    } else {
        for (int i = nCount; i > nIndex; --i)
            m_pBlock[1 + i] = m_pBlock[i];
    }
    m_pBlock[1 + nIndex] = reinterpret_cast<std::uintptr_t>(pNode.get());
    m_pBlock[0] = uPresent | bitOf(nSlot);
    return *pNode.release();
}
