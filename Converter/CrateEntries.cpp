/*
 * Inspects where a crate is looked for with lstat and stat, without opening anything.
 * whyNoCrateFile classifies a path and follows any symbolic link. crateEntryOf joins a folder and
 * name, calls whyNoCrateFile, and then resolves the FileName. listFolderNames yields sorted names
 * or a reason, and isCrateName filters names by extension through FileTypeManager.
 */
#include "Converter/CrateEntries.h"
#include "Converter/ConsoleText.h"

#include "OM/GP/FileTypeManager.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

using OM::GP::FileName;
using OM::GP::WString;

std::string whyNoCrateFile(const std::string& sSystemPath, bool* pRefused)
{
    // With no pointer given, the flag lands in this local, so the writes below need no null
    // checks.
    bool bRefused = false;
    if (!pRefused)
        pRefused = &bRefused;
    *pRefused = false;
    struct stat st {};
    // lstat sees a link as itself. ENOENT or ENOTDIR read as absence, and any other errno as the
    // system's refusal.
    if (::lstat(sSystemPath.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return "does not exist";
        *pRefused = true;
        return std::string("can not be looked at: ") + std::strerror(errno);
    }
    const bool bLink = S_ISLNK(st.st_mode);
    // Only a link is followed, and stat overwrites st with the target's mode, so the kind below
    // describes the target.
    if (bLink && ::stat(sSystemPath.c_str(), &st) != 0) {
        if (errno == ELOOP)
            return "is a symbolic link that leads round in a loop";
        if (errno == ENOENT || errno == ENOTDIR)
            return "is a symbolic link that leads nowhere";
        *pRefused = true;
        return std::string("is a symbolic link that can not be followed: ") + std::strerror(errno);
    }
    const char* pszKind = objectKindOf(st.st_mode);
    if (!pszKind)
        return std::string();
    return std::string(bLink ? "is a symbolic link to " : "is ") + pszKind + ", not a crate file";
}

bool listFolderNames(const std::string& sFolder, std::vector<std::string>& names, std::string& sWhy)
{
    names.clear();
    sWhy.clear();
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(sFolder.c_str()), &::closedir);
    if (!dir) {
        sWhy = std::strerror(errno);
        return false;
    }
    for (;;) {
        // Only a null that comes with an errno is a failure: cleared before
        // each call, as the names' allocations may set it.
        errno = 0;
        const dirent* pEntry = ::readdir(dir.get());
        if (!pEntry)
            break;
        const char* pszName = pEntry->d_name;
        if (std::strcmp(pszName, ".") != 0 && std::strcmp(pszName, "..") != 0)
            names.emplace_back(pszName);
    }
    // A listing cut short would leave crates out without a word.
    if (errno != 0) {
        sWhy = std::strerror(errno);
        names.clear();
        return false;
    }
    // Sorting makes the order independent of the order readdir returns.
    std::sort(names.begin(), names.end());
    return true;
}

std::string whyNotEnterable(const std::string& sFolder)
{
    // The folder's own "." is found only by entering it.
    std::string sSelf = sFolder;
    // For example, "/a/b" and "/a/b/" both become "/a/b/.", and an empty folder string gives "/.".
    if (sSelf.empty() || sSelf.back() != '/')
        sSelf += '/';
    sSelf += '.';
    struct stat st {};
    if (::stat(sSelf.c_str(), &st) == 0)
        return std::string();
    return std::strerror(errno);
}

bool isCrateName(const std::string& sName, OM::GP::FileTypeGroupHandle hCrateGroup)
{
    // Names shorter than two bytes compare unequal here, because compare clamps the count.
    if (sName.compare(0, 2, "._") == 0)
        return false;
    // The last dot decides: "mix.v2.crate" yields "crate", and a name ending in '.' yields an
    // empty extension.
    const std::size_t uDot = sName.rfind('.');
    if (uDot == std::string::npos)
        return false;
    // Extensions are ASCII: other bytes, widened as they are, match none.
    WString sExtension;
    for (std::size_t i = uDot + 1; i < sName.size(); ++i)
        sExtension += static_cast<unsigned char>(sName[i]);
    const OM::GP::FileTypeHandle hType = OM::GP::FileTypeManager::getUniqueTypeForExtension(sExtension);
    // A zero handle means no unique type claims the extension.
    return hType != 0 && OM::GP::FileTypeManager::isTypeInGroup(hType, hCrateGroup);
}

CrateEntry crateEntryOf(const std::string& sFolder, const std::string& sName)
{
    CrateEntry entry;
    entry.sPath = sFolder;
    if (entry.sPath.empty() || entry.sPath.back() != '/')
        entry.sPath += '/';
    entry.sPath += sName;
    const WString sFull = FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(entry.sPath.c_str()));
    // The name is the last component of the converted path, so a link keeps its own name, not its
    // target's.
    const std::size_t uSeparator = sFull.rfind(FileName::DIR_SEPARATOR);
    entry.sName = uSeparator == WString::npos ? sFull : sFull.substr(uSeparator + 1);
    entry.sWhyNot = whyNoCrateFile(entry.sPath, &entry.bRefused);
    // The FileName is set only when nothing was found wrong, and any kind other than a file there
    // is then reported as gone.
    if (entry.sWhyNot.empty()) {
        entry.file.setFull(sFull);
        if (entry.file.getKind() != FileName::eKindFile)
            entry.sWhyNot = "is gone";
    }
    return entry;
}
