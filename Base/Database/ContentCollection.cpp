#include "Base/Database/ContentCollection.h"

#include "Base/Database/ContentCollectionClock.h"
#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Utils/Log.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

void logLifecycle(const void* pCollection, const char* pWhat)
{
    if (!Log::isInited())
        return;
    char text[80];
    std::snprintf(text, sizeof text, "ContentCollection (%lxh) %s !",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(pCollection)), pWhat);
    Log::log(eVerbosityDebug, OM::GP::WString(text, text + std::char_traits<char>::length(text)));
}

ContentEntryTrack* asTrack(ContentEntry* pEntry)
{
    return pEntry && pEntry->getEntryType() == eContentEntryTypeTrack ? static_cast<ContentEntryTrack*>(pEntry)
                                                                       : nullptr;
}

const ContentEntryTrack* asTrack(const ContentEntry* pEntry)
{
    return pEntry && pEntry->getEntryType() == eContentEntryTypeTrack
               ? static_cast<const ContentEntryTrack*>(pEntry)
               : nullptr;
}

} // namespace

SmartPtr<ContentCollection> ContentCollection::create(IAppBase* pApplication, ContentCollectionMgr* pMgr)
{
    return SmartPtr<ContentCollection>(new ContentCollection(pApplication, pMgr));
}

ContentCollection::ContentCollection(IAppBase* pApplication, ContentCollectionMgr* pMgr)
    : m_pApplication(pApplication), m_pContentCollectionMgr(pMgr)
{
    logLifecycle(this, "created");
    m_pTrackManager = std::make_unique<ContentEntryTrackManager>();
}

ContentCollection::~ContentCollection()
{
    clear();
    m_pTrackManager.reset();
    logLifecycle(this, "destroyed");
}

SmartPtr<ContentCollectionMgr> ContentCollection::getContentCollectionMgr() const
{
    // Not revived when its count has already reached 0: the manager is then
    // being destroyed, and a new reference would destroy it twice.
    SmartPtr<ContentCollectionMgr> mgr;
    if (m_pContentCollectionMgr)
        mgr.assignFromSmartPointer(m_pContentCollectionMgr);
    return mgr;
}

void ContentCollection::addMusicFolder(const OM::GP::FileName& folder)
{
    m_vecMusicFolders.push_back(folder);
}

const SmartPtr<ContentEntry>& ContentCollection::contains(const ContentEntryPrimaryKey& key) const
{
    const auto found = m_mapEntries.find(key);
    return found == m_mapEntries.end() ? SmartPtr<ContentEntry>::getNull() : found->second;
}

bool ContentCollection::add(const SmartPtr<const ContentEntry>& entry, bool bUpdate, bool bImportDate,
                            bool bCoverArtOnly)
{
    const ContentEntry* pEntry = entry.get();
    if (!pEntry)
        return false;
    const ContentEntryPrimaryKey key = pEntry->getPrimaryKey();

    auto found = m_mapEntries.find(key);
    const bool bNew = found == m_mapEntries.end();
    if (!bNew && !bUpdate)
        return true;
    if (bNew) {
        SmartPtr<ContentEntry> made(
            ContentEntry::createInternal(m_pApplication, pEntry->getEntryType(), this, OM::GP::FileName()));
        if (!made)
            return false;
        found = m_mapEntries.emplace(key, std::move(made)).first;
    }
    const SmartPtr<ContentEntry>& stored = found->second;

    try {
        if (bCoverArtOnly && !bNew) {
            ContentEntryTrack* pStoredTrack = asTrack(stored.get());
            const ContentEntryTrack* pTrack = asTrack(pEntry);
            if (pStoredTrack && pTrack)
                pStoredTrack->setText(eCoverArtId, pTrack->getText(eCoverArtId));
        } else {
            // A new key gets a full copy even when only the cover art was
            // asked for: copying nothing else would leave an object with key
            // 0 and no data stored under the caller's key.
            const ContentCollection* pOwner = pEntry->getContentCollection();
            const bool bSameManager = !bNew && m_pContentCollectionMgr && pOwner &&
                                      pOwner->m_pContentCollectionMgr == m_pContentCollectionMgr;
            pEntry->copyTo(stored, bSameManager);
        }

        if (ContentEntryTrack* pStoredTrack = asTrack(stored.get())) {
            if (bImportDate)
                pStoredTrack->setInt(eImportDate, ContentCollectionClock::now().nDate);
            indexTrack(stored, key);
        }
    } catch (...) {
        // A new entry that could not be filled is not left behind empty.
        if (bNew) {
            stored->setContentCollection(nullptr);
            m_pTrackManager->removeTrack(key.getValue());
            m_mapEntries.erase(found);
        }
        throw;
    }
    return true;
}

bool ContentCollection::remove(const ContentEntryPrimaryKey& key)
{
    const auto found = m_mapEntries.find(key);
    if (found == m_mapEntries.end())
        return false;
    SmartPtr<ContentEntry> held(std::move(found->second));
    if (held)
        held->setContentCollection(nullptr);
    m_mapEntries.erase(found);
    m_pTrackManager->removeTrack(key.getValue());
    return true;
}

bool ContentCollection::clear()
{
    for (auto& stored : m_mapEntries) {
        if (stored.second)
            stored.second->setContentCollection(nullptr);
    }
    EntryMap dropped;
    dropped.swap(m_mapEntries);
    dropped.clear();
    m_pTrackManager->removeAllTracks();
    return true;
}

void ContentCollection::onEntryPrimaryKeyChanged(const ContentEntryPrimaryKey& oldKey,
                                                 const ContentEntryPrimaryKey& newKey)
{
    const auto found = m_mapEntries.find(oldKey);
    if (!OM_RTCHECK(found != m_mapEntries.end()))
        return;
    if (m_mapEntries.count(newKey) != 0) {
        // Another entry has the new key already and stays; the moved one goes
        // from every list and from the collection, its file untouched.
        if (m_pContentCollectionMgr)
            m_pContentCollectionMgr->deleteEntry(oldKey);
        else
            remove(oldKey);
        return;
    }
    SmartPtr<ContentEntry> held(std::move(found->second));
    m_mapEntries.erase(found);
    const SmartPtr<ContentEntry>& stored = m_mapEntries.emplace(newKey, std::move(held)).first->second;
    // The index follows at once: the old key's rows would find a key the
    // collection no longer holds, and a stored track committed as itself is
    // not indexed again by the commit.
    m_pTrackManager->removeTrack(oldKey.getValue());
    if (asTrack(stored.get()))
        indexTrack(stored, newKey);
}

void ContentCollection::indexTrack(const SmartPtr<ContentEntry>& stored, const ContentEntryPrimaryKey& key)
{
    const ContentEntryTrack* pTrack = asTrack(stored.get());
    if (pTrack)
        m_pTrackManager->addContentEntryTrack(key.getValue(), *pTrack);
}
