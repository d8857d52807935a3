// Construction, the commit protocol and the listeners of the collection
// manager.

#include "Base/Database/ContentCollectionMgr.h"

#include "Base/Database/ContentCollectionClock.h"
#include "Base/Database/ContentCollectionMgrLock.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Utils/Log.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace {

const OM::GP::WChar kRootName[] = u"$ROOT";

// Counts a commit's counter down when the commit has been dealt with, however
// that happens: a committer waits for its counter, so a commit that leaves by
// an exception must still be counted.
class CountDown {
public:
    explicit CountDown(OM::GP::AtomicCounter* pCounter) noexcept : m_pCounter(pCounter) {}
    ~CountDown()
    {
        if (m_pCounter)
            --*m_pCounter;
    }
    CountDown(const CountDown&) = delete;
    CountDown& operator=(const CountDown&) = delete;

private:
    OM::GP::AtomicCounter* m_pCounter;
};

ContentEntryTrack* asTrack(ContentEntry* pEntry)
{
    return pEntry && pEntry->getEntryType() == eContentEntryTypeTrack ? static_cast<ContentEntryTrack*>(pEntry)
                                                                       : nullptr;
}

} // namespace

SmartPtr<ContentCollectionMgr> ContentCollectionMgr::create(IAppBase* pApplication, bool bCrossThreadCommits,
                                                            const OM::GP::HThread& owner)
{
    return SmartPtr<ContentCollectionMgr>(new ContentCollectionMgr(pApplication, bCrossThreadCommits, owner));
}

ContentCollectionMgr::ContentCollectionMgr() : ContentCollectionMgr(nullptr, true, OM::GP::HThread())
{
}

ContentCollectionMgr::ContentCollectionMgr(IAppBase* pApplication, bool bCrossThreadCommits,
                                           const OM::GP::HThread& owner)
    : m_callbackSinkContentCollectionMgrSink(true), m_pApp(pApplication), m_hOwnerThread(owner),
      m_bCrossThreadCommits(bCrossThreadCommits), m_rootStructure(ListStructure::eFolder, kRootName, nullptr)
{
    if (!m_hOwnerThread.hasThread())
        OM::GP::HThread::_getHCurrentThread(m_hOwnerThread);
    m_ownerThreadId.store(m_hOwnerThread.getThread());
    m_csEntries.init();
    m_csLists.init();
    m_csChangeFlags.init();
    m_stackEntryCommits.setGrowthMode(EntryCommitStack::eGrowthDouble);
    m_stackEntryCommits.allocateElements(kPreAllocatedCommits);
    m_stackListCommits.setGrowthMode(ListCommitStack::eGrowthDouble);
    m_stackListCommits.allocateElements(kPreAllocatedCommits);
    // Last: the collection keeps a pointer back to a manager that is complete.
    m_spCollection = ContentCollection::create(m_pApp, this);
}

ContentCollectionMgr::~ContentCollectionMgr()
{
    m_csEntries.enter();
    m_csLists.enter();
    reset(false);
    m_spCollection.reset();
    m_stackEntryCommits.deInit();
    m_stackListCommits.deInit();
    m_csEntries.leave();
    m_csLists.leave();
    m_csLists.deInit();
    m_csEntries.deInit();
    m_csChangeFlags.deInit();
}

bool ContentCollectionMgr::isOwnerThread() const noexcept
{
    return pthread_equal(pthread_self(), m_ownerThreadId.load()) != 0;
}

// ---- Commit protocol ---------------------------------------------------------

OM::GP::AtomicCounter ContentCollectionMgr::beginCommit()
{
    return OM::GP::AtomicCounter(0);
}

bool ContentCollectionMgr::commitEntry(OM::GP::AtomicCounter& counter, const SmartPtr<const ContentEntry>& entry,
                                       int nFlags)
{
    if (isOwnerThread()) {
        ++counter;
        ContentEntryCommit commit;
        commit.pCounter = &counter;
        commit.spEntry = entry;
        commit.nFlags = nFlags;
        commitEntryElement(commit);
        return true;
    }
    if (!OM_RTCHECK(m_bCrossThreadCommits))
        return false;
    ContentEntryCommit commit;
    commit.pCounter = &counter;
    commit.spEntry = entry;
    commit.nFlags = nFlags;
    ++counter;
    try {
        m_stackEntryCommits.push(commit);
    } catch (...) {
        --counter;
        throw;
    }
    return true;
}

