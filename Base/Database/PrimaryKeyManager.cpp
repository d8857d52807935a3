/*
 * Hands out dense primary keys for file paths through a lazily created singleton. Each new path
 * gets the next key, and its FileName is copied into fixed blocks of kGrowthStep names that never
 * move, while a PrimaryKeyIndex maps the path's hash back to the key. init must run before any
 * path is registered; it gives key 0, the empty name, the first slot. Lookups run under a read
 * lock, and a path that is not found is registered under the write lock after a second lookup.
 * Names are returned by reference and stay valid until deInit or destroy frees the blocks.
 */
#include "Base/Database/PrimaryKeyManager.h"

#include <functional>
#include <limits>
#include <stdexcept>

PrimaryKeyManager* PrimaryKeyManager::s_pInstance = nullptr;

PrimaryKeyManager* PrimaryKeyManager::getInstance()
{
    // The instance is created uninitialised; init must still be called before paths can be
    // registered.
    if (!s_pInstance)
        s_pInstance = new PrimaryKeyManager();
    return s_pInstance;
}

void PrimaryKeyManager::destroy()
{
    delete s_pInstance;
    s_pInstance = nullptr;
}

PrimaryKeyManager::PrimaryKeyManager() : m_bInited(false), m_nCount(0)
{
}

PrimaryKeyManager::~PrimaryKeyManager()
{
    deInit();
}

void PrimaryKeyManager::init()
{
    if (m_bInited)
        return;
    // If the first block cannot be allocated, the lock is destroyed again and m_bInited stays
    // false, so init can be retried.
    m_lock.create();
    try {
        AtomicReadWriteLock::WriteGuard guard(m_lock);
        m_blocks.push_back(std::make_unique<Block>());
        // A count of 1 reserves key 0 for the default-constructed first slot, the empty name.
        m_nCount = 1;
    } catch (...) {
        m_blocks.clear();
        m_nCount = 0;
        m_lock.destroy();
        throw;
    }
    m_bInited = true;
}

void PrimaryKeyManager::deInit()
{
    if (!m_bInited)
        return;
    {
        AtomicReadWriteLock::WriteGuard guard(m_lock);
        clearLocked();
    }
    // The lock is destroyed only after the guard's scope has released it.
    m_lock.destroy();
    m_bInited = false;
}

void PrimaryKeyManager::clearLocked()
{
    m_index.clear();
    m_blocks.clear();
    m_nCount = 0;
}

std::uint32_t PrimaryKeyManager::findLocked(const OM::GP::WString& path, std::uint32_t hash) const
{
    return m_index.find(path, hash, [this](std::uint32_t key) -> const OM::GP::WString& {
        return nameAt(key).getFull();
    });
}

// This is a shortcut for a FileName that is itself a stored slot: its key follows from its
// address, with no hashing. std::less gives a total order for pointers into unrelated blocks.
// Example: slot 5 of block 2 gives key 2 * kGrowthStep + 5.
std::uint32_t PrimaryKeyManager::storedKeyLocked(const OM::GP::FileName& name) const
{
    // A library's blocks are few: a ten-thousandth of its tracks.
    const std::less<const OM::GP::FileName*> before;
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        const OM::GP::FileName* const pFirst = m_blocks[i]->data();
        if (before(&name, pFirst) || !before(&name, pFirst + kGrowthStep))
            continue;
        const std::uint32_t key = static_cast<std::uint32_t>(i * kGrowthStep + static_cast<std::size_t>(&name - pFirst));
        // A slot at or past the count has no key yet and counts as not found, as 0 does everywhere
        // in this file.
        return key < m_nCount ? key : 0;
    }
    return 0;
}

ContentEntryPrimaryKey PrimaryKeyManager::getPrimaryKeyFromFileName(const OM::GP::FileName& name)
{
    const OM::GP::WString& path = name.getFull();
    // The empty path is key 0 and is answered without taking the lock.
    if (path.empty())
        return ContentEntryPrimaryKey(0);
    std::uint32_t hash = 0;
    {
        AtomicReadWriteLock::ReadGuard guard(m_lock);
        if (const std::uint32_t key = storedKeyLocked(name))
            return ContentEntryPrimaryKey(key);
        // The hash is computed once and passed on, so the registering overload does not hash the
        // path again.
        hash = PrimaryKeyIndex::hashOf(path);
        if (const std::uint32_t key = findLocked(path, hash))
            return ContentEntryPrimaryKey(key);
    }
    // The read guard's scope ends before this call, so the write lock is not requested while this
    // thread still holds the read lock.
    return getPrimaryKeyFromFileName(name, hash);
}

