#pragma once
// The in-memory Serato targets: one walk of the input's records through the
// public entry of the record walk, over a memory stream, as the readers walk
// a file. Checks beyond the sanitizers: the result is one of the reader's
// codes; every path handed out is non-empty and no longer than the input
// could hold (two bytes a character); and a sink that refuses the first path
// makes the walk fail, never succeed.

#include "Converter/SeratoPlaylistConverter.h"
#include "Converter/SeratoRecords.h"

#include "OM/GP/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace omfuzz {

using RecordWalk = SeratoPlaylistConverter::eErrors (*)(OM::GP::Stream&, std::int64_t,
                                                        const SeratoRecords::TrackSink&);

inline SeratoPlaylistConverter::eErrors walkMemory(RecordWalk walk, const std::uint8_t* data, std::size_t size,
                                                   const SeratoRecords::TrackSink& sink)
{
    OM::GP::MemoryStream stream;
    // A borrowed buffer is never written; an empty input still needs one.
    static std::uint8_t s_empty = 0;
    stream.getMemoryStorage().init(OM::GP::IStorage::eRead, size ? const_cast<std::uint8_t*>(data) : &s_empty, size);
    return walk(stream, static_cast<std::int64_t>(size), sink);
}

[[noreturn]] inline void walkFault(const char* pWhat, int nResult)
{
    std::fprintf(stderr, "%s (result %d)\n", pWhat, nResult);
    std::abort();
}

inline void checkRecordWalk(RecordWalk walk, const std::uint8_t* data, std::size_t size)
{
    std::size_t nPaths = 0;
    const SeratoPlaylistConverter::eErrors eResult = walkMemory(walk, data, size, [&](const OM::GP::WString& sPath) {
        if (sPath.empty())
            walkFault("an empty path was handed out", -1);
        if (sPath.size() > size / 2)
            walkFault("a path longer than the input was handed out", -1);
        ++nPaths;
        return true;
    });
    if (eResult < SeratoPlaylistConverter::eSuccess || eResult > SeratoPlaylistConverter::eFailure)
        walkFault("result out of range", eResult);
    if (eResult == SeratoPlaylistConverter::eSuccess && nPaths == 0)
        walkFault("success without a path", eResult);
    if (nPaths == 0)
        return;
    const SeratoPlaylistConverter::eErrors eRefused =
        walkMemory(walk, data, size, [](const OM::GP::WString&) { return false; });
    if (eRefused == SeratoPlaylistConverter::eSuccess)
        walkFault("a refused path still gave success", eRefused);
}

} // namespace omfuzz
