/*
 * Keeps one DataExt record per row in m_vecExtendedData, at the same index as its row. Each
 * row-changing override calls the plain list's version first, then makes the same change to the
 * records, so edits made through the virtual slots keep both in step. Records are read and written
 * only for rows that pass isRecord.
 */
#include "Base/Database/ContentListHistory.h"

#include "Base/Utils/Log.h"

#include <algorithm>

ContentListHistory::ContentListHistory(IAppBase* pApplication, const SmartPtr<ContentCollectionMgr>& manager,
                                       bool bCollectionList)
    : ContentList(pApplication, manager, bCollectionList)
{
}

ContentListHistory::~ContentListHistory() = default;

bool ContentListHistory::getExtendedData(int nRow, float& fStartTime, int& nStartDate, float& fDuration,
                                         int& nDeck) const
{
    if (!isRecord(nRow))
        return false;
    const DataExt& data = m_vecExtendedData[static_cast<std::size_t>(nRow)];
    fStartTime = data.m_fStartTime;
    nStartDate = data.m_nStartDate;
    fDuration = data.m_fDuration;
    nDeck = data.m_nDeck;
    return true;
}

bool ContentListHistory::setExtendedData(int nRow, float fStartTime, int nStartDate, float fDuration, int nDeck)
{
    if (!isRecord(nRow))
        return false;
    DataExt& data = m_vecExtendedData[static_cast<std::size_t>(nRow)];
    data.m_fStartTime = fStartTime;
    data.m_nStartDate = nStartDate;
    data.m_fDuration = fDuration;
    data.m_nDeck = nDeck;
    return true;
}

void ContentListHistory::adjustExtendedDataOrder(const std::vector<int>& order)
{
    const int nRecords = static_cast<int>(m_vecExtendedData.size());
    // Every index is checked before anything changes, so a bad order leaves the records untouched.
    // Example: order {2,0,1} gives old records 2, 0 and 1 in that order.
    const bool bValid =
        std::all_of(order.begin(), order.end(), [nRecords](int nIndex) { return nIndex >= 0 && nIndex < nRecords; });
    if (!OM_RTCHECK(bValid))
        return;
    std::vector<DataExt> reordered;
    reordered.reserve(order.size());
    for (int nIndex : order)
        reordered.push_back(m_vecExtendedData[static_cast<std::size_t>(nIndex)]);
    m_vecExtendedData = std::move(reordered);
}

void ContentListHistory::copyExtendedData(int nRow, const SmartPtr<const ContentList>& source, int nSourceRow)
{
    const SmartPtr<const ContentList> held(source);
    const ContentList* pSource = held.get();
    // The type test is what makes the static_cast below valid; a source of another type leaves
    // this record as it is.
    if (!isRecord(nRow) || !pSource || pSource->getContentListType() != eContentListTypeHistory)
        return;
    const auto* pHistory = static_cast<const ContentListHistory*>(pSource);
    if (!pHistory->isRecord(nSourceRow))
        return;
    m_vecExtendedData[static_cast<std::size_t>(nRow)] = pHistory->m_vecExtendedData[static_cast<std::size_t>(nSourceRow)];
}

int ContentListHistory::add(const SmartPtr<const ContentEntry>& entry, int nPosition, bool bForceCommit, bool bSpare,
                            bool bRejectDuplicate, OM::GP::AtomicCounter* pCounter, int nCommitFlags)
{
    return insertRecord(
        ContentList::add(entry, nPosition, bForceCommit, bSpare, bRejectDuplicate, pCounter, nCommitFlags));
}

int ContentListHistory::addStored(const ContentEntryPrimaryKey& key, EContentEntryTypes eType, int nPosition)
{
    return insertRecord(ContentList::addStored(key, eType, nPosition));
}

int ContentListHistory::insertRecord(int nRow)
{
    // The new record goes in at the new row's index, so the records behind it
    // stay with their rows also when a row is inserted before the end.
    if (nRow >= 0 && static_cast<std::size_t>(nRow) <= m_vecExtendedData.size())
        m_vecExtendedData.insert(m_vecExtendedData.begin() + nRow, DataExt());
    // When the add failed (-1) no record is inserted, and the resize keeps the records as many as
    // the rows either way.
    m_vecExtendedData.resize(static_cast<std::size_t>(getNumEntries()));
    return nRow;
}

bool ContentListHistory::remove(int nRow)
{
    if (!ContentList::remove(nRow))
        return false;
    // The record goes only after the row removal succeeded, at the same index.
    if (static_cast<std::size_t>(nRow) < m_vecExtendedData.size())
        m_vecExtendedData.erase(m_vecExtendedData.begin() + nRow);
    m_vecExtendedData.resize(static_cast<std::size_t>(getNumEntries()));
    return true;
}

bool ContentListHistory::move(int nFrom, int nTo)
{
    const bool bMoved = ContentList::move(nFrom, nTo);
    if (bMoved && nFrom != nTo && isRecord(nFrom) && isRecord(nTo)) {
        auto first = m_vecExtendedData.begin();
        // Mirrors the row shift. Example: move(1,3) rotates records 1 to 3 so record 1 ends at 3
        // and records 2 and 3 move up to 1 and 2; move(3,1) puts record 3 at 1.
        if (nFrom < nTo)
            std::rotate(first + nFrom, first + nFrom + 1, first + nTo + 1);
        else
            std::rotate(first + nTo, first + nFrom, first + nFrom + 1);
    }
    return bMoved;
}

bool ContentListHistory::clear()
{
    const bool bCleared = ContentList::clear();
    if (bCleared)
        m_vecExtendedData.clear();
    return bCleared;
}
