// Feeds arbitrary bytes to the Serato crate record walk.

#include "Converter/SeratoRecords.h"

#include "OM/GP/MemoryStream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OM::GP::MemoryStream stream;
    stream.getMemoryStorage().init(OM::GP::IStorage::eRead, const_cast<std::uint8_t*>(data), size);
    std::size_t nUnits = 0;
    SeratoRecords::readCrate(stream, static_cast<std::int64_t>(size), [&](const OM::GP::WString& sPath) {
        nUnits += sPath.size();
        // The callback keeps answering true until the path code units seen so far reach 1 << 20
        // (1,048,576); from then on every later path gets false.
        return nUnits < (1u << 20);
    });
    return 0;
}
