#pragma once
// What the ID3 tag tests share: an untagged MP3 made once by lame, and files
// made of it behind the bytes of a tag.

#include "../CarrierFixtures.h"
#include "../CarrierTestSupport.h"

#include <cstdio>
#include <string>

namespace id3v2test {

class Id3v2FileTestBase : public carriertest::CarrierTestBase {
protected:
    void SetUp() override
    {
        CarrierTestBase::SetUp();
        if (s_sPlainMp3.empty())
            s_sPlainMp3 = carrierfixtures::makeFixture(s_dir(), carrierfixtures::Kind::eMp3, "plain", false);
        ASSERT_FALSE(s_sPlainMp3.empty());
    }
    static omtest::TempDir& s_dir()
    {
        static omtest::TempDir dir;
        return dir;
    }

    // The untagged MP3 behind the tag's bytes, before the bytes of the tail.
    std::string mp3WithTag(const std::string& sTag, const std::string& sTail = std::string(),
                           const std::string& sName = "song.mp3")
    {
        const std::string sPath = m_dir.file(sName);
        EXPECT_TRUE(writeBytes(sPath, sTag + omtest::readFile(s_sPlainMp3) + sTail));
        return sPath;
    }
    static bool writeBytes(const std::string& sPath, const std::string& bytes)
    {
        FILE* p = std::fopen(sPath.c_str(), "wb");
        const bool bOk = p && std::fwrite(bytes.data(), 1, bytes.size(), p) == bytes.size();
        return p && std::fclose(p) == 0 && bOk;
    }

    static inline std::string s_sPlainMp3;
    omtest::TempDir m_dir;
};

} // namespace id3v2test
