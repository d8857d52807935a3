/*
 * Exercises processor detection, system information and date conversion. getCPUCaps reads a
 * FakeCPUID whose leaves each test sets up, and writes into a Caps whose fields all start at 99 so
 * outputs it leaves alone stay visible; getCPUCaps also sets the CPUID::Standard and Extended
 * uMaxCall statics. SystemInfo::init reads the real host into static fields, which are checked
 * against bounds rather than fixed values. The DateTime tests turn a 48-bit seconds count from
 * 1904, plus a 16-bit fraction, into boost ptime values, and build such counts from POSIX time.
 */
#include "OM/GP/CPUCaps.h"
#include "OM/GP/DateTime.h"
#include "OM/GP/SystemInfo.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <clocale>
#include <cstring>
#include <map>
#include <string>

using OM::GP::SystemInfo;
using OM::GP::IA32::CPUIDRegisters;

namespace {

// A processor made of a table of leaves; unknown leaves answer zero.
class FakeCPUID : public OM::GP::IA32::CPUIDSource {
public:
    std::map<std::uint32_t, CPUIDRegisters> leaves;

    CPUIDRegisters query(std::uint32_t leaf) const override
    {
        auto it = leaves.find(leaf);
        // A leaf never set returns a default-constructed CPUIDRegisters.
        return it == leaves.end() ? CPUIDRegisters() : it->second;
    }

    // Fills leaf 0: eax gets the highest standard leaf, and the 12 vendor characters are split
    // over ebx, edx and ecx in that order, four bytes each, so v needs at least 12 characters.
    void setVendor(const char* v, std::uint32_t maxStandard)
    {
        CPUIDRegisters r;
        r.eax = maxStandard;
        std::memcpy(&r.ebx, v, 4);
        std::memcpy(&r.edx, v + 4, 4);
        std::memcpy(&r.ecx, v + 8, 4);
        leaves[0] = r;
    }

    // Stores the highest extended leaf in leaf 0x80000000 and spreads the brand, padded with NULs
    // to 48 bytes, over leaves 0x80000002 to 0x80000004, 16 bytes each. The brand leaves are
    // written even when maxExtended is below them, which the brand-length test relies on.
    void setBrand(std::uint32_t maxExtended, const std::string& brand48)
    {
        leaves[0x80000000u].eax = maxExtended;
        std::string b = brand48;
        b.resize(48, '\0');
        for (std::uint32_t i = 0; i < 3; ++i) {
            CPUIDRegisters r;
            std::memcpy(&r, b.data() + 16 * i, 16);
            leaves[0x80000002u + i] = r;
        }
    }
};

// 99 marks an output getCPUCaps did not write, such as type for a Cyrix vendor or family when no
// standard leaves exist.
struct Caps {
    std::uint32_t simd = 99, features = 99, coresPerPackage = 99, unitsPerCore = 99, vendor = 99,
                  type = 99, family = 99, model = 99, stepping = 99;
    std::string name;
};

Caps run(const FakeCPUID& cpu)
{
    Caps c;
    OM::GP::IA32::getCPUCaps(cpu, c.simd, c.features, c.coresPerPackage, c.unitsPerCore, c.vendor,
                             c.type, c.family, c.model, c.stepping, c.name);
    return c;
}

// Packs leaf-1 eax in four-bit fields for values below 16: signature(6, 15, 11) = 0x600 | 0xF0 |
// 0xB = 0x6FB.
std::uint32_t signature(std::uint32_t family, std::uint32_t model, std::uint32_t stepping)
{
    return family << 8 | model << 4 | stepping;
}

} // namespace

