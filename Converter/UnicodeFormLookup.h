#pragma once
// Finds a track whose stored path names no file because the drive spells
// some of its names in another Unicode normalization form. Mac file systems
// keep names decomposed (NFD) while Serato may record them composed (NFC),
// or the other way round; on Linux the two spellings are different names, so
// a library moved from a Mac would find none of those tracks.
//
// The lookup is only made for a path that names nothing, so tracks that are
// found cost nothing. It goes folder by folder and looks each name outside
// ASCII up in the listing of its folder. While a scope is open on the thread
// (a converter's run) every folder is listed once at most and its listing is
// kept; without one a lookup lists what it needs and forgets it. The scope
// keeps what DriveSpelling learns of folders as well, and the listings
// (FolderListings) that both, and the replacement of tracks, take names from.

#include "Converter/DriveSpelling.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Types.h"

#include <cstddef>

class UnicodeFormLookup {
public:
    // Nested scopes share the outermost one's listings.
    UnicodeFormLookup();
    ~UnicodeFormLookup();
    UnicodeFormLookup(const UnicodeFormLookup&) = delete;
    UnicodeFormLookup& operator=(const UnicodeFormLookup&) = delete;

    // The colon path of the existing object that `missing`, which names
    // nothing, names with some of its names in another normalization form
    // (canonically equivalent: NFC, NFD or a mix). False when there is none,
    // or when a folder holds several such names and none is the one asked
    // for: a name that is not clearly the library's is never taken.
    static bool find(const OM::GP::FileName& missing, OM::GP::WString& sFound);

    // Folders listed (not taken from the listings kept) by lookups on this
    // thread since it started.
    static std::size_t listingsMade();

private:
    bool m_bOuter;
    DriveSpelling m_spelling;
};
