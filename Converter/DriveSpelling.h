#pragma once
// Spells the path of an existing file as its drive holds it, where the drive
// finds names without regard to letter case (exFAT, FAT and their kin). A
// library moved from a Mac often names one file in several spellings
// (Music/House/Track.mp3, MUSIC/HOUSE/TRACK.MP3); each of them reaches the
// file, but each would be a collection entry of its own. Spelt as the drive
// holds it, every spelling is the one name of the file.
//
// Each folder tells once whether its names fold, by one look at a name of it
// in other letters; one that folds is listed once, and its names are then
// found in the listing. A folder whose names do not fold costs that one look
// and nothing more. While a scope is open on the thread (a converter's run)
// all this is kept; without one a call learns what it needs and forgets it.
// The outermost scope also keeps the folders' listings for the whole process
// (FolderListings), which the replacement of the tracks then lists no more.
// Names are matched as the drive matches them (DriveNameCase.h).

#include "OM/GP/FileName.h"
#include "OM/GP/Types.h"

#include <cstddef>

class DriveSpelling {
public:
    // Nested scopes share the outermost one's folders.
    DriveSpelling();
    ~DriveSpelling();
    DriveSpelling(const DriveSpelling&) = delete;
    DriveSpelling& operator=(const DriveSpelling&) = delete;

    // The colon path of the existing file `existing` names, with each of its
    // names that lies in a folder whose names fold spelt as that folder
    // lists it. False when that spelling is the one given, or when a folder
    // lists several names that could be the one asked for and none is
    // clearly it: such a name is kept as given.
    static bool find(const OM::GP::FileName& existing, OM::GP::WString& sHeld);

    // Folders listed (not taken from the listings kept), and folders asked
    // whether their names fold, by calls on this thread since it started.
    static std::size_t listingsMade();
    static std::size_t probesMade();

private:
    bool m_bOuter;
};
