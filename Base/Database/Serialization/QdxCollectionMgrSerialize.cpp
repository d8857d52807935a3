// Load and save of the collection file (ContentCollectionMgr::serialize).
//
// The manager's member lives with the file layer it drives: the collection
// library is linked below this one, so the QDX nodes are only at hand here.

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentCollectionMgrLock.h"
#include "Base/Database/Serialization/QdxRootNode.h"
#include "Base/Database/Serialization/SaxSerialization.h"
#include "Base/Utils/Log.h"

#include "OM/GP/DiskLookupScope.h"
#include "OM/GP/FileManager.h"
#include "OM/GP/String.h"

#include <pthread.h>

#include <functional>
#include <stdexcept>

namespace {

const OM::GP::WString sRootName(u"QDX");

// Result codes of serialize.
enum ESerializeResult : int {
    eSerializeDone = 0,
    eSerializeReadOldVersion = 1,
    eSerializeFailed = 2,
    eSerializeReadNewerVersion = 3,
    eSerializeNoFile = 4,
};

void logFailure(const char* pWhat, const OM::GP::FileName& file, const char* pReason)
{
    OM::GP::WString sText = OM::GP::StringASCII(OM::GP::CharSequence<char>(pWhat));
    sText += file.getFull();
    Log::log(eVerbosityWarning, sText);
    if (pReason && *pReason) {
        const std::string sReason(pReason);
        Log::log(eVerbosityDebug, OM::GP::WString(sReason.begin(), sReason.end()));
    }
}

// The folder that holds the file: its volume and directory.
OM::GP::FileName folderOf(const OM::GP::FileName& file)
{
    return OM::GP::FileName(file.getVolume() + file.getDir());
}

} // namespace

int ContentCollectionMgr::serialize(const OM::GP::FileName& file, bool bSave, bool, bool bResetBeforeLoad,
                                    bool bRootFlag, volatile bool* pAbort, std::string* pWhy)
{
    if (bSave) {
        return runAsOwner([&] {
            const SmartPtr<ContentCollectionMgr> self(this);
            const QdxSax::QdxRootNode root(self, sRootName, folderOf(file), getFileVersion(), false);
            std::string sWhy;
            try {
                // The file is replaced whole or not at all; a failed write
                // leaves an existing file as it was.
                if (SaxSerialization::write(file, &root, &sWhy))
                    return static_cast<int>(eSerializeDone);
            } catch (const std::exception& error) {
                sWhy = error.what();
            }
            logFailure("Could not write collection/playlist file:", file, sWhy.c_str());
            if (pWhy)
                *pWhy = sWhy;
            return static_cast<int>(eSerializeFailed);
        });
    }
    return runAsOwner([&] {
        if (bResetBeforeLoad)
            reset(true);
        if (!OM::GP::FileManager::existsFile(file))
            return static_cast<int>(eSerializeNoFile);
        return loadDocument(file, bRootFlag,
                            [&](SaxNodeRead* pRoot) { SaxSerialization::abortableRead(file, pRoot, pAbort); });
    });
}

int ContentCollectionMgr::loadFromMemory(const std::uint8_t* pData, std::size_t nSize, const OM::GP::FileName& file,
                                         bool bResetBeforeLoad, bool bRootFlag, volatile bool* pAbort)
{
    static const std::uint8_t kNothing = 0;
    if (!pData)
        pData = &kNothing;
    return runAsOwner([&] {
        if (bResetBeforeLoad)
            reset(true);
        return loadDocument(file, bRootFlag, [&](SaxNodeRead* pRoot) {
            SaxSerialization::abortableRead(pData, nSize, pRoot, pAbort);
        });
    });
}

int ContentCollectionMgr::runAsOwner(const std::function<int()>& pass)
{
    setChanged();

    CriticalSectionGuard entries(m_csEntries);
    CriticalSectionGuard lists(m_csLists);

    // For the whole pass the calling thread stands in as owner thread, so the
    // reader's commits apply at once; the owner and the flag come back
    // however the pass ends.
    struct OwnerStandIn {
        ContentCollectionMgr& mgr;
        pthread_t savedOwner;
        explicit OwnerStandIn(ContentCollectionMgr& m) : mgr(m), savedOwner(m.m_ownerThreadId.load())
        {
            mgr.m_ownerThreadId.store(pthread_self());
            mgr.m_bSerializing = true;
        }
        ~OwnerStandIn()
        {
            mgr.m_bSerializing = false;
            mgr.m_ownerThreadId.store(savedOwner);
        }
    } standIn(*this);
    return pass();
}

int ContentCollectionMgr::loadDocument(const OM::GP::FileName& file, bool bRootFlag,
                                       const std::function<void(SaxNodeRead*)>& read)
{
    const SmartPtr<ContentCollectionMgr> self(this);
    QdxSax::QdxRootNode root(self, sRootName, folderOf(file), getFileVersion(), bRootFlag);
    try {
        // Every track's path is looked up on the disk as it is read: the
        // mount table is polled once for the whole file, not once per track.
        const OM::GP::DiskLookupScope lookups;
        read(&root);
        return root.getVersion() <= 13 ? eSerializeReadOldVersion : eSerializeDone;
    } catch (const std::runtime_error& error) {
        logFailure("Could not read collection/playlist file:", file, error.what());
        reset(true);
        return root.getVersion() >= 15 ? eSerializeReadNewerVersion : eSerializeFailed;
    } catch (...) {
        logFailure("Could not read collection/playlist file:", file, nullptr);
        reset(true);
        return eSerializeFailed;
    }
}
