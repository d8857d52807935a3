#include "Converter/App.h"

#include "Base/Utils/TempOwnership.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

bool removeDirRecursive(const OM::GP::FileName& dir)
{
    if (dir.getKind() != OM::GP::FileName::eKindDir)
        return false;
    std::string sPath = dir.getSystemPath(false);
    while (sPath.size() > 1 && sPath.back() == '/')
        sPath.pop_back();
    if (sPath.empty())
        return false;
    // The folder itself must be a real folder, not a link to one.
    const int fd = ::open(sPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!TempOwnership::emptyFolder(fd))
        return false;
    return ::rmdir(sPath.c_str()) == 0;
}
