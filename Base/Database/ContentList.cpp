/*
 * Keeps a list's rows in m_vecIndex and, beside it, m_mapPositions from each key to the ascending
 * set of rows holding it; every edit here updates both. Rows change place one slot at a time
 * through moveIndex, which moves each index into its key's set as it goes. add and addStored check
 * or commit the entry through the manager, then share insertRow. Removals, moves and clears also
 * adjust the selection anchor, the track count and the change level. Entries are fetched from the
 * manager by key on each getEntry.
 */
#include "Base/Database/ContentList.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentListDynamic.h"
#include "Base/Database/ContentListHistory.h"
#include "Base/Utils/Log.h"

#include "OM/GP/String.h"

#include <cstdio>

namespace {

const OM::GP::WChar kTypeNameList[] = u"LIST";
const OM::GP::WChar kTypeNameHistory[] = u"PROTOCOL";
const OM::GP::WChar kTypeNameDynamic[] = u"DYNAMIC";
const OM::GP::WChar kTypeNameUnknown[] = u"???";

// Stops at the first differing character; reaching a terminator while both still agree means
// equal, so "DYNAMIC" matches neither "DYNAMICS" nor "DYNAM".
bool equalsText(const OM::GP::WChar* pText, const OM::GP::WChar* pName)
{
    for (; *pText == *pName; ++pText, ++pName) {
        if (*pText == 0)
            return true;
    }
    return false;
}

} // namespace

SmartPtr<ContentList> ContentList::create(IAppBase* pApplication, EContentListTypes eType,
                                          const SmartPtr<ContentCollectionMgr>& manager, bool bCollectionList)
{
    switch (eType) {
    case eContentListTypeList:
        return SmartPtr<ContentList>(new ContentList(pApplication, manager, bCollectionList));
    case eContentListTypeHistory:
        return SmartPtr<ContentList>(new ContentListHistory(pApplication, manager, bCollectionList));
    case eContentListTypeDynamic:
        return SmartPtr<ContentList>(new ContentListDynamic(pApplication, manager, bCollectionList));
    }
    return SmartPtr<ContentList>();
}

OM::GP::WString ContentList::translateTypeEnumToString(EContentListTypes eType)
{
    switch (eType) {
    case eContentListTypeList:
        return kTypeNameList;
    case eContentListTypeHistory:
        return kTypeNameHistory;
    case eContentListTypeDynamic:
        return kTypeNameDynamic;
    }
    return kTypeNameUnknown;
}

EContentListTypes ContentList::translateTypeStringToEnum(const OM::GP::WChar* pText)
{
    if (!pText)
        return eContentListTypeList;
    if (equalsText(pText, kTypeNameHistory))
        return eContentListTypeHistory;
    if (equalsText(pText, kTypeNameDynamic))
        return eContentListTypeDynamic;
    // "LIST", the older "SET" and every unknown name are plain lists.
    return eContentListTypeList;
}

ContentList::ContentList(IAppBase* pApplication, const SmartPtr<ContentCollectionMgr>& manager,
                         bool bCollectionList)
    : m_spContentCollectionMgr(manager), m_pApplication(pApplication), m_bCollectionList(bCollectionList)
{
}

ContentList::~ContentList()
{
    ContentList::clear();
}

void ContentList::adjustExtendedDataOrder(const std::vector<int>&) {}

void ContentList::copyExtendedData(int, const SmartPtr<const ContentList>&, int) {}

EContentListTypes ContentList::getContentListType() const
{
    return eContentListTypeList;
}

OM::GP::WString ContentList::getContentListTypeAsString() const
{
    return translateTypeEnumToString(getContentListType());
}

bool ContentList::hasExtendedData() const
{
    return false;
}

int ContentList::getPlayCursor() const
{
    return m_nPlayCursor;
}

void ContentList::setPlayCursor(int nRow)
{
    // No edit here shifts the cursor, so after an insert, remove or move it may name a different
    // row or lie past the end.
    m_nPlayCursor = nRow;
}

const ContentEntryPrimaryKey* ContentList::getEntryPrimaryKey(int nRow) const
{
    if (!isRow(nRow))
        return nullptr;
    // Points into m_vecIndex, so it dangles after an insertion that grows the vector and names
    // another row after a remove or move.
    return &m_vecIndex[static_cast<std::size_t>(nRow)].m_key;
}

SmartPtr<const ContentEntry> ContentList::getEntry(int nRow) const
{
    const ContentEntryPrimaryKey* pKey = getEntryPrimaryKey(nRow);
    const ContentCollectionMgr* pMgr = m_spContentCollectionMgr.get();
    // Key 0 is the empty file name: no entry is ever stored under it.
    if (!pKey || pKey->isNull() || !pMgr)
        return SmartPtr<const ContentEntry>();
    return pMgr->getEntry(*pKey);
}

