#pragma once
// What a replacement needs to know of the folder its file lies in, learnt
// once per folder and kept until the next batch of replacements opens or
// closes (a converter's run):
//
// - The hidden new files that an earlier run left there, ".NAME.cvtmp-XXXXXX"
//   (after kill -9, a power cut or a pulled drive). A file's stale copies are
//   removed when the file is replaced again. A new file is locked (flock) for
//   as long as its replacement runs, so a copy that another running process
//   holds locked is never taken for stale.
// - Whether the folder finds names without regard to letter case (FAT and its
//   kin). There a path taken from elsewhere (a database) may spell the file's
//   name in other letters, and a rename to that spelling would rename the
//   file: the replacement takes the name the folder holds.
//
// The folder is listed once, when the first of its files is replaced; later
// replacements ask tables. The letter case is told by one lookup of the first
// name there that has a letter to change.
//
// Used under the process-wide tag lock, like the writers.

#include <sys/stat.h>

#include <cstdint>
#include <string>

class ReplaceFolders {
public:
    // The new file's name for a file of this name, with "XXXXXX" for mkstemp:
    // "." + the name (cut to leave room) + ".cvtmp-XXXXXX".
    static std::string newFileName(const std::string& sName);

    // Before a new file is made for the file sDir + "/" + sName, whose state
    // is `target`: removes the file's stale new files (those of its name that
    // the folder's listing found and nobody holds locked), and sets sHeld to
    // the name under which the folder holds the file when that is not sName
    // (a folder that ignores letter case, holding it in other letters); else
    // sHeld is emptied.
    static void prepare(const std::string& sDir, const std::string& sName, const struct stat& target,
                        std::string& sHeld);

    // Forgets every folder: the next replacement in each lists it again.
    static void forget();

    // For tests: how many folder listings were made so far.
    static std::uint64_t listings() noexcept;
};
