#include "Converter/SeratoPlaylistConverter.h"

using OM::GP::FileName;
using OM::GP::WChar;
using OM::GP::WString;

WChar slashToDirSeparator(WChar c)
{
    return c == u'/' ? FileName::DIR_SEPARATOR : c;
}

WChar convertSeratoCrateEntryChar(WChar c)
{
    if (c == u'/')
        return FileName::DIR_SEPARATOR;
    if (c == FileName::DIR_SEPARATOR)
        return u'/';
    return c;
}

void convertSeratoCrateEntry(WString& sText)
{
    for (WChar& c : sText)
        c = convertSeratoCrateEntryChar(c);
}

void SeratoPlaylistConverter::convertSlashToDirSeparator(WString& sText) const
{
    for (WChar& c : sText)
        c = slashToDirSeparator(c);
}

void SeratoPlaylistConverter::convertSlashToDirSeparator(FileName& name) const
{
    WString sFull = name.getFull();
    convertSlashToDirSeparator(sFull);
    name.setFull(sFull);
}

void SeratoPlaylistConverter::buildAbsoluteSongPath(const FileName& base, const WString& sSeratoPath,
                                                    FileName& result) const
{
    WString sPath = sSeratoPath;
    convertSeratoCrateEntry(sPath);

    // The base is a colon path already (made from a system path), so its
    // volume is taken as it stands: swapping its '/' would break a volume or
    // folder whose name holds a ':'. The first folder of the Serato path is
    // compared without parsing it as a file name, which would look at the
    // disk once per track.
    const WString::size_type firstSep = sPath.find(FileName::DIR_SEPARATOR);
    const WString sFirst = sPath.substr(0, firstSep);
    if (sFirst == base.getVolume()) {
        result.setFull(sPath);
        return;
    }
    WString sFull;
    sFull.reserve(base.getVolume().size() + 1 + sPath.size());
    sFull += base.getVolume();
    sFull += FileName::DIR_SEPARATOR;
    sFull += sPath;
    result.setFull(sFull);
}

bool namesNoFile(const FileName& file)
{
    const WString& sFull = file.getFull();
    WString::size_type start = 0;
    for (;;) {
        const WString::size_type end = sFull.find(FileName::DIR_SEPARATOR, start);
        const WString::size_type n = (end == WString::npos ? sFull.size() : end) - start;
        if ((n == 1 || n == 2) && sFull.compare(start, n, u"..", n) == 0)
            return true;
        if (end == WString::npos)
            return false;
        start = end + 1;
    }
}
