#pragma once
// The MPEG file a tag read has just parsed, kept for the tag write that
// follows it on the converter's road (read, commit, write of the same track),
// so that the write renders from that parse instead of opening and parsing
// the file a second time. The write gets it only while the file is the one
// parsed and unchanged since (same inode, size, modification and change
// times); anything else parses anew. One file is kept at a time, under the
// process-wide tag lock like every tag read and write. A give-back of the
// process's memory (OM::GP::giveBackFreeMemory, after a track that ran out
// of it) lets go of what is kept and of the room kept for it.

#include "Base/Database/AudioFileTags/id3v2/Id3v2TaggedFile.h"

#include <sys/stat.h>

#include <memory>
#include <string>

struct ParsedMpegFile {
    // The file as the read opened it (its source, the library's parse, the
    // layout of its ID3v2 tag); no source when nothing is kept.
    Id3v2TaggedFile file;
    // What a kept parse learned on the way (a fresh parse leaves it
    // unknown): that the file holds an MPEG frame (the audio properties were
    // taken from the first).
    enum class Known { eUnknown, eYes, eNo };
    Known eHasFrame = Known::eUnknown;
};

namespace mpegparse {

// Keeps the parse of sPath; its source stays open meanwhile.
void keep(const std::string& sPath, ParsedMpegFile parsed);
// The kept parse of sPath when `now` (the file's state now) is the state it
// was parsed in; empty otherwise. Either way nothing stays kept.
ParsedMpegFile take(const std::string& sPath, const struct stat& now);
// Drops what is kept.
void drop();

} // namespace mpegparse
