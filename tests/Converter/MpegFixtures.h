#pragma once
// The MP3 files of the MPEG span tables, made by a maker of
// tests/data/userfiles (make_mpeg.py, make_mpeg_runs.py) into a test's temp
// folder, with the crate that names them as a user converts them; and the
// causes those tables expect of a track that fails.

#include <gtest/gtest.h>

#include <string>

#include "AudioFixture.h"
#include "SeratoFileBuilder.h"
#include "TempDir.h"

namespace mpegtest {

inline const char kTagOverAudio[] = "the ID3v2 tag behind other bytes at the start of the file runs over its audio";
inline const char kApeOverAudio[] = "the APE tag at the end of the file runs over its audio";

// The file a case makes and the crate that names it.
struct CrateFile {
    std::string sPath;
    std::string sCrate;
};

// Makes "music/a.mp3" of the folder by the maker's case (make_<sMaker>.py)
// and "Set.crate" naming it.
inline ::testing::AssertionResult makeCrateFile(const omtest::TempDir& dir, const std::string& sMaker,
                                                const std::string& sCase, CrateFile& out)
{
    if (!audiotest::shell("mkdir -p " + audiotest::quote(dir.file("music"))))
        return ::testing::AssertionFailure() << "cannot make " << dir.file("music");
    out.sPath = dir.file("music/a.mp3");
    std::string sOut;
    if (!audiotest::makeUserFile(sMaker, sCase, out.sPath, sOut))
        return ::testing::AssertionFailure() << sOut;
    out.sCrate = dir.write("Set.crate", seratotest::crate({std::u16string(out.sPath.begin() + 1, out.sPath.end())}));
    return ::testing::AssertionSuccess();
}

} // namespace mpegtest
