#include "Base/Database/ContentEntryTrack.h"

#include "Base/Database/Serialization/QdxPath.h"

// In a unit of its own: only the collection-file reader calls it, and only
// that reader's library brings the path notation along.
bool ContentEntryTrack::convertQDXPathToFileName(const OM::GP::WString& sVolume, const OM::GP::WString& sDir,
                                                 const OM::GP::WString& sFile, OM::GP::FileName* pResult,
                                                 IAppBase*, int nVersion)
{
    OM::GP::WString sPath = sVolume;
    if (sDir.empty())
        sPath += OM::GP::FileName::DIR_SEPARATOR;
    else
        sPath += sDir;
    sPath += sFile;
    if (pResult)
        pResult->setFull(convertPath(false, nVersion, sPath));
    return true;
}
