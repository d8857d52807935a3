#pragma once
// The keyed store of a collection manager's entries: one entry object of the
// collection's own per primary key, the music folders, and the track index.
//
// The collection never stores a caller's object: add copies the entry into
// an object it makes itself, so a caller's working copy and the stored entry
// never share state. Every stored entry points back to the collection (and
// through it reaches the manager) while it is stored.
//
// The collection takes no lock of its own. Its manager, its only client for
// changes, calls it on the owner thread or under the entries lock.

#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryPrimaryKey.h"
#include "Base/Database/ContentEntryTrackManager.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

class ContentCollectionMgr;
class IAppBase;

class ContentCollection : public RefCount {
public:
    using EntryMap = std::map<ContentEntryPrimaryKey, SmartPtr<ContentEntry>>;

    // A new, empty collection of the manager; the manager is not referenced,
    // since it owns the collection.
    static SmartPtr<ContentCollection> create(IAppBase* pApplication, ContentCollectionMgr* pMgr);

    // The manager with a reference taken; null without one, and for a manager
    // already on its way to deletion.
    SmartPtr<ContentCollectionMgr> getContentCollectionMgr() const;
    // The manager without a reference, for comparisons.
    ContentCollectionMgr* getContentCollectionMgrPointer() const noexcept { return m_pContentCollectionMgr; }
    IAppBase* getApplication() const noexcept { return m_pApplication; }

    // Appends a copy; a folder added twice is listed twice.
    void addMusicFolder(const OM::GP::FileName& folder);
    const std::vector<OM::GP::FileName>& getMusicFolders() const noexcept { return m_vecMusicFolders; }
    void clearMusicFolders() noexcept { m_vecMusicFolders.clear(); }

    // The stored entry of the key, or the one shared empty pointer. The
    // reference is good until the collection changes.
    const SmartPtr<ContentEntry>& contains(const ContentEntryPrimaryKey& key) const;

    // Stores or updates the entry of the entry's key; false only for a null
    // entry.
    // - A key not stored yet gets a new object of the entry's type with
    //   everything of the entry copied into it.
    // - A stored key: nothing without bUpdate; else the entry is copied into
    //   the stored object: only its modified properties when it is an entry
    //   of this collection's manager, all of them otherwise; with
    //   bCoverArtOnly only its cover-art id.
    // - bImportDate stamps a track's import date with today.
    // Every track stored or updated is handed to the track index.
    bool add(const SmartPtr<const ContentEntry>& entry, bool bUpdate, bool bImportDate, bool bCoverArtOnly);
    // False when the key is not stored.
    bool remove(const ContentEntryPrimaryKey& key);
    // Drops every entry; the music folders stay. True.
    bool clear();
    // Moves the entry stored under the old key to the new key and re-indexes
    // it there. When the new key is stored already, the entry of the old key
    // is deleted through the manager instead. A failed runtime check when the
    // old key is not stored.
    void onEntryPrimaryKeyChanged(const ContentEntryPrimaryKey& oldKey, const ContentEntryPrimaryKey& newKey);

    const EntryMap& getEntries() const noexcept { return m_mapEntries; }
    std::size_t getEntryCount() const noexcept { return m_mapEntries.size(); }
    ContentEntryTrackManager& getTrackManager() noexcept { return *m_pTrackManager; }
    const ContentEntryTrackManager& getTrackManager() const noexcept { return *m_pTrackManager; }

protected:
    ContentCollection(IAppBase* pApplication, ContentCollectionMgr* pMgr);
    ~ContentCollection() override;

private:
    // The map's entry of the key, or null: keys are small consecutive
    // numbers, so an array by key answers without walking the map.
    const SmartPtr<ContentEntry>* storedOf(const ContentEntryPrimaryKey& key) const noexcept;
    void setStoredOf(const ContentEntryPrimaryKey& key, const SmartPtr<ContentEntry>* pStored) noexcept;
    // Room in the array for the key, made before the map changes.
    void reserveKeyRoom(const ContentEntryPrimaryKey& key);
    // Hands a stored track to the index under the key.
    void indexTrack(const SmartPtr<ContentEntry>& stored, const ContentEntryPrimaryKey& key);

    IAppBase* m_pApplication;
    ContentCollectionMgr* m_pContentCollectionMgr;
    std::vector<OM::GP::FileName> m_vecMusicFolders;
    EntryMap m_mapEntries;
    // By key number: the address of the key's value in m_mapEntries (map
    // nodes never move), null for a key not stored.
    std::vector<const SmartPtr<ContentEntry>*> m_vecByKey;
    std::unique_ptr<ContentEntryTrackManager> m_pTrackManager;
};
