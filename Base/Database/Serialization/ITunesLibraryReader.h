#pragma once
// Reading an iTunes XML library: the SAX driver that grows the element tree
// of ITunesPList.h from a file, and the import of its tracks and playlists
// into a collection.

#include "Base/Database/Serialization/ITunesPList.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"

#include <cstddef>

class ContentCollectionMgr;

namespace ITunesSAX {

// The file's root element (an IPList for an iTunes library). Throws
// ITunesImportException for a structure this reader refuses (its text names
// the fault), std::runtime_error("errors during parse with SAX") for
// malformed XML or an unreadable file.
SmartPtr<IPList> parseLibrary(const OM::GP::FileName& file);
// The same for a library held in memory.
SmartPtr<IPList> parseLibrary(const unsigned char* pData, std::size_t uSize);

struct ImportCounts {
    int nTracks = 0;
    int nPlayLists = 0;
    int nFolders = 0;
};

// Reads the library, then adds every track that names a local file to the
// collection (title, artist, album, genre, comment, track number, rating,
// play time, bit rate, last played) and every playlist and
// playlist folder to the collection's tree, in the library's nesting.
// Nothing is added when the read fails (the exceptions of parseLibrary pass
// on). Runs on the manager's owner thread.
ImportCounts importLibrary(const OM::GP::FileName& file, ContentCollectionMgr& manager);

// A "file://" URL as iTunes writes it ("file://localhost/Users/dj/a%20b.mp3")
// as the collection's file name; an empty name for any other URL.
OM::GP::FileName fileNameFromLocation(const OM::GP::WString& sLocation);

} // namespace ITunesSAX
