// Runs the built converter as a user would and looks at its output and result.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "CratevertProcess.h"
#include "OM/GP/FileName.h"
#include "QdxReadBack.h"
#include "SeratoFileBuilder.h"
#include "TempDir.h"

namespace {

using namespace cratevert_test;

// A Serato folder with a database of `nTracks` files that do not exist:
// each prints an error line, so the run outlasts what a pipe holds.
std::string makeLargeLibrary(const omtest::TempDir& dir, int nTracks)
{
    std::vector<std::u16string> paths;
    for (int i = 0; i < nTracks; ++i)
        paths.push_back(seratoPathOf(dir.file("missing/track " + std::to_string(i) + ".mp3")));
    ::mkdir(dir.file("_Serato_").c_str(), 0700);
    dir.write("_Serato_/database V2", seratotest::database(paths));
    return dir.file("_Serato_");
}

std::string dataPath(const std::string& rel)
{
    return omtest::dataDir() + "/serato/" + rel;
}

// A run that exported its file: result 0, the export announced and done.
void expectExported(const Result& r, const std::string& sAnnounce)
{
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(sAnnounce + " ... done\nprogram successfully finished ! ... ")) << r.out;
}

std::vector<std::string> trackFiles(const seratotest::QdxFile& qdx)
{
    std::vector<std::string> files;
    for (const seratotest::QdxTrack& t : qdx.tracks)
        files.push_back(t.file);
    return files;
}

} // namespace

TEST(Cratevert, NoArgumentsWithoutDefaultFolderGives2)
{
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(nullptr, pw);
    const std::string home = pw->pw_dir;
    // The user's own music folder is covered by an empty one, whatever this
    // machine's user keeps there.
    const Result r = runInOwnNamespace({}, [&] { return ::mount("none", home.c_str(), "tmpfs", 0, nullptr) == 0; });
    if (r.code == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(2, r.code);
    EXPECT_EQ(kBanner, r.out);
    EXPECT_EQ("error: can not find serato database directory: [" + (home == "/" ? "" : home) +
                  "/Music/ScratchLIVE/]\nprogram aborted ! error [2] occured ! ... ",
              r.err);
}

TEST(Cratevert, BadCommandLines)
{
    // A path option without ':' is refused without a word.
    Result r = run({"-p"});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ(kBanner, r.out);
    EXPECT_EQ("program aborted ! error [1] occured ! ... ", r.err);

    r = run({"-r", "-f" "x"});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("program aborted ! error [1] occured ! ... ", r.err);

    omtest::TempDir dir;
    r = run({"-p:" + dir.file("none.crate")});
    EXPECT_EQ(1, r.code);
    EXPECT_NE(std::string::npos, r.err.find("error: file [")) << r.err;
    EXPECT_NE(std::string::npos,
              r.err.find("error: file [" + dir.file("none.crate") + "] does not exist\nprogram aborted ! error [1] occured ! ... "))
        << r.err;

    r = run({"-d:" + dir.file("nothing here")});
    EXPECT_EQ(1, r.code);
    EXPECT_NE(std::string::npos, r.err.find("error: directory [")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("error: directory [" + dir.file("nothing here") + "/] does not exist\n"))
        << r.err;
}

TEST(Cratevert, RelativeAndNonAsciiPathsAreFound)
{
    omtest::TempDir dir;
    dir.write("Café.crate", seratotest::crate({u"a.mp3"}));
    // Relative to the working folder, and UTF-8 decoded: the crate is found.
    const std::string sCwd = [] {
        char buffer[4096];
        return std::string(::getcwd(buffer, sizeof buffer) ? buffer : "");
    }();
    ASSERT_EQ(0, ::chdir(dir.path().c_str()));
    const Result r = run({"-p:Café.crate"});
    ASSERT_EQ(0, ::chdir(sCwd.c_str()));
    EXPECT_NE(std::string::npos, r.out.find("start processing crate [Café.crate]")) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("reading crate [Café.crate] ... done")) << r.out;
}

TEST(Cratevert, SeratoDemoCrateListsSixTracks)
{
    omtest::TempDir dir;
    const std::string crate = dir.write("Serato Demo Tracks.crate",
                                        omtest::readFile(dataPath("seratojs/Serato Demo Tracks.crate")));
    const Result r = run({"-p:" + crate});
    EXPECT_NE(std::string::npos, r.out.find("start processing crate [Serato Demo Tracks.crate]\n"
                                            "existing zendrix cues/loops will be merged\n"
                                            "reading crate [Serato Demo Tracks.crate] ... done\n"))
        << r.out;
    // The stored paths are relative to the root of the drive that holds the
    // crate, and are shown as system paths.
    const std::string sFolder = driveRootOf(dir.path()) + "Users/bcollazo/Music/_Serato_/Imported/Serato Demo Tracks/";
    EXPECT_EQ(6u, count(r.err, "] file does not exist !!!"));
    EXPECT_NE(std::string::npos,
              r.err.find("error: could not process track: [" + sFolder +
                         "01 - House Track Serato House Starter Pack.mp3] file does not exist !!!\n"))
        << r.err;
    expectExported(r, "exporting crate to [Serato Demo Tracks.qdx]");

    const seratotest::QdxFile qdx = seratotest::readQdx(dir.file("Serato Demo Tracks.qdx"));
    ASSERT_TRUE(qdx.bParsed);
    const std::vector<std::string> files = {
        "01 - House Track Serato House Starter Pack.mp3", "02 - House Track Serato House Starter Pack.mp3",
        "03 - House Track Serato House Starter Pack.mp3", "04 - Hip Hop Track Serato Hip Hop Starter Pack.mp3",
        "05 - Hip Hop Track Serato Hip Hop Starter Pack.mp3", "06 - Hip Hop Track Serato Hip Hop Starter Pack.mp3"};
    EXPECT_EQ(files, trackFiles(qdx));
    std::string list;
    for (const std::string& f : files)
        list += (list.empty() ? "" : ",") + f;
    EXPECT_EQ("$ROOT{Serato Demo Tracks[" + list + "]}", qdx.tree);
}

TEST(Cratevert, CrateFailuresGive4)
{
    omtest::TempDir dir;
    const Result version = run({"-p:" + dir.write("db.crate", seratotest::databaseVersion())});
    EXPECT_EQ(4, version.code);
    EXPECT_NE(std::string::npos, version.err.find("\nerror: can not parse crate/database [")) << version.err;
    EXPECT_NE(std::string::npos, version.err.find("] because Version is unknown ! (version \"2.0/Serato Scratch "
                                                  "LIVE Database\" is not known)\n"))
        << version.err;

    const Result empty = run({"-p:" + dir.write("empty.crate", seratotest::crateVersion())});
    EXPECT_EQ(4, empty.code);
    EXPECT_NE(std::string::npos, empty.err.find("] does not contain any tracks !\n")) << empty.err;

    const Result broken =
        run({"-p:" + dir.write("broken.crate", seratotest::crateVersion() + seratotest::header("otrk", 1000))});
    EXPECT_EQ(4, broken.code);
    EXPECT_NE(std::string::npos, broken.err.find("error: unknown error during parsing of crate/database ["));
}

TEST(Cratevert, CrateWhosePlaylistCannotBeMadeGives4)
{
    // The crate's name body is a lone backslash: an empty playlist path.
    omtest::TempDir dir;
    const Result r = run({"-p:" + dir.write("\\.crate", seratotest::crate({u"a.mp3"}))});
    EXPECT_EQ(4, r.code);
    EXPECT_EQ(std::string(kBanner) + "start processing crate [\\.crate]\nexisting zendrix cues/loops will be merged\n",
              r.out);
    EXPECT_EQ("program aborted ! error [4] occured ! ... ", r.err);
}

