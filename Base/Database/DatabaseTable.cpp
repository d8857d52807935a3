/*
 * Compiles the three plain column table instances once, matching the header's extern declarations.
 */
#include "Base/Database/DatabaseTable.h"

template class DatabaseTable<OM::GP::FileName>;
template class DatabaseTable<EContentEntryTypes>;
template class DatabaseTable<std::vector<ContentEntryTrackCue>>;
