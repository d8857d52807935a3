#pragma once
// Whether the Vorbis comment of an Ogg Vorbis or FLAC file reads whole.
//
// The tag library reads what it can of a damaged comment (a header page
// whose checksum is wrong, a field count far beyond the data, a field that
// runs past the end) and takes the rest as absent: writing the comment back
// would drop every field it could not read. Such a file is neither read nor
// written; its comment is checked here first, from the file's own bytes.

#include <string>

namespace xiphcheck {

// Ogg: every page up to the end of the comment header (the second packet of
// the first stream) is of that stream (a file of several multiplexed streams
// is refused) and has its checksum right, and the header is a Vorbis
// comment whose vendor text, field count and fields fit it. FLAC: the
// metadata blocks up to the first comment block fit the file, and its
// vendor text, field count and fields fit the block. A file of a form the
// check does not know is left to the library (true). False with the reason.
bool commentReadsWhole(int fd, bool bOgg, std::string& sError);

} // namespace xiphcheck
