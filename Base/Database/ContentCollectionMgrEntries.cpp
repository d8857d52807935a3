// Entry access, deletion and reset of the collection manager.

#include "Base/Database/ContentCollectionMgr.h"

#include "Base/Database/ContentCollectionMgrLock.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/Log.h"

#include "OM/GP/FileManager.h"

#include <sys/stat.h>

#include <string>

namespace {

// Null both for a null pointer and for an entry that is not a track, so callers test one pointer
// before treating the entry as a track.
ContentEntryTrack* asTrack(const SmartPtr<ContentEntry>& entry)
{
    ContentEntry* pEntry = entry.get();
    return pEntry && pEntry->getEntryType() == eContentEntryTypeTrack ? static_cast<ContentEntryTrack*>(pEntry)
                                                                       : nullptr;
}

// Records the entry's present key as its checkout key and clears its modified flags, so a later
// commit of it can be checked against the stored entry it came from.
void checkOut(ContentEntry& entry)
{
    entry.setCheckoutPrimaryKey();
    entry.resetModifiedFlags();
}

// Entries other than tracks have no audio file and are skipped.
void removeZendrixTagFn(const SmartPtr<ContentEntry>& entry)
{
    ContentEntryTrack* pTrack = asTrack(entry);
    if (!pTrack)
        return;
    pTrack->bringUpToDate(false, false, -1);
    pTrack->removeZendrixFileTag();
}

// The name without its folder. A name that turned out to be a folder on disk
// keeps its last part in the directory.
OM::GP::WString displayName(const OM::GP::FileName& name)
{
    // A name with no body and no extension gives its full path without trailing separators, cut
    // after the last separator: a folder Music, Album and a trailing separator give Album.
    OM::GP::WString sName = name.getNameBody() + name.getExtension();
    if (!sName.empty())
        return sName;
    OM::GP::WString sFull = name.getFull();
    while (!sFull.empty() && sFull.back() == OM::GP::FileName::DIR_SEPARATOR)
        sFull.pop_back();
    const std::size_t nLast = sFull.rfind(OM::GP::FileName::DIR_SEPARATOR);
    return nLast == OM::GP::WString::npos ? sFull : sFull.substr(nLast + 1);
}

void removeTrackFromDiskFn(const SmartPtr<ContentEntry>& entry)
{
    ContentEntryTrack* pTrack = asTrack(entry);
    if (!pTrack)
        return;
    // A key that maps to no file name gives nothing to delete and no warning.
    const OM::GP::FileName name = PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(pTrack->getPrimaryKey());
    if (name.empty())
        return;
    // Only the file itself: a name that has come to stand for a folder is
    // left alone, and a symbolic link is removed, never what it leads to.
    bool bDeleted = false;
    // Any other kind of name, a failed lstat or a directory leaves bDeleted false, so the warning
    // below is logged.
    if (name.getKind() == OM::GP::FileName::eKindFile) {
        const std::string sPath = name.getSystemPath(false);
        struct stat st;
        // lstat does not follow a symbolic link, so a link to a folder counts as a file here and
        // the link itself is deleted.
        if (!sPath.empty() && ::lstat(sPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            bDeleted = OM::GP::FileManager::deleteFile(name);
    }
    // The warning is written only once the log has been set up.
    if (!bDeleted && Log::isInited()) {
        Log::log(eVerbosityWarning, u"The track " + displayName(name) +
                                        u" could not be deleted ! Make sure that the track is not loaded in a deck "
                                        u"or opened in another application.");
    }
}

// eTrackDeleteNone, or any other value, leaves the file untouched.
void applyDeleteAction(ContentCollectionMgr::eTrackDeleteAction eAction, const SmartPtr<ContentEntry>& entry)
{
    if (eAction == ContentCollectionMgr::eTrackDeleteRemoveZendrixTag)
        removeZendrixTagFn(entry);
    else if (eAction == ContentCollectionMgr::eTrackDeleteFile)
        removeTrackFromDiskFn(entry);
}

} // namespace

bool ContentCollectionMgr::containsEntry(const ContentEntryPrimaryKey& key) const
{
    // The owner thread is the only one that changes the collection, so it needs no lock to look.
    if (isOwnerThread())
        return !m_spCollection->contains(key).isNull();
    CriticalSectionGuard entries(m_csEntries);
    return !m_spCollection->contains(key).isNull();
}

SmartPtr<const ContentEntry> ContentCollectionMgr::getEntry(const ContentEntryPrimaryKey& key) const
{
    // The owner gets the stored object, checked out in place; other threads never get it, only a
    // copy.
    if (isOwnerThread())
        return SmartPtr<const ContentEntry>(getEntryNonConst(key));
    return SmartPtr<const ContentEntry>(getEntryCopy(key));
}

SmartPtr<ContentEntry> ContentCollectionMgr::getEntryCopy(const ContentEntryPrimaryKey& key) const
{
    SmartPtr<ContentEntry> copy;
    {
        // The owner thread is the only one that changes the collection, so
        // it reads without the lock.
        const bool bOwner = isOwnerThread();
        if (!bOwner)
            m_csEntries.enter();
        // contains gives a null pointer for an absent key, so copy stays null and null is
        // returned.
        const SmartPtr<ContentEntry>& stored = m_spCollection->contains(key);
        if (stored)
            copy = stored->copy();
        if (!bOwner)
            m_csEntries.leave();
    }
    // Checking out happens after the lock is left, on the copy, which no other thread can see yet.
    if (copy)
        checkOut(*copy);
    return copy;
}

SmartPtr<ContentEntry> ContentCollectionMgr::getEntryNonConst(const ContentEntryPrimaryKey& key) const
{
    if (!isOwnerThread())
        return SmartPtr<ContentEntry>();
    // Checking out changes the stored entry, which other threads copy under
    // the entries lock.
    CriticalSectionGuard entries(m_csEntries);
    SmartPtr<ContentEntry> stored = m_spCollection->contains(key);
    if (stored)
        checkOut(*stored);
    return stored;
}

bool ContentCollectionMgr::checkReadability(ContentEntryPrimaryKey& key)
{
    if (!isOwnerThread())
        return false;
    // getEntryNonConst also checks out the stored entry, which clears its modified flags as a side
    // effect.
    const SmartPtr<ContentEntry> stored = getEntryNonConst(key);
    ContentEntryTrack* pTrack = asTrack(stored);
    return pTrack && pTrack->checkReadability(false);
}

bool ContentCollectionMgr::deleteEntry(ContentEntryPrimaryKey key)
{
    return deleteEntries(std::set<ContentEntryPrimaryKey>{key}, eTrackDeleteNone);
}

bool ContentCollectionMgr::deleteEntries(const std::set<ContentEntryPrimaryKey>& keys, eTrackDeleteAction eAction)
{
    if (!isOwnerThread())
        return false;
    {
        // Only the lists lock is held here and it is released before the entries lock is taken, so
        // the two are never held together in the wrong order.
        CriticalSectionGuard lists(m_csLists);
        for (const auto& node : m_mapStructure) {
            const SmartPtr<ContentList>& list = node.second->m_spList;
            // Only lists that actually lost an entry are recorded for the listeners.
            if (list && list->remove(keys) > 0)
                m_setCommittedLists.insert(list->getTreePath());
        }
    }
    setChanged();
    bool bResult = true;
    {
        CriticalSectionGuard entries(m_csEntries);
        // The action runs on copies before the entries are removed, because removal drops the
        // stored entry; a copy of an absent key is null and is skipped inside the action.
        if (eAction == eTrackDeleteRemoveZendrixTag || eAction == eTrackDeleteFile) {
            for (const ContentEntryPrimaryKey& key : keys)
                applyDeleteAction(eAction, getEntryCopy(key));
        }
        // Every key is tried even after one fails, so one absent key does not keep the others in
        // the collection.
        for (const ContentEntryPrimaryKey& key : keys) {
            if (!m_spCollection->remove(key))
                bResult = false;
        }
    }
    // The lists are reported whatever bResult is.
    callListsCommitted();
    return bResult;
}

bool ContentCollectionMgr::deleteAllEntries(eTrackDeleteAction eAction)
{
    if (!isOwnerThread())
        return false;
    {
        CriticalSectionGuard lists(m_csLists);
        // Every list is cleared and recorded, whether or not it held any entry.
        for (const auto& node : m_mapStructure) {
            const SmartPtr<ContentList>& list = node.second->m_spList;
            if (list) {
                list->clear();
                m_setCommittedLists.insert(list->getTreePath());
            }
        }
    }
    setChanged();
    bool bResult;
    {
        CriticalSectionGuard entries(m_csEntries);
        if (eAction == eTrackDeleteRemoveZendrixTag || eAction == eTrackDeleteFile) {
            for (const auto& stored : m_spCollection->getEntries()) {
                if (stored.second)
                    applyDeleteAction(eAction, stored.second->copy());
            }
        }
        // Listeners hear of the cleared lists only when the collection's clear succeeds; otherwise
        // the recorded paths wait for the next notification.
        bResult = m_spCollection->clear();
    }
    if (bResult)
        callListsCommitted();
    return bResult;
}

void ContentCollectionMgr::reset(bool bRebuildCollectionList)
{
    setChanged();
    CriticalSectionGuard entries(m_csEntries);
    CriticalSectionGuard lists(m_csLists);
    // The queued commits are dropped first, so a committer waiting in endCommit sees its counter
    // reach zero and stops waiting.
    discardQueued();
    {
        std::lock_guard<std::mutex> committed(m_mxCommitted);
        m_vecCommittedEntries.clear();
    }
    m_setCommittedLists.clear();
    m_spCollection->clear();
    // The folders belong to the collection file they were read from: kept,
    // every load of a file would add its folders once more, and a failed
    // load would leave those it read so far.
    m_spCollection->clearMusicFolders();
    m_spCollectionList.reset();
    m_mapStructure.clear();
    m_rootStructure.clear();
    // The switch goes off because the list was just dropped; turning it on again makes a new,
    // empty "$COLLECTION" only when it had been on before.
    const bool bWasOn = m_bCollectionList.exchange(false);
    if (bRebuildCollectionList && bWasOn)
        enableCollectionList(true);
}
