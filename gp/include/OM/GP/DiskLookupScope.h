#pragma once
// A run over many files of the same folders (a converter's track loop) asks
// the disk the same questions again and again: is the mount table still the
// same, and where do the symbolic links of this folder lead. While a scope is
// open on a thread, file names on that thread take those answers from the
// scope: the mount table is polled when the scope opens and at each
// refresh(), never per path, and each folder is resolved once and kept.
//
// FileManager::existsFile, asked again for a file it found since the last
// refresh(), answers yes without asking the disk (a deletion or rename
// through FileManager forgets those answers).
//
// What the scope keeps is a snapshot: a folder link re-pointed while the
// scope is open is not seen until a changed mount table or the scope's end
// drops the kept folders. Everything else that is gone is seen: every other
// lookup still asks the disk, and a kept folder that no longer holds the
// object is resolved again.

namespace OM {
namespace GP {

class DiskLookupScope {
public:
    // Nested scopes share the outermost one's answers.
    DiskLookupScope();
    ~DiskLookupScope();
    DiskLookupScope(const DiskLookupScope&) = delete;
    DiskLookupScope& operator=(const DiskLookupScope&) = delete;

    // Polls the mount table once (between two files of a run) and forgets
    // the files found; a changed table drops the kept folders too. Without an open scope on the thread it does
    // nothing.
    static void refresh();

private:
    bool m_bOuter;
};

} // namespace GP
} // namespace OM
