/*
 * Compiles once each indexed column table the header declares extern, so no other file
 * instantiates them.
 */
#include "Base/Database/DatabaseTableIndexedMap.h"

template class DatabaseTableIndexedMap<bool>;
template class DatabaseTableIndexedMap<std::int32_t>;
template class DatabaseTableIndexedMap<float>;
template class DatabaseTableIndexedMap<boost::posix_time::ptime>;
template class DatabaseTableIndexedMap<OM::GP::WString>;
// A second text table, ordered and hashed caseless.
template class DatabaseTableIndexedMap<OM::GP::WString, lesscasecmp>;
