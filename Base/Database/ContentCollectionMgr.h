#pragma once
// The owner of one collection: the keyed store of entries, the folder and
// playlist tree, the optional list "$COLLECTION" of every entry, the
// listeners, and the commit protocol through which every entry and list
// enters the collection.
//
// Ownership and threads. The manager has one owner thread (the thread that
// made it, or the one it was given). Commits made there are applied at once
// and the listeners hear of them at endCommit. Commits made on any other
// thread (allowed only with cross-thread commits on) are queued on lock-free
// stacks; the committing thread waits in endCommit until the owner thread has
// applied them. The owner applies queued commits in processPendingCommits and
// at each of its own endCommit calls. A committer whose commits are still
// queued when its wait limit runs out withdraws them and gets false from
// endCommit, so a queue that the owner never drains cannot hold it forever.
//
// Readers on the owner thread work on the stored entries themselves; readers
// on other threads get copies taken under the entries lock. Changes to the
// collection are made on the owner thread under the entries lock, so copies
// taken elsewhere are consistent.
//
// Lists hold a reference on their manager, and the tree holds the lists: a
// manager whose tree still has lists is not destroyed by its last outside
// release. Its owner calls reset() first (deleteAllEntries and reset at
// shut-down).
//
// Locks: the entries lock before the lists lock; the change-flags lock is
// taken alone. All three are recursive, so the owner thread may re-enter the
// manager from a listener.

#include "Base/Database/ContentCollection.h"
#include "Base/Database/ContentCollectionMgrListener.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryPrimaryKey.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/EContentListTypes.h"
#include "Base/Database/ListStructure.h"
#include "Base/Utils/CallbackSink.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/AtomicCounter.h"
#include "OM/GP/CriticalSection.h"
#include "OM/GP/FileName.h"
#include "OM/GP/PreAllocatedAtomicStack.h"
#include "OM/GP/Thread.h"
#include "OM/GP/Types.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class IAppBase;
class SaxNodeRead;

class ContentCollectionMgr : public RefCount {
public:
    // One entry commit, applied at once or queued.
    struct ContentEntryCommit {
        OM::GP::AtomicCounter* pCounter = nullptr; // the committer's, not owned
        SmartPtr<const ContentEntry> spEntry;      // the committer's object, never stored
        std::int32_t nFlags = 0;                   // eCommitFlags
    };
    // One list commit, applied at once or queued.
    struct ContentListCommit {
        OM::GP::AtomicCounter* pCounter = nullptr;
        OM::GP::WString sPath; // the list's tree path as the list records it
        SmartPtr<const ContentList> spList;
    };

    // Bits of an entry commit's flags.
    enum eCommitFlags : std::int32_t {
        // An updated track gets no tag write.
        eCommitNoTagWrite = 1,
        // Applied only while the entry it was checked out from is still in
        // the collection.
        eCommitOnlyIfCheckedOutExists = 2,
        // Stamps the track's modification date and time and schedules a tag
        // write; a new track is not brought up to date.
        eCommitStampModified = 4,
    };

    // What happens to a track's audio file when its entry is deleted.
    enum eTrackDeleteAction : int {
        eTrackDeleteNone = 0,             // the entry leaves the collection only
        eTrackDeleteRemoveZendrixTag = 1, // the private tag is taken out of the file
        eTrackDeleteFile = 2,             // the file itself is deleted
    };

    // The default limit of a committer's wait in endCommit on another thread.
    static constexpr int kDefaultCommitWaitLimitMs = 60000;

    // A new manager holding its first reference. An empty owner handle makes
    // the calling thread the owner thread.
    static SmartPtr<ContentCollectionMgr> create(IAppBase* pApplication, bool bCrossThreadCommits,
                                                 const OM::GP::HThread& owner);

    // The collection-file version this system writes.
    static int getFileVersion() { return 14; }

    // ---- Commit protocol -------------------------------------------------

