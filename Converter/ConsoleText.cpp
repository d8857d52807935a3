/*
 * Converts names and paths to UTF-8 text for console lines, and names the kind of a file-system
 * object that is not a regular file.
 */
#include "Converter/ConsoleText.h"

#include "OM/GP/String.h"

#include <sys/stat.h>

std::string consoleName(const OM::GP::WString& sName)
{
    return OM::GP::wstrToUTF8(sName);
}

std::string consoleName(const OM::GP::FileName& file)
{
    return OM::GP::wstrToUTF8(file.getNameWithExtension());
}

void appendConsoleName(const OM::GP::FileName& file, std::string& sOut)
{
    OM::GP::appendUTF8(file.getNameWithExtension(), sOut);
}

std::string consolePath(const OM::GP::FileName& name)
{
    std::string sPath = name.getSystemPath(false);
    // An empty system path falls back to the text of getFull, so the line still names something.
    if (sPath.empty())
        sPath = OM::GP::wstrToUTF8(name.getFull());
    return sPath;
}

const char* objectKindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return nullptr;
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    // A mode that matches none of the tests above, such as an lstat mode of a symbolic link, reads
    // as "no file".
    return "no file";
}
