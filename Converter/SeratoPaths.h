#pragma once
// The colon paths of the tracks one Serato file names, built as
// SeratoPlaylistConverter::buildAbsoluteSongPath builds them, for a whole
// file's worth of tracks: the stored path is converted, checked against the
// volume and prefixed in one pass, into a buffer that is reused from track to
// track.

#include "OM/GP/Types.h"

class SeratoTrackPaths {
public:
    // sVolume: the volume part of the Serato file's own name.
    explicit SeratoTrackPaths(const OM::GP::WString& sVolume);

    // The colon path of a path Serato stored; valid until the next call.
    const OM::GP::WString& build(const OM::GP::WString& sSeratoPath);

private:
    OM::GP::WString m_sVolume;
    // The volume and the separator, followed by the last converted path.
    OM::GP::WString m_sOnVolume;
    // The last converted path alone, when its first folder names the volume.
    OM::GP::WString m_sAsStored;
};
