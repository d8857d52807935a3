#pragma once
// The round trip of a user's file through a plain conversion: the file is
// made as another application makes it (a maker script of tests/data/
// userfiles), the converter converts its folder as a user runs it, and
// independent readers (tests/data/userfiles/dump.py: its own walk of the
// bytes, mutagen and, for ID3v2 tags, the tag library through the test tool
// taglib_frames) compare every tag header, frame, item, field and picture
// before and after, by value and by the bytes it is stored in. Only what the
// case says the conversion means to change may differ (the digest of the
// audio packets is one of the lines), and the private frame the conversion
// writes into an ID3v2 tag reads whole and alike in all three readers. A
// second and a third conversion succeed and change no byte.
//
// A case whose tag cannot be read whole names the failure instead: the
// track fails with that text on standard error and the file stays
// byte-identical.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "TempDir.h"

namespace userfiles {

struct Case {
    // The maker's name of the case, also the test's name.
    const char* pName;
    // The maker: "tools" runs tests/data/userfiles/make_tools.py.
    const char* pMaker;
    // The file's name in its folder; its extension picks the container.
    const char* pFile;
    // Beginnings of the dump lines the conversion means to add, change or
    // remove (its private tag, its rating, what the case is about); the tag
    // library's lines ("taglib TIT2 ...") are taken without their prefix.
    std::vector<std::string> meant;
    // Empty: the track converts. Else the text its failure shows on
    // standard error.
    std::string sFailure;
};

inline void PrintTo(const Case& c, std::ostream* pOut)
{
    *pOut << c.pName;
}

// Test names from case names ("mp3-lame" gives "mp3_lame").
std::string caseName(const ::testing::TestParamInfo<Case>& info);

// What the converter adds to every file of a kind. (Inline: a table of
// cases in any file that includes this one is made after them.) A rating
// it does not change gets no frame of its own.
inline const std::vector<std::string> kId3Added = {"PRIV:ZENDRIX4 ", "chunk 'ID3 ' PRIV:ZENDRIX4 "};
inline const std::vector<std::string> kXiphAdded = {"ZENDRIX4 "};
inline const std::vector<std::string> kMp4Added = {"moov udta meta OMZD ", "'OMZD'"};
// A WAV file's "id3 " chunk gets the record of what its INFO list holds; a
// file without one keeps it in an "OZIR" chunk. The INFO list gets our text
// item beside the private one.
inline const std::vector<std::string> kWavAdded = {"chunk PRIV:ZENDRIX4 INFO", "chunk 'id3 ' PRIV:ZENDRIX4 INFO",
                                                   "chunk 'ID3 ' PRIV:ZENDRIX4 INFO", "chunk 'OZIR' ",
                                                   "INFO OZTX "};

// The meant lines of a kind and a case's own.
std::vector<std::string> with(const std::vector<std::string>& kind, const std::vector<std::string>& own);

class UserFilesRoundTrip : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override;

    // The dump lines of a file, its audio's digest among them.
    std::string dump(const std::string& sPath);
    // The file made by the case's maker in the folder of the run.
    std::string make(const Case& c);

    omtest::TempDir m_dir;
    std::string m_sFolder;
};

} // namespace userfiles
