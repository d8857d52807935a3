// Serato crate files, walked in memory: the main target of the crate
// reader's record walk (fuzz_crate_file reads the same bytes as a sub-crate
// into the collection's tree, far more slowly).

#include "FuzzRecordWalk.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    omfuzz::startServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    omfuzz::checkRecordWalk(&SeratoRecords::readCrate, data, size);
    return 0;
}