    // A new counter for one batch of commits.
    OM::GP::AtomicCounter beginCommit();
    // Owner thread: applies the commit at once; true. Other threads: queues
    // it (true) when cross-thread commits are on, else logs a failed runtime
    // check and gives false without touching the counter.
    bool commitEntry(OM::GP::AtomicCounter& counter, const SmartPtr<const ContentEntry>& entry, int nFlags);
    // As commitEntry; false at once, doing nothing, for a list without tree
    // path. The list must not be null.
    bool commitList(OM::GP::AtomicCounter& counter, const SmartPtr<const ContentList>& list);
    // Owner thread: applies what other threads queued, then tells the
    // listeners of every entry and list committed since the last time; true.
    // Other threads: waits in 20 ms steps until the batch has been applied
    // (true) or, once the wait limit has passed, withdraws the batch's
    // commits that are still queued and gives false when there were any.
    bool endCommit(OM::GP::AtomicCounter& counter);
    // A batch of one; true whatever the commit gave.
    bool commitEntry(const SmartPtr<const ContentEntry>& entry, int nFlags);
    bool commitList(const SmartPtr<const ContentList>& list);

    // Applies one commit (owner thread) and counts its counter down.
    void commitEntryElement(const ContentEntryCommit& commit);
    void commitListElement(const ContentListCommit& commit);
    // Tell the listeners and empty the set; nothing when it is empty.
    void callEntriesCommitted();
    void callListsCommitted();

    // Owner thread: applies every commit other threads have queued, in the
    // order they were queued (entries before lists), then tells the
    // listeners. Gives the number applied; 0 on any other thread.
    int processPendingCommits();
    // How long endCommit on another thread waits for the owner thread before
    // it withdraws what is still queued; negative waits without limit.
    void setCommitWaitLimit(int nMilliseconds) { m_nCommitWaitLimitMs.store(nMilliseconds); }

    void enableTagUpdates(bool bEnable) { m_bTagUpdates.store(bEnable); }
    // (Spelt so.)
    void enableCheckReadablity(bool bEnable) { m_bCheckReadability.store(bEnable); }

    // Moves an entry to its new key in every playlist and in the collection.
    void onEntryPrimaryKeyChanged(const ContentEntryPrimaryKey& oldKey, const ContentEntryPrimaryKey& newKey);

    // ---- Listeners -------------------------------------------------------

    // Any thread; takes effect with the next notification.
    void addListener(ContentCollectionMgrListener* pListener, std::atomic<bool>* pbDone = nullptr);
    void removeListener(ContentCollectionMgrListener* pListener, std::atomic<bool>* pbDone = nullptr);
    // Tells every listener how far a collection-file pass has got.
    void callCollectionProgress(int nPhase, float fPercent);

    // ---- Entry access, deletion and reset --------------------------------

    // Owner thread without lock, elsewhere under the entries lock.
    bool containsEntry(const ContentEntryPrimaryKey& key) const;
    // Owner thread: the stored entry itself, checked out (its checkout key is
    // its key, its modified flags are cleared). Elsewhere: a checked-out copy.
    // Null when absent.
    SmartPtr<const ContentEntry> getEntry(const ContentEntryPrimaryKey& key) const;
    // A checked-out copy; null when absent.
    SmartPtr<ContentEntry> getEntryCopy(const ContentEntryPrimaryKey& key) const;
    // Owner thread: the stored entry itself, checked out. Null elsewhere.
    SmartPtr<ContentEntry> getEntryNonConst(const ContentEntryPrimaryKey& key) const;
    // Owner thread, for a track: whether its file can be read, checked now.
    // False for other entries, absent keys and other threads.
    bool checkReadability(ContentEntryPrimaryKey& key);

    // Owner thread only (false elsewhere, nothing done). The entries leave
    // every list, then the collection; the action is applied to each track's
    // file first. False when a key was not in the collection (the others are
    // deleted all the same).
    bool deleteEntry(ContentEntryPrimaryKey key);
    bool deleteEntries(const std::set<ContentEntryPrimaryKey>& keys, eTrackDeleteAction eAction);
    bool deleteAllEntries(eTrackDeleteAction eAction);
    // Any thread: drops every entry, every queued commit (a committer stops
    // waiting once none of its batch is left), the music folders and the
    // whole tree below the root, without telling the
    // listeners. With the flag, "$COLLECTION" is made again (empty) when it
    // was switched on. From another thread it must not overlap the owner
    // thread's own work, which reads the collection without the lock.
    void reset(bool bRebuildCollectionList);

    // ---- Folder and playlist tree ----------------------------------------