TEST(Cratevert, FailedExportGives4)
{
    // A folder where the export file should go: it cannot be replaced. The
    // progress line still names the file the export was meant to be, and a
    // cause line says why it was not written.
    omtest::TempDir dir;
    const std::string crate = dir.write("Set.crate", seratotest::crate({u"a.mp3"}));
    ::mkdir(dir.file("Set.qdx").c_str(), 0700);
    Result r = run({"-p:" + crate});
    EXPECT_EQ(4, r.code);
    EXPECT_NE(std::string::npos, r.out.find("reading crate [Set.crate] ... done\nexporting crate to [Set.qdx] ... "))
        << r.out;
    EXPECT_NE(std::string::npos, r.err.find("\nerror: error at export of zendrix playlist [")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("[" + dir.file("Set.qdx") + "/]\nerror: can not write [" +
                                            dir.file("Set.qdx") + "/]: " + dir.file("Set.qdx") +
                                            " is a folder\nprogram aborted ! error [4] occured ! ... "))
        << r.err;

    ::mkdir(dir.file("_Serato_").c_str(), 0700);
    dir.write("_Serato_/database V2", seratotest::database({u"a.mp3"}));
    ::mkdir(dir.file("_Serato_/Serato Database Import.qdx").c_str(), 0700);
    r = run({"-d:" + dir.file("_Serato_")});
    EXPECT_EQ(4, r.code);
    EXPECT_NE(std::string::npos, r.out.find("\nexporting database file to [Serato Database Import.qdx] ... ")) << r.out;
    EXPECT_NE(std::string::npos, r.err.find("\nerror: error at writing serato/zendrix collection [")) << r.err;
    const std::string exported = dir.file("_Serato_/Serato Database Import.qdx");
    EXPECT_NE(std::string::npos, r.err.find("[" + exported + "/]\nerror: can not write [" + exported + "/]: " +
                                            exported + " is a folder\nprogram aborted ! error [4] occured ! ... "))
        << r.err;
}