TEST(CPUCaps, IntelWithHyperThreadingAndFourCores)
{
    FakeCPUID cpu;
    cpu.setVendor("GenuineIntel", 5);
    CPUIDRegisters& l1 = cpu.leaves[1];
    l1.eax = signature(6, 15, 11);
    l1.edx = 1u << 23 | 1u << 25 | 1u << 26 | 1u << 28; // MMX SSE SSE2 HTT
    l1.ecx = 1u << 0 | 1u << 13;                         // SSE3 CMPXCHG16B
    l1.ebx = 8u << 16;                                   // 8 logical per package
    cpu.leaves[4].eax = 3u << 26;                         // 4 cores per package
    // The leading spaces must be trimmed from the reported name.
    cpu.setBrand(0x80000008u, "      Intel(R) Core(TM)2 CPU");
    cpu.leaves[0x80000001u].edx = 1u << 29 | 1u << 20;

    Caps c = run(cpu);
    EXPECT_EQ(c.vendor, 1u);
    EXPECT_EQ(c.type, 3u);
    EXPECT_EQ(c.family, 6u);
    EXPECT_EQ(c.model, 15u);
    EXPECT_EQ(c.stepping, 11u);
    EXPECT_EQ(c.simd, 0x01u | 0x02u | 0x08u | 0x10u);
    EXPECT_EQ(c.coresPerPackage, 4u);
    // Eight logical processors per package over four cores (leaf 4 field 3, plus one) gives 8 / 4
    // = 2 units per core.
    EXPECT_EQ(c.unitsPerCore, 2u);
    EXPECT_EQ(c.features, 0x01u | 0x02u | 0x04u | 0x08u | 0x10u);
    EXPECT_EQ(c.name, "Intel(R) Core(TM)2 CPU");
    // getCPUCaps records the limits read from leaves 0 and 0x80000000 in these statics.
    EXPECT_EQ(OM::GP::IA32::CPUID::Standard::uMaxCall, 5u);
    EXPECT_EQ(OM::GP::IA32::CPUID::Extended::uMaxCall, 0x80000008u);
}

TEST(CPUCaps, WithoutHyperThreadingBitOneUnitOneCore)
{
    FakeCPUID cpu;
    cpu.setVendor("GenuineIntel", 5);
    cpu.leaves[1].eax = signature(6, 12, 0);
    cpu.leaves[1].ebx = 8u << 16; // ignored without the HTT bit
    cpu.leaves[4].eax = 3u << 26;
    Caps c = run(cpu);
    EXPECT_EQ(c.type, 1u);
    EXPECT_EQ(c.unitsPerCore, 1u);
    // Without the HTT bit, coresPerPackage stays 1 even though leaf 4 reports four cores.
    EXPECT_EQ(c.coresPerPackage, 1u);
    EXPECT_EQ(c.features & 0x09u, 0u);
}

TEST(CPUCaps, ProcessorTypeTable)
{
    struct Case {
        const char* vendor;
        std::uint32_t family, model, vendorCode, type;
    } cases[] = {
        {"GenuineIntel", 6, 15, 1, 3}, {"GenuineIntel", 6, 13, 1, 3},
        {"GenuineIntel", 6, 12, 1, 1}, {"GenuineIntel", 15, 2, 1, 2},
        {"GenuineIntel", 5, 2, 1, 0},  {"AuthenticAMD", 6, 1, 2, 4},
        {"AuthenticAMD", 15, 1, 2, 5}, {"AuthenticAMD", 16, 1, 2, 0},
        {"CyrixInstead", 6, 1, 5, 99}, {"GenuineTMx86", 6, 1, 6, 99},
        {"SomeOtherCPU", 6, 1, 0, 99},
    };
    for (const Case& k : cases) {
        FakeCPUID cpu;
        // A highest standard leaf of 1 is enough for leaf 1 to be read. A type of 99 expects the
        // field to stay unwritten for that vendor.
        cpu.setVendor(k.vendor, 1);
        cpu.leaves[1].eax = signature(k.family, k.model, 0);
        Caps c = run(cpu);
        EXPECT_EQ(c.vendor, k.vendorCode) << k.vendor;
        EXPECT_EQ(c.type, k.type) << k.vendor << " " << k.family << "/" << k.model;
    }
}

TEST(CPUCaps, AMDCoresAnd3DNowExtensions)
{
    struct Case {
        // ecx goes into leaf 0x80000008: a nonzero size n in bits 12 to 15 gives 1 << n cores,
        // otherwise the low byte plus one is used, so 0x03 + 1 = 4 and 0x00 + 1 = 1. Feature 0x08
        // is expected only in the four-core rows.
        std::uint32_t ecx, cores, features;
    } cases[] = {
        {2u << 12 | 0x01, 4, 0x08}, // APIC id size 2: 1 << 2 cores
        {0x03, 4, 0x08},            // no id size: low byte + 1
        {0x00, 1, 0x00},
    };
    for (const Case& k : cases) {
        FakeCPUID cpu;
        cpu.setVendor("AuthenticAMD", 1);
        cpu.leaves[1].eax = signature(15, 1, 0);
        cpu.setBrand(0x80000008u, "AMD Athlon(tm) 64 X2");
        cpu.leaves[0x80000001u].edx = 1u << 30;
        cpu.leaves[0x80000008u].ecx = k.ecx;
        Caps c = run(cpu);
        EXPECT_EQ(c.coresPerPackage, k.cores) << k.ecx;
        EXPECT_EQ(c.features, k.features) << k.ecx;
        // Bit 30 of leaf 0x80000001 edx must set 0x04 in simd in every row.
        EXPECT_EQ(c.simd & 0x04u, 0x04u);
    }
}