const ContentList::RowSet* ContentList::getPositions(const ContentEntryPrimaryKey& key) const
{
    const auto it = m_mapPositions.find(key);
    return it == m_mapPositions.end() ? nullptr : &it->second;
}

bool ContentList::sort(const SortCriteria& criteria)
{
    m_displayInfo.m_sortCriteria = criteria;
    return true;
}

void ContentList::moveIndex(int nFrom, int nTo)
{
    // The row at nTo is not taken out of its own key's set, so callers must have moved that row on
    // or dropped it already. Example: with key A at rows {0,1}, moveIndex(1,2) turns A's set into
    // {0,2}.
    const IndexInfo& from = m_vecIndex[static_cast<std::size_t>(nFrom)];
    RowSet& rows = m_mapPositions[from.m_key];
    rows.erase(nFrom);
    rows.insert(nTo);
    m_vecIndex[static_cast<std::size_t>(nTo)] = from;
}

int ContentList::add(const SmartPtr<const ContentEntry>& entry, int nPosition, bool bForceCommit, bool,
                     bool bRejectDuplicate, OM::GP::AtomicCounter* pCounter, int nCommitFlags)
{
    const ContentEntry* pEntry = entry.get();
    if (!pEntry)
        return -1;
    ContentCollectionMgr* pMgr = m_spContentCollectionMgr.get();
    if (!OM_RTCHECK(pMgr))
        return -1;

    // Whether the row counts as a track comes from the entry's own type here; addStored takes it
    // from its parameter instead.
    const ContentEntryPrimaryKey key = pEntry->getPrimaryKey();
    if (bForceCommit || !pMgr->containsEntry(key)) {
        if (pCounter) {
            pMgr->commitEntry(*pCounter, entry, nCommitFlags);
        } else {
            OM::GP::AtomicCounter counter = pMgr->beginCommit();
            pMgr->commitEntry(counter, entry, nCommitFlags);
            pMgr->endCommit(counter);
        }
    }

    if (bRejectDuplicate && m_mapPositions.count(key) != 0)
        return -1;
    return insertRow(key, pEntry->getEntryType() == eContentEntryTypeTrack, nPosition);
}

int ContentList::addStored(const ContentEntryPrimaryKey& key, EContentEntryTypes eType, int nPosition)
{
    const ContentCollectionMgr* pMgr = m_spContentCollectionMgr.get();
    // Any failed check returns before a row changes, so this path never adds a row for a key the
    // collection lacks.
    if (key.isNull() || !pMgr || !pMgr->containsEntry(key))
        return -1;
    return insertRow(key, eType == eContentEntryTypeTrack, nPosition);
}

int ContentList::insertRow(const ContentEntryPrimaryKey& key, bool bTrack, int nPosition)
{
    IndexInfo row;
    row.m_key = key;
    row.m_bTrack = bTrack;

    const int nRows = getNumEntries();
    int nRow = nRows;
    if (nPosition < 0 || nPosition >= nRows) {
        m_vecIndex.push_back(row);
    } else {
        // Grows by one empty slot, then shifts from the end down so each move writes into a slot
        // whose row has already moved on. Example: with 4 rows and nPosition 1, the moves are 3→4,
        // 2→3 and 1→2, and row 1 takes the new key.
        m_vecIndex.emplace_back();
        for (int i = nRows; i > nPosition; --i)
            moveIndex(i - 1, i);
        nRow = nPosition;
        m_vecIndex[static_cast<std::size_t>(nRow)] = row;
    }

    // An anchor at or after the new row moves down one to stay on its row; -1 never matches, as
    // nRow is at least 0. Example: anchor 2, insert at 1, anchor 3.
    if (nRow <= m_displayInfo.m_nSelectionAnchor)
        ++m_displayInfo.m_nSelectionAnchor;
    m_mapPositions[key].insert(nRow);
    if (row.m_bTrack)
        ++m_uNumTracks;
    raiseChangeLevel(2);
    return nRow;
}

