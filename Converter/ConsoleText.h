#pragma once
// How names and paths appear in the converter's console lines: 8-bit text,
// a path written the way the user's system writes it.

#include "OM/GP/FileName.h"
#include "OM/GP/Types.h"

#include <sys/types.h>

#include <string>

// A name alone (a crate or track file name) as UTF-8.
std::string consoleName(const OM::GP::WString& sName);
// The file's name body and extension as UTF-8.
std::string consoleName(const OM::GP::FileName& file);
// The same appended to sOut.
void appendConsoleName(const OM::GP::FileName& file, std::string& sOut);
// The system path of the file or folder (a folder ends in '/'). A name with
// no system path (its volume is not mounted) is shown as its colon path, so
// the line still says which file it means.
std::string consolePath(const OM::GP::FileName& name);
// What a file-system object of the mode (st_mode) is, for an error line:
// "a folder", "a named pipe", ...; null for a regular file.
const char* objectKindOf(mode_t mode);
