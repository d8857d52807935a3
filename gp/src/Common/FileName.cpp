/*
 * FileName keeps a full path text with offsets marking where the volume ends, the folders end, the
 * name starts and the extension dot is, together with a type handle, a kind and an optional
 * secondary name. parse decides those parts: a text that probes as a volume becomes all volume,
 * one found on disk is split by initFromFSRef using the catalog information, and anything else is
 * split from the text alone. The setters build a new full text from the current parts and then
 * parse it again, so the offsets always describe m_sFull. The URI helpers turn a URI's POSIX path
 * into this path form and load it into a FileName.
 */
#include "OM/GP/FileName.h"

#include "OM/GP/FileTypeManager.h"

namespace OM {
namespace GP {

FileName::FileName(const WString& sFull) : m_sFull(sFull)
{
    parse();
}

// The copies go through the assignments, which keep the parts and the
// moved-from name consistent in one place.
FileName::FileName(const FileName& other)
{
    *this = other;
}

FileName::FileName(FileName&& other) noexcept
{
    *this = std::move(other);
}

// The secondary name is copied deeply so the two objects never share it.
FileName& FileName::operator=(const FileName& other)
{
    if (this == &other)
        return *this;
    m_pSecondary.reset();
    m_sFull = other.m_sFull;
    takePartsOf(other);
    if (other.m_pSecondary)
        m_pSecondary = std::make_unique<FileName>(*other.m_pSecondary);
    return *this;
}

FileName& FileName::operator=(FileName&& other) noexcept
{
    if (this == &other)
        return *this;
    // The source is left empty with zero offsets; its type and kind stay as they were.
    m_sFull = std::move(other.m_sFull);
    takePartsOf(other);
    m_pSecondary = std::move(other.m_pSecondary);
    other.m_sFull.clear();
    other.clearParts();
    return *this;
}

WString FileName::getDir() const
{
    if (m_sFull.empty())
        return WString();
    // An empty folder part reads back as a single separator.
    if (m_nDirEnd == m_nVolumeEnd)
        return WString(1, DIR_SEPARATOR);
    return m_sFull.substr(m_nVolumeEnd, m_nDirEnd - m_nVolumeEnd);
}

void FileName::setParts(std::size_t volumeEnd, std::size_t dirEnd, std::size_t nameStart)
{
    const std::size_t end = m_sFull.size();
    std::size_t dot = end;
    // Looks only at [nameStart, end) for the last '.', so dots in folder names are never taken for
    // the extension; with no dot, m_nDot is the end of the text.
    for (std::size_t i = end; i > nameStart; --i) {
        if (m_sFull[i - 1] == u'.') {
            dot = i - 1;
            break;
        }
    }
    m_nVolumeEnd = static_cast<std::uint32_t>(volumeEnd);
    m_nDirEnd = static_cast<std::uint32_t>(dirEnd);
    m_nNameStart = static_cast<std::uint32_t>(nameStart);
    m_nDot = static_cast<std::uint32_t>(dot);
}

// Copies offsets, type and kind but not the text, which callers set first.
void FileName::takePartsOf(const FileName& other)
{
    m_nVolumeEnd = other.m_nVolumeEnd;
    m_nDirEnd = other.m_nDirEnd;
    m_nNameStart = other.m_nNameStart;
    m_nDot = other.m_nDot;
    m_hType = other.m_hType;
    m_eKind = other.m_eKind;
}

// Type and kind are left untouched.
void FileName::clearParts()
{
    m_nVolumeEnd = 0;
    m_nDirEnd = 0;
    m_nNameStart = 0;
    m_nDot = 0;
}

bool FileName::setType(FileTypeHandle hType)
{
    // Returns whether the handle changed.
    const bool bChanged = m_hType != hType;
    m_hType = hType;
    return bChanged;
}

void FileName::setFull(const WString& sFull)
{
    setFullFound(sFull);
}

bool FileName::setFullFound(const WString& sFull)
{
    // The kind is reset so parse decides it afresh rather than keeping the old one.
    m_eKind = eKindNone;
    m_sFull = sFull;
    return parse();
}

void FileName::setName(const WString& sName, eWithExtension eMode)
{
    WString sFull = getVolume() + getDir() + sName;
    if (eMode == eExtensionKept)
        sFull.append(m_sFull, m_nDot, WString::npos);
    if (m_eKind == eKindDir || m_eKind == eKindVolume)
        m_hType = 0;
    m_eKind = eKindFile;
    m_sFull = std::move(sFull);
    parse();
}

void FileName::setVolume(const WString& sVolume)
{
    if (m_eKind == eKindNone)
        m_eKind = eKindVolume;
    WString sFull = sVolume + getDir();
    // Keeps the folders and the name; only the text before the folders is replaced.
    sFull.append(m_sFull, m_nNameStart, WString::npos);
    m_sFull = std::move(sFull);
    parse();
}

void FileName::setPath(const WString& sPath, eWithVolume eMode)
{
    if (m_eKind != eKindFile && m_eKind != eKindDir)
        m_eKind = eKindDir;
    WString sFull = sPath;
    // A separator is added so the name kept below starts a new component.
    if (sFull.empty() || sFull.back() != DIR_SEPARATOR)
        sFull += DIR_SEPARATOR;
    if (eMode == eVolumeKept)
        sFull.insert(0, getVolume());
    sFull.append(m_sFull, m_nNameStart, WString::npos);
    m_sFull = std::move(sFull);
    parse();
}

void FileName::clear()
{
    m_sFull.clear();
    clearParts();
    m_hType = 0;
    m_eKind = eKindNone;
    m_pSecondary.reset();
}

void FileName::normalize(WString& sText, eMode eMode)
{
    // Only the two directory modes add a trailing separator; empty text stays empty.
    if ((eMode == eModeDir || eMode == eModeDirAlt) && !sText.empty() && sText.back() != DIR_SEPARATOR)
        sText += DIR_SEPARATOR;
}

bool FileName::parse()
{
    // Dropped first, since a secondary name belongs only to the last resolved path.
    m_pSecondary.reset();
    if (m_sFull.empty()) {
        clearParts();
        m_eKind = eKindNone;
        return false;
    }

    FSCatalogInfo info;
    const eProbe eFound = probe(m_sFull, info);
    switch (eFound) {
    case eProbeVolume:
        // The whole text is the volume, so every offset sits at its end.
        setParts(m_sFull.size(), m_sFull.size(), m_sFull.size());
        if (m_eKind == eKindNone)
            m_eKind = eKindVolume;
        break;
    case eProbeOnDisk:
        initFromFSRef(info, false);
        break;
    case eProbeNothing:
        parseText();
        break;
    }
    // Runs after every case, overriding the type for directories and volumes.
    setTypeByKind();
    // True only when the text was found as a volume or on disk.
    return eFound != eProbeNothing;
}

void FileName::parseText()
{
    const std::size_t firstSep = m_sFull.find(DIR_SEPARATOR);
    if (firstSep == WString::npos) {
        // One component: both the volume and the name.
        setParts(m_sFull.size(), m_sFull.size(), 0);
        m_eKind = eKindFile;
        return;
    }
    // The folders run from the first separator through the last; an empty
    // component where two separators meet keeps its separator.
    const bool bDirectory = m_sFull.back() == DIR_SEPARATOR;
    // For volume V, folder a and name b joined by separators, the volume ends at 1, the folders
    // span 1 to 4 and the name starts at 4. A trailing separator makes the name empty and the kind
    // a directory.
    const std::size_t end = bDirectory ? m_sFull.size() : m_sFull.rfind(DIR_SEPARATOR) + 1;
    setParts(firstSep, end, end);
    m_eKind = bDirectory ? eKindDir : eKindFile;
}

void FileName::initFromFSRef(const FSCatalogInfo& info, bool bResolveAlias)
{
    if (info.bIsDirectory) {
        // Linux has no packages: every directory is a directory, also one
        // reached through a symbolic link, so paths through it keep working.
        m_eKind = eKindDir;
        // After this the text holds a separator, so the find below always succeeds.
        if (m_sFull.back() != DIR_SEPARATOR)
            m_sFull += DIR_SEPARATOR;
        setParts(m_sFull.find(DIR_SEPARATOR), m_sFull.size(), m_sFull.size());
        m_hType = FileTypeManager::getStdType(FileTypeManager::eDirectory);
        return;
    }
    // Links are only followed when asked; parse passes false, so it keeps the link's own path.
    if (info.bIsSymlink && bResolveAlias) {
        FSRef target;
        if (getFSRef(target, true)) {
            const WString sPrevious = m_sFull;
            if (setFullFromFSRef(target, nullptr, false)) {
                // The secondary name records the link's path when it differs from the target's.
                if (m_sFull != sPrevious)
                    m_pSecondary = std::make_unique<FileName>(sPrevious);
                return;
            }
            // The target has no colon path: name the link itself.
            m_sFull = sPrevious;
        }
    }
    const std::size_t firstSep = m_sFull.find(DIR_SEPARATOR);
    // A text with no separator is treated as a directory at the volume level.
    if (firstSep == WString::npos) {
        m_eKind = eKindDir;
        setParts(m_sFull.size(), m_sFull.size(), m_sFull.size());
        m_hType = FileTypeManager::getStdType(FileTypeManager::eDirectory);
        return;
    }
    m_eKind = eKindFile;
    const std::size_t lastSep = m_sFull.rfind(DIR_SEPARATOR);
    setParts(firstSep, lastSep + 1, lastSep + 1);
    // Typing by extension only: Linux files carry no type code, so an
    // extension no type claims leaves the name 0 or Unknown, and a name
    // without extension keeps the type it had.
    if (hasExtension()) {
        const CharSequence<WChar> extension = getExtensionUnits();
        m_hType = FileTypeManager::getUniqueTypeForExtension(extension.getPtr(), extension.getLength());
    }
}

void FileName::setTypeByKind()
{
    if (m_eKind == eKindDir)
        m_hType = FileTypeManager::getStdType(FileTypeManager::eDirectory);
    else if (m_eKind == eKindVolume)
        m_hType = FileTypeManager::getStdType(FileTypeManager::eVolume);
}

bool FileName::operator==(const FileName& other) const
{
    const std::string a = getSystemPath(true);
    const std::string b = other.getSystemPath(true);
    // When either side has no system path, the two are equal only if both lack one and their texts
    // match.
    if (a.empty() || b.empty())
        return a.empty() && b.empty() && m_sFull == other.m_sFull;
    return a == b;
}

bool URI::getFileNameString(WString& sFull) const
{
    if (!m_bHasPath)
        return false;
    // The POSIX path is read as UTF-8 bytes; an empty result counts as failure and leaves sFull
    // unchanged.
    WString s = FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(m_sPath.c_str()));
    if (s.empty())
        return false;
    sFull = std::move(s);
    return true;
}

bool URI::getFileName(FileName& name) const
{
    WString sFull;
    if (!getFileNameString(sFull))
        return false;
    // Whether the path exists on disk does not matter; a name that cannot be built leaves name
    // unchanged.
    name.setFull(sFull);
    return true;
}

} // namespace GP
} // namespace OM
