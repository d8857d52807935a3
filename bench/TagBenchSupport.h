#pragma once
// What the tag benchmarks share: settings from the environment, the folder
// of the performance yardstick (whose make_library.py makes their MP3
// libraries) and the services a tag read or write needs.

#include <benchmark/benchmark.h>

#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/ZendrixFileTypes.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Lib.h"

#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tagbench {

inline std::string envOr(const char* pName, const std::string& sDefault)
{
    const char* p = std::getenv(pName);
    return p && *p ? std::string(p) : sDefault;
}

// OM_PERF_DIR, else shared/perf found above the executable (the build tree
// lies in the source tree); empty when there is none.
inline std::string perfDir()
{
    const std::string sEnv = envOr("OM_PERF_DIR", "");
    if (!sEnv.empty())
        return sEnv;
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    for (int i = 0; i < 5 && !dir.empty(); ++i, dir = dir.parent_path()) {
        for (const char* pRelative : {"../shared/perf", "../../shared/perf"}) {
            if (std::filesystem::exists(dir / pRelative / "make_library.py"))
                return (dir / pRelative).lexically_normal().string();
        }
    }
    return "";
}

// Once per process.
inline void startTagServices()
{
    static bool s_bStarted = false;
    if (s_bStarted)
        return;
    s_bStarted = true;
    if (!OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour))
        std::abort();
    ZendrixFileTypes::staticInit();
    PrimaryKeyManager::getInstance()->init();
    ContentEntryTrack::staticInit();
    MetadataCodec::initChunkMap();
}

// A track of the file as the converter makes one, not in any collection;
// null when it could not be made.
inline SmartPtr<ContentEntryTrack> newTrack(const std::string& sPath)
{
    const OM::GP::FileName name(
        OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sPath.c_str())));
    SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
        ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, name)));
    if (track)
        track->setFileName(name, OM::GP::WString());
    return track;
}

// The converter's road for one file: a track, its tags read, written back
// (standard values and the private tag without analysis data).
inline bool readAndWrite(const std::string& sPath)
{
    const SmartPtr<ContentEntryTrack> track = newTrack(sPath);
    if (!track || track->readFileTag(false) != 0)
        return false;
    ContentEntryTrack::s_nID3Mode = 1;
    return track->writeFileTag(false) == 0;
}

// What a bare TagLib conversion reads of an opened MP3: title, artist and
// the Serato marker object. The ID3v2 tag, made when the file had none.
inline TagLib::ID3v2::Tag* readLikeTagLib(TagLib::MPEG::File& file)
{
    TagLib::ID3v2::Tag* pTag = file.ID3v2Tag(true);
    benchmark::DoNotOptimize(pTag->title().size() + pTag->artist().size());
    for (TagLib::ID3v2::Frame* pFrame : pTag->frameList("GEOB")) {
        auto* pObject = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(pFrame);
        if (pObject && pObject->description() == "Serato Markers_")
            benchmark::DoNotOptimize(pObject->object().size());
    }
    return pTag;
}

} // namespace tagbench
