#include "Base/Database/Serialization/QdxTrackRead.h"

#include "Base/Database/AudioFileTags/id3v2/TagLibId3v2FileTag.h"

namespace QdxSax {

// A genre number of an old collection file names the same genre as one in an
// ID3v2 tag does.
OM::GP::WString genreNameOfId(int nGenre)
{
    return TagLibId3v2FileTag::getGenreString(nGenre);
}

} // namespace QdxSax
