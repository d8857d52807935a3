// Serato crates: each input is written as the sub-crate "A%%B%%C.crate" of a
// "Subcrates" folder and read by the sub-crate reader into the collection's
// tree, as database mode reads it (the plain crate reader does the reading
// underneath). The same bytes are walked once more from memory; the two must
// agree on whether the crate could be read, and the reader's temporary list
// must never be left in the tree.

#include "FuzzRecordWalk.h"
#include "FuzzSupport.h"

#include "Converter/SeratoPlaylistConverter.h"
#include "Converter/SeratoRecords.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

std::string s_sFile;
OM::GP::FileName s_crate;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    omfuzz::startServices();
    const std::string sDir = omfuzz::workDir() + "_Serato_/Subcrates/";
    ::mkdir(sDir.c_str(), 0700);
    s_sFile = sDir + "A%%B%%C.crate";
    s_crate = omfuzz::fileNameOf(s_sFile, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    omfuzz::writeInput(s_sFile, data, size);
    SeratoPlaylistConverter converter;
    const SeratoPlaylistConverter::eErrors eTree = converter.parseSubCrate(s_crate, omfuzz::manager());
    const auto acceptAll = [](const OM::GP::WString&) { return true; };
    const SeratoPlaylistConverter::eErrors eMemory =
        omfuzz::walkMemory(&SeratoRecords::readCrate, data, size, acceptAll);
    const bool bTreeRead = eTree == SeratoPlaylistConverter::eSuccess;
    const bool bMemoryRead = eMemory == SeratoPlaylistConverter::eSuccess;
    if (bTreeRead != bMemoryRead) {
        std::fprintf(stderr, "sub-crate read gives %d, crate walk from memory %d\n", eTree, eMemory);
        std::abort();
    }
    if (omfuzz::manager()->getListStructureFromPath(u"TEMP_LIST")) {
        std::fprintf(stderr, "the temporary list stayed in the tree\n");
        std::abort();
    }
    omfuzz::resetAfterInput();
    return 0;
}
