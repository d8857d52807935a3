#include "Base/Database/ContentCollection.h"

#include "Base/Database/ContentCollectionClock.h"
#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Utils/Log.h"

#include <algorithm>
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
    const SmartPtr<ContentEntry>* pStored = storedOf(key);
    return pStored ? *pStored : SmartPtr<ContentEntry>::getNull();
}

const SmartPtr<ContentEntry>* ContentCollection::storedOf(const ContentEntryPrimaryKey& key) const noexcept
{
    const std::size_t n = key.getValue();
    return n < m_vecByKey.size() ? m_vecByKey[n] : nullptr;
}

void ContentCollection::reserveKeyRoom(const ContentEntryPrimaryKey& key)
{
    const std::size_t needed = std::size_t(key.getValue()) + 1;
    if (m_vecByKey.size() >= needed)
        return;
    if (m_vecByKey.capacity() < needed)
        m_vecByKey.reserve(std::max(needed + 8192, m_vecByKey.capacity() + m_vecByKey.capacity() / 2));
    m_vecByKey.resize(m_vecByKey.capacity(), nullptr);
}

void ContentCollection::setStoredOf(const ContentEntryPrimaryKey& key, const SmartPtr<ContentEntry>* pStored) noexcept
{
    const std::size_t n = key.getValue();
    if (n < m_vecByKey.size())
        m_vecByKey[n] = pStored;
}

bool ContentCollection::add(const SmartPtr<const ContentEntry>& entry, bool bUpdate, bool bImportDate,
                            bool bCoverArtOnly)
{
    const ContentEntry* pEntry = entry.get();
    if (!pEntry)
        return false;
    const ContentEntryPrimaryKey key = pEntry->getPrimaryKey();

    const SmartPtr<ContentEntry>* pStored = storedOf(key);
    const bool bNew = pStored == nullptr;
    if (!bNew && !bUpdate)
        return true;
    EntryMap::iterator made;
    if (bNew) {
        reserveKeyRoom(key);
        SmartPtr<ContentEntry> entryMade(
            ContentEntry::createInternal(m_pApplication, pEntry->getEntryType(), this, OM::GP::FileName()));
        if (!entryMade)
            return false;
        // New keys mostly come in ascending order: the end is the place.
        made = m_mapEntries.emplace_hint(m_mapEntries.end(), key, std::move(entryMade));
        pStored = &made->second;
        setStoredOf(key, pStored);
    }
    const SmartPtr<ContentEntry>& stored = *pStored;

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
            setStoredOf(key, nullptr);
            m_mapEntries.erase(made);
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
    setStoredOf(key, nullptr);
    m_mapEntries.erase(found);
    m_pTrackManager->removeTrack(key.getValue());
    return true;
}

bool ContentCollection::clear()
{
    EntryMap dropped;
    dropped.swap(m_mapEntries);
    std::fill(m_vecByKey.begin(), m_vecByKey.end(), nullptr);
    // One pass over the entries: each is cut loose and let go while its
    // memory is at hand (a second pass over a large collection reads every
    // entry from memory again).
    for (auto& stored : dropped) {
        if (stored.second) {
            stored.second->setContentCollection(nullptr);
            stored.second.reset();
        }
    }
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
    reserveKeyRoom(newKey);
    SmartPtr<ContentEntry> held(std::move(found->second));
    setStoredOf(oldKey, nullptr);
    m_mapEntries.erase(found);
    const SmartPtr<ContentEntry>& stored = m_mapEntries.emplace(newKey, std::move(held)).first->second;
    setStoredOf(newKey, &stored);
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
