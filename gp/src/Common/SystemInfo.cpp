/*
 * Gathers a one-time description of the host into static members of SystemInfo: online and
 * physical processor counts from sysconf and the kernel's topology tree, processor identity and
 * SIMD flags through CPUID where it exists, the kernel version from uname, the language of the
 * message locale, and the host name. Until init runs, the members hold the defaults set here. init
 * overwrites most of them on each call, but the CPUID fields change only when CPUID is present.
 */
#include "OM/GP/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "OM/GP/CPUCaps.h"
#include "OM/GP/String.h"

namespace OM {
namespace GP {

std::uint32_t SystemInfo::s_eSIMDSupport = 0;
std::uint32_t SystemInfo::s_eProcessorFeatures = 0;
std::uint32_t SystemInfo::s_uProcessorVendor = 0;
std::uint32_t SystemInfo::s_uProcessorType = 0;
std::uint32_t SystemInfo::s_uProcessorFamilyCode = 0;
std::uint32_t SystemInfo::s_uProcessorModelNumber = 0;
std::uint32_t SystemInfo::s_uProcessorRevision = 0;
// Counts start at one, so a query before init, or on a host without CPUID, sees one of each rather
// than zero.
std::uint32_t SystemInfo::s_uNumberOfProcessingUnits = 1;
std::uint32_t SystemInfo::s_uNumberOfCores = 1;
std::uint32_t SystemInfo::s_uNumberOfCoresPerPackage = 1;
std::uint32_t SystemInfo::s_uNumberOfUnitsPerCore = 1;
std::uint32_t SystemInfo::s_uNumberOfPackages = 1;
std::int32_t SystemInfo::s_eOSType = 0;
std::int32_t SystemInfo::s_uMajorVersion = 0;
std::int32_t SystemInfo::s_uMinorVersion = 0;
std::int32_t SystemInfo::s_eOSLanguage = SystemInfo::eOtherLanguage;
WString SystemInfo::s_strComputerName;
std::string SystemInfo::s_strProcessorName;

namespace {

std::uint32_t onlineProcessors()
{
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; any non-positive answer becomes 1, so callers never see zero
    // processors.
    return n > 0 ? static_cast<std::uint32_t>(n) : 1u;
}

bool readNumber(const char* path, long& value)
{
    std::FILE* f = std::fopen(path, "r");
    if (!f)
        return false;
    // value is meaningful only when true is returned, since fscanf may leave it untouched on a
    // failed conversion.
    bool ok = std::fscanf(f, "%ld", &value) == 1;
    std::fclose(f);
    return ok;
}

// Physical cores: distinct (package, core) pairs of the online logical
// processors as the kernel's topology tree lists them. Falls back to the
// logical count where the tree is missing (some containers).
std::uint32_t physicalCores(std::uint32_t logical)
{
    // The set collapses sibling logical processors of one core: eight online processors naming
    // cores 0 to 3 of package 0 give four entries.
    std::set<std::pair<long, long>> cores;
    long configured = ::sysconf(_SC_NPROCESSORS_CONF);
    // Processor numbers may have gaps (offline ones); the configured count
    // bounds the numbers to look at.
    for (long cpu = 0; cpu < configured && cpu < 65536; ++cpu) {
        char path[128];
        long package = 0;
        long core = 0;
        std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%ld/topology/core_id", cpu);
        if (!readNumber(path, core))
            continue;
        std::snprintf(path, sizeof path,
                      "/sys/devices/system/cpu/cpu%ld/topology/physical_package_id", cpu);
        if (!readNumber(path, package))
            continue;
        cores.emplace(package, core);
    }
    // The loop also visits configured processors that are offline, so the distinct pairs are
    // capped by the online count.
    if (cores.empty() || cores.size() > logical)
        return logical;
    return static_cast<std::uint32_t>(cores.size());
}

void kernelVersion(std::int32_t& major, std::int32_t& minor)
{
    struct utsname u;
    if (::uname(&u) != 0)
        return;
    int a = 0;
    int b = 0;
    // A release such as "6.5.0-generic" yields 6 and 5; if fewer than two numbers parse, both
    // outputs keep what the caller passed in.
    if (std::sscanf(u.release, "%d.%d", &a, &b) == 2) {
        major = a;
        minor = b;
    }
}

WString computerName()
{
    char name[256] = {};
    // Passing one byte less than the zeroed buffer keeps its last byte zero, so a truncated name
    // is still terminated.
    if (::gethostname(name, sizeof name - 1) != 0)
        return WString();
    return StringUTF8(name);
}

} // namespace

// Only the first two characters are compared, so "fr_CA.UTF-8" gives French, while null, "C" or an
// unlisted code gives eOtherLanguage.
std::int32_t SystemInfo::languageFromIdentifier(const char* pIdentifier)
{
    static const struct {
        const char* prefix;
        std::int32_t language;
    } table[] = {
        {"en", eEnglish}, {"fr", eFrench}, {"de", eGerman},
        {"ja", eJapanese}, {"es", eSpanish}, {"it", eItalian},
    };
    if (!pIdentifier)
        return eOtherLanguage;
    for (const auto& entry : table) {
        if (std::strncmp(pIdentifier, entry.prefix, 2) == 0)
            return entry.language;
    }
    return eOtherLanguage;
}

void SystemInfo::init()
{
    s_uProcessorRevision = 0;
    s_eSIMDSupport = 0;

    // The online count is taken first because physicalCores uses it as both cap and fallback.
    s_uNumberOfProcessingUnits = onlineProcessors();
    s_uNumberOfCores = physicalCores(s_uNumberOfProcessingUnits);

    // Without CPUID, the per-package and per-core counts keep their earlier values, as do vendor,
    // type, family and model.
    if (IA32::hasCPUID()) {
        IA32::getCPUCaps(s_eSIMDSupport, s_eProcessorFeatures, s_uNumberOfCoresPerPackage,
                         s_uNumberOfUnitsPerCore, s_uProcessorVendor, s_uProcessorType,
                         s_uProcessorFamilyCode, s_uProcessorModelNumber, s_uProcessorRevision,
                         s_strProcessorName);
    }
    // Integer division: eight cores at four per package give two packages, and six cores at four
    // give one.
    s_uNumberOfPackages = s_uNumberOfCores / s_uNumberOfCoresPerPackage;

    s_eOSType = eOSTypePosix;
    kernelVersion(s_uMajorVersion, s_uMinorVersion);

    // The message locale the process runs under, as the front end set it up;
    // this only asks and changes nothing.
    s_eOSLanguage = languageFromIdentifier(std::setlocale(LC_MESSAGES, nullptr));

    // An empty name when gethostname fails.
    s_strComputerName = computerName();
}

} // namespace GP
} // namespace OM