    // The path without one leading and one trailing backslash.
    OM::GP::WString normalizeListPath(const OM::GP::WString& sPath) const;
    // The node of the path (not normalised), making the missing ones: the
    // last as eType, the others as folders. An existing last node is returned
    // whatever its type. Null for an empty path and for a path of more than
    // kMaxTreeDepth segments.
    ListStructure* createListStructureFromPath(ListStructure::EType eType, const OM::GP::WString& sPath);
    // Owner thread only. Makes the folders of a path that names no node yet.
    bool createFolder(const OM::GP::WString& sPath);
    // A playlist node with a new list at a path that names no node yet; null
    // when it does (or the path is empty, which is logged as a failed check).
    SmartPtr<ContentList> createList(EContentListTypes eType, const OM::GP::WString& sPath, bool bCollectionList);
    ListStructure* getListStructureFromPath(const OM::GP::WString& sPath) const;
    SmartPtr<ContentList> getListFromPath(const OM::GP::WString& sPath) const;
    SmartPtr<ContentList> getListCopy(const OM::GP::WString& sPath) const;
    // Deletes the node of the path when it has the type, with everything
    // below it.
    bool deleteStructure(const OM::GP::WString& sPath, ListStructure::EType eType);
    bool deleteList(const OM::GP::WString& sPath);
    // Rebuilds the path map and the lists' tree paths from the tree.
    void rebuildStructureMap();
    void rebuildStructureMapRecursive(const OM::GP::WString& sPrefix, ListStructure* pNode);
    void enableCollectionList(bool bEnable);
    // Refills "$COLLECTION" with every entry, in key order.
    void buildCollectionList();

    // Deepest path the tree takes: every segment of a path costs a node and a
    // copy of the path up to it, so a path read from a file must not make a
    // tree as deep as it is long.
    static constexpr int kMaxTreeDepth = 256;

    // ---- Load and save ---------------------------------------------------

    // Saves (bSave) or loads the collection file, the calling thread standing
    // in as owner thread meanwhile. 0 written or read (version 14), 1 read
    // an older version, 2 the read failed, 3 the read failed on a newer
    // version (both leave the manager reset), 4 no such file. It lives with
    // the collection-file layer, which it drives. *pWhy, when given,
    // receives why a save failed.
    int serialize(const OM::GP::FileName& file, bool bSave, bool bUnused, bool bResetBeforeLoad, bool bRootFlag,
                  volatile bool* pAbort, std::string* pWhy = nullptr);
    // Loads a collection file held in memory as serialize loads one from
    // disk, with the same results but 4. `file` stands for the document: its
    // folder is the base folder of what it reads, and a failure names it.
    int loadFromMemory(const std::uint8_t* pData, std::size_t nSize, const OM::GP::FileName& file,
                       bool bResetBeforeLoad, bool bRootFlag, volatile bool* pAbort);

    // ---- Members read by the collection file and the tests ---------------

    bool isOwnerThread() const noexcept;
    IAppBase* getApplication() const noexcept { return m_pApp; }
    const SmartPtr<ContentCollection>& getContentCollection() const noexcept { return m_spCollection; }
    ListStructure& getRootStructure() noexcept { return m_rootStructure; }
    const ListStructure& getRootStructure() const noexcept { return m_rootStructure; }
    // Path to node, every node but the root. Read under the lists lock.
    const std::map<OM::GP::WString, ListStructure*>& getStructureMap() const noexcept { return m_mapStructure; }
    const SmartPtr<ContentList>& getCollectionList() const noexcept { return m_spCollectionList; }
    bool isCollectionListEnabled() const noexcept { return m_bCollectionList.load(); }
    CallbackSink& getListenerRegistry() noexcept { return m_callbackSinkContentCollectionMgrSink; }
    OM::GP::CriticalSection& getEntriesLock() noexcept { return m_csEntries; }
    OM::GP::CriticalSection& getListsLock() noexcept { return m_csLists; }

