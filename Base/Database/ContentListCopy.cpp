// Copies of a list: into a new list of the same type, or into an existing
// one. The rows are added through the target's own add, so the target
// commits nothing the collection holds already and a history target makes
// its records.

#include "Base/Database/ContentList.h"

#include "Base/Database/ContentEntry.h"
#include "Base/Utils/Log.h"

bool ContentList::copyTo(const SmartPtr<ContentList>& target, bool bSelectedOnly, const std::vector<int>* pRows) const
{
    ContentList* pTarget = target.get();
    // Clearing the list itself first would lose every row.
    if (!pTarget || !OM_RTCHECK(pTarget != this))
        return false;

    pTarget->clear();

    // The whole display info, the filter's term chain deeply; the anchor the
    // rows' setSelection calls below leave wins over the copied one.
    pTarget->m_displayInfo = m_displayInfo;

    const SmartPtr<const ContentList> self(this);
    const int nCount = pRows ? static_cast<int>(pRows->size()) : getNumEntries();
    for (int i = 0; i < nCount; ++i) {
        const int nRow = pRows ? (*pRows)[static_cast<std::size_t>(i)] : i;
        const bool bSelected = getSelection(nRow);
        if (bSelectedOnly && !bSelected)
            continue;
        const int nNewRow = pTarget->add(getEntry(nRow), -1, false, false, false, nullptr, 0);
        if (nNewRow < 0)
            return false;
        pTarget->copyExtendedData(nNewRow, self, nRow);
        pTarget->setSelection(nNewRow, bSelected);
    }
    return true;
}

SmartPtr<ContentList> ContentList::copy(bool bSelectedOnly) const
{
    SmartPtr<ContentList> list = create(m_pApplication, getContentListType(), m_spContentCollectionMgr, false);
    if (!list || !copyTo(list, bSelectedOnly, nullptr))
        return SmartPtr<ContentList>();
    list->m_sName = m_sName;
    return list;
}

SmartPtr<ContentList> ContentList::mappedCopy(const std::vector<int>& rows) const
{
    SmartPtr<ContentList> list = create(m_pApplication, getContentListType(), m_spContentCollectionMgr, false);
    if (!list || !copyTo(list, false, &rows))
        return SmartPtr<ContentList>();
    list->m_sName = m_sName;
    return list;
}
