#pragma once
// What a replacement needs to know of the folder its file lies in, learnt
// once per folder and kept until the next batch of replacements opens or
// closes (a converter's run):
//
// - The hidden new files that an earlier run left there, ".NAME.cvtmp-XXXXXX"
//   (after kill -9, a power cut or a pulled drive). A file's stale copies are
//   removed when the file is replaced again. A new file is locked (flock) for
//   as long as its replacement runs, so a copy that another running process
//   holds locked is never taken for stale; and only a file of the user the
//   run runs as is removed, never one of another user that looks alike.
// - Whether the folder finds names without regard to letter case (FAT and its
//   kin). There a path taken from elsewhere (a database) may spell the file's
//   name, or its folders' names, in other letters. A FUSE driver of such a
//   drive gives each spelling an inode of its own, with its own cached state
//   and contents for about a second, and its own locks: a file is only ever
//   looked at, read, written, locked and renamed over through the path the
//   drive holds, so that two spellings (two entries of a library, two runs)
//   meet on one file. Names are matched as exFAT matches them, through its
//   up-case table (DriveNameCase.h).
//
// The folder is listed once, when the first of its files is replaced or found
// spelt otherwise than the folder holds it (and each folder above it, up to
// the drive's top, when its path is spelt otherwise); later calls ask tables.
// While a run keeps listings (FolderListings) the tables are built from the
// run's listing of the folder, which the spelling of the database's paths
// may have made already, and built again when another user lists the folder
// anew; forgetting the tables keeps the run's listings.
// The letter case is told by one lookup of the first name there that has a
// letter to change: a folder that finds a file by that other spelling
// ignores letter case unless it lists both spellings.
//
// Used under the process-wide tag lock, like the writers (heldFolders
// alone may be called from anywhere).

#include <cstdint>
#include <string>

class ReplaceFolders {
public:
    // The new file's name for a file of this name, with "XXXXXX" for mkstemp:
    // "." + the name (cut to leave room) + ".cvtmp-XXXXXX".
    static std::string newFileName(const std::string& sName);

    // The path through which the existing file at sPath is reached: sPath,
    // or, in a folder that ignores letter case, the path with the file's
    // name as the folder holds it and each of its folders, up to the first
    // that tells letter case, as its parent holds it.
    static std::string heldPath(const std::string& sPath);

    // sPath with its folders spelt as the drive holds them, where its names
    // fold (as heldPath does); the file's own name stays as given. Learnt
    // afresh on every call and touching no table: for a file looked at once
    // (a collection written), from any thread.
    static std::string heldFolders(const std::string& sPath);

    // Before a new file is made for the file sDir + "/" + sName (the name as
    // the folder holds it): removes the file's stale new files (those of its
    // name that the folder's listing found, that belong to this user and
    // that nobody holds locked).
    static void prepare(const std::string& sDir, const std::string& sName);

    // Forgets every folder: the next replacement in each lists it again, or
    // takes the listing the run keeps of it.
    static void forget();

    // For tests: how many folder listings were made for these tables so far
    // (a listing the run kept already is not made again).
    static std::uint64_t listings() noexcept;
};
