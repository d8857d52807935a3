#include "OM/GP/FileTypeManager.h"

#include "Common/CaseFold.h"

#include <algorithm>

#include "OM/GP/FileName.h"
#include "OM/GP/Translation.h"

namespace OM {
namespace GP {

namespace {

constexpr FileTypeMacMagic kUnknownMagic = 0x3F3F3F3F; // '????'

WString textOf(const WChar* p)
{
    return p ? WString(p) : WString();
}

bool isRealType(FileTypeHandle hType, FileTypeHandle hUnknown)
{
    return hType != 0 && hType != hUnknown;
}

struct StdTypeRow {
    const char* pSingular;
    const char* pPlural;
    const WChar* pExtension;
    FileTypeMacMagic magic;
};

// The standard types in handle order; further extensions and codes are added
// after the table by init().
const StdTypeRow kStdTypes[FileTypeManager::eNumStdFileTypes] = {
    {"Unknown", "All Files", u"*", kUnknownMagic},
    {"Directory", "Directories", u"*", kUnknownMagic},
    {"Volume", "Volumes", u"*", kUnknownMagic},
    {"WAV File", "WAV Files", u"wav", 0x57415645},                                // 'WAVE'
    {"AIFF File", "AIFF Files", u"aif", 0x41494646},                              // 'AIFF'
    {"SD2 File", "SD2 Files", u"sd2", 0x53643266},                                // 'Sd2f'
    {"MIDI File", "MIDI Files", u"mid", 0x4D696469},                              // 'Midi'
    {"Executable File", "Executable Files", u"app", 0x4150504C},                  // 'APPL'
    {"Dynamic Link Library", "Dynamic Link Libraries", u"dylib", 0x424E444C},     // 'BNDL'
    {"GIF File", "GIF Files", u"gif", 0x47494620},                                // 'GIF '
    {"Bitmap File", "Bitmap Files", u"bmp", 0x424D5066},                          // 'BMPf'
    {"Picture File", "Picture Files", u"pic", 0x50494354},                        // 'PICT'
    {"True Type Font", "True Type Font", u"ttf", 0x7466696C},                     // 'tfil'
};

struct StdGroupRow {
    const char* pSingular;
    const char* pPlural;
};

// Groups 1 to 4; group 0 is the own group of the Unknown type.
const StdGroupRow kStdGroups[] = {
    {"Audio File", "Audio Files"},
    {"Sample File", "Sample Files"},
    {"Bitmap File", "Bitmap Files"},
    {"Midi Sequence", "Midi Sequences"},
};

} // namespace

bool FileTypeManager::s_bInit = false;
std::vector<std::unique_ptr<FileTypeDescr>> FileTypeManager::s_collTypes;
std::vector<std::unique_ptr<FileTypeGroupDescr>> FileTypeManager::s_collGroups;
std::int32_t FileTypeManager::m_nCurrentRegistrationPosType = -1;
std::int32_t FileTypeManager::m_nCurrentRegistrationPosGroup = -1;
std::int32_t FileTypeManager::m_nRegistrationCount = 0;
FileTypeManager::RegistrationHandle FileTypeManager::s_hStdRegistration;
FileTypeHandle FileTypeManager::s_hStdTypes[eNumStdFileTypes] = {};
FileTypeGroupHandle FileTypeManager::s_hStdGroups[eNumStdFileTypeGroups] = {};
std::unordered_map<WString, FileTypeManager::ExtensionIndexEntry> FileTypeManager::s_mapExtensions;
std::uint64_t FileTypeManager::s_uExtensionIndexVersion = 1;

bool FileTypeManager::init()
{
    if (s_bInit)
        return true;
    s_bInit = true;
    s_hStdRegistration = beginRegister();

    // The display names are message ids of the library's catalog and are
    // stored translated.
    for (int i = 0; i < eNumStdFileTypes; ++i) {
        const StdTypeRow& row = kStdTypes[i];
        s_hStdTypes[i] = registerType(OM_GP_FormatArg(row.pSingular).c_str(), OM_GP_FormatArg(row.pPlural).c_str(),
                                      row.pExtension, row.magic);
    }
    registerExtensionForType(u"aiff", s_hStdTypes[eAIFF]);
    registerMacMagicForType(0x57415620, s_hStdTypes[eWAV]);           // 'WAV '
    registerMacMagicForType(0x2E574156, s_hStdTypes[eWAV]);           // '.WAV'
    registerMacMagicForType(0x61506373, s_hStdTypes[eDynamicLibrary]); // 'aPcs'

    const FileTypeDescr* pUnknown = typeDescr(s_hStdTypes[eUnknown]);
    s_hStdGroups[eGroupAllFiles] = pUnknown ? pUnknown->hOwnGroup : 0;
    for (int i = eGroupAudio; i < eNumStdFileTypeGroups; ++i) {
        const StdGroupRow& row = kStdGroups[i - eGroupAudio];
        s_hStdGroups[i] = registerGroup(OM_GP_FormatArg(row.pSingular).c_str(), OM_GP_FormatArg(row.pPlural).c_str());
    }
    registerTypeInGroup(s_hStdTypes[eWAV], s_hStdGroups[eGroupAudio]);
    registerTypeInGroup(s_hStdTypes[eAIFF], s_hStdGroups[eGroupAudio]);
    registerTypeInGroup(s_hStdTypes[eSD2], s_hStdGroups[eGroupAudio]);
    registerTypeInGroup(s_hStdTypes[eMIDI], s_hStdGroups[eGroupMidi]);

    endRegister(s_hStdRegistration);
    ++s_uExtensionIndexVersion;
    return true;
}

void FileTypeManager::deInit()
{
    if (!s_bInit)
        return;
    unregister(s_hStdRegistration);
    s_hStdRegistration = RegistrationHandle();
    // Batches their owners failed to take back go too; their handles die
    // with the registry either way.
    s_collTypes.clear();
    s_collGroups.clear();
    s_mapExtensions.clear();
    m_nCurrentRegistrationPosType = -1;
    m_nCurrentRegistrationPosGroup = -1;
    m_nRegistrationCount = 0;
    std::fill(std::begin(s_hStdTypes), std::end(s_hStdTypes), 0);
    std::fill(std::begin(s_hStdGroups), std::end(s_hStdGroups), 0);
    ++s_uExtensionIndexVersion;
    s_bInit = false;
}

FileTypeManager::RegistrationHandle FileTypeManager::beginRegister()
{
    if (m_nCurrentRegistrationPosType >= 0 || m_nCurrentRegistrationPosGroup >= 0)
        return RegistrationHandle();
    m_nCurrentRegistrationPosType = static_cast<std::int32_t>(s_collTypes.size());
    m_nCurrentRegistrationPosGroup = static_cast<std::int32_t>(s_collGroups.size());
    RegistrationHandle h;
    h.nBatch = m_nRegistrationCount++;
    h.nTypePos = m_nCurrentRegistrationPosType;
    h.nGroupPos = m_nCurrentRegistrationPosGroup;
    return h;
}

void FileTypeManager::endRegister(RegistrationHandle h)
{
    if (!h.isValid() || h.nTypePos != m_nCurrentRegistrationPosType ||
        h.nGroupPos != m_nCurrentRegistrationPosGroup || h.nBatch != m_nRegistrationCount - 1)
        return;
    m_nCurrentRegistrationPosType = -1;
    m_nCurrentRegistrationPosGroup = -1;
}

void FileTypeManager::unregister(RegistrationHandle h)
{
    if (m_nCurrentRegistrationPosType >= 0 || m_nCurrentRegistrationPosGroup >= 0)
        return;
    if (!h.isValid() || h.nBatch != m_nRegistrationCount - 1)
        return;
    const auto typePos = static_cast<std::size_t>(h.nTypePos);
    const auto groupPos = static_cast<std::size_t>(h.nGroupPos);
    if (typePos > s_collTypes.size() || groupPos > s_collGroups.size())
        return;
    s_collTypes.resize(typePos);
    s_collGroups.resize(groupPos);
    // Groups of earlier batches may have taken types of this one as members;
    // a handle left there would later name whatever type takes its place.
    for (auto& pGroup : s_collGroups) {
        auto& members = pGroup->vecMembers;
        members.erase(std::remove_if(members.begin(), members.end(),
                                     [typePos](FileTypeHandle hType) { return hType > typePos; }),
                      members.end());
    }
    --m_nRegistrationCount;
    rebuildExtensionIndex();
}

FileTypeHandle FileTypeManager::registerType(const WChar* pSingular, const WChar* pPlural, const WChar* pExtension,
                                             const FileTypeMacMagic& magic)
{
    if (!s_bInit || m_nCurrentRegistrationPosType < 0)
        return 0;
    const FileTypeGroupHandle hOwnGroup = registerGroup(pSingular, pPlural);
    if (hOwnGroup == 0)
        return 0;
    auto pDescr = std::make_unique<FileTypeDescr>();
    pDescr->sSingular = textOf(pSingular);
    pDescr->sPlural = textOf(pPlural);
    pDescr->vecMacMagics.push_back(magic);
    pDescr->hOwnGroup = hOwnGroup;
    s_collTypes.push_back(std::move(pDescr));
    const auto hType = static_cast<FileTypeHandle>(s_collTypes.size());
    registerExtensionForType(pExtension, hType);
    registerTypeInGroup(hType, hOwnGroup);
    return hType;
}

FileTypeHandle FileTypeManager::registerType(const WChar* pSingular, const WChar* pPlural, const WChar* pExtension,
                                             const FileTypeMacMagic& magic, FileTypeGroupHandle hGroup)
{
    const FileTypeHandle hType = registerType(pSingular, pPlural, pExtension, magic);
    if (hType != 0)
        registerTypeInGroup(hType, hGroup);
    return hType;
}

FileTypeGroupHandle FileTypeManager::registerGroup(const WChar* pSingular, const WChar* pPlural)
{
    if (!s_bInit || m_nCurrentRegistrationPosGroup < 0)
        return 0;
    auto pDescr = std::make_unique<FileTypeGroupDescr>();
    pDescr->sSingular = textOf(pSingular);
    pDescr->sPlural = textOf(pPlural);
    s_collGroups.push_back(std::move(pDescr));
    return static_cast<FileTypeGroupHandle>(s_collGroups.size());
}

void FileTypeManager::registerTypeInGroup(FileTypeHandle hType, FileTypeGroupHandle hGroup)
{
    FileTypeGroupDescr* pGroup = groupDescr(hGroup);
    if (pGroup && typeDescr(hType))
        pGroup->vecMembers.push_back(hType);
}

void FileTypeManager::registerExtensionForType(const WChar* pExtension, FileTypeHandle hType)
{
    FileTypeDescr* pType = typeDescr(hType);
    if (!pType || !pExtension)
        return;
    pType->vecExtensions.emplace_back(pExtension);
    indexExtension(pType->vecExtensions.back(), hType);
}

void FileTypeManager::registerMacMagicForType(const FileTypeMacMagic& magic, FileTypeHandle hType)
{
    if (FileTypeDescr* pType = typeDescr(hType))
        pType->vecMacMagics.push_back(magic);
}

FileTypeHandle FileTypeManager::getUniqueTypeForExtension(const WString& sExtension)
{
    return getUniqueTypeForExtension(sExtension.data(), sExtension.size());
}

FileTypeHandle FileTypeManager::getUniqueTypeForExtension(const WChar* pExtension, std::size_t uLength)
{
    // A run types file after file of the same few extensions: the thread's
    // last answer is given again for the very same units.
    struct LastAnswer {
        WString sExtension;
        std::uint64_t uVersion = 0;
        FileTypeHandle hType = 0;
    };
    thread_local LastAnswer t_last;
    if (t_last.uVersion == s_uExtensionIndexVersion && sameUnits(t_last.sExtension, pExtension, uLength))
        return t_last.hType;
    t_last.uVersion = 0;  // no answer kept until this one is whole
    t_last.sExtension.assign(pExtension, uLength);
    const auto it = s_mapExtensions.find(foldCase(t_last.sExtension));
    FileTypeHandle hType = s_hStdTypes[eUnknown];
    if (it != s_mapExtensions.end())
        hType = it->second.uCount == 1 ? it->second.hFirst : 0;
    t_last.uVersion = s_uExtensionIndexVersion;
    t_last.hType = hType;
    return hType;
}

FileTypeHandle FileTypeManager::getUniqueTypeForMacMagic(const FileTypeMacMagic& magic)
{
    const FileTypeHandle hUnknown = s_hStdTypes[eUnknown];
    if (!s_bInit || hUnknown == 0)
        return 0;
    if (magic == kUnknownMagic)
        return hUnknown;
    FileTypeHandle hFound = 0;
    for (std::size_t i = 0; i < s_collTypes.size(); ++i) {
        for (FileTypeMacMagic m : s_collTypes[i]->vecMacMagics) {
            if (m != magic)
                continue;
            if (hFound != 0)
                return 0;
            hFound = static_cast<FileTypeHandle>(i + 1);
        }
    }
    return hFound != 0 ? hFound : hUnknown;
}

bool FileTypeManager::determineType(FileName& name)
{
    bool bFromDisk = false;
    const FileTypeHandle hType = typeFor(name, bFromDisk);
    if (hType == 0)
        return false;
    const bool bChanged = name.setType(hType);
    return bFromDisk || bChanged;
}

FileTypeHandle FileTypeManager::typeFor(const FileName& name)
{
    bool bFromDisk = false;
    return typeFor(name, bFromDisk);
}

FileTypeHandle FileTypeManager::typeFor(const FileName& name, bool& bFromDisk)
{
    bFromDisk = false;
    if (name.getKind() != FileName::eKindFile)
        return 0;
    const FileTypeHandle hUnknown = s_hStdTypes[eUnknown];
    FileTypeHandle hCandidate = 0;
    // The extension is what follows the last '.' of the name.
    if (name.hasExtension()) {
        const CharSequence<WChar> extension = name.getExtensionUnits();
        hCandidate = getUniqueTypeForExtension(extension.getPtr(), extension.getLength());
    }
    if (isRealType(hCandidate, hUnknown))
        return hCandidate;
    // Linux files carry no four-character code, so an untyped extension
    // stays untyped; only a directory can still be told from the disk.
    FSRef ref;
    bool bIsDir = false;
    if (name.getFSRef(ref, true, &bIsDir) && bIsDir) {
        bFromDisk = true;
        return s_hStdTypes[eDirectory];
    }
    return 0;
}

bool FileTypeManager::isTypeInGroup(FileTypeHandle hType, FileTypeGroupHandle hGroup)
{
    const FileTypeGroupDescr* pGroup = groupDescr(hGroup);
    if (!pGroup)
        return false;
    return std::find(pGroup->vecMembers.begin(), pGroup->vecMembers.end(), hType) != pGroup->vecMembers.end();
}

const FileTypeGroupDescr& FileTypeManager::getGroupDescrFor(FileTypeGroupHandle hGroup)
{
    static const FileTypeGroupDescr s_empty;
    if (hGroup == 0)
        hGroup = s_hStdGroups[eGroupAllFiles];
    const FileTypeGroupDescr* pGroup = groupDescr(hGroup);
    return pGroup ? *pGroup : s_empty;
}

const FileTypeDescr* FileTypeManager::getTypeDescrFor(FileTypeHandle hType)
{
    return typeDescr(hType);
}

FileTypeHandle FileTypeManager::getStdType(eStdFileType eType)
{
    if (eType < 0 || eType >= eNumStdFileTypes)
        return 0;
    return s_hStdTypes[eType];
}

FileTypeGroupHandle FileTypeManager::getStdGroup(eStdFileTypeGroup eGroup)
{
    if (eGroup < 0 || eGroup >= eNumStdFileTypeGroups)
        return 0;
    return s_hStdGroups[eGroup];
}

void FileTypeManager::indexExtension(const WString& sExtension, FileTypeHandle hType)
{
    ++s_uExtensionIndexVersion;
    ExtensionIndexEntry& entry = s_mapExtensions[foldCase(sExtension)];
    if (entry.uCount++ == 0)
        entry.hFirst = hType;
}

void FileTypeManager::rebuildExtensionIndex()
{
    ++s_uExtensionIndexVersion;
    s_mapExtensions.clear();
    for (std::size_t i = 0; i < s_collTypes.size(); ++i)
        for (const WString& sExt : s_collTypes[i]->vecExtensions)
            indexExtension(sExt, static_cast<FileTypeHandle>(i + 1));
}

FileTypeDescr* FileTypeManager::typeDescr(FileTypeHandle hType)
{
    if (hType == 0 || hType > s_collTypes.size())
        return nullptr;
    return s_collTypes[hType - 1].get();
}

FileTypeGroupDescr* FileTypeManager::groupDescr(FileTypeGroupHandle hGroup)
{
    if (hGroup == 0 || hGroup > s_collGroups.size())
        return nullptr;
    return s_collGroups[hGroup - 1].get();
}

} // namespace GP
} // namespace OM