bool ContentCollectionMgr::commitList(OM::GP::AtomicCounter& counter, const SmartPtr<const ContentList>& list)
{
    if (!list || list->getTreePath().empty())
        return false;
    ContentListCommit commit;
    commit.pCounter = &counter;
    commit.sPath = list->getTreePath();
    commit.spList = list;
    if (isOwnerThread()) {
        ++counter;
        commitListElement(commit);
        return true;
    }
    if (!OM_RTCHECK(m_bCrossThreadCommits))
        return false;
    ++counter;
    try {
        m_stackListCommits.push(commit);
    } catch (...) {
        --counter;
        throw;
    }
    return true;
}

bool ContentCollectionMgr::endCommit(OM::GP::AtomicCounter& counter)
{
    if (isOwnerThread()) {
        if (hasQueuedCommits()) {
            processPendingCommits();
        } else {
            callEntriesCommitted();
            callListsCommitted();
        }
        return true;
    }
    const int nLimit = m_nCommitWaitLimitMs.load();
    int nWaited = 0;
    bool bWithdrawTried = false;
    int nWithdrawn = 0;
    while (counter.get() != 0) {
        if (!bWithdrawTried && nLimit >= 0 && nWaited >= nLimit) {
            // The owner thread has not come round to the queue. What is
            // still queued is taken back; a commit of the batch that the
            // owner is applying right now is waited for.
            bWithdrawTried = true;
            nWithdrawn = withdrawQueued(counter);
            OM_RTCHECK_MSG(nWithdrawn == 0, u"commits withdrawn, the owner thread did not apply them in time");
            continue;
        }
        OM::GP::HThread::sleepCurrentThread(20);
        nWaited += 20;
    }
    return nWithdrawn == 0;
}

bool ContentCollectionMgr::commitEntry(const SmartPtr<const ContentEntry>& entry, int nFlags)
{
    OM::GP::AtomicCounter counter = beginCommit();
    commitEntry(counter, entry, nFlags);
    endCommit(counter);
    return true;
}

bool ContentCollectionMgr::commitList(const SmartPtr<const ContentList>& list)
{
    OM::GP::AtomicCounter counter = beginCommit();
    commitList(counter, list);
    endCommit(counter);
    return true;
}

