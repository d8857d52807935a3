// A library that names one file in several spellings differing in letter
// case (Music/House/Track.mp3, MUSIC/HOUSE/TRACK.MP3, ...), as libraries
// moved from a Mac often do, on a drive whose names fold: the file is one
// collection entry, spelt as the drive holds it, and every playlist entry
// of every spelling points at it. The drives are images mounted by the
// drivers users have (exfat-fuse, fusefat) in a mount namespace of the
// test's own. On a drive whose names do not fold the spellings are files
// of their own and stay entries of their own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "AudioFixture.h"
#include "CratevertProcess.h"
#include "DriveRunTest.h"
#include "FuseDrive.h"
#include "HeldRun.h"
#include "QdxReadBack.h"
#include "SeratoFileBuilder.h"
#include "TempDir.h"

namespace {

using cratevert_test::count;
using cratevert_test::Driver;
using cratevert_test::HeldRun;
using cratevert_test::putWhole;

enum class Mode { eDatabase, eCrate };

// The values of every attribute `name` in the text, in order.
std::vector<std::string> attributes(const std::string& text, const std::string& name)
{
    std::vector<std::string> values;
    const std::string open = " " + name + "=\"";
    for (std::size_t pos = text.find(open); pos != std::string::npos; pos = text.find(open, pos + 1)) {
        const std::size_t start = pos + open.size();
        const std::size_t end = text.find('"', start);
        if (end == std::string::npos)
            break;
        values.push_back(text.substr(start, end - start));
    }
    return values;
}

struct SpellingsRow {
    std::string name;
    Driver driver;
    Mode mode;
    // The drive's files, relative to its top, as the drive holds them.
    std::vector<std::string> files;
    // Database mode: the paths the database names, and those of each crate.
    // Crate mode: the paths of the one crate.
    std::vector<std::string> database;
    std::vector<std::vector<std::string>> crates;
    // Each collection entry expected, "Dir/File" as the drive holds it (in
    // any order); and for each playlist, in order, the entries its rows point
    // at.
    std::vector<std::string> entries;
    std::vector<std::vector<std::string>> playlists;
};

void PrintTo(const SpellingsRow& row, std::ostream* os)
{
    *os << row.name;
}

class SpeltEntries : public cratevert_test::DriveRunTest, public ::testing::WithParamInterface<SpellingsRow> {
protected:
    void SetUp() override
    {
        if (!audiotest::shell("command -v lame && command -v sox"))
            GTEST_SKIP() << "lame or sox missing";
        ::mkdir(tmpDir().c_str(), 0700);
    }

    // The file at `rel` on the drive, its folders made as named: an MP3
    // made beside the drive and written whole.
    bool makeTrack(const std::string& rel)
    {
        const std::string made = m_dir.file("tools/track.mp3");
        if (m_mp3.empty()) {
            if (!m_audio.make(made, "mp3", 1))
                return false;
            m_mp3 = omtest::readFile(made);
        }
        for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
            ::mkdir((drive() + "/" + rel.substr(0, slash)).c_str(), 0755);
        return putWhole(drive() + "/" + rel, m_mp3);
    }

    // The path Serato stores for the file at `rel`: from the top of the
    // drive mounted there, or from the top of the drive the folder lies on.
    std::u16string seratoPath(const std::string& rel) const
    {
        if (!m_drive.fuse())
            return cratevert_test::seratoPathOf(drive() + "/" + rel);
        const OM::GP::WString units = OM::GP::StringUTF8(OM::GP::CharSequence<char>(rel.c_str(), rel.size()));
        return std::u16string(units.begin(), units.end());
    }

    std::vector<std::u16string> seratoPaths(const std::vector<std::string>& rels) const
    {
        std::vector<std::u16string> paths;
        for (const std::string& rel : rels)
            paths.push_back(seratoPath(rel));
        return paths;
    }

