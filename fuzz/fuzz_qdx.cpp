// QDX collection files, parsed in memory: the main target of the
// collection-file reader. Each input is loaded by the collection manager
// from memory, through the same reader and commits as a file; fuzz_qdx_file
// takes the slower road through the disk and round-trips what loaded.
// Checks beyond the sanitizers: the result is one of the load codes (0 to
// 3), and a failed load (2, 3) leaves an empty collection, no music folder
// and a tree with only the root.

#include "FuzzSupport.h"

#include "Base/Database/ContentCollection.h"
#include "Base/Database/ContentCollectionMgr.h"

#include "OM/GP/FileTypeManager.h"

#include <cstdio>
#include <cstdlib>

namespace {

OM::GP::FileName s_file;

[[noreturn]] void fault(const char* pWhat, int nResult)
{
    std::fprintf(stderr, "%s (result %d)\n", pWhat, nResult);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    omfuzz::startServices();
    // Named as a file in the work folder would be; nothing is written there.
    s_file = omfuzz::fileNameOf(omfuzz::workDir() + "input.qdx", false);
    OM::GP::FileTypeManager::determineType(s_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ContentCollectionMgr& manager = *omfuzz::manager();
    const int nLoad = manager.loadFromMemory(data, size, s_file, false, false, nullptr);
    if (nLoad < 0 || nLoad > 3)
        fault("load result out of range", nLoad);
    if (nLoad >= 2) {
        const ContentCollection& collection = *manager.getContentCollection();
        if (collection.getEntryCount() != 0 || !collection.getMusicFolders().empty() ||
            !manager.getStructureMap().empty() || !manager.getRootStructure().m_mapChildren.empty())
            fault("a failed load left entries, folders or lists behind", nLoad);
    }
    omfuzz::resetAfterInput();
    return 0;
}
