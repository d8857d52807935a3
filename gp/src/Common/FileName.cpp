#include "OM/GP/FileName.h"

#include "OM/GP/FileTypeManager.h"

namespace OM {
namespace GP {

namespace {

// Splits the last component, [start, end) of the text, into name body and
// extension at its last '.'.
void splitName(const WString& sText, std::size_t start, std::size_t end, WString& sBody, WString& sExtension)
{
    std::size_t dot = end;
    for (std::size_t i = end; i > start; --i) {
        if (sText[i - 1] == u'.') {
            dot = i - 1;
            break;
        }
    }
    sBody.assign(sText, start, dot - start);
    sExtension.assign(sText, dot, end - dot);
}

} // namespace

FileName::FileName(const WString& sFull) : m_sFull(sFull)
{
    parse();
}

FileName::FileName(const FileName& other)
    : m_sFull(other.m_sFull),
      m_sVolume(other.m_sVolume),
      m_sDir(other.m_sDir),
      m_sNameBody(other.m_sNameBody),
      m_sExtension(other.m_sExtension),
      m_hType(other.m_hType),
      m_eKind(other.m_eKind),
      m_pSecondary(other.m_pSecondary ? std::make_unique<FileName>(*other.m_pSecondary) : nullptr)
{
}

FileName& FileName::operator=(const FileName& other)
{
    if (this == &other)
        return *this;
    m_pSecondary.reset();
    m_sFull = other.m_sFull;
    m_sVolume = other.m_sVolume;
    m_sDir = other.m_sDir;
    m_sNameBody = other.m_sNameBody;
    m_sExtension = other.m_sExtension;
    m_hType = other.m_hType;
    m_eKind = other.m_eKind;
    if (other.m_pSecondary)
        m_pSecondary = std::make_unique<FileName>(*other.m_pSecondary);
    return *this;
}

bool FileName::setType(FileTypeHandle hType)
{
    const bool bChanged = m_hType != hType;
    m_hType = hType;
    return bChanged;
}

void FileName::setFull(const WString& sFull)
{
    m_eKind = eKindNone;
    m_sFull = sFull;
    parse();
}

void FileName::setName(const WString& sName, eWithExtension eMode)
{
    WString sFull = m_sVolume + m_sDir + sName;
    if (eMode == eExtensionKept)
        sFull += m_sExtension;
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
    m_sFull = sVolume + m_sDir + m_sNameBody + m_sExtension;
    parse();
}

void FileName::setPath(const WString& sPath, eWithVolume eMode)
{
    if (m_eKind != eKindFile && m_eKind != eKindDir)
        m_eKind = eKindDir;
    WString sFull = sPath;
    if (sFull.empty() || sFull.back() != DIR_SEPARATOR)
        sFull += DIR_SEPARATOR;
    if (eMode == eVolumeKept)
        sFull.insert(0, m_sVolume);
    m_sFull = sFull + m_sNameBody + m_sExtension;
    parse();
}

void FileName::clear()
{
    m_sFull.clear();
    m_sVolume.clear();
    m_sDir.clear();
    m_sNameBody.clear();
    m_sExtension.clear();
    m_hType = 0;
    m_eKind = eKindNone;
    m_pSecondary.reset();
}

void FileName::normalize(WString& sText, eMode eMode)
{
    if ((eMode == eModeDir || eMode == eModeDirAlt) && !sText.empty() && sText.back() != DIR_SEPARATOR)
        sText += DIR_SEPARATOR;
}

void FileName::parse()
{
    m_pSecondary.reset();
    if (m_sFull.empty()) {
        m_sVolume.clear();
        m_sDir.clear();
        m_sNameBody.clear();
        m_sExtension.clear();
        m_eKind = eKindNone;
        return;
    }
    m_sVolume.clear();
    m_sNameBody.clear();
    m_sExtension.clear();
    m_sDir.assign(1, DIR_SEPARATOR);

    FSCatalogInfo info;
    switch (probe(m_sFull, info)) {
    case eProbeVolume:
        m_sVolume = m_sFull;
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
    setTypeByKind();
}

void FileName::parseText()
{
    const std::size_t firstSep = m_sFull.find(DIR_SEPARATOR);
    if (firstSep == WString::npos) {
        // One component: both the volume and the name.
        m_sVolume = m_sFull;
        splitName(m_sFull, 0, m_sFull.size(), m_sNameBody, m_sExtension);
        m_eKind = eKindFile;
        return;
    }
    m_sVolume.assign(m_sFull, 0, firstSep);
    const bool bDirectory = m_sFull.back() == DIR_SEPARATOR;
    // The components after the volume; an empty one where two separators
    // meet keeps its separator, and a trailing separator adds none.
    std::size_t start = firstSep + 1;
    const std::size_t end = bDirectory ? m_sFull.size() : m_sFull.rfind(DIR_SEPARATOR) + 1;
    while (start < end) {
        const std::size_t sep = m_sFull.find(DIR_SEPARATOR, start);
        m_sDir.append(m_sFull, start, sep - start);
        m_sDir += DIR_SEPARATOR;
        start = sep + 1;
    }
    if (bDirectory) {
        m_eKind = eKindDir;
        return;
    }
    splitName(m_sFull, end, m_sFull.size(), m_sNameBody, m_sExtension);
    m_eKind = eKindFile;
}

void FileName::initFromFSRef(const FSCatalogInfo& info, bool bResolveAlias)
{
    if (info.bIsDirectory) {
        // Linux has no packages: every directory is a directory, also one
        // reached through a symbolic link, so paths through it keep working.
        m_eKind = eKindDir;
        if (m_sFull.back() != DIR_SEPARATOR)
            m_sFull += DIR_SEPARATOR;
        const std::size_t firstSep = m_sFull.find(DIR_SEPARATOR);
        m_sVolume.assign(m_sFull, 0, firstSep);
        m_sDir.assign(m_sFull, firstSep, WString::npos);
        m_sNameBody.clear();
        m_sExtension.clear();
        m_hType = FileTypeManager::getStdType(FileTypeManager::eDirectory);
        return;
    }
    if (info.bIsSymlink && bResolveAlias) {
        FSRef target;
        if (getFSRef(target, true)) {
            const WString sPrevious = m_sFull;
            if (setFullFromFSRef(target, nullptr, false)) {
                if (m_sFull != sPrevious)
                    m_pSecondary = std::make_unique<FileName>(sPrevious);
                return;
            }
            // The target has no colon path: name the link itself.
            m_sFull = sPrevious;
        }
    }
    const std::size_t firstSep = m_sFull.find(DIR_SEPARATOR);
    if (firstSep == WString::npos) {
        m_eKind = eKindDir;
        m_sVolume = m_sFull;
        m_sDir.assign(1, DIR_SEPARATOR);
        m_sNameBody.clear();
        m_sExtension.clear();
        m_hType = FileTypeManager::getStdType(FileTypeManager::eDirectory);
        return;
    }
    m_eKind = eKindFile;
    m_sVolume.assign(m_sFull, 0, firstSep);
    const std::size_t lastSep = m_sFull.rfind(DIR_SEPARATOR);
    m_sDir.assign(m_sFull, firstSep, lastSep + 1 - firstSep);
    splitName(m_sFull, lastSep + 1, m_sFull.size(), m_sNameBody, m_sExtension);
    // Typing by extension only: Linux files carry no type code, so an
    // extension no type claims leaves the name 0 or Unknown, and a name
    // without extension keeps the type it had.
    if (!m_sExtension.empty())
        m_hType = FileTypeManager::getUniqueTypeForExtension(m_sExtension.substr(1));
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
    if (a.empty() || b.empty())
        return a.empty() && b.empty() && m_sFull == other.m_sFull;
    return a == b;
}

bool URI::getFileNameString(WString& sFull) const
{
    if (!m_bHasPath)
        return false;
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
    name.setFull(sFull);
    return true;
}

} // namespace GP
} // namespace OM
