#pragma once
// A run over many files of the same folders (a converter's track loop) asks
// the disk the same questions again and again: is the mount table still the
// same, and where do the symbolic links of this folder lead. While a scope is
// open on a thread, file names on that thread take those answers from the
// scope: the mount table is polled when the scope opens and at each
// refresh(), never per path, and each folder is resolved once and kept.
//
// What the scope keeps is a snapshot: a folder link re-pointed while the
// scope is open is not seen until a changed mount table or the scope's end
// drops the kept folders. A file or folder that is gone is always seen:
// every object is still looked up on disk, and a kept folder that no longer
// holds it is resolved again.

namespace OM {
namespace GP {

class DiskLookupScope {
public:
    // Nested scopes share the outermost one's answers.
    DiskLookupScope();
    ~DiskLookupScope();
    DiskLookupScope(const DiskLookupScope&) = delete;
    DiskLookupScope& operator=(const DiskLookupScope&) = delete;

    // Polls the mount table once (between two files of a run); a change
    // drops the kept folders. Without an open scope on the thread it does
    // nothing.
    static void refresh();

private:
    bool m_bOuter;
};

} // namespace GP
} // namespace OM