bool ContentList::remove(int nRow)
{
    if (!isRow(nRow))
        return false;

    const IndexInfo row = m_vecIndex[static_cast<std::size_t>(nRow)];
    if (row.m_bTrack && OM_RTCHECK(m_uNumTracks > 0))
        --m_uNumTracks;

    const auto it = m_mapPositions.find(row.m_key);
    if (it != m_mapPositions.end()) {
        // A set of one holds only nRow, so the key's whole entry goes and containsEntry turns
        // false for it.
        if (it->second.size() < 2)
            m_mapPositions.erase(it);
        else
            it->second.erase(nRow);
    }

    const int nRows = getNumEntries();
    // Each later row moves up one; the last slot is then a stale copy in no key's set, which
    // pop_back drops.
    for (int i = nRow; i + 1 < nRows; ++i)
        moveIndex(i + 1, i);
    m_vecIndex.pop_back();

    int& nAnchor = m_displayInfo.m_nSelectionAnchor;
    if (nAnchor == nRow)
        nAnchor = -1;
    else if (nAnchor > nRow)
        --nAnchor;
    raiseChangeLevel(2);
    return true;
}

bool ContentList::remove(const std::set<int>& rows)
{
    // Highest first, so no removal shifts a row still to go; ascending, removing {1,3} would turn
    // row 3 into 2 first. The virtual call lets a derived list's remove run for each row.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        remove(*it);
    return true;
}

int ContentList::remove(const std::set<ContentEntryPrimaryKey>& keys)
{
    std::set<int> rows;
    for (const ContentEntryPrimaryKey& key : keys) {
        const auto it = m_mapPositions.find(key);
        if (it != m_mapPositions.end())
            rows.insert(it->second.begin(), it->second.end());
    }
    remove(rows);
    return static_cast<int>(rows.size());
}

bool ContentList::removeDuplicates()
{
    std::set<int> rows;
    for (const auto& positions : m_mapPositions) {
        if (positions.second.size() > 1)
            rows.insert(std::next(positions.second.begin()), positions.second.end());
    }
    return remove(rows);
}

bool ContentList::move(int nFrom, int nTo)
{
    if (!isRow(nFrom) || !isRow(nTo))
        return false;
    if (nFrom == nTo)
        return true;

    if (Log::isInited()) {
        char buffer[64];
        const int nLength = std::snprintf(buffer, sizeof buffer, "Moving Entry from %d to %d", nFrom, nTo);
        if (nLength > 0)
            Log::log(eVerbosityTrace, OM::GP::StringASCII(OM::GP::CharSequence<char>(buffer, static_cast<std::size_t>(nLength))));
    }

    // The moved row is saved and dropped from its key's set first, because the shifts overwrite
    // slot nFrom. Example: move(1,3) runs moveIndex(2,1) and moveIndex(3,2), then puts the saved
    // row at 3.
    const IndexInfo saved = m_vecIndex[static_cast<std::size_t>(nFrom)];
    m_mapPositions[saved.m_key].erase(nFrom);
    if (nFrom < nTo) {
        for (int i = nFrom; i < nTo; ++i)
            moveIndex(i + 1, i);
    } else {
        for (int i = nFrom; i > nTo; --i)
            moveIndex(i - 1, i);
    }
    m_vecIndex[static_cast<std::size_t>(nTo)] = saved;
    m_mapPositions[saved.m_key].insert(nTo);

    // Only the moved row carries the anchor along; an anchor on a row in
    // between keeps its number.
    if (m_displayInfo.m_nSelectionAnchor == nFrom)
        m_displayInfo.m_nSelectionAnchor = nTo;
    raiseChangeLevel(2);
    return true;
}

bool ContentList::clear()
{
    m_vecIndex.clear();
    m_mapPositions.clear();
    m_displayInfo.m_nSelectionAnchor = -1;
    m_uNumTracks = 0;
    // Level 1 is below an edit's 2, so clearing a new list marks it cleared but not edited.
    raiseChangeLevel(1);
    return true;
}

bool ContentList::replaceEntry(const ContentEntryPrimaryKey& oldKey, const ContentEntryPrimaryKey& newKey)
{
    const auto it = m_mapPositions.find(oldKey);
    if (it == m_mapPositions.end())
        return false;
    // Replacing a key by itself must not drop its rows from the map.
    if (oldKey == newKey)
        return true;

    // The old key's rows are taken out whole, relabelled in m_vecIndex, then merged into the new
    // key's set, which may hold rows already. Example: old key at {1,4}, new key at {2}, new key
    // ends at {1,2,4}.
    RowSet rows = std::move(it->second);
    m_mapPositions.erase(it);
    for (int nRow : rows)
        m_vecIndex[static_cast<std::size_t>(nRow)].m_key = newKey;

    RowSet& target = m_mapPositions[newKey];
    if (target.empty())
        target = std::move(rows);
    else
        target.insert(rows.begin(), rows.end());
    return true;
}

bool ContentList::onEntryPrimaryKeyChanged(const ContentEntryPrimaryKey& oldKey, const ContentEntryPrimaryKey& newKey)
{
    return replaceEntry(oldKey, newKey);
}
