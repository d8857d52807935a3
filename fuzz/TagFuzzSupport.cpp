/*
 * Sets up the tag layer for fuzzing and runs one read-write-read round per input. startTagFuzzing
 * must run first: it builds the codec's chunk table, installs a marker receiver that reads every
 * byte it is handed, and silences stdout. readAndWriteTags then stores the input, reads its tags
 * into a fresh track, changes the title and writes the tags back. A refused write must leave the
 * file byte for byte. An accepted one must read again with the new title.
 */
#include "TagFuzzSupport.h"

#include "FuzzSupport.h"

#include "Base/Database/AudioFileTags/AudioFileTag.h"
#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace omfuzz {

namespace {

// Reads every payload byte, so that a wrong size handed over shows up as a
// read past its buffer.
bool readingReceiver(const TagHandOver::SeratoPayload* pPayloads, std::size_t uCount,
                     const SmartPtr<ContentEntryTrack>&)
{
    unsigned int uSum = 0;
    for (std::size_t n = 0; n < uCount; ++n) {
        for (std::size_t i = 0; i < pPayloads[n].uSize; ++i)
            uSum += pPayloads[n].pData[i];
    }
    // The result depends on every byte summed, so the reads cannot be dropped as unused.
    return uSum != 0;
}

std::vector<char> contents(const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SmartPtr<ContentEntryTrack> trackOf(const std::string& sPath)
{
    SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(ContentEntry::createInternal(
        nullptr, eContentEntryTypeTrack, nullptr, fileNameOf(sPath, false))));
    if (!track)
        std::abort();
    track->setFileName(fileNameOf(sPath, false), OM::GP::WString());
    track->determineSizeInKB();
    return track;
}

} // namespace

void startTagFuzzing()
{
    // The table is built once and kept for all later inputs.
    if (!MetadataCodec::isChunkMapInited())
        MetadataCodec::initChunkMap();
    TagHandOver::setSeratoMarkerReceiver(&readingReceiver);
    const int fd = ::open("/dev/null", O_WRONLY);
    if (fd >= 0) {
        // Buffered output is flushed before descriptor 1 is swapped, so it is not lost. If the
        // open fails, stdout is left as it was.
        std::fflush(stdout);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
}

void readAndWriteTags(const char* sName, const std::uint8_t* data, std::size_t size)
{
    const std::string sPath = workDir() + sName;
    writeInput(sPath, data, size);

    SmartPtr<ContentEntryTrack> track = trackOf(sPath);
    (void)AudioFileTag::readTag(track, false, true);
    // A known title lets the second read show whether the write really happened.
    track->setText(eTitle, u"fuzzed title");
    const int nWrite = AudioFileTag::writeTag(SmartPtr<const ContentEntryTrack>(track), true, false, false);
    const std::vector<char> after = contents(sPath);
    if (nWrite != 0) {
        // The size test comes first so memcmp never reads past a shorter file. An empty input
        // skips memcmp.
        if (after.size() != size || (size && std::memcmp(after.data(), data, size) != 0)) {
            std::fprintf(stderr, "a refused write changed the file\n");
            std::abort();
        }
        return;
    }
    // A new track, so the check cannot pass on values left over from the first read.
    SmartPtr<ContentEntryTrack> again = trackOf(sPath);
    if (AudioFileTag::readTag(again, false, true) != 0) {
        std::fprintf(stderr, "a file the writer made does not read\n");
        std::abort();
    }
    if (again->getText(eTitle) != u"fuzzed title") {
        std::fprintf(stderr, "the written title does not read back\n");
        std::abort();
    }
}

} // namespace omfuzz
