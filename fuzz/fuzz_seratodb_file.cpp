// Serato "database V2" files: each input is written as the "database V2" of a
// "_Serato_" folder and read by the converter's database reader into the
// collection, as database mode reads it. The same bytes are walked once more
// from memory; the two walks must agree on the outcome, so that a file that
// reads differently through the file and the memory storage is caught too.

#include "FuzzRecordWalk.h"
#include "FuzzSupport.h"

#include "Converter/SeratoPlaylistConverter.h"
#include "Converter/SeratoRecords.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string s_sFile;
OM::GP::FileName s_databaseDir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    omfuzz::startServices();
    s_sFile = omfuzz::workDir() + "_Serato_/database V2";
    s_databaseDir = omfuzz::fileNameOf(omfuzz::workDir() + "_Serato_/", true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    omfuzz::writeInput(s_sFile, data, size);
    SeratoPlaylistConverter converter;
    const SeratoPlaylistConverter::eErrors eFile = converter.parseDatabaseFile(s_databaseDir, omfuzz::manager());
    const auto acceptAll = [](const OM::GP::WString&) { return true; };
    const SeratoPlaylistConverter::eErrors eMemory =
        omfuzz::walkMemory(&SeratoRecords::readDatabase, data, size, acceptAll);
    if (eFile != eMemory) {
        std::fprintf(stderr, "database read from file gives %d, from memory %d\n", eFile, eMemory);
        std::abort();
    }
    omfuzz::resetAfterInput();
    return 0;
}
