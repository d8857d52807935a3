#pragma once
// Reads an exported collection or playlist file back with the XML parser
// alone (none of the converter's own reading), so that the tests see what a
// DJ application would find in it.

#include <string>
#include <vector>

namespace seratotest {

struct QdxTrack {
    std::string volume; // LOCATION's VOLUME, DIR and FILE as written
    std::string dir;
    std::string file;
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

} // namespace seratotest
