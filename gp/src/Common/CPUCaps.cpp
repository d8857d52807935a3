/*
 * Reads processor identity and capabilities through a CPUIDSource and turns them into the
 * SystemInfo flag sets, core and thread counts, vendor, type, family, model, stepping and brand
 * name. The entry point without a source uses a single HostCPUID that runs the cpuid instruction
 * on x86 builds and returns default registers elsewhere, so tests can pass their own source
 * instead. getCPUCaps reads leaf 0 first, then leaf 1 and the extended leaves only where leaf 0
 * and leaf 0x80000000 report them, and records both highest leaves in the CPUID statics as a side
 * effect. Vendor-specific leaves (4 for Intel, 0x80000008 for AMD) are read last, once the vendor
 * string is known.
 */
#include "OM/GP/CPUCaps.h"

#include <cstring>

#include "OM/GP/SystemInfo.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define OM_GP_HAS_CPUID 1
#else
#define OM_GP_HAS_CPUID 0
#endif

namespace OM {
namespace GP {
namespace IA32 {

// Highest standard and extended leaves, rewritten by each getCPUCaps call and shared by every
// caller.
std::uint32_t CPUID::Standard::uMaxCall = 0;
std::uint32_t CPUID::Extended::uMaxCall = 0x80000000u;

namespace {

class HostCPUID : public CPUIDSource {
public:
    CPUIDRegisters query(std::uint32_t leaf) const override
    {
        CPUIDRegisters r;
#if OM_GP_HAS_CPUID
        // Subleaf 0 is always passed, which leaf 4 needs in order to describe its first cache
        // entry.
        __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
#else
        (void)leaf;
#endif
        return r;
    }
};

inline bool bit(std::uint32_t value, unsigned n)
{
    return (value >> n) & 1u;
}

// Inclusive field from bit lo to bit hi, e.g. bits(0x6F6, 4, 7) is 0xF. hi - lo must stay below
// 31, or the mask shift reaches the word width.
inline std::uint32_t bits(std::uint32_t value, unsigned lo, unsigned hi)
{
    return (value >> lo) & ((1u << (hi - lo + 1)) - 1u);
}

void appendRegister(std::string& out, std::uint32_t reg)
{
    // Low byte first, so the ASCII bytes come out in the order the processor stores the text.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((reg >> (8 * i)) & 0xFF));
}

} // namespace

const CPUIDSource& hostCPUID()
{
    // One shared instance, built on first use.
    static const HostCPUID host;
    return host;
}

bool hasCPUID()
{
    return OM_GP_HAS_CPUID != 0;
}

void getCPUCaps(std::uint32_t& uSIMD, std::uint32_t& uFeatures, std::uint32_t& uCoresPerPackage,
                std::uint32_t& uUnitsPerCore, std::uint32_t& uVendor, std::uint32_t& uType,
                std::uint32_t& uFamily, std::uint32_t& uModel, std::uint32_t& uStepping,
                std::string& sName)
{
    getCPUCaps(hostCPUID(), uSIMD, uFeatures, uCoresPerPackage, uUnitsPerCore, uVendor, uType,
               uFamily, uModel, uStepping, sName);
}

void getCPUCaps(const CPUIDSource& source, std::uint32_t& uSIMD, std::uint32_t& uFeatures,
                std::uint32_t& uCoresPerPackage, std::uint32_t& uUnitsPerCore,
                std::uint32_t& uVendor, std::uint32_t& uType, std::uint32_t& uFamily,
                std::uint32_t& uModel, std::uint32_t& uStepping, std::string& sName)
{
    uFeatures = 0;
    uSIMD = 0;
    // One core with one unit is reported whenever the processor gives no count.
    uUnitsPerCore = 1;
    uCoresPerPackage = 1;
    std::string brand;

    CPUIDRegisters leaf0 = source.query(0);
    CPUID::Standard::uMaxCall = leaf0.eax;
    std::string vendor;
    // The vendor text is EBX, EDX, ECX in that order, twelve characters in all.
    appendRegister(vendor, leaf0.ebx);
    appendRegister(vendor, leaf0.edx);
    appendRegister(vendor, leaf0.ecx);

    CPUIDRegisters leaf1;
    if (CPUID::Standard::uMaxCall != 0) {
        leaf1 = source.query(1);
        // Only the base fields are read, without the extended family or model: eax 0x6F6 gives
        // family 6, model 15, stepping 6.
        uFamily = bits(leaf1.eax, 8, 11);
        uModel = bits(leaf1.eax, 4, 7);
        uStepping = bits(leaf1.eax, 0, 3);
        // EDX bits 23, 25 and 26 are MMX, SSE and SSE2; ECX bit 0 is SSE3 and bit 13 is
        // CMPXCHG16B.
        if (bit(leaf1.edx, 23))
            uSIMD |= SystemInfo::eSIMD_MMX;
        if (bit(leaf1.edx, 25))
            uSIMD |= SystemInfo::eSIMD_SSE;
        if (bit(leaf1.edx, 26))
            uSIMD |= SystemInfo::eSIMD_SSE2;
        if (bit(leaf1.ecx, 0))
            uSIMD |= SystemInfo::eSIMD_SSE3;
        if (bit(leaf1.ecx, 13))
            uFeatures |= SystemInfo::eFeature_CmpXchg16B;
    }

    // Stored before the range check below, so the static may hold a value that is not an extended
    // leaf.
    CPUID::Extended::uMaxCall = source.query(0x80000000u).eax;
    const std::uint32_t maxExt = CPUID::Extended::uMaxCall;
    CPUIDRegisters ext1;
    // A processor without extended leaves answers leaf 0x80000000 with
    // whatever its highest standard leaf holds; only a value that names a
    // leaf 0x80000001 or above is taken as the highest extended leaf.
    if (maxExt >= 0x80000001u) {
        ext1 = source.query(0x80000001u);
        // Bit 29 is long mode and bit 20 is no-execute.
        if (bit(ext1.edx, 29))
            uFeatures |= SystemInfo::eFeature_LongMode;
        if (bit(ext1.edx, 20))
            uFeatures |= SystemInfo::eFeature_NoExecute;
        // Each of leaves 0x80000002 to 0x80000004 adds 16 bytes, 48 at most; the loop stops early
        // at the highest extended leaf.
        for (std::uint32_t leaf = 0x80000002u; leaf <= 0x80000004u && maxExt >= leaf; ++leaf) {
            CPUIDRegisters r = source.query(leaf);
            appendRegister(brand, r.eax);
            appendRegister(brand, r.ebx);
            appendRegister(brand, r.ecx);
            appendRegister(brand, r.edx);
        }
    }

    if (vendor == "GenuineIntel") {
        uVendor = SystemInfo::eVendorIntel;
        // Intel family 6 gives type 1 below model 13 and 3 from it, family 15 gives type 2, any
        // other family 0.
        if (uFamily == 6)
            uType = uModel < 13 ? 1 : 3;
        else if (uFamily == 15)
            uType = 2;
        else
            uType = 0;
        if (bit(leaf1.edx, 28)) {
            // EDX bit 28 marks EBX bits 16 to 23 as the logical processor count of the package.
            // Dividing it by the cores from leaf 4 gives units per core: 8 logical over 4 cores is
            // 2, which sets HyperThreading. Without leaf 4 the count stays whole.
            uUnitsPerCore = bits(leaf1.ebx, 16, 23);
            if (CPUID::Standard::uMaxCall > 3) {
                uCoresPerPackage = bits(source.query(4).eax, 26, 31) + 1;
                if (uCoresPerPackage > 1)
                    uFeatures |= SystemInfo::eFeature_MultiCore;
            }
            uUnitsPerCore /= uCoresPerPackage;
            if (uUnitsPerCore > 1)
                uFeatures |= SystemInfo::eFeature_HyperThreading;
        }
    } else if (vendor == "AuthenticAMD") {
        uVendor = SystemInfo::eVendorAMD;
        if (uFamily == 6)
            uType = 4;
        else if (uFamily == 15)
            uType = 5;
        else
            uType = 0;
        if (bit(ext1.edx, 30))
            uSIMD |= SystemInfo::eSIMD_3DNowExt;
        if (maxExt > 0x80000007u) {
            std::uint32_t ecx = source.query(0x80000008u).ecx;
            std::uint32_t apicIdSize = bits(ecx, 12, 15);
            // A nonzero APIC ID size gives a power of two (size 3 is 8 cores); a zero size falls
            // back to the low byte plus one (3 gives 4).
            uCoresPerPackage = apicIdSize != 0 ? (1u << apicIdSize) : (ecx & 0xFF) + 1;
            if (uCoresPerPackage > 1)
                uFeatures |= SystemInfo::eFeature_MultiCore;
        }
    } else if (vendor == "CyrixInstead") {
        uVendor = SystemInfo::eVendorCyrix;
    } else if (vendor == "GenuineTMx86") {
        uVendor = SystemInfo::eVendorTransmeta;
    } else {
        uVendor = SystemInfo::eVendorOther;
    }

    // The brand text is NUL-padded; processors right-align it with blanks.
    brand.resize(std::strlen(brand.c_str()));
    // A name that is empty or all blanks yields the fixed placeholder instead.
    std::size_t start = brand.find_first_not_of(' ');
    sName = start == std::string::npos ? std::string("<Unkown>") : brand.substr(start);
}

} // namespace IA32
} // namespace GP
} // namespace OM
