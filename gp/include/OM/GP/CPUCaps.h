#pragma once
// Processor identification through the IA-32 CPUID instruction.

#include <cstdint>
#include <string>

namespace OM {
namespace GP {
namespace IA32 {

struct CPUID {
    // Highest leaves the processor reports, kept by getCPUCaps.
    struct Standard {
        static std::uint32_t uMaxCall;
    };
    struct Extended {
        static std::uint32_t uMaxCall;
    };
};

struct CPUIDRegisters {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

// Where getCPUCaps takes its CPUID answers from: the processor itself, or a
// table in tests that stands for a processor we do not have.
class CPUIDSource {
public:
    virtual ~CPUIDSource() = default;
    // Leaf in EAX, ECX 0.
    virtual CPUIDRegisters query(std::uint32_t leaf) const = 0;
};

// The processor this code runs on. On a processor without CPUID every leaf
// answers zero.
const CPUIDSource& hostCPUID();

// Whether the processor has the CPUID instruction (every x86-64 processor
// does); without it getCPUCaps is not to be called.
bool hasCPUID();

// Fills the SIMD bits, feature bits, cores per package, logical units per
// core, vendor, type, family, model, stepping and brand text (leading blanks
// dropped, "<Unkown>" when empty) from the processor's identification.
void getCPUCaps(std::uint32_t& uSIMD, std::uint32_t& uFeatures, std::uint32_t& uCoresPerPackage,
                std::uint32_t& uUnitsPerCore, std::uint32_t& uVendor, std::uint32_t& uType,
                std::uint32_t& uFamily, std::uint32_t& uModel, std::uint32_t& uStepping,
                std::string& sName);

void getCPUCaps(const CPUIDSource& source, std::uint32_t& uSIMD, std::uint32_t& uFeatures,
                std::uint32_t& uCoresPerPackage, std::uint32_t& uUnitsPerCore,
                std::uint32_t& uVendor, std::uint32_t& uType, std::uint32_t& uFamily,
                std::uint32_t& uModel, std::uint32_t& uStepping, std::string& sName);

} // namespace IA32
} // namespace GP
} // namespace OM