// A drive that is read-only or full: the export's error line is followed by
// one line with the cause.
TEST(Cratevert, FailedExportSaysWhy)
{
    struct Case {
        const char* name;
        bool bCrateMode;
        bool bReadOnly; // else full
        const char* cause;
    };
    const Case cases[] = {
        {"database on a read-only drive", false, true, "cannot create the new file for "},
        {"crate on a read-only drive", true, true, "cannot create the new file for "},
        {"database on a full drive", false, false, "cannot "},
        {"crate on a full drive", true, false, "cannot "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        omtest::TempDir dir;
        const std::string drive = dir.file("drive");
        ASSERT_EQ(0, ::mkdir(drive.c_str(), 0700));
        // Enough tracks that their collection does not fit into what the
        // full drive has left.
        std::vector<std::u16string> paths;
        for (int i = 0; i < 200; ++i) {
            const std::string sName = "missing/track " + std::to_string(i) + ".mp3";
            paths.emplace_back(sName.begin(), sName.end());
        }
        const std::string library = c.bCrateMode ? seratotest::crate(paths) : seratotest::database(paths);
        const std::string serato = drive + "/_Serato_";
        const std::string source = c.bCrateMode ? drive + "/Set.crate" : serato + "/database V2";
        const std::string exported = c.bCrateMode ? drive + "/Set.qdx" : serato + "/Serato Database Import.qdx";
        const Result r = runInOwnNamespace({c.bCrateMode ? "-p:" + source : "-d:" + serato}, [&] {
            if (::mount("none", drive.c_str(), "tmpfs", 0, "size=256k") != 0 || ::mkdir(serato.c_str(), 0700) != 0)
                return false;
            std::ofstream(source, std::ios::binary) << library;
            if (c.bReadOnly)
                return ::mount(nullptr, drive.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
            // The rest of the drive taken by a file of its own.
            std::ofstream filler(drive + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size()) && filler.flush()) {
            }
            return true;
        });
        if (r.code == 77)
            GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(4, r.code);
        const std::string sError = c.bCrateMode ? "error: error at export of zendrix playlist ["
                                                : "error: error at writing serato/zendrix collection [";
        const std::string sLines = "\n" + sError + exported + "]\nerror: can not write [" + exported + "]: ";
        const std::size_t at = r.err.find(sLines);
        ASSERT_NE(std::string::npos, at) << r.err;
        const std::string sRest = r.err.substr(at + sLines.size());
        const std::string sCause = sRest.substr(0, sRest.find('\n'));
        // A full drive fails the write or the flush of the new file.
        EXPECT_EQ(0u, sCause.rfind(c.cause, 0)) << sCause;
        const std::string sEnd = exported + (c.bReadOnly ? " (Read-only file system)" : " (No space left on device)");
        EXPECT_TRUE(sCause.size() >= sEnd.size() && sCause.compare(sCause.size() - sEnd.size(), sEnd.size(), sEnd) == 0)
            << sCause;
        EXPECT_EQ(sCause + "\nprogram aborted ! error [4] occured ! ... ", sRest);
    }
}

TEST(Cratevert, FailedStartGivesMinus1)
{
    // A read-only temporary folder: the run's private folder cannot be made.
    const Result r = runInOwnNamespace({}, [] {
        const std::string sUserDir = "/tmp/TemporaryItems-" + std::to_string(::geteuid());
        // The host's own choice of temporary directory would be writable.
        ::unsetenv("TMPDIR");
        return ::mount("none", "/tmp", "tmpfs", 0, nullptr) == 0 && ::mkdir(sUserDir.c_str(), 0700) == 0 &&
               ::mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    });
    if (r.code == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(-1, r.code);
    EXPECT_EQ("************************ Cratevert ************************\n"
              "init ... error during init process ... closing application \n",
              r.out);
}

TEST(Cratevert, TriseratopsDatabaseListsFourTracks)
{
    omtest::TempDir dir;
    ::mkdir(dir.file("_Serato_").c_str(), 0700);
    ::mkdir(dir.file("_Serato_/Subcrates").c_str(), 0700);
    const std::string src = dataPath("triseratops/usb_drive/_Serato_/");
    dir.write("_Serato_/database V2", omtest::readFile(src + "database V2"));
    dir.write("_Serato_/Subcrates/80s Mashup.crate", omtest::readFile(src + "Subcrates/80s Mashup.crate"));
    dir.write("_Serato_/Subcrates/French House.crate", omtest::readFile(src + "Subcrates/French House.crate"));

    const Result r = run({"-d:" + dir.file("_Serato_")});
    EXPECT_NE(std::string::npos, r.out.find("start processing database [" + dir.file("_Serato_") + "/]\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("] ... done\nstart processing sub-crates folder [" +
                                            dir.file("_Serato_/Subcrates") + "/]\n"))
        << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("processing crate [80s Mashup.crate] ...  done\n"));
    EXPECT_NE(std::string::npos, r.out.find("processing crate [French House.crate] ...  done\n"));
    // Each path names a file at the top of the drive that holds the library.
    EXPECT_EQ(4u, count(r.err, "] file does not exist !!!"));
    const std::vector<std::string> files = {
        "CASSIUS_-_99_Keller 2016 RE-EDIT -.mp3",
        "Lipps, Inc-Funky Town meets Joris Voorn-Spank The Maid - Mood Funk - Mash_Up.mp3",
        "Pete Heller - Big Love (Vaudafunk 2019 Reinterpretation).mp3",
        "ALAN BRAXE - INTRO ( Max Padovani Remix).mp3"};
    for (const std::string& name : files)
        EXPECT_NE(std::string::npos, r.err.find("error: could not process track: [" + driveRootOf(dir.path()) + name +
                                                "] file does not exist !!!"))
            << name;
    expectExported(r, "exporting database file to [Serato Database Import.qdx]");

    const seratotest::QdxFile qdx = seratotest::readQdx(dir.file("_Serato_/Serato Database Import.qdx"));
    ASSERT_TRUE(qdx.bParsed);
    EXPECT_EQ(files, trackFiles(qdx));
    EXPECT_EQ("$ROOT{80s Mashup[" + files[1] + "],French House[" + files[3] + "," + files[0] + "]}", qdx.tree);
}

TEST(Cratevert, NestedSubCratesAreReadOuterFirst)
{
    omtest::TempDir dir;
    ::mkdir(dir.file("_Serato_").c_str(), 0700);
    ::mkdir(dir.file("_Serato_/Subcrates").c_str(), 0700);
    const auto track = [&](const char* name) { return seratoPathOf(dir.file(name)); };
    // Written deepest first, so that directory order cannot give the order.
    dir.write("_Serato_/Subcrates/A%%B%%C.crate", seratotest::crate({track("c.mp3")}));
    dir.write("_Serato_/Subcrates/A%%B.crate", seratotest::crate({track("b.mp3")}));
    dir.write("_Serato_/Subcrates/A.crate", seratotest::crate({track("a.mp3")}));
    dir.write("_Serato_/Subcrates/100% Hits.crate", seratotest::crate({track("h.mp3")}));
    dir.write("_Serato_/Subcrates/Broken.crate", seratotest::crateVersion() + seratotest::header("otrk", 99));
    dir.write("_Serato_/Subcrates/notes.txt", "not a crate");

    const Result r = run({"-d:" + dir.file("_Serato_")});
    // No database file: its error line, then the sub-crates all the same,
    // and the run fails.
    EXPECT_NE(std::string::npos, r.err.find("error: can not read crate/database [" + dir.file("_Serato_") +
                                            "/database V2]: No such file or directory\n"))
        << r.err;
    const std::size_t a = r.out.find("processing crate [A.crate] ...  done\n");
    const std::size_t ab = r.out.find("processing crate [A%%B.crate] ...  done\n");
    const std::size_t abc = r.out.find("processing crate [A%%B%%C.crate] ...  done\n");
    ASSERT_NE(std::string::npos, a) << r.out;
    ASSERT_NE(std::string::npos, ab) << r.out;
    ASSERT_NE(std::string::npos, abc) << r.out;
    EXPECT_LT(a, ab);
    EXPECT_LT(ab, abc);
    EXPECT_NE(std::string::npos, r.out.find("processing crate [100% Hits.crate] ...  done\n"));
    EXPECT_NE(std::string::npos, r.out.find("processing crate [Broken.crate] ...  failed\n"));
    EXPECT_EQ(std::string::npos, r.out.find("notes.txt"));
    EXPECT_EQ(4u, count(r.err, "] file does not exist !!!"));
    EXPECT_EQ(2, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("exporting database file to [Serato Database Import.qdx] ... done\n"))
        << r.out;

    const seratotest::QdxFile qdx = seratotest::readQdx(dir.file("_Serato_/Serato Database Import.qdx"));
    ASSERT_TRUE(qdx.bParsed);
    EXPECT_EQ(4u, qdx.tracks.size());
    EXPECT_EQ("$ROOT{100% Hits[h.mp3],A[a.mp3,b.mp3,c.mp3],A_{B[b.mp3,c.mp3],B_{C[c.mp3]}}}", qdx.tree);
}

// Writes a library of the given track files (in the test's folder) and
// the given sub-crates, each with its tracks, then runs database mode over
// it: every crate must be read.
Result runSubCrates(const omtest::TempDir& dir, const std::vector<const char*>& tracks,
                    const std::vector<std::pair<const char*, std::vector<const char*>>>& crates)
{
    const auto pathsOf = [&](const std::vector<const char*>& names) {
        std::vector<std::u16string> paths;
        for (const char* name : names)
            paths.push_back(seratoPathOf(dir.file(name)));
        return paths;
    };
    ::mkdir(dir.file("_Serato_").c_str(), 0700);
    dir.write("_Serato_/database V2", seratotest::database(pathsOf(tracks)));
    for (const auto& crate : crates)
        dir.write(std::string("_Serato_/Subcrates/") + crate.first, seratotest::crate(pathsOf(crate.second)));
    const Result r = run({"-d:" + dir.file("_Serato_")});
    for (const auto& crate : crates)
        EXPECT_NE(std::string::npos, r.out.find(std::string("processing crate [") + crate.first + "] ...  done\n"))
            << crate.first << "\n" << r.out;
    expectExported(r, "exporting database file to [Serato Database Import.qdx]");
    return r;
}

// "A_.crate" is a playlist where the crates below "A" would have their
// folder: they go to a folder of another name and are all exported.
TEST(Cratevert, CrateNamedLikeASubCrateFolderLosesNothing)
{
    omtest::TempDir dir;
    runSubCrates(dir, {"a.mp3", "b.mp3"},
                 {{"A.crate", {"a.mp3"}},
                  {"A_.crate", {"a.mp3"}},
                  {"A%%B.crate", {"b.mp3"}},
                  {"A%%B%%C.crate", {"b.mp3"}},
                  {"A_%%D.crate", {"b.mp3"}}});

    const seratotest::QdxFile qdx = seratotest::readQdx(dir.file("_Serato_/Serato Database Import.qdx"));
    ASSERT_TRUE(qdx.bParsed);
    EXPECT_EQ("$ROOT{A[a.mp3,b.mp3,b.mp3],A_[a.mp3,b.mp3],A_%%{B[b.mp3,b.mp3],B_{C[b.mp3]}},A__{D[b.mp3]}}",
              qdx.tree);
}

// Crates whose names a reader of the collection file takes for the system's
// own (a name beginning with '$') or that the reader of the sub-crates
// folder uses itself ("TEMP_LIST"): each is exported, under a name a reader
// keeps, with the crates below it where they belong.
TEST(Cratevert, CratesWithSystemNamesAreExported)
{
    omtest::TempDir dir;
    const Result r = runSubCrates(dir, {"a.mp3", "b.mp3", "c.mp3"},
                                  {{"$Promo.crate", {"a.mp3"}},
                                   {"$Promo%%Inner.crate", {"b.mp3"}},
                                   {"Set%%$Warmup.crate", {"a.mp3"}},
                                   {"TEMP_LIST.crate", {"c.mp3"}},
                                   {"TEMP_LIST%%X.crate", {"a.mp3"}},
                                   {"$COLLECTION.crate", {"b.mp3"}}});
    // Each track of the library is taken once.
    EXPECT_EQ(3u, count(r.err, "] file does not exist !!!")) << r.err;

    const seratotest::QdxFile qdx = seratotest::readQdx(dir.file("_Serato_/Serato Database Import.qdx"));
    ASSERT_TRUE(qdx.bParsed);
    EXPECT_EQ(3u, qdx.tracks.size());
    EXPECT_EQ("$ROOT{%%$COLLECTION[b.mp3],%%$Promo[a.mp3,b.mp3],%%$Promo_{Inner[b.mp3]},Set[a.mp3],"
              "Set_{%%$Warmup[a.mp3]},TEMP_LIST[c.mp3,a.mp3],TEMP_LIST_{X[a.mp3]}}",
              qdx.tree);
    // A reader takes a node named with '$' below the root for the node
    // above it, and leaves out such a playlist: none is left.
    EXPECT_EQ(std::string::npos, qdx.tree.find("{$")) << qdx.tree;
    EXPECT_EQ(std::string::npos, qdx.tree.find(",$")) << qdx.tree;

    // Crate mode exports its one playlist by the same rule.
    const std::string crate = dir.write("$Promo.crate", seratotest::crate({seratoPathOf(dir.file("a.mp3"))}));
    const Result p = run({"-p:" + crate});
    expectExported(p, "exporting crate to [$Promo.qdx]");
    const seratotest::QdxFile promo = seratotest::readQdx(dir.file("$Promo.qdx"));
    ASSERT_TRUE(promo.bParsed);
    EXPECT_EQ("$ROOT{%%$Promo[a.mp3]}", promo.tree);
}

// Crate names holding a backslash: "AC\DC" is the playlist DC in a folder
// AC. A crate "A\B" beside a crate "A" cannot have A as its folder, which is
// A's playlist: it takes the folder "A%%" (a name no crate can have), as the
// crates "A\C" after it do, whatever the order of the listing. A part that
// begins with '$' takes "%%" in front as a whole crate name does.
TEST(Cratevert, CrateNamesWithBackslashesLoseNothing)
{
    omtest::TempDir dir;
    runSubCrates(dir, {"a.mp3", "b.mp3", "c.mp3", "d.mp3"},
                 {{"A\\B.crate", {"b.mp3"}},
                  {"A.crate", {"a.mp3"}},
                  {"A\\C.crate", {"c.mp3"}},
                  {"A%%D.crate", {"d.mp3"}},
                  {"AC\\DC.crate", {"a.mp3"}},
                  {"X\\$Y.crate", {"b.mp3"}}});

    const seratotest::QdxFile qdx = seratotest::readQdx(dir.file("_Serato_/Serato Database Import.qdx"));
    ASSERT_TRUE(qdx.bParsed);
    EXPECT_EQ("$ROOT{A[a.mp3,d.mp3],A%%{B[b.mp3],C[c.mp3]},AC{DC[a.mp3]},A_{D[d.mp3]},X{%%$Y[b.mp3]}}", qdx.tree);
}

// Every crate of the sub-crates folder gives a playlist with its tracks, or
// a line that says why not. A crate that is a symbolic link is the user's
// crate under the link's name, read from the file it leads to. A crate
// without tracks and a crate nested deeper than the tree is built (21
// levels; 20 are built) say so after their " failed".
TEST(Cratevert, EveryCrateIsExportedOrSaysWhy)
{
    omtest::TempDir dir;
    const auto track = [&](const std::string& name) { return seratoPathOf(dir.file(name)); };
    ::mkdir(dir.file("_Serato_").c_str(), 0700);
    dir.write("_Serato_/database V2", seratotest::database({track("a.mp3")}));
    const std::string subCrates = dir.file("_Serato_/Subcrates");
    ::mkdir(subCrates.c_str(), 0700);
    dir.write("elsewhere/Real.crate", seratotest::crate({track("linked.mp3")}));
    ASSERT_EQ(0, ::symlink(dir.file("elsewhere/Real.crate").c_str(), (subCrates + "/Linked.crate").c_str()));
    dir.write("_Serato_/Subcrates/Empty.crate", seratotest::crateVersion());
    std::string twenty = "L1";
    for (int i = 2; i <= 20; ++i)
        twenty += "%%L" + std::to_string(i);
    const std::string deeper = twenty + "%%L21";
    dir.write("_Serato_/Subcrates/" + twenty + ".crate", seratotest::crate({track("twenty.mp3")}));
    dir.write("_Serato_/Subcrates/" + deeper + ".crate", seratotest::crate({track("deeper.mp3")}));

    const Result r = run({"-d:" + dir.file("_Serato_")});
    EXPECT_EQ(0, r.code);
    EXPECT_NE(std::string::npos, r.out.find("processing crate [Linked.crate] ...  done\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("processing crate [" + twenty + ".crate] ...  done\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("processing crate [Empty.crate] ...  failed\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("processing crate [" + deeper + ".crate] ...  failed\n")) << r.out;
    EXPECT_EQ(2u, count(r.out, " failed\n"));
    EXPECT_NE(std::string::npos,
              r.err.find("error: crate/database [" + subCrates + "/Empty.crate] does not contain any tracks !\n"))
        << r.err;
    EXPECT_NE(std::string::npos,
              r.err.find("error: crate [" + subCrates + "/" + deeper + ".crate] is nested deeper than 20 levels\n"))
        << r.err;
    expectExported(r, "exporting database file to [Serato Database Import.qdx]");

    const seratotest::QdxFile qdx = seratotest::readQdx(dir.file("_Serato_/Serato Database Import.qdx"));
    ASSERT_TRUE(qdx.bParsed);
    EXPECT_NE(std::string::npos, qdx.tree.find("Linked[linked.mp3]")) << qdx.tree;
    EXPECT_NE(std::string::npos, qdx.tree.find("L20[twenty.mp3]}")) << qdx.tree;
    EXPECT_EQ(std::string::npos, qdx.tree.find("deeper.mp3")) << qdx.tree;
}

// Entries of the sub-crates folder named as crates that are no files: each
// gets its " failed" line and says what it is, and the other crates are read.
// Crate mode refuses each of them with the same words. Nothing is opened,
// so a named pipe is never waited on (the run is bounded by `timeout`, which
// would give 124).
TEST(Cratevert, CrateEntriesThatAreNoFilesSayWhat)
{
    omtest::TempDir dir;
    const std::u16string track = seratoPathOf(dir.file("a.mp3"));
    ::mkdir(dir.file("_Serato_").c_str(), 0700);
    dir.write("_Serato_/database V2", seratotest::database({track}));
    const std::string subCrates = dir.file("_Serato_/Subcrates");
    ::mkdir(subCrates.c_str(), 0700);
    dir.write("_Serato_/Subcrates/Good.crate", seratotest::crate({track}));

    struct Case {
        const char* name;
        int made; // the result of making the entry
        const char* why;
    };
    const auto at = [&](const char* name) { return subCrates + "/" + name; };
    const Case cases[] = {
        {"Dangling.crate", ::symlink(dir.file("gone.crate").c_str(), at("Dangling.crate").c_str()),
         "is a symbolic link that leads nowhere"},
        {"Loop.crate", ::symlink("Loop.crate", at("Loop.crate").c_str()),
         "is a symbolic link that leads round in a loop"},
        {"Pipe.crate", ::mkfifo(at("Pipe.crate").c_str(), 0600), "is a named pipe, not a crate file"},
        {"Device.crate", ::symlink("/dev/null", at("Device.crate").c_str()),
         "is a symbolic link to a device, not a crate file"},
        {"Folder.crate", ::mkdir(at("Folder.crate").c_str(), 0700), "is a folder, not a crate file"},
    };
    const std::vector<std::string> bounded = {"/usr/bin/timeout", "60"};

    const Result r = run({"-d:" + dir.file("_Serato_")}, bounded);
    EXPECT_EQ(0, r.code) << r.err;
    for (const Case& c : cases) {
        ASSERT_EQ(0, c.made) << c.name;
        EXPECT_EQ(1u, count(r.out, std::string("processing crate [") + c.name + "] ...  failed\n")) << c.name << r.out;
        EXPECT_EQ(1u, count(r.err, "error: crate [" + at(c.name) + "] " + c.why + "\n")) << c.name << r.err;
    }
    EXPECT_EQ(5u, count(r.out, " failed\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("processing crate [Good.crate] ...  done\n")) << r.out;
    expectExported(r, "exporting database file to [Serato Database Import.qdx]");
    const seratotest::QdxFile qdx = seratotest::readQdx(dir.file("_Serato_/Serato Database Import.qdx"));
    ASSERT_TRUE(qdx.bParsed);
    EXPECT_EQ("$ROOT{Good[a.mp3]}", qdx.tree);

    for (const Case& c : cases) {
        const Result p = run({"-p:" + at(c.name)}, bounded);
        EXPECT_EQ(1, p.code) << c.name;
        // The link to a device is resolved as the command line's paths are.
        const std::string shown = std::string(c.name) == "Device.crate" ? "/dev/null"
                                  : std::string(c.name) == "Folder.crate" ? at(c.name) + "/"
                                                                          : at(c.name);
        const std::string why = std::string(c.name) == "Device.crate" ? "is a device, not a crate file" : c.why;
        EXPECT_EQ("error: file [" + shown + "] " + why + "\nprogram aborted ! error [1] occured ! ... ", p.err)
            << c.name;
    }
}

// Parts of a library the user may not read (another user's): the line of
// each says why, and the run fails: the tracks of a crate, the tracks no
// crate names, or every crate, would be missing from the export. The run
// goes on all the same, and with no export written before writes what it
// read.
TEST(Cratevert, UnreadableLibraryPartsSayWhy)
{
    struct Case {
        const char* closed; // below the Serato folder
        int code;
        const char* start; // its error line's start
        const char* line; // its error line, after "[" and the Serato folder's path
        std::vector<std::string> tracks;
        const char* tree;
    };
    const char* kReadLine = "error: can not read crate/database [";
    const char* kListLine = "error: can not list serato sub-crates directory: [";
    const Case cases[] = {
        {"database V2", 2, kReadLine, "/database V2]: Permission denied\n", {"a.mp3", "b.mp3"},
         "$ROOT{A[a.mp3],B[b.mp3]}"},
        {"Subcrates/B.crate", 2, kReadLine, "/Subcrates/B.crate]: Permission denied\n", {"a.mp3", "c.mp3"},
         "$ROOT{A[a.mp3]}"},
        {"Subcrates", 2, kListLine, "/Subcrates/]: Permission denied\n", {"a.mp3", "c.mp3"}, "$ROOT{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closed);
        omtest::TempDir dir;
        const auto track = [&](const char* name) { return seratoPathOf(dir.file(name)); };
        const std::string serato = dir.file("_Serato_");
        ::mkdir(serato.c_str(), 0700);
        dir.write("_Serato_/database V2", seratotest::database({track("a.mp3"), track("c.mp3")}));
        dir.write("_Serato_/Subcrates/A.crate", seratotest::crate({track("a.mp3")}));
        dir.write("_Serato_/Subcrates/B.crate", seratotest::crate({track("b.mp3")}));
        const std::string closed = serato + "/" + c.closed;
        ASSERT_EQ(0, ::chmod(closed.c_str(), 0));
        if (!closedToAUser(closed))
            GTEST_SKIP() << "no program here is refused a file of mode 0";

        const Result r = run({"-d:" + serato}, asAUser());
        ::chmod(closed.c_str(), 0700);
        EXPECT_EQ(c.code, r.code) << r.err;
        EXPECT_EQ(1u, count(r.err, c.start + serato + c.line)) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("unknown error")) << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("successfully")) << r.out;
        EXPECT_NE(std::string::npos, r.err.find("\nprogram aborted ! error [2] occured ! ... ")) << r.err;
        // The tracks are converted and exported all the same.
        EXPECT_NE(std::string::npos, r.out.find("exporting database file to [Serato Database Import.qdx] ... done\n"))
            << r.out;
        const seratotest::QdxFile qdx = seratotest::readQdx(serato + "/Serato Database Import.qdx");
        ASSERT_TRUE(qdx.bParsed);
        EXPECT_EQ(c.tracks, trackFiles(qdx));
        EXPECT_EQ(c.tree, qdx.tree);
    }

    // Crate mode gives the same line for a crate it may not read.
    omtest::TempDir dir;
    const std::string crate = dir.write("Set.crate", seratotest::crate({seratoPathOf(dir.file("a.mp3"))}));
    ASSERT_EQ(0, ::chmod(crate.c_str(), 0));
    const Result p = run({"-p:" + crate}, asAUser());
    EXPECT_EQ(4, p.code);
    EXPECT_EQ("\nerror: can not read crate/database [" + crate +
                  "]: Permission denied\nprogram aborted ! error [4] occured ! ... ",
              p.err);
    EXPECT_NE(std::string::npos, p.out.find("reading crate [Set.crate] ... ")) << p.out;
}

// Folder mode names each folder it cannot list, with the cause, where the
// search reaches it, and goes on with the rest; a search that stays in the
// named folder lists no other.
TEST(Cratevert, FolderModeNamesFoldersItCannotList)
{
    omtest::TempDir dir;
    const std::string music = dir.file("music");
    dir.write("music/Live/a.mp3", "");
    dir.write("music/Sets/Old/b.mp3", "");
    dir.write("music/Sets/c.mp3", "");
    dir.write("music/z.mp3", "");
    for (const char* closed : {"music/Live", "music/Sets/Old"})
        ASSERT_EQ(0, ::chmod(dir.file(closed).c_str(), 0));
    if (!closedToAUser(dir.file("music/Live")))
        GTEST_SKIP() << "no program here is refused a file of mode 0";

    const Result r = run({"-f:" + music}, asAUser());
    const Result flat = run({"-i", "-f:" + music}, asAUser());
    for (const char* closed : {"music/Live", "music/Sets/Old"})
        ::chmod(dir.file(closed).c_str(), 0700);
    EXPECT_EQ(0, r.code) << r.err;
    // The files are no audio: each is tried, and fails.
    EXPECT_NE(std::string::npos, r.out.find("\nprocessing track [c.mp3] ... processing track [z.mp3] ... program"))
        << r.out;
    const std::string lines = "error: can not list folder [" + music + "/Live/]: Permission denied\n" +
                              "error: can not list folder [" + music + "/Sets/Old/]: Permission denied\n" +
                              "\nerror: could not process track: [" + music + "/Sets/c.mp3]";
    EXPECT_EQ(0u, r.err.find(lines)) << r.err;
    EXPECT_EQ(2u, count(r.err, "error: can not list folder [")) << r.err;

    EXPECT_EQ(0, flat.code) << flat.err;
    EXPECT_EQ(std::string::npos, flat.err.find("error: can not list folder [")) << flat.err;
    EXPECT_NE(std::string::npos, flat.out.find("processing track [z.mp3] ... ")) << flat.out;

    // The folder named, unlisted: its line, and the run fails as for a
    // folder that does not exist.
    ASSERT_EQ(0, ::chmod(music.c_str(), 0));
    const Result named = run({"-f:" + music}, asAUser());
    ::chmod(music.c_str(), 0700);
    EXPECT_EQ(1, named.code) << named.out << named.err;
    EXPECT_NE(std::string::npos, named.err.find("error: can not list folder [" + music + "/]: Permission denied\n"))
        << named.err;
    EXPECT_EQ(std::string::npos, named.out.find("successfully finished")) << named.out;
}

namespace {

// The text with each '@' replaced by sDir.
std::string at(const std::string& sDir, std::string text)
{
    for (std::size_t pos = text.find('@'); pos != std::string::npos; pos = text.find('@', pos + sDir.size()))
        text.replace(pos, 1, sDir);
    return text;
}

} // namespace

// Parts of a library the user may not reach (another user's: mode 0, or a
// folder of mode 0644 that may be listed but not entered) give a line with
// the cause, and a run that lost part of the library does not succeed. A
// "database V2" that cannot be read fails the run with 2, and when nothing of
// the library could be read, the last export stays as it was. A track in a
// folder that may not be entered is no missing track. A folder or crate
// named on the command line that the system will not let be looked at ends
// the run with 1, as one that does not exist, its line saying why.
TEST(Cratevert, LibraryPartsOutOfReachSayWhyAndFailTheRun)
{
    struct Case {
        const char* what;
        const char* closed; // below the test's folder
        mode_t mode;
        bool bCrate; // whether Subcrates holds A.crate
        const char* arg; // '@' is the test's folder
        int code;
        std::vector<const char*> lines;
        bool bExportKept; // "Serato Database Import.qdx" stays as it was
    };
    const char* kDatabaseLine = "error: can not read crate/database [@/_Serato_/database V2]: Permission denied\n";
    const char* kTrackLine =
        "error: could not process track: [@/Closed/c.mp3] file can not be looked at: Permission denied\n";
    const Case cases[] = {
        {"database V2 beside a crate", "_Serato_/database V2", 0, true, "-d:@/_Serato_", 2, {kDatabaseLine}, false},
        {"database V2 and no crate", "_Serato_/database V2", 0, false, "-d:@/_Serato_", 2,
         {kDatabaseLine,
          "error: nothing of the serato library could be read: no export is written to "
          "[@/_Serato_/Serato Database Import.qdx]\n"},
         true},
        {"_Serato_ closed", "_Serato_", 0, true, "-d:@/_Serato_", 2,
         {kDatabaseLine, "error: can not list serato sub-crates directory: [@/_Serato_/Subcrates/]: Permission denied\n"},
         true},
        {"_Serato_ listed, not entered", "_Serato_", 0644, true, "-d:@/_Serato_", 2,
         {kDatabaseLine, "error: can not list serato sub-crates directory: [@/_Serato_/Subcrates/]: Permission denied\n"},
         true},
        {"database track in a closed folder", "Closed", 0, true, "-d:@/_Serato_", 0, {kTrackLine}, false},
        {"database track in a folder listed, not entered", "Closed", 0644, true, "-d:@/_Serato_", 0, {kTrackLine},
         false},
        {"crate track in a closed folder", "Closed", 0, true, "-p:@/Set.crate", 0, {kTrackLine}, false},
        {"crate track in a folder listed, not entered", "Closed", 0644, true, "-p:@/Set.crate", 0, {kTrackLine}, false},
        {"folder mode on a folder listed, not entered", "Music", 0644, true, "-f:@/Music", 1,
         {"error: can not list folder [@/Music/]: Permission denied\n"}, false},
        // Named paths that cannot be used end the run before it starts.
        {"database mode on a Serato folder in a closed folder", "Closed", 0, true, "-d:@/Closed/_Serato_", 1,
         {"error: directory [@/Closed/_Serato_/] can not be looked at: Permission denied\n"}, false},
        {"folder mode on a folder in a closed folder", "Closed", 0, true, "-f:@/Closed/_Serato_", 1,
         {"error: directory [@/Closed/_Serato_/] can not be looked at: Permission denied\n"}, false},
        {"crate mode on a link into a closed folder", "Closed", 0, true, "-p:@/Link.crate", 1,
         {"error: file [@/Link.crate] is a symbolic link that can not be followed: Permission denied\n"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        omtest::TempDir dir;
        const std::string probe = dir.write("probe", "");
        ASSERT_EQ(0, ::chmod(probe.c_str(), 0));
        if (!closedToAUser(probe))
            GTEST_SKIP() << "no program here is refused a file of mode 0";
        const auto track = [&](const char* name) { return seratoPathOf(dir.file(name)); };
        dir.write("Music/a.mp3", "");
        dir.write("Closed/c.mp3", "");
        ::mkdir(dir.file("_Serato_").c_str(), 0700);
        dir.write("_Serato_/database V2", seratotest::database({track("Music/a.mp3"), track("Closed/c.mp3")}));
        ::mkdir(dir.file("_Serato_/Subcrates").c_str(), 0700);
        if (c.bCrate)
            dir.write("_Serato_/Subcrates/A.crate", seratotest::crate({track("Music/a.mp3")}));
        dir.write("Set.crate", seratotest::crate({track("Closed/c.mp3")}));
        dir.write("Closed/_Serato_/database V2", seratotest::database({track("Closed/c.mp3")}));
        dir.write("Closed/Set.crate", seratotest::crate({track("Closed/c.mp3")}));
        ASSERT_EQ(0, ::symlink(dir.file("Closed/Set.crate").c_str(), dir.file("Link.crate").c_str()));
        const std::string lastExport = "the last export written";
        const std::string exported = dir.write("_Serato_/Serato Database Import.qdx", lastExport);

        const std::string closed = dir.file(c.closed);
        ASSERT_EQ(0, ::chmod(closed.c_str(), c.mode));
        const Result r = run({at(dir.path(), c.arg)}, asAUser());
        ::chmod(closed.c_str(), 0755);

        EXPECT_EQ(c.code, r.code) << r.out << r.err;
        for (const char* line : c.lines)
            EXPECT_EQ(1u, count(r.err, at(dir.path(), line))) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("unknown error")) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("does not exist")) << r.err;
        EXPECT_EQ(c.code == 0, r.out.find("program successfully finished") != std::string::npos) << r.out;
        if (c.bExportKept) {
            EXPECT_EQ(lastExport, omtest::readFile(exported));
        }
    }
}

// A "database V2" that cannot be read whole (missing, cut short by a drive
// pulled while Serato wrote it, zero-filled, of another version, a record
// that does not read) and a "Subcrates" folder that may be listed but not
// entered each give a line with the cause; the rest of the library is
// exported all the same, and the run fails with 2.
TEST(Cratevert, DamagedLibraryPartsSayWhyAndFailTheRun)
{
    enum Kind { eBytes, eMissing, eDanglingLink, eSubCratesListedOnly };
    struct Case {
        const char* what;
        Kind kind;
        std::string bytes; // the database's, for eBytes
        std::string line;  // '@' is the Serato folder
        std::vector<std::string> tracks;
        const char* tree;
    };
    omtest::TempDir dir;
    const auto track = [&](const char* name) { return seratoPathOf(dir.file(name)); };
    const std::string version = seratotest::databaseVersion();
    const std::string a = seratotest::databaseTrack(track("a.mp3"));
    const std::string c = seratotest::databaseTrack(track("c.mp3"));
    const std::string whole = version + a + c;
    const std::size_t uSecond = version.size() + a.size(); // where c's record begins
    const auto byte = [](std::size_t n) { return "byte " + std::to_string(n); };
    const std::string kSorry = "error: unknown error during parsing of crate/database [@/database V2] SORRY !!! (";
    const std::string kRead = "error: can not read crate/database [@/database V2]: ";
    // A track record whose field claims 8 bytes of the 2 left in it.
    const std::string overlong = seratotest::record("otrk", seratotest::header("tsng", 8) + "ab");

    const Case cases[] = {
        {"missing", eMissing, "", kRead + "No such file or directory\n", {"b.mp3"}, "$ROOT{A[b.mp3]}"},
        {"symbolic link that leads nowhere", eDanglingLink, "", kRead + "it is a symbolic link that leads nowhere\n",
         {"b.mp3"}, "$ROOT{A[b.mp3]}"},
        {"empty", eBytes, "", kSorry + "the file is empty)\n", {"b.mp3"}, "$ROOT{A[b.mp3]}"},
        {"cut inside the version's header", eBytes, whole.substr(0, 5),
         kSorry + "cut short at byte 5: the record at byte 0 has no whole header)\n", {"b.mp3"}, "$ROOT{A[b.mp3]}"},
        {"cut inside the version's text", eBytes, whole.substr(0, 20),
         kSorry + "cut short at byte 20: the record at byte 0 runs to " + byte(version.size()) + ")\n", {"b.mp3"},
         "$ROOT{A[b.mp3]}"},
        {"cut inside a track's header", eBytes, whole.substr(0, uSecond + 6),
         kSorry + "cut short at " + byte(uSecond + 6) + ": the record at " + byte(uSecond) + " has no whole header)\n",
         {"a.mp3", "b.mp3"}, "$ROOT{A[b.mp3]}"},
        {"cut inside a track's body", eBytes, whole.substr(0, whole.size() - 1),
         kSorry + "cut short at " + byte(whole.size() - 1) + ": the record at " + byte(uSecond) + " runs to " +
             byte(whole.size()) + ")\n",
         {"a.mp3", "b.mp3"}, "$ROOT{A[b.mp3]}"},
        {"zero-filled", eBytes, std::string(4096, '\0'), kSorry + "zero bytes at byte 0, where a record belongs)\n",
         {"b.mp3"}, "$ROOT{A[b.mp3]}"},
        {"zero-filled after its first track", eBytes, version + a + std::string(4096, '\0'),
         kSorry + "zero bytes at " + byte(uSecond) + ", where a record belongs)\n", {"a.mp3", "b.mp3"},
         "$ROOT{A[b.mp3]}"},
        {"of another version", eBytes, seratotest::text("vrsn", u"3.0/Serato Scratch LIVE Database") + a,
         "error: can not parse crate/database [@/database V2] because Version is unknown ! (version "
         "\"3.0/Serato Scratch LIVE Database\" is not known)\n",
         {"b.mp3"}, "$ROOT{A[b.mp3]}"},
        {"a record that does not read", eBytes, version + a + overlong + c,
         kSorry + "the track record at " + byte(uSecond) + " does not read: its field at " + byte(uSecond + 8) +
             " runs past the record's end at " + byte(uSecond + overlong.size()) + ")\n",
         {"a.mp3", "b.mp3"}, "$ROOT{A[b.mp3]}"},
        {"Subcrates listed, not entered", eSubCratesListedOnly, whole,
         "error: can not enter serato sub-crates directory: [@/Subcrates/]: Permission denied\n", {"a.mp3", "c.mp3"},
         "$ROOT{}"},
    };
    int nRow = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A Serato folder of each row's own, beside the same tracks.
        const std::string sFolder = "_Serato_" + std::to_string(++nRow);
        const std::string serato = dir.file(sFolder);
        ::mkdir(serato.c_str(), 0700);
        dir.write(sFolder + "/Subcrates/A.crate", seratotest::crate({track("b.mp3")}));
        const std::string database = serato + "/database V2";
        if (c.kind == eDanglingLink)
            ASSERT_EQ(0, ::symlink(dir.file("gone").c_str(), database.c_str()));
        else if (c.kind != eMissing)
            dir.write(sFolder + "/database V2", c.bytes);
        const std::string subCrates = serato + "/Subcrates";
        std::vector<std::string> launcher;
        if (c.kind == eSubCratesListedOnly) {
            // To its owner, the mode 0744 of another user's folder.
            ASSERT_EQ(0, ::chmod(subCrates.c_str(), 0644));
            if (exitCodeAsAUser({"/usr/bin/test", "-r", subCrates + "/A.crate"}) != 1) {
                ::chmod(subCrates.c_str(), 0700);
                std::cout << "[ SKIPPED  ] " << c.what << ": no program here is refused a folder of mode 0644\n";
                continue;
            }
            launcher = asAUser();
        }

        const Result r = run({"-d:" + serato}, launcher);
        ::chmod(subCrates.c_str(), 0700);
        EXPECT_EQ(2, r.code) << r.out << r.err;
        EXPECT_EQ(1u, count(r.err, at(serato, c.line))) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("reading dabase file [" + serato + "/] ... done\n")) << r.out;
        if (c.kind != eSubCratesListedOnly) {
            EXPECT_NE(std::string::npos, r.out.find("processing crate [A.crate] ...  done\n")) << r.out;
        }
        EXPECT_NE(std::string::npos, r.out.find("exporting database file to [Serato Database Import.qdx] ... done\n"))
            << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("successfully")) << r.out;
        EXPECT_NE(std::string::npos, r.err.find("\nprogram aborted ! error [2] occured ! ... ")) << r.err;
        const seratotest::QdxFile qdx = seratotest::readQdx(serato + "/Serato Database Import.qdx");
        ASSERT_TRUE(qdx.bParsed);
        EXPECT_EQ(c.tracks, trackFiles(qdx));
        EXPECT_EQ(c.tree, qdx.tree);
    }
}

// Crates whose names begin with a dot are the user's crates as any other, in
// either mode; the "._" files macOS leaves beside crates are no crates.
TEST(Cratevert, CratesNamedWithADotAreRead)
{
    omtest::TempDir dir;
    const auto track = [&](const char* name) { return seratoPathOf(dir.file(name)); };
    ::mkdir(dir.file("_Serato_").c_str(), 0700);
    dir.write("_Serato_/database V2", seratotest::database({track("a.mp3")}));
    dir.write("_Serato_/Subcrates/.Hidden Set.crate", seratotest::crate({track("h.mp3")}));
    dir.write("_Serato_/Subcrates/....crate", seratotest::crate({track("d.mp3")}));
    dir.write("_Serato_/Subcrates/._Hidden Set.crate", std::string("\0\5\26\7\0\2\0\0Mac OS X        ", 24));

    const Result r = run({"-d:" + dir.file("_Serato_")});
    EXPECT_NE(std::string::npos, r.out.find("processing crate [.Hidden Set.crate] ...  done\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("processing crate [....crate] ...  done\n")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("._")) << r.out;
    EXPECT_EQ(std::string::npos, r.err.find("._")) << r.err;
    expectExported(r, "exporting database file to [Serato Database Import.qdx]");
    const seratotest::QdxFile qdx = seratotest::readQdx(dir.file("_Serato_/Serato Database Import.qdx"));
    ASSERT_TRUE(qdx.bParsed);
    EXPECT_EQ((std::vector<std::string>{"a.mp3", "d.mp3", "h.mp3"}), trackFiles(qdx));
    EXPECT_EQ("$ROOT{...[d.mp3],.Hidden Set[h.mp3]}", qdx.tree);

    const Result p = run({"-p:" + dir.file("_Serato_/Subcrates/.Hidden Set.crate")});
    expectExported(p, "exporting crate to [.Hidden Set.qdx]");
    const seratotest::QdxFile hidden = seratotest::readQdx(dir.file("_Serato_/Subcrates/.Hidden Set.qdx"));
    ASSERT_TRUE(hidden.bParsed);
    EXPECT_EQ("$ROOT{.Hidden Set[h.mp3]}", hidden.tree);
}

// A folder named like a track, in the database or a crate, is no track: a
// line says so, and neither the collection nor a playlist gets an entry of
// it (which would be a track of no file).
TEST(Cratevert, FoldersNamedAsTracksAreNoTracks)
{
    omtest::TempDir dir;
    ::mkdir(dir.file("Music").c_str(), 0700);
    ::mkdir(dir.file("Music/AFolder.mp3").c_str(), 0700);
    const std::vector<std::u16string> paths = {seratoPathOf(dir.file("Music/a.mp3")),
                                               seratoPathOf(dir.file("Music/AFolder.mp3"))};
    ::mkdir(dir.file("_Serato_").c_str(), 0700);
    dir.write("_Serato_/database V2", seratotest::database(paths));
    dir.write("_Serato_/Subcrates/Set.crate", seratotest::crate(paths));
    const std::string crate = dir.write("Other.crate", seratotest::crate(paths));
    const std::string line =
        "error: could not process track: [" + dir.file("Music/AFolder.mp3") + "/] is a folder, not a file\n";

    struct Case {
        std::string arg;
        std::string exported;
        std::string announce;
        std::string tree;
    };
    const Case cases[] = {
        {"-d:" + dir.file("_Serato_"), dir.file("_Serato_/Serato Database Import.qdx"),
         "exporting database file to [Serato Database Import.qdx]", "$ROOT{Set[a.mp3]}"},
        {"-p:" + crate, dir.file("Other.qdx"), "exporting crate to [Other.qdx]", "$ROOT{Other[a.mp3]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        const Result r = run({c.arg});
        expectExported(r, c.announce);
        // Named once however many files name it.
        EXPECT_EQ(1u, count(r.err, line)) << r.err;
        EXPECT_EQ(1u, count(r.err, "] file does not exist !!!\n")) << r.err;
        EXPECT_EQ(2u, count(r.err, "\n")) << r.err;
        const seratotest::QdxFile qdx = seratotest::readQdx(c.exported);
        ASSERT_TRUE(qdx.bParsed);
        EXPECT_EQ(std::vector<std::string>{"a.mp3"}, trackFiles(qdx));
        EXPECT_EQ(c.tree, qdx.tree);
    }
}

// Tracks the converter does not convert (FLAC, AAC and WMA files, and files
// of no known type) stay in the collection, without cues, and each says so.
TEST(Cratevert, TracksOfTypesNotConvertedAreNamed)
{
    omtest::TempDir dir;
    std::vector<std::u16string> paths;
    for (const char* name : {"a.flac", "b.aac", "c.wma", "d.xyz"})
        paths.push_back(seratoPathOf(dir.write(std::string("music/") + name, "not converted")));
    ::mkdir(dir.file("_Serato_").c_str(), 0700);
    ::mkdir(dir.file("_Serato_/Subcrates").c_str(), 0700);
    dir.write("_Serato_/database V2", seratotest::database(paths));
    const std::string crate = dir.write("Set.crate", seratotest::crate(paths));

    for (const std::string& arg : {"-d:" + dir.file("_Serato_"), "-p:" + crate}) {
        SCOPED_TRACE(arg);
        const Result r = run({arg});
        EXPECT_EQ(0, r.code);
        EXPECT_EQ("", r.err);
        EXPECT_NE(std::string::npos, r.out.find("skipping track [a.flac] ... its file type is not converted\n"
                                                "skipping track [b.aac] ... its file type is not converted\n"
                                                "skipping track [c.wma] ... its file type is not converted\n"
                                                "skipping track [d.xyz] ... its file type is not converted\n"))
            << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("processing track ["));
    }
    for (const char* name : {"a.flac", "b.aac", "c.wma", "d.xyz"})
        EXPECT_EQ("not converted", omtest::readFile(dir.file(std::string("music/") + name)));
    const seratotest::QdxFile qdx = seratotest::readQdx(dir.file("_Serato_/Serato Database Import.qdx"));
    ASSERT_TRUE(qdx.bParsed);
    EXPECT_EQ((std::vector<std::string>{"a.flac", "b.aac", "c.wma", "d.xyz"}), trackFiles(qdx));
}

// A Serato path with "." or ".." components names no file: on Linux it would
// reach files outside the drive's folders, and nothing may touch them.
TEST(Cratevert, DotComponentsNameNoFile)
{
    omtest::TempDir dir;
    const std::string victim = dir.write("victim.mp3", "not to be touched");
    ::mkdir(dir.file("sub").c_str(), 0700);
    const std::u16string up = seratoPathOf(dir.file("sub")) + u"/../victim.mp3";
    const std::u16string here = seratoPathOf(dir.file("sub")) + u"/./../sub/../victim.mp3";
    const std::string crate = dir.write("Set.crate", seratotest::crate({up, here}));
    ::mkdir(dir.file("_Serato_").c_str(), 0700);
    dir.write("_Serato_/database V2", seratotest::database({up, here}));

    for (const std::string& arg : {"-p:" + crate, "-d:" + dir.file("_Serato_")}) {
        SCOPED_TRACE(arg);
        const Result r = run({arg});
        EXPECT_EQ(std::string::npos, r.out.find("processing track [")) << r.out;
        EXPECT_EQ(2u, count(r.err, "] file does not exist !!!")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("error: could not process track: [" + dir.file("sub") +
                                                "/../victim.mp3] file does not exist !!!\n"))
            << r.err;
        EXPECT_EQ(0, r.code);
    }
    EXPECT_EQ("not to be touched", omtest::readFile(victim));
}

TEST(CratevertStopPort, StopRequestEndsTheRunWith3)
{
    StopListener listener;
    if (!listener.listening())
        GTEST_SKIP() << "port 29384 is busy";
    omtest::TempDir dir;
    const std::string folder = makeLargeLibrary(dir, 5000);
    Child child = spawn({"-d:" + folder});
    ASSERT_GT(child.pid, 0);
    // The converter cannot finish before its error output is read.
    ASSERT_TRUE(listener.acceptFrom(child.pid, 30000));
    ASSERT_TRUE(listener.send("q"));
    letTheConnectionSettle();
    const Result r = finish(child);
    EXPECT_EQ(3, r.code);
    EXPECT_TRUE(r.out.size() >= 47 &&
                r.out.compare(r.out.size() - 47, 47, "program aborted due to user interruption ! ... ") == 0)
        << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("exporting database file"));
    EXPECT_LT(count(r.err, "] file does not exist !!!"), 5000u);
}

TEST(CratevertStopPort, OtherBytesDoNotStopTheRun)
{
    StopListener listener;
    if (!listener.listening())
        GTEST_SKIP() << "port 29384 is busy";
    omtest::TempDir dir;
    const std::string folder = makeLargeLibrary(dir, 3000);
    Child child = spawn({"-d:" + folder});
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(listener.acceptFrom(child.pid, 30000));
    ASSERT_TRUE(listener.send("xq"));
    letTheConnectionSettle();
    const Result r = finish(child);
    // "xq" arrived before one poll: only its first byte counts.
    EXPECT_EQ(3000u, count(r.err, "] file does not exist !!!"));
    expectExported(r, "exporting database file to [Serato Database Import.qdx]");
    const seratotest::QdxFile qdx = seratotest::readQdx(folder + "/Serato Database Import.qdx");
    ASSERT_TRUE(qdx.bParsed);
    EXPECT_EQ(3000u, qdx.tracks.size());
}

TEST(CratevertStopPort, OnlyTheAllowedThreadsRun)
{
    StopListener listener;
    if (!listener.listening())
        GTEST_SKIP() << "port 29384 is busy";
    omtest::TempDir dir;
    const std::string folder = makeLargeLibrary(dir, 5000);
    Child child = spawn({"-d:" + folder});
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(listener.acceptFrom(child.pid, 30000));
    // The connection comes last in start-up, and the run is now blocked on
    // its unread error output. The kernel completes a loopback connection by
    // itself, so a worker may still be on its way to naming itself.
    // Thread names are cut to 15 bytes by the system.
    const std::multiset<std::string> expected = {"cratevert", "RefCountDeleter", "OM::UIA::Socket",
                                                 "OM::UIA::NameSe"};
    std::multiset<std::string> names;
    const std::string task = "/proc/" + std::to_string(child.pid) + "/task";
    for (int i = 0; i < 500 && names != expected; ++i) {
        if (i > 0)
            ::usleep(10000);
        names.clear();
        if (DIR* d = ::opendir(task.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                if (e->d_name[0] == '.')
                    continue;
                std::ifstream comm(task + "/" + e->d_name + "/comm");
                std::string name;
                std::getline(comm, name);
                names.insert(name);
            }
            ::closedir(d);
        }
    }
    ASSERT_TRUE(listener.send("q"));
    letTheConnectionSettle();
    const Result r = finish(child);
    EXPECT_EQ(3, r.code);
    EXPECT_EQ(expected, names);
}
