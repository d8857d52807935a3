#include "Base/Database/Serialization/QdxTrackRead.h"

#include <taglib/id3v1genres.h>

namespace QdxSax {

OM::GP::WString genreNameOfId(int nGenre)
{
    // The file's genre numbers end with the list as it stood then; later
    // additions to the list are not theirs.
    if (nGenre < 0 || nGenre > 147)
        return OM::GP::WString();
    const std::string sName = TagLib::ID3v1::genre(nGenre).to8Bit(true);
    return OM::GP::WString(sName.begin(), sName.end());
}

} // namespace QdxSax
