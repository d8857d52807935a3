#pragma once
// What stands where a crate is looked for. Serato's "Subcrates" folder, and a
// path given on the command line, may hold anything a folder can: only a
// file, or a symbolic link to one, is read as a crate. Everything is looked
// at without being opened, so that a named pipe is never waited on.

#include "OM/GP/FileName.h"
#include "OM/GP/FileType.h"
#include "OM/GP/Types.h"

#include <string>
#include <vector>

// Why no crate can be read at the system path, as the end of an error line
// ("does not exist", "is a folder, not a crate file", ...); empty when a file,
// or a symbolic link to one, stands there. pRefused (if given) is set when
// the cause is the system's refusal to look at it or follow its link
// ("Permission denied", "Input/output error"), not what stands there.
std::string whyNoCrateFile(const std::string& sSystemPath, bool* pRefused = nullptr);

// The names in the folder at the system path, "." and ".." left out, in the
// order of their bytes; false, with no names and the system's words for why
// in sWhy ("Permission denied"), when it cannot be listed whole.
bool listFolderNames(const std::string& sFolder, std::vector<std::string>& names, std::string& sWhy);

// Why the folder at the system path may not be entered (the system's words:
// "Permission denied" for one that may be listed only, "No such file or
// directory" for one gone); empty when it may.
std::string whyNotEnterable(const std::string& sFolder);

// One entry of the sub-crates folder named as a crate.
struct CrateEntry {
    // The entry under its own name: a symbolic link is the user's crate
    // under the link's name, read from the file it leads to. Set only when
    // sWhyNot is empty.
    OM::GP::FileName file;
    // Its name, extension included, as the tree reads it, and its system
    // path.
    OM::GP::WString sName;
    std::string sPath;
    // Why no crate can be read from it; empty for a file.
    std::string sWhyNot;
    // Whether that is the system's refusal (whyNoCrateFile).
    bool bRefused = false;
};

// Whether an entry of the sub-crates folder is named as a crate: its
// extension is one of the group's types. A name beginning with '.' is a
// crate like any other, but for the "._" files macOS writes beside every file
// on a drive that cannot hold its attributes.
bool isCrateName(const std::string& sName, OM::GP::FileTypeGroupHandle hCrateGroup);

// The entry of that name in the folder, looked at without being opened.
CrateEntry crateEntryOf(const std::string& sFolder, const std::string& sName);
