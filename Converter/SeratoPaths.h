#pragma once
// The colon paths of the tracks one Serato file names, built as
// SeratoPlaylistConverter::buildAbsoluteSongPath builds them, for a whole
// file's worth of tracks: the stored path is converted, checked against the
// volume and prefixed in one pass, into a buffer that is reused from track to
// track.

#include "Base/Database/ContentEntryPrimaryKey.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Types.h"

class SeratoTrackPaths {
public:
    // sVolume: the volume part of the Serato file's own name.
    explicit SeratoTrackPaths(const OM::GP::WString& sVolume);

    // The colon path of a path Serato stored; valid until the next call.
    const OM::GP::WString& build(const OM::GP::WString& sSeratoPath);
    // The file name of a path Serato stored, valid until the next call: the
    // name the primary keys hold for the colon path when it is known
    // already (a track named twice, or by a crate after the database), else
    // a name made from it. Only a new name is parsed, which looks at the
    // disk.
    const OM::GP::FileName& name(const OM::GP::WString& sSeratoPath);
    // The registry's own name of a path Serato stored, registered first
    // when the path is new (made as name() makes it): the path is converted
    // and looked up once. Valid until the registry is taken down.
    const OM::GP::FileName& registeredName(const OM::GP::WString& sSeratoPath);
    // The key the registry holds for the colon path of a path Serato
    // stored; the null key when the path is not registered.
    ContentEntryPrimaryKey storedKey(const OM::GP::WString& sSeratoPath);
    // name() for the path the last storedKey() converted, with the key it
    // gave, without converting or looking it up again.
    const OM::GP::FileName& nameOfLast(const ContentEntryPrimaryKey& key);

private:
    // The registry's key of a colon path, null when it has none.
    static ContentEntryPrimaryKey keyOf(const OM::GP::WString& sFull);

    OM::GP::WString m_sVolume;
    // The volume and the separator, followed by the last converted path.
    OM::GP::WString m_sOnVolume;
    // The last converted path alone, when its first folder names the volume.
    OM::GP::WString m_sAsStored;
    // Whether the last converted colon path is m_sAsStored (else m_sOnVolume).
    bool m_bLastAsStored = false;
    // The last new name; cleared, it keeps the storage of its texts.
    OM::GP::FileName m_name;
};