TEST(CPUCaps, BrandTextLengthFollowsHighestExtendedLeaf)
{
    // 36 characters, so setBrand pads with 12 NULs and the full name ends at the first NUL.
    const std::string brand = "0123456789ABCDEFghijklmnopqrstuvWXYZ";
    struct Case {
        std::uint32_t maxExt;
        std::string expected;
    } cases[] = {
        {0x80000002u, brand.substr(0, 16)},
        {0x80000003u, brand.substr(0, 32)},
        {0x80000004u, brand},
        {0x80000001u, "<Unkown>"},
        {0, "<Unkown>"},
    };
    // Each extended leaf in range adds 16 characters; if 0x80000002 is out of range, the name is
    // the placeholder "<Unkown>".
    for (const Case& k : cases) {
        FakeCPUID cpu;
        cpu.setVendor("GenuineIntel", 1);
        cpu.setBrand(k.maxExt, brand);
        EXPECT_EQ(run(cpu).name, k.expected) << std::hex << k.maxExt;
    }
    FakeCPUID blank;
    blank.setVendor("GenuineIntel", 1);
    // A brand made only of spaces trims to nothing and also yields the placeholder.
    blank.setBrand(0x80000004u, "        ");
    EXPECT_EQ(run(blank).name, "<Unkown>");
}

TEST(CPUCaps, NoStandardLeavesLeavesSignatureAlone)
{
    FakeCPUID cpu;
    // With highest standard leaf 0, leaf 1 is not read: family keeps its 99, simd is 0 and
    // unitsPerCore is 1.
    cpu.setVendor("GenuineIntel", 0);
    cpu.leaves[1].eax = signature(6, 15, 1);
    Caps c = run(cpu);
    EXPECT_EQ(c.family, 99u);
    EXPECT_EQ(c.simd, 0u);
    EXPECT_EQ(c.unitsPerCore, 1u);
}

TEST(SystemInfo, LanguageFromLocaleIdentifier)
{
    struct Case {
        const char* id;
        std::int32_t language;
    } cases[] = {
        {"en_US", 0}, {"fr_CA", 1}, {"de_DE.UTF-8", 2}, {"ja_JP", 3}, {"es", 4},
        {"it_IT", 6}, {"pt_BR", 5}, {"C", 5},          {"", 5},      {nullptr, 5},
    };
    // Region and codeset suffixes do not change the result, a bare "es" is recognized, and "C",
    // the empty string and null all give 5, the same as "pt_BR".
    for (const Case& k : cases)
        EXPECT_EQ(SystemInfo::languageFromIdentifier(k.id), k.language) << (k.id ? k.id : "null");
}

TEST(SystemInfo, InitFillsTheHostFields)
{
    // init reads the real machine, so the counts are checked against bounds, and the cores must
    // never outnumber the processing units.
    SystemInfo::init();
    EXPECT_GE(SystemInfo::s_uNumberOfProcessingUnits, 1u);
    EXPECT_GE(SystemInfo::s_uNumberOfCores, 1u);
    EXPECT_LE(SystemInfo::s_uNumberOfCores, SystemInfo::s_uNumberOfProcessingUnits);
    EXPECT_GE(SystemInfo::s_uNumberOfCoresPerPackage, 1u);
    EXPECT_EQ(SystemInfo::s_eOSType, 4);
    EXPECT_FALSE(SystemInfo::s_strProcessorName.empty());
    EXPECT_NE(SystemInfo::s_strProcessorName[0], ' ');
#if defined(__x86_64__)
    // Every x86-64 processor has MMX, SSE and SSE2 and runs in long mode.
    EXPECT_EQ(SystemInfo::s_eSIMDSupport & 0x0Bu, 0x0Bu);
    EXPECT_TRUE(SystemInfo::s_eProcessorFeatures & 0x02u);
#endif
    // setlocale with nullptr only queries LC_MESSAGES, so this follows whatever locale the process
    // runs in.
    EXPECT_EQ(SystemInfo::s_eOSLanguage,
              SystemInfo::languageFromIdentifier(std::setlocale(LC_MESSAGES, nullptr)));
}

