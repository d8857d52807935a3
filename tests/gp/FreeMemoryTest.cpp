// Memory freed after a large piece of work goes back to the system: a
// process that once held a few hundred megabytes of small blocks does not
// keep them resident for the rest of its run.

#include "OM/GP/FreeMemory.h"

#include "RunInChild.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Resident memory of this process, in bytes.
std::size_t residentBytes()
{
    std::FILE* pStatm = std::fopen("/proc/self/statm", "r");
    if (!pStatm)
        return 0;
    unsigned long uSize = 0;
    unsigned long uResident = 0;
    const int nRead = std::fscanf(pStatm, "%lu %lu", &uSize, &uResident);
    std::fclose(pStatm);
    return nRead == 2 ? uResident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

} // namespace

TEST(FreeMemory, FreedBlocksGoBackToTheSystem)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory themselves";
#endif
    // In a child of its own, so that no other test's memory counts.
    const omtest::ChildResult result = omtest::runInChild([] {
        constexpr std::size_t kBlock = 64u << 10;
        constexpr std::size_t kBlocks = 4096; // 256 MiB
        std::vector<void*> blocks;
        blocks.reserve(kBlocks);
        for (std::size_t i = 0; i < kBlocks; ++i) {
            blocks.push_back(std::malloc(kBlock));
            std::memset(blocks.back(), 1, kBlock);
        }
        // A block that stays, above the others: the heap cannot shrink
        // from its top on its own.
        void* pKept = std::malloc(kBlock);
        std::memset(pKept, 1, kBlock);
        for (void* p : blocks)
            std::free(p);
        const std::size_t uHeld = residentBytes();
        OM::GP::giveBackFreeMemory();
        const std::size_t uLeft = residentBytes();
        std::free(pKept);
        std::fprintf(stderr, "%zu %zu\n", uHeld >> 20, uLeft >> 20);
        std::exit(uHeld > (200u << 20) && uLeft < uHeld - (200u << 20) ? 0 : 1);
    });
    EXPECT_EQ(result.exitCode, 0) << "resident MiB before and after: " << result.stdErr;
}
