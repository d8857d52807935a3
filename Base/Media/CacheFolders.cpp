/*
 * Builds cache folder paths from a root or folder name and a digest, and creates folders on
 * demand. A separator is added only to a non-empty path lacking one, so an empty root yields a
 * path that starts with the folder name.
 */
#include "Base/Media/CacheFolders.h"

#include "Base/Media/MD5.h"

#include "OM/GP/FileManager.h"

using OM::GP::FileName;
using OM::GP::WString;

namespace CacheFolders {

namespace {

WString withSeparator(WString sPath)
{
    if (!sPath.empty() && sPath.back() != FileName::DIR_SEPARATOR)
        sPath += FileName::DIR_SEPARATOR;
    return sPath;
}

} // namespace

WString below(const FileName& root, const char16_t* sName)
{
    return withSeparator(root.getVolume() + root.getDir()) + sName + FileName::DIR_SEPARATOR;
}

WString subFolderPath(const FileName& folder, const std::uint32_t* pDigest)
{
    return withSeparator(folder.getFull()) + CacheNames::subFolder(pDigest) + FileName::DIR_SEPARATOR;
}

// An existing folder short-circuits; after createDir the folder is checked again, so a reported
// success without a folder still counts as failure.
bool ensure(const FileName& folder)
{
    return OM::GP::FileManager::existsDir(folder) ||
           (OM::GP::FileManager::createDir(folder) && OM::GP::FileManager::existsDir(folder));
}

} // namespace CacheFolders