    std::string m_mp3;
};

TEST_P(SpeltEntries, OneFileIsOneEntryUnderTheDrivesSpelling)
{
    const SpellingsRow& row = GetParam();
    if (!mount(row.driver))
        GTEST_SKIP() << "cannot mount the drive through FUSE here";
    for (const std::string& rel : row.files)
        ASSERT_TRUE(makeTrack(rel)) << rel;
    ASSERT_EQ(0, ::mkdir(serato().c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((serato() + "/Subcrates").c_str(), 0755));
    std::string exported;
    std::vector<std::string> args;
    if (row.mode == Mode::eDatabase) {
        ASSERT_TRUE(putWhole(serato() + "/database V2", seratotest::database(seratoPaths(row.database))));
        for (std::size_t i = 0; i < row.crates.size(); ++i) {
            ASSERT_TRUE(putWhole(serato() + "/Subcrates/Set" + std::to_string(i) + ".crate",
                            seratotest::crate(seratoPaths(row.crates[i]))));
        }
        args = {"-d:" + serato()};
        exported = serato() + "/Serato Database Import.qdx";
    } else {
        ASSERT_EQ(1u, row.crates.size());
        ASSERT_TRUE(putWhole(serato() + "/Subcrates/Set0.crate", seratotest::crate(seratoPaths(row.crates[0]))));
        args = {"-p:" + serato() + "/Subcrates/Set0.crate"};
        exported = serato() + "/Subcrates/Set0.qdx";
    }

    HeldRun converter(run(args));
    ASSERT_TRUE(converter.started());
    EXPECT_EQ(0, converter.finish()) << converter.out << converter.err;
    EXPECT_EQ("", converter.err);

    const seratotest::QdxFile qdx = seratotest::readQdx(exported);
    ASSERT_TRUE(qdx.bParsed) << "no export written" << converter.out;
    // Each entry by its key ("/:" between the folders, as the playlists
    // name it), and "Dir/File" as written.
    std::map<std::string, std::string> byKey;
    std::vector<std::string> entries;
    for (const seratotest::QdxTrack& track : qdx.tracks) {
        std::string rel = track.dir + track.file;
        // DIR is "/:Music/:House/:"; the drive's top folder is the volume.
        std::string plain;
        for (std::size_t i = 0; i < rel.size(); ++i) {
            if (rel.compare(i, 2, "/:") == 0) {
                plain += '/';
                ++i;
            } else {
                plain += rel[i];
            }
        }
        // Relative to the drive, which is the volume or, not mounted, a
        // folder of it.
        const std::size_t driveAt = plain.find("/drive/");
        plain.erase(0, driveAt == std::string::npos ? plain.find_first_not_of('/') : driveAt + 7);
        entries.push_back(plain);
        byKey[track.volume + track.dir + track.file] = plain;
    }
    std::vector<std::string> expected = row.entries;
    std::sort(expected.begin(), expected.end());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(expected, entries) << converter.out;

    // The rows of the playlists, in file order: each names an entry's key.
    const std::string text = omtest::readFile(exported);
    const std::size_t playlistsAt = text.find("<PLAYLISTS");
    ASSERT_NE(std::string::npos, playlistsAt);
    std::vector<std::string> pointed;
    for (const std::string& key : attributes(text.substr(playlistsAt), "KEY")) {
        const auto it = byKey.find(key);
        pointed.push_back(it == byKey.end() ? "no entry: " + key : it->second);
    }
    std::vector<std::string> expectedRows;
    for (const std::vector<std::string>& playlist : row.playlists)
        expectedRows.insert(expectedRows.end(), playlist.begin(), playlist.end());
    EXPECT_EQ(expectedRows, pointed) << text;
    // Database mode converts no file twice (the database's tracks that no
    // crate names are exported without being converted).
    for (const std::string& rel : row.files) {
        if (row.mode == Mode::eDatabase) {
            EXPECT_GE(1u, count(converter.out, "[" + rel.substr(rel.rfind('/') + 1) + "] ... done\n"))
                << converter.out;
        }
    }
}

const std::string kHeld = "Music/House/Track.mp3";
const std::string kOther = "Music/House/Other.mp3";

std::vector<SpellingsRow> rows()
{
    const std::vector<std::string> spellings = {kHeld, "MUSIC/HOUSE/TRACK.MP3", "music/house/track.mp3",
                                                "Music/house/TRACK.mp3"};
    std::vector<SpellingsRow> all;
    for (const auto& [driverName, driver] : {std::pair<std::string, Driver>{"ExfatFuse", Driver::eExfatFuse},
                                            std::pair<std::string, Driver>{"Fusefat", Driver::eFusefat}}) {
        // The database names the file in every spelling, the drive's one
        // not first; two crates name it in others, beside a file named once.
        all.push_back({driverName + "Database", driver, Mode::eDatabase, {kHeld, kOther},
                       {spellings[1], spellings[2], kOther, spellings[0], spellings[3]},
                       {{spellings[2], kOther, spellings[3]}, {spellings[1]}},
                       {kHeld, kOther},
                       {{kHeld, kOther, kHeld}, {kHeld}}});
        // Two spellings, none of them the drive's.
        all.push_back({driverName + "DatabaseTwoSpellings", driver, Mode::eDatabase, {kHeld},
                       {spellings[1]}, {{spellings[2]}}, {kHeld}, {{kHeld}}});
        // A crate alone names the file in three spellings.
        all.push_back({driverName + "Crate", driver, Mode::eCrate, {kHeld, kOther},
                       {},
                       {{spellings[1], kOther, spellings[2], spellings[3]}},
                       {kHeld, kOther},
                       {{kHeld, kOther, kHeld, kHeld}}});
    }
    // Names of other letters than ASCII ones, which exFAT folds too.
    all.push_back({"ExfatFuseNonAsciiLetters", Driver::eExfatFuse, Mode::eDatabase, {"\xC3\x89t\xC3\xA9/Caf\xC3\xA9.mp3"},
                   {"\xC3\xA9t\xC3\xA9/CAF\xC3\x89.mp3", "\xC3\x89T\xC3\x89/caf\xC3\xA9.MP3"}, {},
                   {"\xC3\x89t\xC3\xA9/Caf\xC3\xA9.mp3"}, {}});
    // A drive whose names do not fold: two spellings are two files, each an
    // entry of its own as the library spells it.
    all.push_back({"NotFolding", Driver::eNone, Mode::eDatabase, {kHeld, "music/house/track.mp3"},
                   {"music/house/track.mp3", kHeld}, {{kHeld, "music/house/track.mp3"}},
                   {kHeld, "music/house/track.mp3"}, {{kHeld, "music/house/track.mp3"}}});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Rows, SpeltEntries, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<SpellingsRow>& info) { return info.param.name; });

} // namespace
