// QDX collection files: each input is written as a ".qdx" file and loaded by
// the collection manager, as a user's collection file is loaded. Checks
// beyond the sanitizers:
// - the result is one of the load codes for an existing file (0 to 3);
// - a failed load (2, 3) leaves an empty collection and a tree with only the
//   root;
// - whatever loaded is saved and loads back with result 0: a collection the
//   reader accepts must never be written so that it cannot be read again,
//   nor lose a track on the way.

#include "FuzzSupport.h"

#include "Base/Database/ContentCollection.h"
#include "Base/Database/ContentCollectionMgr.h"

#include "OM/GP/FileTypeManager.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string s_sFile;
OM::GP::FileName s_file;
OM::GP::FileName s_saved;

OM::GP::FileName typedName(const std::string& path)
{
    OM::GP::FileName name = omfuzz::fileNameOf(path, false);
    OM::GP::FileTypeManager::determineType(name);
    return name;
}

[[noreturn]] void fault(const char* pWhat, int nResult)
{
    std::fprintf(stderr, "%s (result %d)\n", pWhat, nResult);
    std::abort();
}

bool isEmpty(const ContentCollectionMgr& manager)
{
    return manager.getContentCollection()->getEntryCount() == 0 && manager.getStructureMap().empty();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    omfuzz::startServices();
    s_sFile = omfuzz::workDir() + "input.qdx";
    s_file = typedName(s_sFile);
    s_saved = typedName(omfuzz::workDir() + "saved.qdx");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    omfuzz::writeInput(s_sFile, data, size);
    ContentCollectionMgr& manager = *omfuzz::manager();
    const int nLoad = manager.serialize(s_file, false, false, true, false, nullptr);
    if (nLoad < 0 || nLoad > 3)
        fault("load of an existing file", nLoad);
    if (nLoad >= 2 && !isEmpty(manager))
        fault("a failed load left entries or lists behind", nLoad);
    if (nLoad <= 1) {
        const std::size_t nTracks = manager.getContentCollection()->getEntryCount();
        const int nSave = manager.serialize(s_saved, true, true, true, false, nullptr);
        if (nSave != 0)
            fault("the loaded collection could not be saved", nSave);
        const int nReload = manager.serialize(s_saved, false, false, true, false, nullptr);
        if (nReload != 0)
            fault("the saved collection does not load back", nReload);
        if (manager.getContentCollection()->getEntryCount() != nTracks)
            fault("the saved collection loads back with another number of tracks", nReload);
    }
    omfuzz::resetAfterInput();
    return 0;
}
