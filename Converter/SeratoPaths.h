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
    // Serato writes a path relative to the drive. A path whose first folder
    // is named like the volume also reads as a path from the volume itself
    // (a drive mounted on a folder named like its top folder, or a path a
    // user wrote from the volume's name): only then is the disk asked, and
    // the drive-relative reading is taken unless the other one alone names
    // a file.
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
    // gave, without converting or looking it up again. A new name that
    // names nothing on the disk is spelt as the drive spells it when the
    // drive holds it in another Unicode normalization form, and a new name
    // of a file on a drive whose names fold as the drive holds it; `key`
    // then becomes the registry's key of that spelling, if it has one.
    const OM::GP::FileName& nameOfLast(ContentEntryPrimaryKey& key);

private:
    // The registry's key of a colon path, null when it has none.
    static ContentEntryPrimaryKey keyOf(const OM::GP::WString& sFull);
    // For a path with two readings, held in m_sOnVolume and m_sOther:
    // whether m_sOther holds the one taken, which is then the reading from
    // the volume's name (it alone names a file) or either reading as the
    // drive spells it in another Unicode normalization form.
    bool takeOtherReading();
    // m_name, which names nothing on the disk, becomes the drive's spelling
    // of it in another normalization form; false when the drive holds none.
    bool takeOtherForm();
    // m_name, an existing file, becomes the spelling the drive holds it by
    // where its names fold (DriveSpelling); false when that is the one
    // given.
    bool takeHeldSpelling();

    OM::GP::WString m_sVolume;
    // The volume and the separator, followed by the last converted path.
    OM::GP::WString m_sOnVolume;
    // The last converted path when it is not m_sOnVolume (as written): the
    // path alone, its first folder naming the volume, or the reading taken
    // as the drive spells it.
    OM::GP::WString m_sOther;
    // Whether the last converted colon path is m_sOther (else m_sOnVolume).
    bool m_bLastOther = false;
    // The last new name; cleared, it keeps the storage of its texts.
    OM::GP::FileName m_name;
};