void ContentCollectionMgr::commitEntryElement(const ContentEntryCommit& commit)
{
    CountDown countDown(commit.pCounter);
    const ContentEntry* pEntry = commit.spEntry.get();
    if (!pEntry)
        return;
    const ContentEntryPrimaryKey key = pEntry->getPrimaryKey();
    const ContentEntryPrimaryKey checkoutKey = pEntry->getCheckoutPrimaryKey();

    if ((commit.nFlags & eCommitOnlyIfCheckedOutExists) && !m_spCollection->contains(checkoutKey))
        return;
    // One collection per manager: an entry of this manager is an entry of
    // this collection, and the pointer is compared, never followed.
    if (pEntry->getContentCollection() == m_spCollection.get() && !checkoutKey.isNull() && checkoutKey != key)
        onEntryPrimaryKeyChanged(checkoutKey, key);

    SmartPtr<ContentEntry> stored = m_spCollection->contains(key);
    const bool bNew = stored.isNull();

    if (stored.get() == pEntry) {
        // The stored object itself: its changes are in the collection
        // already, but not in the track index.
        reindexStoredTrack(stored);
    } else {
        bool bPauseRequested = false;
        {
            CriticalSectionGuard flags(m_csChangeFlags);
            if (m_pbPauseRequest) {
                m_pbPauseRequest->store(true);
                bPauseRequested = true;
            }
        }
        if (bPauseRequested) {
            while (!m_bPaused.load())
                OM::GP::HThread::sleepCurrentThread(10);
        }
        {
            CriticalSectionGuard entries(m_csEntries);
            const bool bStampImportDate = bNew && m_bStampImportDate && !m_bSerializing;
            const bool bCoverArtOnly = !bNew && m_bUpdateCoverArtOnly;
            m_spCollection->add(commit.spEntry, true, bStampImportDate, bCoverArtOnly);
            if (bNew) {
                stored = m_spCollection->contains(key);
                if (ContentEntryTrack* pTrack = asTrack(stored.get())) {
                    if (m_bCheckReadability.load() && !m_bTagUpdates.load())
                        pTrack->checkReadability(true);
                    if (!(commit.nFlags & eCommitStampModified) && m_bTagUpdates.load()) {
                        pTrack->processPersistentFlags();
                        if (pTrack->getInt(eModifiedTime) <= 0 || pTrack->getInt(eModifiedDate) <= 0)
                            pTrack->bringUpToDate(true, m_bAnalyzeNewTracks, m_nUpdateJobPriority);
                    }
                }
                if (stored && m_bCollectionList.load() && m_spCollectionList) {
                    CriticalSectionGuard lists(m_csLists);
                    m_spCollectionList->add(SmartPtr<const ContentEntry>(stored), -1, false, false, false, nullptr, 0);
                }
            }
        }
        CriticalSectionGuard flags(m_csChangeFlags);
        if (m_pbPauseRequest)
            m_pbPauseRequest->store(false);
    }

    // The stored track changes below; readers on other threads copy it under
    // the entries lock. A commit that changes nothing takes no lock.
    if (ContentEntryTrack* pTrack = asTrack(stored.get())) {
        if (commit.nFlags & eCommitStampModified) {
            CriticalSectionGuard entries(m_csEntries);
            const ContentCollectionClock::Stamp now = ContentCollectionClock::now();
            pTrack->setInt(eModifiedDate, now.nDate);
            pTrack->setInt(eModifiedTime, now.nSecondsOfDay);
            pTrack->scheduleWriteTags();
        } else if (!bNew && m_bTagUpdates.load() && !(commit.nFlags & eCommitNoTagWrite) && !pTrack->getTagsInSync()) {
            CriticalSectionGuard entries(m_csEntries);
            pTrack->scheduleWriteTags();
        }
    }
    if (stored) {
        std::lock_guard<std::mutex> committed(m_mxCommitted);
        m_vecCommittedEntries.push_back(key);
    }
}

void ContentCollectionMgr::commitListElement(const ContentListCommit& commit)
{
    CountDown countDown(commit.pCounter);
    // The copy fetches the rows' entries, which takes the entries lock:
    // taken first, in the manager's order.
    CriticalSectionGuard entries(m_csEntries);
    CriticalSectionGuard lists(m_csLists);
    if (ListStructure* pNode = lookUpStructure(commit.sPath)) {
        setChanged();
        if (commit.spList && pNode->m_spList && pNode->m_spList.get() != commit.spList.get())
            commit.spList->copyTo(pNode->m_spList, false, nullptr);
    }
    m_setCommittedLists.insert(commit.sPath);
}

void ContentCollectionMgr::reindexStoredTrack(const SmartPtr<ContentEntry>& stored)
{
    const ContentEntryTrack* pTrack = asTrack(stored.get());
    if (pTrack)
        m_spCollection->getTrackManager().addContentEntryTrack(stored->getPrimaryKey().getValue(), *pTrack);
}

void ContentCollectionMgr::onEntryPrimaryKeyChanged(const ContentEntryPrimaryKey& oldKey,
                                                    const ContentEntryPrimaryKey& newKey)
{
    // The collection's map changes here, so readers on other threads are
    // kept out as for any other change.
    CriticalSectionGuard entries(m_csEntries);
    CriticalSectionGuard lists(m_csLists);
    const bool bNewKeyStored = !m_spCollection->contains(newKey).isNull();
    for (const auto& node : m_mapStructure) {
        ListStructure* pNode = node.second;
        if (pNode->m_eType != ListStructure::ePlaylist || !pNode->m_spList)
            continue;
        // The list of all entries would hold the surviving entry twice.
        if (pNode->m_spList->isCollectionList() && bNewKeyStored)
            continue;
        pNode->m_spList->onEntryPrimaryKeyChanged(oldKey, newKey);
    }
    m_spCollection->onEntryPrimaryKeyChanged(oldKey, newKey);
}

