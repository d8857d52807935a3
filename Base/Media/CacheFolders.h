#pragma once
// The folders of the media caches (stripes, transients, cover art): a folder
// of its own below the collection's root, holding the sub-folders "000" to
// "127" that a digest picks.

#include "OM/GP/FileName.h"

#include <cstdint>

namespace CacheFolders {

// The path of the folder sName in the root's folder, ending in a separator.
OM::GP::WString below(const OM::GP::FileName& root, const char16_t* sName);

// The path of the digest's sub-folder of a cache folder, ending in a
// separator.
OM::GP::WString subFolderPath(const OM::GP::FileName& folder, const std::uint32_t* pDigest);

// Finds the folder or makes it; true when it exists afterwards.
bool ensure(const OM::GP::FileName& folder);

} // namespace CacheFolders