ContentEntryPrimaryKey PrimaryKeyManager::getPrimaryKeyFromFileName(const OM::GP::FileName& name, std::uint32_t hash)
{
    if (name.getFull().empty())
        return ContentEntryPrimaryKey(0);
    // Without init the lock does not exist, so this check comes before the guard.
    if (!m_bInited)
        throw std::logic_error("primary keys: the registry is not initialised");
    AtomicReadWriteLock::WriteGuard guard(m_lock);
    // Another caller may have registered the path since it was looked up.
    if (const std::uint32_t key = findLocked(name.getFull(), hash))
        return ContentEntryPrimaryKey(key);
    return ContentEntryPrimaryKey(appendLocked(name, hash));
}

ContentEntryPrimaryKey PrimaryKeyManager::changeFileNameAndGetPrimaryKey(const OM::GP::FileName& name)
{
    const OM::GP::WString& path = name.getFull();
    if (path.empty())
        return ContentEntryPrimaryKey(0);
    if (!m_bInited)
        throw std::logic_error("primary keys: the registry is not initialised");
    {
        AtomicReadWriteLock::WriteGuard guard(m_lock);
        // An indexed path returns its existing key. Otherwise the general lookup below registers
        // the path.
        if (const std::uint32_t key = findLocked(path, PrimaryKeyIndex::hashOf(path)))
            return ContentEntryPrimaryKey(key);
    }
    return getPrimaryKeyFromFileName(name);
}

std::uint32_t PrimaryKeyManager::appendLocked(const OM::GP::FileName& name, std::uint32_t hash)
{
    const std::uint32_t key = m_nCount;
    // Stopping at the largest uint32 keeps every key below OpenHashIndex::kNone, the value its
    // buckets use for empty.
    if (key == std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("primary keys exhausted");
    // Everything that can run out of memory comes first and leaves the
    // registry as it was when it throws (a block or index slots added ahead
    // only raise the capacity); the rest cannot fail. So nothing is ever
    // half-registered. The name is copied straight into its slot: a slot at
    // or past the count is never read, and the next key to take it assigns
    // every field again, so a copy that throws halfway leaves nothing seen.
    if (key / kGrowthStep == m_blocks.size())
        m_blocks.push_back(std::make_unique<Block>());
    // This is the last step that can throw; the three steps after it cannot fail.
    m_index.reserveOneMore();
    (*m_blocks[key / kGrowthStep])[key % kGrowthStep] = name;
    // The count is raised last, after the name and its index entry are in place.
    m_index.insert(hash, key);
    m_nCount = key + 1;
    return key;
}

ContentEntryPrimaryKey PrimaryKeyManager::findPrimaryKey(const OM::GP::WString& sFull) const
{
    if (sFull.empty())
        return ContentEntryPrimaryKey(0);
    return findPrimaryKey(sFull, PrimaryKeyIndex::hashOf(sFull));
}

ContentEntryPrimaryKey PrimaryKeyManager::findPrimaryKey(const OM::GP::WString& sFull, std::uint32_t hash) const
{
    if (sFull.empty())
        return ContentEntryPrimaryKey(0);
    AtomicReadWriteLock::ReadGuard guard(m_lock);
    // A count of 0 means the registry is not initialised or has been taken down, so there is no
    // index to search.
    if (m_nCount == 0)
        return ContentEntryPrimaryKey(0);
    return ContentEntryPrimaryKey(findLocked(sFull, hash));
}

const OM::GP::FileName& PrimaryKeyManager::getFileNameFromPrimaryKey(const ContentEntryPrimaryKey& key) const
{
    std::uint32_t k = key.getValue();
    {
        AtomicReadWriteLock::ReadGuard guard(m_lock);
        if (m_nCount != 0) {
            // A key past the count reads as key 0, the empty name.
            if (k >= m_nCount)
                k = 0;
            // The reference outlives the guard; it stays valid because blocks are freed only by
            // clearLocked.
            return nameAt(k);
        }
    }
    // Not initialised: there is no stored key 0 to hand out.
    static const OM::GP::FileName s_empty;
    return s_empty;
}

std::size_t PrimaryKeyManager::getCount() const
{
    // This check avoids taking a lock that was never created.
    if (!m_bInited)
        return 0;
    AtomicReadWriteLock::ReadGuard guard(m_lock);
    return m_nCount;
}

std::size_t PrimaryKeyManager::getCapacity() const
{
    if (!m_bInited)
        return 0;
    AtomicReadWriteLock::ReadGuard guard(m_lock);
    // The capacity counts every allocated slot, including key 0's.
    return m_blocks.size() * static_cast<std::size_t>(kGrowthStep);
}
