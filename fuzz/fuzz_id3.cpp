// MP3 files with whatever tag: each input is written as "f.mp3" and read the
// converter's way into a track, which is then written back (the standard
// frames and the private tag). A write that fails must leave the file as it
// was, and whatever a write leaves must read again.

#include "FuzzSupport.h"

#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string slurp(const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SmartPtr<ContentEntryTrack> trackOf(const std::string& sPath)
{
    const OM::GP::FileName name = omfuzz::fileNameOf(sPath, false);
    SmartPtr<ContentEntryTrack> track(
        static_cast<ContentEntryTrack*>(ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, name)));
    if (track)
        track->setFileName(name, OM::GP::WString());
    return track;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    omfuzz::startServices();
    static const std::string s_sPath = omfuzz::workDir() + "f.mp3";
    omfuzz::writeInput(s_sPath, data, size);
    {
        SmartPtr<ContentEntryTrack> track = trackOf(s_sPath);
        if (track && track->readFileTag(false) == 0) {
            const std::string before = slurp(s_sPath);
            ContentEntryTrack::s_nID3Mode = 1;
            const std::int32_t nWrite = track->writeFileTag(false);
            if (nWrite != 0 && slurp(s_sPath) != before) {
                std::fprintf(stderr, "a failed write changed the file\n");
                std::abort();
            }
            if (nWrite == 0) {
                SmartPtr<ContentEntryTrack> again = trackOf(s_sPath);
                if (!again || again->readFileTag(false) != 0) {
                    std::fprintf(stderr, "a written file does not read again\n");
                    std::abort();
                }
            }
        }
    }
    omfuzz::resetAfterInput();
    return 0;
}
