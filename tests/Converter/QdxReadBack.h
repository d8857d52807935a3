#pragma once
// Reads an exported collection or playlist file back with the XML parser
// alone (none of the converter's own reading), so that the tests see what a
// DJ application would find in it.

#include <map>
#include <string>
#include <vector>

namespace seratotest {

struct QdxTrack {
    std::string volume; // LOCATION's VOLUME, DIR and FILE as written
    std::string dir;
    std::string file;
    // What the entry says of its file, by attribute name: the ENTRY's
    // MODIFIED_DATE and MODIFIED_TIME and the INFO's FILESIZE, those written.
    std::map<std::string, std::string> fileState;
    // The texts of the track's tags, by attribute name: the ENTRY's TITLE
    // and ARTIST, the INFO's GENRE and COMMENT, and the ALBUM's TITLE (as
    // "ALBUM"), those written.
    std::map<std::string, std::string> texts;
};

struct QdxFile {
    bool bParsed = false;
    std::vector<QdxTrack> tracks; // the ENTRYs of COLLECTION, in file order
    // The playlist tree below "$ROOT", one text: a folder is
    // "name{child,child}", a playlist "name[file,file]" with the file names
    // of its entries' keys. Empty when the file has no tree.
    std::string tree;
};

QdxFile readQdx(const std::string& path);

// The same attributes for the file as the disk has it now (empty when there is
// none): the size in KiB of what it takes on the drive (never less than its
// content), the UTC day and second of its modification time.
std::map<std::string, std::string> diskFileState(const std::string& path);

} // namespace seratotest
