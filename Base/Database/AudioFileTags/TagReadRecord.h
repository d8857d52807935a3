#pragma once
// What a write of a track's file compares the file with: the read its values
// came from. Its state is taken from the descriptor the values are read
// through, before they are read; on a drive whose times may stand still
// while a file changes (HeldBytes::timesMayHideChange) the bytes read
// through that descriptor are kept as well, to be found unchanged just
// before the write replaces the file, writes into it or leaves it as it is.
// A file changed since the read (even before the stamp check that precedes
// the write, even by a tagger that puts its modification time back) is then
// never written over with the values read before.
//
// A track's write follows its read on the converter's road (read, commit,
// write): one record is kept at a time, of the file last read, under the
// process-wide tag lock like every tag read and write. A write of another
// file finds none, and compares as the stamp check found the file.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class HeldBytes;

namespace tagread {

// A tag read of a track begins: what was recorded before is dropped, and
// the reads made until readEnded() are the read's. Its conversion begins: on
// a FUSE drive its file is read from the drive at the next open
// (fileio::DriveRead::eOncePerConversion), from its cache at later ones.
void readBegins();
// The read opened the file at sPath as nFd, whose state st the open took
// before anything was read. Only the first open of a read counts; during a
// write nothing is recorded.
void opened(const std::string& sPath, int nFd, const struct stat& st);
// The n bytes at uAt were read through nFd; kept when nFd is the read's and
// its drive needs them.
void noteRead(int nFd, std::uint64_t uAt, const void* p, std::size_t n);
// Whether bytes read through nFd are kept (noteRead): a reader that parses
// bytes it did not read through the hooked readers notes them itself.
[[nodiscard]] bool keepsReadsOf(int nFd);
// The read is over: bRead, it succeeded and its record serves the write
// that follows; else nothing is kept.
void readEnded(bool bRead);
// A write begins: nothing read from now on is the read's.
void writeBegins();
// The write is over: the record is dropped (the file is not as read any
// more), and so is the conversion's read from the drive.
void writeEnded();

// Whether the file at sPath, in the state `now` a write took, is no longer
// the one the last read of sPath read, unchanged (device, inode, size,
// modification and change times). False without such a read.
[[nodiscard]] bool changedSinceRead(const std::string& sPath, const struct stat& now);
// Gives `note` the bytes the last read of sPath read, where each stands; on
// drives whose times show a change there are none.
void forEachRead(const std::string& sPath, const std::function<void(std::uint64_t, const void*, std::size_t)>& note);

// The same into `held`, which must still be found in the file when it is
// done.
void addReadTo(const std::string& sPath, HeldBytes& held);

// "<path> was changed by another program since it was read".
std::string changedText(const std::string& sPath);

} // namespace tagread
