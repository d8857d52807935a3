// Serato "database V2" files, walked in memory: the main target of the
// database reader's record walk (fuzz_seratodb_file reads the same bytes as
// a file into a collection, far more slowly).

#include "FuzzRecordWalk.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    omfuzz::startServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    omfuzz::checkRecordWalk(&SeratoRecords::readDatabase, data, size);
    return 0;
}
