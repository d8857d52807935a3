// The folder and playlist tree of the collection manager.

#include "Base/Database/ContentCollectionMgr.h"

#include "Base/Database/ContentCollectionMgrLock.h"
#include "Base/Utils/Log.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Splits and joins tree paths, as in "Folder\Sub\List"; every path function here works on this one
// character.
const OM::GP::WChar kSeparator = u'\\';
// Tree path of the list that enableCollectionList makes to hold every stored entry.
const OM::GP::WChar kCollectionListPath[] = u"$COLLECTION";

} // namespace

// Works on the text alone and takes no lock. Example: "\A\\B\" becomes "A\B"; a path of separators
// only becomes empty, which createFolder, createList and deleteStructure refuse.
OM::GP::WString ContentCollectionMgr::normalizeListPath(const OM::GP::WString& sPath) const
{
    // Leading and trailing separators go, and a run of separators counts as
    // one: an empty segment would make a node without a name, which the
    // collection file can store but never read back.
    OM::GP::WString sResult;
    sResult.reserve(sPath.size());
    for (const OM::GP::WChar c : sPath) {
        if (c == kSeparator && (sResult.empty() || sResult.back() == kSeparator))
            continue;
        sResult += c;
    }
    // The loop can still keep one separator at the end ("A\" stays "A\"), so it is dropped here.
    if (!sResult.empty() && sResult.back() == kSeparator)
        sResult.pop_back();
    return sResult;
}

// Finds only exact keys, so the path must already be normalized; every caller here holds m_csLists
// around it.
ListStructure* ContentCollectionMgr::lookUpStructure(const OM::GP::WString& sNormalizedPath) const
{
    const auto found = m_mapStructure.find(sNormalizedPath);
    return found == m_mapStructure.end() ? nullptr : found->second;
}

// Walks the path from the root and reuses each child that exists, whatever its type. It makes each
// child that is missing. Only a new last node gets eType; new nodes above it are folders. Each new
// node is registered under its accumulated path. Example: with "A" present, "A\B\C" makes folder
// "B" and node "C" and adds "A\B" and "A\B\C". The answer is the last node, which may be one that
// already existed.
ListStructure* ContentCollectionMgr::createListStructureFromPath(ListStructure::EType eType,
                                                                 const OM::GP::WString& sPath)
{
    if (sPath.empty())
        return nullptr;
    // A path with kMaxTreeDepth separators or more is refused before any node is made, so the tree
    // is never left half built.
    if (!OM_RTCHECK(std::count(sPath.begin(), sPath.end(), kSeparator) < kMaxTreeDepth))
        return nullptr;

    CriticalSectionGuard lists(m_csLists);
    ListStructure* pCurrent = &m_rootStructure;
    OM::GP::WString sAccumulated;
    std::size_t nPos = 0;
    for (;;) {
        const std::size_t nSeparator = sPath.find(kSeparator, nPos);
        const bool bLast = nSeparator == OM::GP::WString::npos;
        const OM::GP::WString sSegment = sPath.substr(nPos, bLast ? OM::GP::WString::npos : nSeparator - nPos);
        sAccumulated += sSegment;

        const auto found = pCurrent->m_mapChildren.find(sSegment);
        if (found != pCurrent->m_mapChildren.end()) {
            pCurrent = found->second;
        } else {
            auto pNode =
                std::make_unique<ListStructure>(bLast ? eType : ListStructure::eFolder, sSegment, pCurrent);
            ListStructure* pMade = pNode.get();
            // The parent's map takes the pointer before the unique_ptr lets go, so a throwing
            // emplace still frees the node; from then on the node belongs to its parent's
            // children, and deleteStructure frees it.
            pCurrent->m_mapChildren.emplace(sSegment, pMade);
            pNode.release();
            m_mapStructure.insert_or_assign(sAccumulated, pMade);
            pCurrent = pMade;
        }
        if (bLast)
            return pCurrent;
        sAccumulated += kSeparator;
        nPos = nSeparator + 1;
    }
}

// Only the owner thread may call it; false for an empty path or one already registered, otherwise
// missing parents are made as folders too.
bool ContentCollectionMgr::createFolder(const OM::GP::WString& sPath)
{
    if (!OM_RTCHECK(isOwnerThread()))
        return false;
    const OM::GP::WString sNormalized = normalizeListPath(sPath);
    if (sNormalized.empty())
        return false;
    {
        CriticalSectionGuard lists(m_csLists);
        if (lookUpStructure(sNormalized))
            return false;
    }
    return createListStructureFromPath(ListStructure::eFolder, sNormalized) != nullptr;
}

// Refuses an empty path or one already taken. The node keeps a reference to the new list, and the
// list learns its normalized path.
SmartPtr<ContentList> ContentCollectionMgr::createList(EContentListTypes eType, const OM::GP::WString& sPath,
                                                       bool bCollectionList)
{
    CriticalSectionGuard lists(m_csLists);
    const OM::GP::WString sNormalized = normalizeListPath(sPath);
    if (!OM_RTCHECK(!sNormalized.empty()))
        return SmartPtr<ContentList>();
    if (lookUpStructure(sNormalized))
        return SmartPtr<ContentList>();
    ListStructure* pNode = createListStructureFromPath(ListStructure::ePlaylist, sNormalized);
    if (!pNode)
        return SmartPtr<ContentList>();
    // A manager already on its way to deletion is not revived by its list.
    SmartPtr<ContentCollectionMgr> self;
    self.assignFromSmartPointer(this);
    SmartPtr<ContentList> list = ContentList::create(m_pApp, eType, self, bCollectionList);
    if (list) {
        list->setTreePath(sNormalized);
        pNode->m_spList = list;
    }
    return list;
}

