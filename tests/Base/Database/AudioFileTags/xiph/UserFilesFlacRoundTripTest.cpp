// A FLAC file as a new user has it (made by flac, edited with python3-mutagen
// the way tag editors edit it) read into a track and written back through
// the tag layer: the converter takes no FLAC file, but the tag layer writes
// them, and must keep every field and picture it does not change. The maker
// and the independent reader are those of the converter's round trips
// (tests/data/userfiles).

#include "../CarrierFixtures.h"
#include "../CarrierTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string script(const char* pName)
{
    return carrierfixtures::quoted(omtest::dataDir() + "/userfiles/" + pName);
}

std::vector<std::string> sortedLines(const std::string& sText)
{
    std::vector<std::string> lines;
    std::istringstream in(sText);
    for (std::string sLine; std::getline(in, sLine);) {
        // The private tag is what the write adds.
        if (sLine.rfind("ZENDRIX4 ", 0) != 0)
            lines.push_back(sLine);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

class UserFilesFlacRoundTrip : public carriertest::CarrierTestBase {
protected:
    std::string dump(const std::string& sPath)
    {
        return carrierfixtures::run("/usr/bin/python3 " + script("dump.py") + " " + carrierfixtures::quoted(sPath) +
                                    " 2>&1");
    }
    omtest::TempDir m_dir;
};

} // namespace

TEST_F(UserFilesFlacRoundTrip, WriteKeepsEveryFieldAndPicture)
{
    const std::string sPath = m_dir.file("flac.flac");
    bool bMade = false;
    const std::string sMade = carrierfixtures::run("/usr/bin/python3 " + script("make_tools.py") + " flac-flac " +
                                                       carrierfixtures::quoted(sPath) + " 2>&1",
                                                   &bMade);
    ASSERT_TRUE(bMade) << sMade;
    const std::vector<std::string> before = sortedLines(dump(sPath));
    ASSERT_FALSE(before.empty());

    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    ASSERT_EQ(writeTrack(track), 0);
    const std::vector<std::string> after = sortedLines(dump(sPath));

    std::vector<std::string> lost;
    std::vector<std::string> added;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(lost));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    std::string sDiff;
    for (const std::string& s : lost)
        sDiff += "  - " + s + "\n";
    for (const std::string& s : added)
        sDiff += "  + " + s + "\n";
    EXPECT_TRUE(sDiff.empty()) << sDiff;
}
