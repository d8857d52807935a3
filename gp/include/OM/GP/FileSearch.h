#pragma once
// Lists the entries of one directory, optionally its sub-directories too,
// filtered by file type.

#include "OM/GP/FileName.h"
#include "OM/GP/FileType.h"

#include <functional>
#include <memory>
#include <string>

namespace OM {
namespace GP {

class FileSearch {
public:
    enum eOptions : unsigned {
        // Descend into directories: each one's entries follow right after it
        // (pre-order, depth first).
        eDescend = 0x1,
        // Symbolic links (Linux's alias files) take part; otherwise they are
        // left out.
        eFollowAliases = 0x2,
    };
    // Levels below the start directory the search descends to at most.
    static constexpr int kMaxLevels = 100;

    // The Unknown type finds every entry, the Directory type only folders,
    // any other type only files of that type. A start that does not exist
    // or is no directory yields nothing.
    FileSearch(FileTypeHandle hType, const FileName& directory, unsigned uOptions);
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;
    ~FileSearch();

    // The next matching entry; false when the search is exhausted. Entries
    // whose names begin with '.' and folders the user may not look into are
    // never listed. pDepth, when given and the search did not move up a level
    // during the call, receives the entry's level (0: in the start directory).
    bool findNext(FileName& out, int* pDepth = nullptr);

    // Told of each folder the search would list but cannot, the start folder
    // among them, or may list but not enter: its system path and the errno
    // of the failure. The search goes on without it.
    using UnlistedSink = std::function<void(const std::string& sPath, int nError)>;
    void onUnlisted(UnlistedSink sink) { m_onUnlisted = std::move(sink); }

private:
    struct Level;

    unsigned m_uOptions;
    FileTypeHandle m_hType;
    int m_nDepth = 0;
    std::unique_ptr<Level[]> m_pLevels;
    UnlistedSink m_onUnlisted;
};

} // namespace GP
} // namespace OM
