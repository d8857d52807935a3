#pragma once
// What an open DiskLookupScope (OM/GP/DiskLookupScope.h) keeps for the
// path code of this thread.

#include <sys/stat.h>

#include <memory>
#include <string>

#include "OM/GP/FileName.h"
#include "OM/GP/Types.h"

namespace OM {
namespace GP {
namespace Linux {

class MountSnapshot;

// The scope's conversion of one colon path, kept for the next questions
// about the same name (a track's name is asked about several times).
struct ScopedPath;

// The mount table the thread's open scope polled last; null without a scope.
const std::shared_ptr<const MountSnapshot>* scopedMounts();

// realpath(): the path with every symbolic link resolved; false when some
// component is missing.
bool realPath(const std::string& sPath, std::string& sOut);
// realpath() of an absolute folder path; the answer is kept while a scope is
// open on the thread and taken from there the next time.
bool resolveFolder(const std::string& sFolder, std::string& sOut);
// Forgets a kept folder, for a caller that found it no longer valid.
void forgetFolder(const std::string& sFolder);
// Regular files (anything but a folder) seen to exist since the scope's last
// refresh, with the status stat() gave then; without a scope none. A
// deletion or rename through FileManager forgets them all.
//
// pKept, where the functions take it, is the scope's conversion that gave
// sPath (or null): the file found is noted there, and the next question
// about the same name finds it without looking it up.
bool knownFile(const std::string& sPath, ScopedPath* pKept = nullptr);
// bNotLink: the status is lstat()'s of a name that is no symbolic link.
void rememberFile(const std::string& sPath, const struct stat& status, bool bNotLink,
                  ScopedPath* pKept = nullptr);
// The status kept for a known file, until forgetFileStatus (the file stays
// known to exist).
bool knownFileStatus(const std::string& sPath, struct stat& status, ScopedPath* pKept = nullptr);
// The same, for a file remembered as no symbolic link.
bool knownNotLink(const std::string& sPath, struct stat& status);
// Drops the kept status and the newest one (the file stays known).
void forgetFileStatus(const std::string& sPath, ScopedPath* pKept = nullptr);
// A status the disk has just given for a known file, kept as the newest
// one (DiskLookupScope::keptFileStatus) but not as what existsFile saw.
void rememberAskedStatus(const std::string& sPath, const struct stat& status, ScopedPath* pKept = nullptr);
bool latestFileStatus(const std::string& sPath, struct stat& status);
void forgetFiles();
// The system path of a colon path under the scope's mount table, from the
// few the scope converted last; false without a scope.
bool scopedSystemPath(const WChar* pColon, std::size_t uLength, std::string& sOut);
// The same conversion kept in the scope, converted now when it is not
// kept; null without a scope. Valid until the scope converts another path
// or ends.
ScopedPath* scopedPath(const WChar* pColon, std::size_t uLength);
// Its system path ("" when the volume is not mounted).
const std::string& systemPathOf(const ScopedPath& kept);
// Whether a scope is open on the thread.
bool lookupScopeOpen();

// The system path of a name, as FileName::getSystemPath(false) gives it; in
// an open scope the scope's kept conversion itself, not a copy, which stays
// valid while no other path is converted.
class SystemPathOf {
public:
    explicit SystemPathOf(const FileName& name)
        : m_pKept(scopedPath(name.getFull().data(), name.getFull().size()))
    {
        if (!m_pKept)
            m_sOwn = name.getSystemPath(false);
    }

    const std::string& path() const { return m_pKept ? systemPathOf(*m_pKept) : m_sOwn; }
    ScopedPath* kept() const { return m_pKept; }

private:
    ScopedPath* m_pKept;
    std::string m_sOwn;
};

} // namespace Linux
} // namespace GP
} // namespace OM
