#pragma once
// What the library knows about the machine, gathered once at library start.

#include <cstdint>
#include <string>

#include "OM/GP/Types.h"

namespace OM {
namespace GP {

class SystemInfo {
public:
    enum eSIMD : std::uint32_t {
        eSIMD_MMX = 0x01,
        eSIMD_SSE = 0x02, // the integer SSE instructions
        eSIMD_3DNowExt = 0x04,
        eSIMD_SSE2 = 0x08,
        eSIMD_SSE3 = 0x10,
    };
    enum eFeature : std::uint32_t {
        eFeature_HyperThreading = 0x01,
        eFeature_LongMode = 0x02,
        eFeature_NoExecute = 0x04,
        eFeature_MultiCore = 0x08,
        eFeature_CmpXchg16B = 0x10,
    };
    enum eVendor : std::uint32_t {
        eVendorOther = 0,
        eVendorIntel = 1,
        eVendorAMD = 2,
        eVendorCyrix = 5,
        eVendorTransmeta = 6,
    };
    enum eLanguage : std::int32_t {
        eEnglish = 0,
        eFrench = 1,
        eGerman = 2,
        eJapanese = 3,
        eSpanish = 4,
        eOtherLanguage = 5,
        eItalian = 6,
    };
    // The one system type this library knows (a POSIX system).
    enum { eOSTypePosix = 4 };

    static std::uint32_t s_eSIMDSupport;
    static std::uint32_t s_eProcessorFeatures;
    static std::uint32_t s_uProcessorVendor;
    static std::uint32_t s_uProcessorType;
    static std::uint32_t s_uProcessorFamilyCode;
    static std::uint32_t s_uProcessorModelNumber;
    static std::uint32_t s_uProcessorRevision;
    static std::uint32_t s_uNumberOfProcessingUnits;
    static std::uint32_t s_uNumberOfCores;
    static std::uint32_t s_uNumberOfCoresPerPackage;
    static std::uint32_t s_uNumberOfUnitsPerCore;
    static std::uint32_t s_uNumberOfPackages;
    static std::int32_t s_eOSType;
    // The running kernel's release, "6.1.0-18-amd64" giving 6 and 1.
    static std::int32_t s_uMajorVersion;
    static std::int32_t s_uMinorVersion;
    static std::int32_t s_eOSLanguage;
    static WString s_strComputerName;
    static std::string s_strProcessorName;

    // Fills every field. Runs once on the main thread at library start.
    static void init();

    // The language of a locale identifier such as "de_DE.UTF-8", from its
    // first two letters; eOtherLanguage for anything not in the table.
    static std::int32_t languageFromIdentifier(const char* pIdentifier);
};

} // namespace GP
} // namespace OM
