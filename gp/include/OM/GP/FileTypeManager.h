#pragma once
// The process-wide registry of file types and file-type groups.
//
// Registrations come in batches (beginRegister ... endRegister) and are taken
// back whole, last batch first (unregister). The registry has no lock: it is
// filled and emptied on the thread that starts and stops the library while no
// other thread reads it, and only read in between.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "OM/GP/FileType.h"
#include "OM/GP/Types.h"

namespace OM {
namespace GP {

class FileName;

struct FileTypeDescr {
    WString sSingular;
    WString sPlural;
    std::vector<WString> vecExtensions; // without the '.'
    std::vector<FileTypeMacMagic> vecMacMagics;
    FileTypeGroupHandle hOwnGroup = 0; // the group made for this type alone
};

struct FileTypeGroupDescr {
    WString sSingular;
    WString sPlural;
    std::vector<FileTypeHandle> vecMembers;
};

class FileTypeManager {
public:
    // {batch number, number of types before the batch, number of groups
    // before the batch}; all -1 when invalid.
    struct RegistrationHandle {
        std::int32_t nBatch = -1;
        std::int32_t nTypePos = -1;
        std::int32_t nGroupPos = -1;

        bool isValid() const { return nBatch >= 0 && nTypePos >= 0 && nGroupPos >= 0; }
    };

    enum eStdFileType : int {
        eUnknown = 0, // "All Files": stands for every file
        eDirectory = 1,
        eVolume = 2,
        eWAV = 3,
        eAIFF = 4,
        eSD2 = 5,
        eMIDI = 6,
        eExecutable = 7,
        eDynamicLibrary = 8,
        eGIF = 9,
        eBitmap = 10,
        ePicture = 11,
        eTrueTypeFont = 12,
        eNumStdFileTypes = 13,
    };

    enum eStdFileTypeGroup : int {
        eGroupAllFiles = 0, // the own group of the Unknown type
        eGroupAudio = 1,
        eGroupSample = 2,
        eGroupBitmap = 3,
        eGroupMidi = 4,
        eNumStdFileTypeGroups = 5,
    };

    FileTypeManager() = delete;

    // Registers the standard types and groups on a stopped registry; true.
    static bool init();
    // Removes the standard batch and empties the registry.
    static void deInit();
    static bool isInitialized() { return s_bInit; }

    static RegistrationHandle beginRegister();
    static void endRegister(RegistrationHandle hRegistration);
    static void unregister(RegistrationHandle hRegistration);

    // A new type with one extension (without '.') and one code, and a group
    // of its own; 0 when the registry is stopped or no batch is open. The
    // second form also appends the type to hGroup.
    static FileTypeHandle registerType(const WChar* pSingular, const WChar* pPlural, const WChar* pExtension,
                                       const FileTypeMacMagic& magic);
    static FileTypeHandle registerType(const WChar* pSingular, const WChar* pPlural, const WChar* pExtension,
                                       const FileTypeMacMagic& magic, FileTypeGroupHandle hGroup);
    static FileTypeGroupHandle registerGroup(const WChar* pSingular, const WChar* pPlural);
    // No duplicate check and no open batch needed.
    static void registerTypeInGroup(FileTypeHandle hType, FileTypeGroupHandle hGroup);
    static void registerExtensionForType(const WChar* pExtension, FileTypeHandle hType);
    static void registerMacMagicForType(const FileTypeMacMagic& magic, FileTypeHandle hType);

    // The one type that lists the extension (letter case ignored); the
    // Unknown type when none does, 0 when more than one does (a type listing
    // the same extension twice counts twice).
    static FileTypeHandle getUniqueTypeForExtension(const WString& sExtension);
    // The same for the extension's units (without the dot) as they stand.
    static FileTypeHandle getUniqueTypeForExtension(const WChar* pExtension, std::size_t uLength);
    // The same over the four-character codes; '????' is the Unknown type. 0
    // on a stopped registry.
    static FileTypeHandle getUniqueTypeForMacMagic(const FileTypeMacMagic& magic);

    // Types a file name (kind 1 only) by its extension; an existing object
    // that no extension types and that turns out to be a directory gets the
    // Directory type. True when the stored type changed.
    static bool determineType(FileName& name);
    // The type determineType would give the name, the name left as it is;
    // 0 where determineType would leave its type alone.
    static FileTypeHandle typeFor(const FileName& name);

    static bool isTypeInGroup(FileTypeHandle hType, FileTypeGroupHandle hGroup);
    // Group 0 stands for standard group 0 (all files). An unknown handle
    // gives an empty descriptor.
    static const FileTypeGroupDescr& getGroupDescrFor(FileTypeGroupHandle hGroup);
    // The descriptor of a type, null for 0 or an unknown handle.
    static const FileTypeDescr* getTypeDescrFor(FileTypeHandle hType);
    static FileTypeHandle getStdType(eStdFileType eType);
    static FileTypeGroupHandle getStdGroup(eStdFileTypeGroup eGroup);

private:
    struct ExtensionIndexEntry {
        FileTypeHandle hFirst = 0;
        std::uint32_t uCount = 0;
    };

    static FileTypeHandle typeFor(const FileName& name, bool& bFromDisk);
    static void indexExtension(const WString& sExtension, FileTypeHandle hType);
    static void rebuildExtensionIndex();
    static FileTypeDescr* typeDescr(FileTypeHandle hType);
    static FileTypeGroupDescr* groupDescr(FileTypeGroupHandle hGroup);

    static bool s_bInit;
    static std::vector<std::unique_ptr<FileTypeDescr>> s_collTypes;
    static std::vector<std::unique_ptr<FileTypeGroupDescr>> s_collGroups;
    static std::int32_t m_nCurrentRegistrationPosType;
    static std::int32_t m_nCurrentRegistrationPosGroup;
    static std::int32_t m_nRegistrationCount;
    static RegistrationHandle s_hStdRegistration;
    static FileTypeHandle s_hStdTypes[eNumStdFileTypes];
    static FileTypeGroupHandle s_hStdGroups[eNumStdFileTypeGroups];
    // Case-folded extension -> the first type listing it and how often it is
    // listed, so that typing a track by its extension is one look-up. Kept in
    // step with every registration and removal.
    static std::unordered_map<WString, ExtensionIndexEntry> s_mapExtensions;
    // Counts the changes of the index and of the standard types, so that
    // an answer kept from before a change is never given after it; starts at
    // 1, which no kept answer has before its first look-up.
    static std::uint64_t s_uExtensionIndexVersion;
};

} // namespace GP
} // namespace OM
