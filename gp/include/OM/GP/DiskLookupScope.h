#pragma once
// A run over many files of the same folders (a converter's track loop) asks
// the disk the same questions again and again: is the mount table still the
// same, and where do the symbolic links of this folder lead. While a scope is
// open on a thread, file names on that thread take those answers from the
// scope: the mount table is polled when the scope opens and at refresh()
// (at most once in a few milliseconds), never per path, and each folder is
// resolved once and kept.
//
// FileManager::existsFile, asked again for a file it found since the last
// refresh(), answers yes without asking the disk (a deletion or rename
// through FileManager forgets those answers). A file it found under a name
// that is no symbolic link is resolved without asking again either.
//
// What the scope keeps is a snapshot: a folder link re-pointed while the
// scope is open is not seen until a changed mount table or the scope's end
// drops the kept folders. Everything else that is gone is seen: every other
// lookup still asks the disk, and a kept folder that no longer holds the
// object is resolved again.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace OM {
namespace GP {

class DiskLookupScope {
public:
    // Nested scopes share the outermost one's answers.
    DiskLookupScope();
    ~DiskLookupScope();
    DiskLookupScope(const DiskLookupScope&) = delete;
    DiskLookupScope& operator=(const DiskLookupScope&) = delete;

    // Between two files of a run: forgets the files found and polls the
    // mount table, unless it was polled a few milliseconds ago (a drive that
    // comes or goes is then seen that much later); a changed table drops the
    // kept folders too. Without an open scope on the thread it does nothing.
    static void refresh();

    // The newest status (stat(), links followed) a lookup or a writer of
    // this thread gave for the file at the system path since the last
    // refresh(); false when none is kept or no scope is open. It is as old
    // as the question that took it: for the track that asked a moment ago.
    static bool keptFileStatus(const std::string& sPath, struct stat& status);
    // This process changed the file (st_dev, st_ino): what is kept of it,
    // under any name, is dropped, or replaced by pNow, the writer's own
    // status of the changed file (fstat of its descriptor), when given.
    static void noteFileChanged(dev_t uDevice, ino_t uInode, const struct stat* pNow);

private:
    bool m_bOuter;
};

} // namespace GP
} // namespace OM