ListStructure* ContentCollectionMgr::getListStructureFromPath(const OM::GP::WString& sPath) const
{
    CriticalSectionGuard lists(m_csLists);
    return lookUpStructure(normalizeListPath(sPath));
}

// The list attached at that path, with a reference taken; null for an unknown path or a node
// without a list.
SmartPtr<ContentList> ContentCollectionMgr::getListFromPath(const OM::GP::WString& sPath) const
{
    CriticalSectionGuard lists(m_csLists);
    const ListStructure* pNode = lookUpStructure(normalizeListPath(sPath));
    return pNode ? pNode->m_spList : SmartPtr<ContentList>();
}

SmartPtr<ContentList> ContentCollectionMgr::getListCopy(const OM::GP::WString& sPath) const
{
    // The copy fetches the rows' entries, which takes the entries lock:
    // taken first, in the manager's order.
    CriticalSectionGuard entries(m_csEntries);
    CriticalSectionGuard lists(m_csLists);
    const SmartPtr<ContentList> list = getListFromPath(sPath);
    return list ? list->copy(false) : SmartPtr<ContentList>();
}

// False, changing nothing, for an empty or unknown path, a node of another type, or a node without
// a parent. The sibling check makes sure the parent's map still points at this very node before it
// is unlinked.
bool ContentCollectionMgr::deleteStructure(const OM::GP::WString& sPath, ListStructure::EType eType)
{
    CriticalSectionGuard lists(m_csLists);
    const OM::GP::WString sNormalized = normalizeListPath(sPath);
    if (sNormalized.empty())
        return false;
    ListStructure* pNode = lookUpStructure(sNormalized);
    if (!pNode || pNode->m_eType != eType || !pNode->m_pParent)
        return false;
    auto& siblings = pNode->m_pParent->m_mapChildren;
    const auto found = siblings.find(pNode->m_sName);
    if (found == siblings.end() || found->second != pNode)
        return false;

    // The node's own path and every path below it form one run of the
    // ordered map, so the map loses exactly the deleted nodes without being
    // rebuilt: a reader of many crates makes and deletes a scratch list for
    // each one.
    m_mapStructure.erase(sNormalized);
    // Example: deleting "A" erases "A", then every key from lower_bound("A\") on that starts with
    // "A\", such as "A\B" and "A\B\C"; "AB" lies outside that run and stays.
    const OM::GP::WString sBelow = sNormalized + kSeparator;
    auto first = m_mapStructure.lower_bound(sBelow);
    auto last = first;
    while (last != m_mapStructure.end() && last->first.compare(0, sBelow.size(), sBelow) == 0)
        ++last;
    m_mapStructure.erase(first, last);

    // The map entries are already gone, so no key is left pointing at the node freed here.
    pNode->m_spList.reset();
    pNode->clear();
    siblings.erase(found);
    delete pNode;
    return true;
}

bool ContentCollectionMgr::deleteList(const OM::GP::WString& sPath)
{
    return deleteStructure(sPath, ListStructure::ePlaylist);
}

// Also gives every registered playlist's list its current tree path.
void ContentCollectionMgr::rebuildStructureMap()
{
    CriticalSectionGuard lists(m_csLists);
    m_mapStructure.clear();
    rebuildStructureMapRecursive(OM::GP::WString(), &m_rootStructure);
}

void ContentCollectionMgr::rebuildStructureMapRecursive(const OM::GP::WString& sPrefix, ListStructure* pNode)
{
    // Walked from a work list: a tree may be as deep as a path read from a
    // file is long.
    std::vector<std::pair<OM::GP::WString, ListStructure*>> pending;
    pending.emplace_back(sPrefix, pNode);
    while (!pending.empty()) {
        std::pair<OM::GP::WString, ListStructure*> step = std::move(pending.back());
        pending.pop_back();
        ListStructure* pStep = step.second;
        if (!pStep)
            continue;
        if (pStep->m_eType == ListStructure::ePlaylist) {
            // Nodes below a playlist are not registered.
            if (pStep->m_spList)
                pStep->m_spList->setTreePath(step.first);
        } else if (pStep->m_eType == ListStructure::eFolder) {
            for (const auto& child : pStep->m_mapChildren) {
                OM::GP::WString sPath =
                    step.first.empty() ? child.first : step.first + kSeparator + child.first;
                m_mapStructure.insert_or_assign(sPath, child.second);
                pending.emplace_back(std::move(sPath), child.second);
            }
        }
    }
}

// Does nothing when the flag already has the value. Enabling makes the list at kCollectionListPath
// and fills it. Disabling deletes its tree node.
void ContentCollectionMgr::enableCollectionList(bool bEnable)
{
    if (bEnable == m_bCollectionList.load())
        return;
    m_bCollectionList.store(bEnable);
    if (bEnable) {
        m_spCollectionList = createList(eContentListTypeList, kCollectionListPath, true);
        buildCollectionList();
    } else if (m_spCollectionList) {
        deleteStructure(m_spCollectionList->getTreePath(), ListStructure::ePlaylist);
    }
}

// Empties the list and adds every stored entry again. The entry map is copied into a local map
// under m_csEntries, and the rows are added after that lock is left.
void ContentCollectionMgr::buildCollectionList()
{
    // The local reference keeps the list alive while it is filled, even if m_spCollectionList
    // changes meanwhile.
    const SmartPtr<ContentList> list = m_spCollectionList;
    if (!list)
        return;
    list->clear();
    ContentCollection::EntryMap entries;
    {
        CriticalSectionGuard lock(m_csEntries);
        entries = m_spCollection->getEntries();
    }
    for (const auto& stored : entries)
        list->add(SmartPtr<const ContentEntry>(stored.second), -1, false, false, false, nullptr, 0);
}
