#pragma once
// Whether the Vorbis comment of an Ogg Vorbis or FLAC file reads whole.
//
// The tag library reads what it can of a damaged comment (a header page
// whose checksum is wrong, a field count far beyond the data, a field that
// runs past the end) and takes the rest as absent: writing the comment back
// would drop every field it could not read. Such a file is neither read nor
// written; its comment is checked here first, from the file's own bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace xiphcheck {

// The comment the check read, for the reader and the writer to take its
// fields from, byte for byte.
struct CommentBytes {
    // The comment from its vendor length on, with what follows its fields
    // (the framing bit that ends an Ogg packet); empty without a comment.
    std::vector<unsigned char> bytes;
    bool bFound = false;
    // FLAC: whether the metadata blocks were found, and the offset of the
    // comment block's header, or, when the file has none, of the first
    // block's header (the new comment goes after it).
    bool bFlacBlocks = false;
    std::uint64_t uBlockAt = 0;
};

// Ogg: every page up to the end of the comment header (the second packet of
// the first stream) is of that stream (a file of several multiplexed streams
// is refused) and has its checksum right, and the header is a Vorbis
// comment whose vendor text, field count and fields fit it. FLAC: the
// metadata blocks up to the first comment block fit the file, and its
// vendor text, field count and fields fit the block. A file of a form the
// check does not know is left to the library (true). False with the reason.
// pComment, when given, receives the comment read. pHeaderPages, when given,
// receives an Ogg file's pages as read from its start to the end of the page
// the setup header (the packet after the comment) ends on, or as far as they
// go: the pages a new comment replaces (the library cuts the comment into
// pages anew, with the setup header's first bytes). Only these pages are
// read beyond the comment; they are taken as they are.
bool commentReadsWhole(int fd, bool bOgg, std::string& sError, CommentBytes* pComment = nullptr,
                       std::vector<unsigned char>* pHeaderPages = nullptr);

// The checksum of a whole Ogg page, its checksum field (bytes 22 to 25) taken
// as zeros.
std::uint32_t pageChecksum(const std::vector<unsigned char>& page);

// Where the pages of the Ogg file open at nFd, uSize bytes long, end: the end
// of the last page whose checksum is right that begins in the file's last
// 128 KiB. What follows it is no page (a tag some taggers append). 0 when no
// such page is found there among the last 64 that would fit.
std::uint64_t oggPagesEnd(int nFd, std::uint64_t uSize);

} // namespace xiphcheck
