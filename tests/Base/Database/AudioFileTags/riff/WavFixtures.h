#pragma once
// The WAV fixtures of the tests of the INFO copies and of the edits other
// taggers make: an INFO list appended to a file, an "id3 " chunk as mutagen
// writes it, and what ffprobe shows of a file.

#include "../ContainerTagTestSupport.h"
#include "RiffBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace wavfixtures {

using containertest::Bytes;

// A chunk: header, body, pad byte.
inline std::string chunkOf(const char* pId, const std::string& sBody)
{
    return riffbytes::chunk(std::string(pId, 4), sBody);
}

// Appends a chunk to the RIFF body, which ends the file.
inline void appendChunk(const std::string& sPath, const char* pId, const std::string& sBody)
{
    std::string sFile = omtest::readFile(sPath);
    riffbytes::appendChunks(sFile, chunkOf(pId, sBody));
    containertest::writeBytes(sPath, Bytes(sFile.begin(), sFile.end()));
}

// Appends a LIST chunk of type INFO with the items (whole chunks) to the
// RIFF body, which ends the file.
inline void appendInfoList(const std::string& sPath, const std::string& sItems)
{
    appendChunk(sPath, "LIST", "INFO" + sItems);
}

// Tags the file in an "id3 " chunk as mutagen does: the frames (mutagen's
// constructors, added in their order) saved as ID3v2 of the version.
inline bool tagId3(const std::string& sPath, std::initializer_list<const char*> frames, int nVersion)
{
    std::string sScript = "from mutagen.wave import WAVE\n"
                          "from mutagen.id3 import TIT2, TPE1, TALB, TCON, TDRC, TYER, TDAT, COMM\n"
                          "f = WAVE(" + containertest::quoted(sPath) + ")\n"
                          "f.add_tags()\n";
    for (const char* pFrame : frames)
        sScript += std::string("f.tags.add(") + pFrame + ")\n";
    sScript += "f.save(v2_version=" + std::to_string(nVersion) + ")\nprint('ok')";
    return containertest::python(sScript) == "ok";
}

// The tags ffprobe shows of a file (the entries named), a line each, sorted:
// their order follows the tag ffprobe takes them from.
inline std::string ffprobeTexts(const std::string& sPath, const std::string& sEntries)
{
    std::istringstream lines(containertest::run("ffprobe -v error -show_entries format_tags=" + sEntries +
                                                " -of default=nw=1 " + containertest::quoted(sPath)));
    std::vector<std::string> sorted;
    for (std::string sLine; std::getline(lines, sLine);)
        sorted.push_back(sLine);
    std::sort(sorted.begin(), sorted.end());
    std::string sOut;
    for (const std::string& sLine : sorted)
        sOut += sLine + "\n";
    return sOut;
}

inline std::size_t countOf(const std::string& sText, const std::string& sPart)
{
    std::size_t n = 0;
    for (std::size_t u = sText.find(sPart); u != std::string::npos; u = sText.find(sPart, u + 1))
        ++n;
    return n;
}

// Test names from file names ("id3-v24.wav" gives "id3_v24").
template <class Row>
std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string sName(info.param.pName);
    sName = sName.substr(0, sName.rfind('.'));
    std::replace(sName.begin(), sName.end(), '-', '_');
    return sName;
}

} // namespace wavfixtures