    // The change flag is set by every change of the collection or the tree;
    // the pause request is raised while a commit changes the collection, and
    // the commit waits for setPaused(true) meanwhile. Both belong to the
    // caller and may be null.
    void setChangeFlag(std::atomic<bool>* pbChanged);
    void setPauseRequestFlag(std::atomic<bool>* pbPauseRequest);
    void setPaused(bool bPaused) { m_bPaused.store(bPaused); }

protected:
    ContentCollectionMgr(IAppBase* pApplication, bool bCrossThreadCommits, const OM::GP::HThread& owner);
    // The calling thread's manager, cross-thread commits on, no application.
    ContentCollectionMgr();
    ~ContentCollectionMgr() override;

private:
    using EntryCommitStack = OM::GP::PreAllocatedAtomicStack<ContentEntryCommit>;
    using ListCommitStack = OM::GP::PreAllocatedAtomicStack<ContentListCommit>;

    // Elements allocated ahead in each commit stack.
    static constexpr int kPreAllocatedCommits = 16;

    void setChanged();
    // Runs a load or save pass with both locks held and the calling thread
    // standing in as owner thread.
    int runAsOwner(const std::function<int()>& pass);
    // Reads a document into the collection through `read`, which parses it
    // into the root node it is given; a failed read resets the manager.
    int loadDocument(const OM::GP::FileName& file, bool bRootFlag, const std::function<void(SaxNodeRead*)>& read);
    // Whether other threads' commits wait for the owner.
    bool hasQueuedCommits();
    // Moves what the stacks hold behind what is pending already; with
    // m_mxPending held.
    void collectQueuedLocked();
    // Takes the commits of the counter out of the queue, counting it down
    // for each; gives how many.
    int withdrawQueued(OM::GP::AtomicCounter& counter);
    // Drops every queued commit, counting each committer's counter down by
    // the number of its commits dropped; with both locks held.
    void discardQueued();
    // Brings the stored track's index rows up to date after the owner
    // changed it in place.
    void reindexStoredTrack(const SmartPtr<ContentEntry>& stored);
    ListStructure* lookUpStructure(const OM::GP::WString& sNormalizedPath) const;

    CallbackSink m_callbackSinkContentCollectionMgrSink;
    IAppBase* m_pApp;
    OM::GP::HThread m_hOwnerThread;
    // The owner thread's id, as isOwnerThread reads it from any thread.
    std::atomic<pthread_t> m_ownerThreadId;
    bool m_bCrossThreadCommits;
    mutable OM::GP::CriticalSection m_csEntries;
    mutable OM::GP::CriticalSection m_csLists;
    mutable OM::GP::CriticalSection m_csChangeFlags;
    std::atomic<bool>* m_pbChanged = nullptr;
    std::atomic<bool>* m_pbPauseRequest = nullptr;
    std::atomic<bool> m_bPaused{false};
    bool m_bSerializing = false;
    // Plain switches set from any thread, read when a commit is applied.
    std::atomic<bool> m_bTagUpdates{false};
    int m_nUpdateJobPriority = -1;
    bool m_bStampImportDate = true;
    bool m_bUpdateCoverArtOnly = false;
    std::atomic<bool> m_bCheckReadability{false};
    bool m_bAnalyzeNewTracks = false;
    std::atomic<bool> m_bCollectionList{false};
    SmartPtr<ContentCollection> m_spCollection;
    std::map<OM::GP::WString, ListStructure*> m_mapStructure;
    ListStructure m_rootStructure;
    SmartPtr<ContentList> m_spCollectionList;
    EntryCommitStack m_stackEntryCommits;
    ListCommitStack m_stackListCommits;
    // The keys committed since the listeners were last told, in commit order
    // and possibly repeated: the set the listeners get is made only when
    // there is a listener to get it. Guarded by m_mxCommitted, which is never
    // held while anything else is called.
    std::vector<ContentEntryPrimaryKey> m_vecCommittedEntries;
    std::mutex m_mxCommitted;
    // Guarded by the lists lock.
    std::set<OM::GP::WString> m_setCommittedLists;

    // Queued commits taken off the stacks but not applied yet, oldest first.
    // Only whoever holds m_mxPending takes from the stacks, so a committer
    // can look for its own commits while the owner drains.
    std::mutex m_mxPending;
    std::deque<ContentEntryCommit> m_dqPendingEntries;
    std::deque<ContentListCommit> m_dqPendingLists;
    std::atomic<int> m_nCommitWaitLimitMs{kDefaultCommitWaitLimitMs};
};