namespace {

// Splits seconds into the 16-bit high and 32-bit low fields; the casts drop any bits above 48.
OM::GP::UTCDateTime fsDate(std::uint64_t seconds, std::uint16_t fraction = 0)
{
    OM::GP::UTCDateTime d;
    d.highSeconds = static_cast<std::uint16_t>(seconds >> 32);
    d.lowSeconds = static_cast<std::uint32_t>(seconds);
    d.fraction = fraction;
    return d;
}

} // namespace

TEST(DateTime, MakeFromFileSystemDates)
{
    using boost::posix_time::time_from_string;
    struct Case {
        std::uint64_t seconds;
        std::uint16_t fraction;
        const char* expected;
    } cases[] = {
        {0, 0, "1904-01-01 00:00:00"},
        {2082844800u, 0, "1970-01-01 00:00:00"},
        {2082844800u + 1234567890u, 0xFFFF, "2009-02-13 23:31:30"},
        // Leap day of a leap year
        {2082844800u + 951782400u, 0x8000, "2000-02-29 00:00:00"},
    };
    // Second 0 is 1904-01-01, and 2082844800 is 24107 days (66 years with 17 leap days) times
    // 86400, reaching 1970. Fractions are dropped, not rounded: 0xFFFF still yields 23:31:30 with
    // no fractional part.
    for (const Case& k : cases) {
        boost::posix_time::ptime t = OM::GP::DateTime::makeFrom(fsDate(k.seconds, k.fraction));
        EXPECT_EQ(t, time_from_string(k.expected)) << k.expected;
        EXPECT_EQ(t.time_of_day().fractional_seconds(), 0);
    }
    // s_time_t_start must equal the POSIX epoch.
    EXPECT_EQ(OM::GP::s_time_t_start, time_from_string("1970-01-01 00:00:00"));
}

TEST(DateTime, DateBeyondTheCalendarIsNotADateTimeNotAnException)
{
    // 1904 + 2^48 s is some 8.9 million years on; the last second of 9999
    // is still a date.
    const std::uint64_t last9999 =
        static_cast<std::uint64_t>(
            (boost::gregorian::date(9999, 12, 31) - boost::gregorian::date(1904, 1, 1)).days()) *
            86400 +
        86399;
    // last9999 is the whole days from 1904-01-01 to 9999-12-31 times 86400, plus 86399 for the
    // last second of that day.
    boost::posix_time::ptime t;
    EXPECT_NO_THROW(t = OM::GP::DateTime::makeFrom(fsDate(last9999)));
    EXPECT_EQ(t, boost::posix_time::time_from_string("9999-12-31 23:59:59"));
    // One second later and the largest 48-bit count both fall past what the boost calendar holds,
    // and makeFrom must return not_a_date_time without throwing.
    for (std::uint64_t s : {last9999 + 1, (std::uint64_t(1) << 48) - 1}) {
        EXPECT_NO_THROW(t = OM::GP::DateTime::makeFrom(fsDate(s)));
        EXPECT_TRUE(t.is_not_a_date_time()) << s;
    }
}

TEST(DateTime, FromPosixTime)
{
    // 500000000 out of 10^9 is one half, and it maps to 0x8000, half of the 16-bit fraction range.
    OM::GP::UTCDateTime d = OM::GP::UTCDateTime::fromPosix(1234567890, 500000000);
    EXPECT_EQ(d.seconds(), 2082844800u + 1234567890u);
    EXPECT_EQ(d.fraction, 0x8000);
    EXPECT_EQ(OM::GP::DateTime::makeFrom(d),
              boost::posix_time::time_from_string("2009-02-13 23:31:30"));
    // -2082844801 is one second before 1904 and clamps to 0; INT64_MAX clamps to the largest
    // 48-bit count.
    EXPECT_EQ(OM::GP::UTCDateTime::fromPosix(-2082844801).seconds(), 0u);
    EXPECT_EQ(OM::GP::UTCDateTime::fromPosix(INT64_MAX).seconds(), (std::uint64_t(1) << 48) - 1);
}
