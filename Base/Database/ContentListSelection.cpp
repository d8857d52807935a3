// The row selection of a list and the walk over its rows by entry type. Every
// operation goes through the virtual slots, so a derived list's remove and
// move keep its own data in step.

#include "Base/Database/ContentList.h"

#include "Base/Database/ContentEntry.h"

bool ContentList::getSelection(int nRow) const
{
    return isRow(nRow) && m_vecIndex[static_cast<std::size_t>(nRow)].m_bSelected;
}

void ContentList::setSelection(int nRow, bool bSelected)
{
    if (!isRow(nRow))
        return;
    m_vecIndex[static_cast<std::size_t>(nRow)].m_bSelected = bSelected;
    m_displayInfo.m_nSelectionAnchor = nRow;
}

int ContentList::getTopSelection() const
{
    return getNextSelection(-1);
}

int ContentList::getNextSelection(int nRow) const
{
    // Also refuses rows below -1, whose next row does not exist.
    if (!isRow(nRow + 1))
        return -1;
    const int nRows = getNumEntries();
    for (int i = nRow + 1; i < nRows; ++i) {
        if (m_vecIndex[static_cast<std::size_t>(i)].m_bSelected)
            return i;
    }
    return -1;
}

void ContentList::selectAll()
{
    const int nRows = getNumEntries();
    for (int i = 0; i < nRows; ++i)
        setSelection(i, true);
    m_displayInfo.m_nSelectionAnchor = nRows > 0 ? 0 : -1;
}

void ContentList::clearSelection()
{
    const int nRows = getNumEntries();
    for (int i = 0; i < nRows; ++i) {
        if (getSelection(i))
            setSelection(i, false);
    }
    m_displayInfo.m_nSelectionAnchor = -1;
}

bool ContentList::removeSelected()
{
    // Downwards, so the rows still to be visited keep their indices.
    for (int i = getNumEntries() - 1; i >= 0; --i) {
        if (getSelection(i))
            remove(i);
    }
    return true;
}

bool ContentList::moveSelectedEntries(int nTarget)
{
    const int nRows = getNumEntries();
    if (nTarget < 0 || nTarget >= nRows)
        nTarget = nRows;
    if (nRows == 0)
        return true;

    // The block grows around the target: rows in front of it are moved to
    // just before it (the rows behind them close up, so the target moves one
    // place towards the front for each), rows behind it are moved to it and
    // push the target one place further.
    int nMoved = 0;
    for (int i = 0; i < nRows; ++i) {
        if (!getSelection(i))
            continue;
        if (nTarget - nMoved <= i && i <= nTarget) {
            // A selected row standing at the target is already where the
            // block goes: it joins the block, and the rows behind it follow
            // it instead of going in front of it.
            if (i == nTarget) {
                ++nTarget;
                ++nMoved;
            }
            continue;
        }
        const int nDestination = (i < nTarget - nMoved && i < nTarget) ? nTarget - 1 : nTarget;
        move(i, nDestination);
        if (nTarget < i)
            ++nTarget;
        // The row that moved up into place i is visited again.
        if (nTarget > i)
            --i;
        ++nMoved;
    }
    return true;
}

int ContentList::getFirst(EContentEntryTypes eType) const
{
    return getNext(-1, eType);
}

int ContentList::getNext(int nRow, EContentEntryTypes eType) const
{
    const int nRows = getNumEntries();
    for (int i = nRow < 0 ? 0 : nRow + 1; i < nRows; ++i) {
        const SmartPtr<const ContentEntry> entry = getEntry(i);
        if (entry && entry->getEntryType() == eType)
            return i;
    }
    return -1;
}

int ContentList::getPrev(int nRow, EContentEntryTypes eType) const
{
    const int nRows = getNumEntries();
    if (nRow < 0 || nRow > nRows)
        nRow = nRows;
    for (int i = nRow - 1; i >= 0; --i) {
        const SmartPtr<const ContentEntry> entry = getEntry(i);
        if (entry && entry->getEntryType() == eType)
            return i;
    }
    return -1;
}
