#pragma once
// The process-wide registry of primary keys: every file the collection knows
// gets one small consecutive key the first time its path is seen, and the key
// leads back to the file name. It sits on every track's road (tens of
// thousands of tracks per library), so both directions cost O(1): key to name
// is an index into fixed blocks, name to key one hash lookup that touches
// about one cache line besides the stored path.
//
// Paths are compared exactly: two paths that differ only in letter case get
// two keys, since the file system may well hold both.

#include "Base/Database/ContentEntryPrimaryKey.h"
#include "Base/Database/PrimaryKeyIndex.h"
#include "Base/Utils/AtomicReadWriteLock.h"
#include "OM/GP/FileName.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class PrimaryKeyManager {
public:
    // Key slots are added in blocks of this many; stored names never move.
    static constexpr std::uint32_t kGrowthStep = 10000;

    // The process's one registry, made (not initialised) on the first call.
    // The first call is made on the main thread during start-up.
    static PrimaryKeyManager* getInstance();
    // Deletes the instance, taking down what init() made if deInit() has
    // not.
    static void destroy();

    // A registry of its own, for a caller that does not want the process one.
    PrimaryKeyManager();
    ~PrimaryKeyManager();
    PrimaryKeyManager(const PrimaryKeyManager&) = delete;
    PrimaryKeyManager& operator=(const PrimaryKeyManager&) = delete;

    // Creates the lock and stores the empty file name as key 0. Does nothing
    // when the registry is initialised already. A lock that cannot be created
    // leaves as an exception and the registry stays uninitialised.
    void init();
    // Deletes every stored name and the lock; init() may follow again.
    // Does nothing when the registry is not initialised.
    void deInit();

    // The key of the name's full path, registered as the next key when the
    // path is new. The empty path is key 0 and is never registered.
    // The registry's own name of a key (as getFileNameFromPrimaryKey hands
    // it out) is known by where it lies, without a lookup of its path.
    ContentEntryPrimaryKey getPrimaryKeyFromFileName(const OM::GP::FileName& name);
    // The same for a caller that has just looked the path up without finding
    // it: hash is PrimaryKeyIndex::hashOf(name.getFull()), and the path is
    // looked up again only where it is registered.
    ContentEntryPrimaryKey getPrimaryKeyFromFileName(const OM::GP::FileName& name, std::uint32_t hash);
    // The same, for an entry that already has a key and gets a new name. The
    // old key keeps its old name.
    ContentEntryPrimaryKey changeFileNameAndGetPrimaryKey(const OM::GP::FileName& name);
    // The key of a full path registered already, key 0 when it is not: a
    // caller that holds only the text learns whether the name is known
    // without making (and parsing) a file name.
    ContentEntryPrimaryKey findPrimaryKey(const OM::GP::WString& sFull) const;
    // The same with the path's hash (PrimaryKeyIndex::hashOf) made already.
    ContentEntryPrimaryKey findPrimaryKey(const OM::GP::WString& sFull, std::uint32_t hash) const;
    // The stored name of the key; the empty name of key 0 for a key never
    // handed out. The reference stays valid until deInit().
    const OM::GP::FileName& getFileNameFromPrimaryKey(const ContentEntryPrimaryKey& key) const;

    // Number of keys in use, key 0 included (0 when not initialised).
    std::size_t getCount() const;
    // Number of key slots allocated.
    std::size_t getCapacity() const;

    static PrimaryKeyManager* s_pInstance;

private:
    // The names themselves, not pointers to them: a name of its own on the
    // heap cost an allocation and a pointer per key.
    using Block = std::array<OM::GP::FileName, kGrowthStep>;

    // Called with the lock held.
    const OM::GP::FileName& nameAt(std::uint32_t key) const { return (*m_blocks[key / kGrowthStep])[key % kGrowthStep]; }
    std::uint32_t findLocked(const OM::GP::WString& path, std::uint32_t hash) const;
    // The key whose stored name the name is, 0 for any other name.
    std::uint32_t storedKeyLocked(const OM::GP::FileName& name) const;
    // Called with the write lock held.
    std::uint32_t appendLocked(const OM::GP::FileName& name, std::uint32_t hash);
    void clearLocked();

    bool m_bInited;
    mutable AtomicReadWriteLock m_lock;
    std::vector<std::unique_ptr<Block>> m_blocks;
    std::uint32_t m_nCount;
    // Full path -> key, over the paths of the stored names.
    PrimaryKeyIndex m_index;
};
