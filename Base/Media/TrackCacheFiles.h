#pragma once
// What the stripe and transient caches share: a cache folder below a root,
// 128 sub-folders named after the digest of a track's identity, a file named
// by the digest's 28-character text, and a file header of a version byte 4,
// the identity's size (256) and the identity itself. Files are written under
// a temporary name in their sub-folder and renamed into place only when
// every byte and the close succeeded, so a failed write never leaves a cut
// file under the cache name.

#include "Base/Database/TrackID.h"

#include "OM/GP/BoundedReader.h"
#include "OM/GP/FileName.h"

#include <cstdint>
#include <vector>

namespace TrackCacheFiles {

constexpr std::uint8_t kFileVersion = 4;
constexpr std::size_t kHeaderBytes = 1 + 4 + TrackID::size();
// Far beyond any real stripe or transient list; caps what one file can make
// a reader allocate.
constexpr std::uint64_t kMaxFileBytes = 256u << 20;

// Sets `directory` to root + sName + ':' and makes the folder when missing;
// true when it exists afterwards.
bool initFolder(OM::GP::FileName& directory, const OM::GP::FileName& root, const char16_t* sName);

// The file name of the identity's cache file; with bCreate also makes the
// cache folder and the sub-folder. False only when bCreate is set and a
// folder can be neither found nor made (file unchanged).
bool fileName(const OM::GP::FileName& directory, const TrackID& id, OM::GP::FileName& file, bool bCreate);

// The file's bytes after a version-4 header, with the stored identity copied
// to *pStoredId when given. False for a missing file or another version.
bool readFile(const OM::GP::FileName& file, std::vector<unsigned char>& bytes, std::size_t& bodyOffset,
              TrackID* pStoredId);

// The header for `id` followed by `body`, written as described above.
bool writeFile(const OM::GP::FileName& file, const TrackID& id, const std::vector<unsigned char>& body);

void appendU32(std::vector<unsigned char>& out, std::uint32_t value);

} // namespace TrackCacheFiles
