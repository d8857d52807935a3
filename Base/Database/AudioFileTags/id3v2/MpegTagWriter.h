#pragma once
// Puts rendered tags into an MPEG audio file without moving its audio in
// place: the ID3v2 tag stands at the start of the file, an ID3v1 tag in the
// last 128 bytes.
//
// A new ID3v2 tag that fits the space of the old one (its padding included)
// is written over it, padded to that space; anything else gives a new file
// (the new tag, then the audio copied over in large blocks, then an APE tag
// the file holds, copied as it is, then the ID3v1 tag) that replaces the
// original through SafeFileReplace. Either way the audio bytes come out
// unchanged.

#include "Base/Database/AudioFileTags/replace/FileIO.h"

#include <taglib/tbytevector.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>

struct MpegTagLayout {
    // Size of the ID3v2 tag at offset 0 (header, frames, padding, footer), 0
    // when the file starts without one.
    std::uint64_t uId3v2Size = 0;
    // Whether the last 128 bytes are an ID3v1 tag.
    bool bHasId3v1 = false;
    // The ID3v2 tag's bytes as the caller read them (uId3v2Size of them), or
    // null: on a drive whose times may not show a change, the file must still
    // hold them just before they are replaced.
    const unsigned char* pReadId3v2 = nullptr;
    // The ID3v1 tag's bytes as the caller read them (the last 128 of the
    // file, with bHasId3v1), which the new ID3v1 tag was made from, or null:
    // they are held as pReadId3v2 is.
    const unsigned char* pReadId3v1 = nullptr;
    // The size of the APE tag that ends right before the ID3v1 tag (or the
    // file), 0 without one: a new file copies it as it is, held as copied
    // (SafeFileReplace::copyHeldFrom).
    std::uint64_t uApeSize = 0;
};

using fileio::sameFileState;

// The four bytes of a 28-bit sync-safe size (seven bits a byte, high first).
void putSyncSafe(std::uint32_t v, char* p);

// Writes the tags: id3v2 empty drops the ID3v2 tag, id3v1 empty drops the
// ID3v1 tag. False, with the file unchanged, on any failure; pError names
// the file and the cause. pState, when given, is the file's state as the
// caller took it for the layout (a file at the name that is no longer in
// that state is refused and left alone); else the file is asked.
// nSourceFd, when not -1, is a descriptor the caller holds open on the file
// of *pState: a new file takes the audio from it instead of opening the
// file once more.
[[nodiscard]] bool writeMpegTags(const std::string& sPath, const MpegTagLayout& layout, const TagLib::ByteVector& id3v2,
                                 const TagLib::ByteVector& id3v1, std::string* pError,
                                 const struct stat* pState = nullptr, int nSourceFd = -1);
