/*
 * Every path id gets the same placeholder file name.
 */
#include "Base/Media/ZendrixPaths.h"

OM::GP::FileName ZendrixPaths::getPath(EPaths)
{
    return OM::GP::FileName(OM::GP::WString(u"FAKE"));
}
