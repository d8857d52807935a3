#pragma once
// The cover-art cache: pictures kept by text id in three formats (0 fitted
// inside 186 x 125, 1 75 x 75, 2 56 x 56), in memory and as files below the
// folder "Coverart" of the root given to init. One instance per process,
// made by staticInit and held in OM::PAT::Singleton<CoverArtManager>.
//
// The cache's store (resizing, picture ids, cache files) is not part of this
// build: init leaves the instance not ready, and a cache that is not ready
// stores nothing, finds nothing and knows no id.

#include "Base/Utils/Singleton.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Types.h"

namespace OM {
namespace UIA {
class Picture;
}
} // namespace OM

class CoverArtManager : public OM::PAT::Singleton<CoverArtManager> {
public:
    enum ECoverArtFormat : int {
        eFormatLarge = 0, // fitted inside 186 x 125
        eFormatMedium = 1, // 75 x 75
        eFormatSmall = 2, // 56 x 56
    };

    // Makes the instance when there is none and starts it; the result of
    // init.
    static bool staticInit(const OM::GP::FileName& root);
    // Destroys the instance; nothing when there is none.
    static void staticDeinit();

    // Registers itself as the instance; not ready.
    CoverArtManager();
    ~CoverArtManager();
    CoverArtManager(const CoverArtManager&) = delete;
    CoverArtManager& operator=(const CoverArtManager&) = delete;

    // False: the cache stays not ready and makes no folder.
    bool init(const OM::GP::FileName& root);
    bool isReady() const noexcept { return m_bReady; }

    // False when not ready; id is left alone. The caller keeps the picture.
    bool setCoverArt(OM::GP::WString& sId, const OM::UIA::Picture* pPicture);
    bool setCoverArtPNG(OM::GP::WString& sId, OM::GP::FileName file);
    bool setCoverArtJPG(OM::GP::WString& sId, OM::GP::FileName file);
    // Null when not ready.
    OM::UIA::Picture* getCoverArt(const OM::GP::WString& sId, ECoverArtFormat eFormat, bool bKeep);
    // Whether the cache holds a picture for the id; false when not ready and
    // for the empty id.
    bool exists(const OM::GP::WString& sId);
    // The cover-art folder; empty when not ready.
    OM::GP::FileName getCollectionDir() const { return m_directory; }
    // Null: the program has no default pictures.
    OM::UIA::Picture* getCopyOfDefaultPicture(int nFormat) const;

private:
    bool m_bReady;
    OM::GP::FileName m_directory;
};
