#pragma once
// Readers of Serato's library files: the "database V2" file, crate files and
// the nested crates of the "Subcrates" folder, plus the conversion of the
// volume-relative paths Serato stores into the system's file names.

#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Stream.h"
#include "OM/GP/Types.h"

#include <functional>
#include <string>
#include <vector>

class ContentCollectionMgr;
class ContentList;

class SeratoPlaylistConverter {
public:
    enum eErrors : int {
        eSuccess = 0,
        eUnknownVersion = 1,
        eNoTracks = 2,
        eFailure = 3,
        // A crate of the sub-crates folder was read, but its playlist could
        // not be made in the tree (a level with no name).
        eNoPlaylist = 4,
    };

    // Reads "database V2" of the folder and commits one track per 'pfil'
    // path. A malformed record ends the walk with eFailure; the tracks of the
    // records before it stay committed.
    eErrors parseDatabaseFile(const OM::GP::FileName& databaseDir, SmartPtr<ContentCollectionMgr> manager);
    // The "database V2" file of the folder.
    static OM::GP::FileName databaseFileOf(const OM::GP::FileName& databaseDir);
    // Reads `nLength` bytes of UTF-16 big-endian text. False for an odd or
    // non-positive length and for a body the stream cannot deliver in full.
    bool readUTF16String(OM::GP::Stream& stream, OM::GP::WString& sText, std::int32_t nLength) const;
    // The user's music folder followed by "ScratchLIVE"; true when it exists.
    bool getDefaultSeratoDatabaseDir(OM::GP::FileName& dir);

    // Reads the crate's tracks into the list, emptying it first unless
    // bAppend.
    eErrors parseCrate(const OM::GP::FileName& crate, SmartPtr<ContentList> list, bool bAppend);
    // Reads one crate of the sub-crates folder into the manager's tree: each
    // "%%"-separated level of its name becomes a playlist, with a folder
    // "<level>_" beside it for the next level. A crate that cannot be read
    // gives parseCrate's result; one whose bytes fail after some of its
    // tracks (m_sDamage) still makes its playlists, with those tracks.
    eErrors parseSubCrate(const OM::GP::FileName& crate, SmartPtr<ContentCollectionMgr> manager);
    // The folder "Subcrates" of the database folder; true when it exists.
    // When the system would not let it be looked at (a folder on the way
    // may not be entered), m_sReadError says why.
    bool getSubCratesFolder(const OM::GP::FileName& databaseDir, OM::GP::FileName& subCratesDir);
    // Splits the first level off a nested crate name.
    void getCurCrate(OM::GP::WString& sCurrent, OM::GP::WString& sRest);
    // The name a crate (or a level of a nested crate) takes in the tree. A
    // name beginning with '$' is the system's own to the collection file's
    // readers: such a playlist is never written, and such a folder is taken
    // for the node above it. That name takes "%%" in front, which no crate
    // level can hold, so it is kept apart from every other crate's. Any other
    // name stays as it is.
    static OM::GP::WString treeNameOf(const OM::GP::WString& sCrateName);
    // The tree names of a crate name's backslash-separated parts (the
    // folders on the way to its playlist, and the playlist's), each as
    // treeNameOf gives it; empty parts are left out.
    static std::vector<OM::GP::WString> treeNamesOf(const OM::GP::WString& sCrateName);
    // Those names as one tree path.
    static OM::GP::WString treePathOf(const OM::GP::WString& sCrateName);

    // The track's file name from the path Serato stored and the Serato file
    // that named it: the path is taken on the base file's volume, and a
    // first folder named like that volume is taken for the volume only when
    // that reading alone names a file (SeratoTrackPaths::build).
    void buildAbsoluteSongPath(const OM::GP::FileName& base, const OM::GP::WString& sSeratoPath,
                               OM::GP::FileName& result) const;
    void convertSlashToDirSeparator(OM::GP::WString& sText) const;
    void convertSlashToDirSeparator(OM::GP::FileName& name) const;

    // Deepest nesting of crate levels that is turned into playlists.
    static constexpr int kMaxCrateLevels = 20;

    // Told by the readers of each track path that names a folder (or a
    // volume): such a path makes no track and no row of a list, whether or
    // not anyone is told.
    std::function<void(const OM::GP::FileName&)> m_onFolder;

    // Why the last crate or database file read (parseCrate, parseSubCrate,
    // parseDatabaseFile) failed, when the system refused to open or read it,
    // or to look at it: its words ("Permission denied"); or when no file
    // stands at its path: what does, or that nothing does ("No such file or
    // directory", "it is a symbolic link that leads nowhere"). Empty after
    // any other outcome.
    std::string m_sReadError;
    // Whether the last crate read (parseCrate, parseSubCrate) failed because
    // its open found no file it could read at its path any more: removed, a
    // link that leads nowhere or round in a loop, or something other than a
    // file in its place. A crate the system refused to open, or whose look
    // or read failed after a good open whatever the errno (m_sReadError),
    // is not gone.
    bool m_bGone = false;
    // Where and how the bytes of the last crate or database file read failed
    // it, or which version it is when that is not known
    // (SeratoRecords::readDatabaseFile). Empty after any other outcome.
    std::string m_sDamage;
    // What the last crate read passed over at its end or among its records
    // (SeratoRecords::readCrateFile), where; empty when nothing was.
    std::string m_sPassedOver;

    // Whether a read that gave eRead stopped at a damage of the file's bytes
    // (m_sDamage), the tracks before it read.
    bool readBeforeDamage(eErrors eRead) const;

    // The system's words for the errno of a look at a file or folder that
    // failed; empty for 0 and for nothing there (ENOENT, ENOTDIR), which the
    // caller tells in its own words.
    static std::string causeOf(int nError);

private:
    // Whether the name a track path gave is no file's, telling m_onFolder.
    bool namesFolder(const OM::GP::FileName& name) const;
};

// '/' becomes the directory separator; everything else stays.
OM::GP::WChar slashToDirSeparator(OM::GP::WChar c);
// '/' and ':' swap places: a Serato path into the colon notation.
OM::GP::WChar convertSeratoCrateEntryChar(OM::GP::WChar c);
void convertSeratoCrateEntry(OM::GP::WString& sText);
// A "." or ".." component of a track's colon path. On the platform Serato
// paths come from they were ordinary names; here they would climb out of the
// folder they stand in, above the drive that holds the library (a crate
// handed to a DJ could point at any file the user may write). Such a path
// names no file.
bool namesNoFile(const OM::GP::FileName& file);
