#include "Converter/ConsoleText.h"

#include "OM/GP/String.h"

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
    if (sPath.empty())
        sPath = OM::GP::wstrToUTF8(name.getFull());
    return sPath;
}