// ---- Queue of other threads' commits ----------------------------------------

void ContentCollectionMgr::collectQueuedLocked()
{
    m_stackEntryCommits.unroll(
        [this](ContentEntryCommit& record) {
            m_dqPendingEntries.push_back(std::move(record));
            record = ContentEntryCommit();
        },
        true);
    m_stackListCommits.unroll(
        [this](ContentListCommit& record) {
            m_dqPendingLists.push_back(std::move(record));
            record = ContentListCommit();
        },
        true);
}

bool ContentCollectionMgr::hasQueuedCommits()
{
    if (m_stackEntryCommits.hasPending() || m_stackListCommits.hasPending())
        return true;
    std::lock_guard<std::mutex> pending(m_mxPending);
    return !m_dqPendingEntries.empty() || !m_dqPendingLists.empty();
}

int ContentCollectionMgr::processPendingCommits()
{
    if (!isOwnerThread())
        return 0;
    int nApplied = 0;
    {
        // No lock is held around the pass: each commit takes the locks it
        // needs once it has waited for the pause acknowledgement. A reset
        // meanwhile discards only what is still queued, so the commits taken
        // out here keep their committers waiting until they are applied.
        std::deque<ContentEntryCommit> entryCommits;
        std::deque<ContentListCommit> listCommits;
        {
            std::lock_guard<std::mutex> pending(m_mxPending);
            collectQueuedLocked();
            entryCommits.swap(m_dqPendingEntries);
            listCommits.swap(m_dqPendingLists);
        }
        std::size_t nEntry = 0;
        std::size_t nList = 0;
        try {
            for (; nEntry < entryCommits.size(); ++nEntry)
                commitEntryElement(entryCommits[nEntry]);
            for (; nList < listCommits.size(); ++nList)
                commitListElement(listCommits[nList]);
        } catch (...) {
            // The failed commit has been counted down; the ones after it go
            // back to the front of the queue for the next pass.
            std::lock_guard<std::mutex> pending(m_mxPending);
            if (nEntry < entryCommits.size()) {
                m_dqPendingEntries.insert(m_dqPendingEntries.begin(),
                                          std::make_move_iterator(entryCommits.begin() + std::ptrdiff_t(nEntry) + 1),
                                          std::make_move_iterator(entryCommits.end()));
                m_dqPendingLists.insert(m_dqPendingLists.begin(), std::make_move_iterator(listCommits.begin()),
                                        std::make_move_iterator(listCommits.end()));
            } else {
                m_dqPendingLists.insert(m_dqPendingLists.begin(),
                                        std::make_move_iterator(listCommits.begin() + std::ptrdiff_t(nList) + 1),
                                        std::make_move_iterator(listCommits.end()));
            }
            throw;
        }
        nApplied = static_cast<int>(nEntry + nList);
    }
    callEntriesCommitted();
    callListsCommitted();
    return nApplied;
}

int ContentCollectionMgr::withdrawQueued(OM::GP::AtomicCounter& counter)
{
    std::lock_guard<std::mutex> pending(m_mxPending);
    collectQueuedLocked();
    int nWithdrawn = 0;
    const auto entriesEnd = std::remove_if(m_dqPendingEntries.begin(), m_dqPendingEntries.end(),
                                           [&](const ContentEntryCommit& c) { return c.pCounter == &counter; });
    nWithdrawn += static_cast<int>(m_dqPendingEntries.end() - entriesEnd);
    m_dqPendingEntries.erase(entriesEnd, m_dqPendingEntries.end());
    const auto listsEnd = std::remove_if(m_dqPendingLists.begin(), m_dqPendingLists.end(),
                                         [&](const ContentListCommit& c) { return c.pCounter == &counter; });
    nWithdrawn += static_cast<int>(m_dqPendingLists.end() - listsEnd);
    m_dqPendingLists.erase(listsEnd, m_dqPendingLists.end());
    counter.fetchAdd(-nWithdrawn);
    return nWithdrawn;
}

