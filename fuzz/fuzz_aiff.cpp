// AIFF and AIFF-C chunks and their "ID3 " chunk: each input is written as an
// ".aiff" file and read into a track as the tag layer reads it, then written
// back. A write that reports success must leave a file that reads again; a
// refused write must leave the input byte for byte.

#include "FuzzSupport.h"
#include "TagFuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    omfuzz::startServices();
    omfuzz::startTagFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    omfuzz::readAndWriteTags("input.aiff", data, size);
    omfuzz::resetAfterInput();
    return 0;
}