void ContentCollectionMgr::discardQueued()
{
    // Each counter loses what was discarded of its batch, as a withdrawal
    // does, never more: a committer may be part-way through its batch, with
    // commits counted but not pushed yet or being applied right now, and
    // those still count down later. Setting the counter to 0 would let its
    // committer leave while a commit still points at the counter.
    std::map<OM::GP::AtomicCounter*, int> discarded;
    std::lock_guard<std::mutex> pending(m_mxPending);
    collectQueuedLocked();
    for (const ContentEntryCommit& commit : m_dqPendingEntries)
        ++discarded[commit.pCounter];
    for (const ContentListCommit& commit : m_dqPendingLists)
        ++discarded[commit.pCounter];
    m_dqPendingEntries.clear();
    m_dqPendingLists.clear();
    for (const auto& batch : discarded) {
        if (batch.first)
            batch.first->fetchAdd(-batch.second);
    }
}

// ---- Listeners --------------------------------------------------------------

void ContentCollectionMgr::addListener(ContentCollectionMgrListener* pListener, std::atomic<bool>* pbDone)
{
    m_callbackSinkContentCollectionMgrSink.addSink(static_cast<void*>(pListener), pbDone);
}

void ContentCollectionMgr::removeListener(ContentCollectionMgrListener* pListener, std::atomic<bool>* pbDone)
{
    m_callbackSinkContentCollectionMgrSink.removeSink(static_cast<void*>(pListener), pbDone);
}

void ContentCollectionMgr::callCollectionProgress(int nPhase, float fPercent)
{
    m_callbackSinkContentCollectionMgrSink.dispatch([&](void* pSink) {
        static_cast<ContentCollectionMgrListener*>(pSink)->onCollectionProgress(nPhase, fPercent);
    });
}

void ContentCollectionMgr::callEntriesCommitted()
{
    // Taken out before the listeners run: a listener that commits on the
    // owner thread starts the next batch.
    std::vector<ContentEntryPrimaryKey> committed;
    {
        std::lock_guard<std::mutex> guard(m_mxCommitted);
        if (m_vecCommittedEntries.empty())
            return;
        committed.swap(m_vecCommittedEntries);
    }
    std::set<ContentEntryPrimaryKey> keys;
    bool bMade = false;
    m_callbackSinkContentCollectionMgrSink.dispatch([&](void* pSink) {
        if (!bMade) {
            std::sort(committed.begin(), committed.end());
            for (const ContentEntryPrimaryKey& key : committed)
                keys.insert(keys.end(), key);
            bMade = true;
        }
        static_cast<ContentCollectionMgrListener*>(pSink)->onEntriesCommitted(keys);
    });
    // The room goes back for the next batch, unless one has begun meanwhile.
    committed.clear();
    std::lock_guard<std::mutex> guard(m_mxCommitted);
    if (m_vecCommittedEntries.empty())
        m_vecCommittedEntries.swap(committed);
}

void ContentCollectionMgr::callListsCommitted()
{
    std::set<OM::GP::WString> paths;
    {
        CriticalSectionGuard lists(m_csLists);
        if (m_setCommittedLists.empty())
            return;
        paths.swap(m_setCommittedLists);
    }
    m_callbackSinkContentCollectionMgrSink.dispatch(
        [&](void* pSink) { static_cast<ContentCollectionMgrListener*>(pSink)->onListsCommitted(paths); });
}

// ---- Flags ------------------------------------------------------------------

void ContentCollectionMgr::setChanged()
{
    CriticalSectionGuard flags(m_csChangeFlags);
    if (m_pbChanged)
        m_pbChanged->store(true);
}

void ContentCollectionMgr::setChangeFlag(std::atomic<bool>* pbChanged)
{
    CriticalSectionGuard flags(m_csChangeFlags);
    m_pbChanged = pbChanged;
}

void ContentCollectionMgr::setPauseRequestFlag(std::atomic<bool>* pbPauseRequest)
{
    CriticalSectionGuard flags(m_csChangeFlags);
    m_pbPauseRequest = pbPauseRequest;
}
