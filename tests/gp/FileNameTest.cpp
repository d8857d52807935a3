#include "OM/GP/FileName.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "OM/GP/FileTypeManager.h"
#include "OM/GP/String.h"
#include "TempDir.h"
#include "VolumeServices.h"

using OM::GP::FileName;
using OM::GP::FileTypeManager;
using OM::GP::WString;

namespace {

WString colonOf(const std::string& path)
{
    return FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str()));
}

std::string utf8(const WString& s)
{
    return OM::GP::wstrToUTF8(s);
}

// The mount table the path tables below are written against. Every mount
// point and every path of the tables lies below a folder the test made
// itself, so that nothing the machine holds (a real /media/dj, say) can
// change how a path parses.
const char kMounts[] =
    "/dev/vda1 / ext4 rw,relatime 0 0\n"
    "proc @/proc proc rw 0 0\n"
    "tmpfs @/tmp tmpfs rw 0 0\n"
    "/dev/sdb1 @/media/dj/USB vfat rw 0 0\n"
    "/dev/sdc1 @/media/other/USB exfat rw 0 0\n"
    "/dev/sdd1 @/media/dj/My\\040Drive ntfs3 rw 0 0\n"
    "/dev/sde1 @/media/dj/A:B ext4 rw 0 0\n";

class FileNameTest : public ::testing::Test {
protected:
    omtest::FileTypes m_types;

    static OM::GP::FileTypeHandle std(FileTypeManager::eStdFileType e) { return FileTypeManager::getStdType(e); }
};

class FileNameOnMounts : public FileNameTest {
protected:
    FileNameOnMounts() : m_sBase(m_tmp.path()), m_mounts(table()), m_sBaseColon(colonOf(m_sBase)) {}

    // A system path of the tables ("/home/dj/a.mp3") below the test's folder.
    std::string sys(const std::string& sPath) const { return m_sBase + sPath; }
    // A colon path of the tables: one on the root volume (":home:dj:a.mp3")
    // lies below the test's folder, one on another volume stays.
    WString colon(const WString& sColon) const
    {
        return !sColon.empty() && sColon[0] == u':' ? m_sBaseColon + sColon : sColon;
    }

private:
    std::string table() const
    {
        // Blanks in a mount point are escaped in the kernel's table.
        std::string sEscaped;
        for (char c : m_sBase)
            sEscaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        std::string sTable = kMounts;
        for (std::size_t pos = sTable.find('@'); pos != std::string::npos; pos = sTable.find('@', pos))
            sTable.replace(pos, 1, sEscaped);
        return sTable;
    }

    omtest::TempDir m_tmp;
    std::string m_sBase;
    omtest::MountTableOverride m_mounts;
    // Taken under the table above.
    WString m_sBaseColon;
};

} // namespace

TEST_F(FileNameTest, EmptyName)
{
    FileName name;
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(name.getKind(), FileName::eKindNone);
    EXPECT_EQ(name.getType(), 0u);
    EXPECT_TRUE(name.getFull().empty() && name.getVolume().empty() && name.getDir().empty() &&
                name.getNameBody().empty() && name.getExtension().empty());
    name.setFull(u"");
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(name.getSystemPath(false), "");
}

TEST_F(FileNameOnMounts, TextualParse)
{
    struct Row {
        const char16_t* full;
        const char16_t* volume;
        const char16_t* dir;
        const char16_t* body;
        const char16_t* ext;
        FileName::eKind kind;
    };
    // None of these exists: "Disk" is no mounted volume and the root has no
    // folder of that name.
    const Row rows[] = {
        {u"Disk:Music:", u"Disk", u":Music:", u"", u"", FileName::eKindDir},
        {u"Disk:Music:a.b.mp3", u"Disk", u":Music:", u"a.b", u".mp3", FileName::eKindFile},
        {u"Disk:Music::x", u"Disk", u":Music::", u"x", u"", FileName::eKindFile},
        {u"Disk:a:b:c:", u"Disk", u":a:b:c:", u"", u"", FileName::eKindDir},
        {u"Disk:", u"Disk", u":", u"", u"", FileName::eKindDir},
        {u"Disk::", u"Disk", u"::", u"", u"", FileName::eKindDir},
        {u"Disk:x", u"Disk", u":", u"x", u"", FileName::eKindFile},
        {u"Disk:x.", u"Disk", u":", u"x", u".", FileName::eKindFile},
        {u"Disk:.hidden", u"Disk", u":", u"", u".hidden", FileName::eKindFile},
        {u"Disk:a/b:c.d/e", u"Disk", u":a/b:", u"c", u".d/e", FileName::eKindFile},
        {u":NoSuchTopFolder-4711:x.mp3", u"", u":NoSuchTopFolder-4711:", u"x", u".mp3", FileName::eKindFile},
        {u"track", u"track", u":", u"track", u"", FileName::eKindFile},
    };
    for (const Row& r : rows) {
        const FileName name{WString(r.full)};
        SCOPED_TRACE(utf8(r.full));
        EXPECT_EQ(name.getFull(), r.full);
        EXPECT_EQ(name.getVolume(), r.volume);
        EXPECT_EQ(name.getDir(), r.dir);
        EXPECT_EQ(name.getNameBody(), r.body);
        EXPECT_EQ(name.getExtension(), r.ext);
        const OM::GP::CharSequence<OM::GP::WChar> whole = name.getNameWithExtension();
        EXPECT_EQ(WString(whole.getPtr(), whole.getLength()), WString(r.body) + r.ext);
        const WString ext(r.ext);
        EXPECT_EQ(name.hasExtension(), !ext.empty());
        const OM::GP::CharSequence<OM::GP::WChar> units = name.getExtensionUnits();
        EXPECT_EQ(WString(units.getPtr(), units.getLength()), ext.empty() ? ext : ext.substr(1));
        EXPECT_EQ(name.getKind(), r.kind);
        // The textual parse types directories only.
        EXPECT_EQ(name.getType(), r.kind == FileName::eKindDir ? std(FileTypeManager::eDirectory) : 0u);
        if (name.getFull().find(u':') != WString::npos) {
            EXPECT_EQ(name.getVolume() + name.getDir() + name.getNameBody() + name.getExtension(), name.getFull());
        }
    }
}

TEST_F(FileNameOnMounts, VolumeNameInAnyCaseIsTheVolume)
{
    for (const char16_t* text : {u"USB", u"usb", u"My Drive", u"USB 2", u"A/B"}) {
        const FileName name{WString(text)};
        SCOPED_TRACE(utf8(text));
        EXPECT_EQ(name.getKind(), FileName::eKindVolume);
        EXPECT_EQ(name.getVolume(), text); // the given text, not the mount's spelling
        EXPECT_EQ(name.getDir(), u":");
        EXPECT_EQ(name.getType(), std(FileTypeManager::eVolume));
    }
    EXPECT_EQ(FileName(u"usb").getSystemPath(false), sys("/media/dj/USB"));

    const FileName notMounted(u"Stick");
    EXPECT_EQ(notMounted.getKind(), FileName::eKindFile);
    EXPECT_EQ(notMounted.getSystemPath(false), "");

    // setVolume on an empty name makes a volume name.
    FileName name;
    name.setVolume(u"USB");
    EXPECT_EQ(name.getKind(), FileName::eKindVolume);
    EXPECT_EQ(name.getFull(), u"USB");
}

TEST_F(FileNameTest, ExistingObjectsFollowTheDisk)
{
    omtest::TempDir tmp;
    tmp.write("sub/Song.WAV", "RIFF");
    tmp.write("sub/notes.xyz", "x");
    tmp.write("sub/plain", "x");
    const WString base = colonOf(tmp.path());
    ASSERT_FALSE(base.empty());

    // A directory is recognised without its trailing colon and gets one.
    const FileName dir(base + u":sub");
    EXPECT_EQ(dir.getFull(), base + u":sub:");
    EXPECT_EQ(dir.getKind(), FileName::eKindDir);
    EXPECT_EQ(dir.getType(), std(FileTypeManager::eDirectory));
    EXPECT_EQ(dir.getVolume() + dir.getDir(), dir.getFull());
    EXPECT_TRUE(dir.getNameBody().empty());

    // A file found on disk is typed by its extension, in any letter case.
    const FileName song(base + u":sub:Song.WAV");
    EXPECT_EQ(song.getKind(), FileName::eKindFile);
    EXPECT_EQ(song.getNameBody(), u"Song");
    EXPECT_EQ(song.getExtension(), u".WAV");
    EXPECT_EQ(song.getType(), std(FileTypeManager::eWAV));
    EXPECT_EQ(FileName(base + u":sub:notes.xyz").getType(), std(FileTypeManager::eUnknown));

    // A file without extension keeps the type it had.
    FileName plain(base + u":sub:Song.WAV");
    plain.setName(u"plain", FileName::eExtensionGiven);
    EXPECT_EQ(plain.getFull(), base + u":sub:plain");
    EXPECT_EQ(plain.getType(), std(FileTypeManager::eWAV));

    // The same file named by the colon path of its system path, both ways.
    EXPECT_EQ(song.getSystemPath(false), tmp.path() + "/sub/Song.WAV");
    EXPECT_EQ(colonOf(song.getSystemPath(false)), song.getFull());
}

TEST_F(FileNameTest, Setters)
{
    struct Row {
        const char16_t* start;
        int op; // 0 setName kept, 1 setName given, 2 setPath kept, 3 setPath given, 4 setVolume, 5 setDir
        const char16_t* arg;
        const char16_t* full;
        FileName::eKind kind;
    };
    const Row rows[] = {
        {u"Disk:a:old.mp3", 0, u"new", u"Disk:a:new.mp3", FileName::eKindFile},
        {u"Disk:a:old.mp3", 1, u"new.wav", u"Disk:a:new.wav", FileName::eKindFile},
        {u"Disk:a:old", 0, u"new", u"Disk:a:new", FileName::eKindFile},
        {u"Disk:a:", 1, u"x.mp3", u"Disk:a:x.mp3", FileName::eKindFile},
        {u"Disk:a:x.mp3", 2, u":b:", u"Disk:b:x.mp3", FileName::eKindFile},
        {u"Disk:a:x.mp3", 2, u":b", u"Disk:b:x.mp3", FileName::eKindFile},
        {u"Disk:a:x.mp3", 3, u"Other:c", u"Other:c:x.mp3", FileName::eKindFile},
        {u"Disk:a:", 3, u"Other:c:d:", u"Other:c:d:", FileName::eKindDir},
        {u"Disk:a:x.mp3", 4, u"Other", u"Other:a:x.mp3", FileName::eKindFile},
        {u"Disk:a:x.mp3", 5, u":z:", u"Disk:z:x.mp3", FileName::eKindFile},
        {u"", 3, u"Disk:new", u"Disk:new:", FileName::eKindDir},
    };
    for (const Row& r : rows) {
        FileName name{WString(r.start)};
        SCOPED_TRACE(utf8(r.start) + " / " + utf8(r.arg));
        switch (r.op) {
        case 0: name.setName(r.arg, FileName::eExtensionKept); break;
        case 1: name.setName(r.arg, FileName::eExtensionGiven); break;
        case 2: name.setPath(r.arg, FileName::eVolumeKept); break;
        case 3: name.setPath(r.arg, FileName::eVolumeGiven); break;
        case 4: name.setVolume(r.arg); break;
        case 5: name.setDir(r.arg); break;
        }
        EXPECT_EQ(name.getFull(), r.full);
        EXPECT_EQ(name.getKind(), r.kind);
    }

    // A directory given a name becomes a file and drops the Directory type.
    FileName dir(u"Disk:a:");
    ASSERT_EQ(dir.getType(), std(FileTypeManager::eDirectory));
    dir.setName(u"x", FileName::eExtensionGiven);
    EXPECT_EQ(dir.getType(), 0u);

    FileName typed(u"Disk:a:x.wav");
    EXPECT_TRUE(typed.setType(std(FileTypeManager::eWAV)));
    EXPECT_FALSE(typed.setType(std(FileTypeManager::eWAV)));
    typed.clear();
    EXPECT_TRUE(typed.empty());
    EXPECT_EQ(typed.getType(), 0u);
}

TEST_F(FileNameTest, CopiesAndMovesCarryTheParts)
{
    const auto parts = [](const FileName& name) {
        return utf8(name.getVolume()) + "|" + utf8(name.getDir()) + "|" + utf8(name.getNameBody()) + "|" +
               utf8(name.getExtension());
    };
    const FileName source(u"Disk:Music:Sets:intro.mp3");
    const std::string sParts = "Disk|:Music:Sets:|intro|.mp3";
    ASSERT_EQ(parts(source), sParts);

    FileName copy(source);
    EXPECT_EQ(parts(copy), sParts);
    FileName assigned(u"X:a much longer name to be replaced by a shorter one:y.wav");
    assigned = source;
    EXPECT_EQ(parts(assigned), sParts);

    FileName moved(std::move(copy));
    EXPECT_EQ(parts(moved), sParts);
    // A moved-from name reads as empty parts, never as parts of a path it
    // no longer has.
    EXPECT_EQ(parts(copy), "|||");
    FileName moveAssigned(u"Y:b:");
    moveAssigned = std::move(assigned);
    EXPECT_EQ(parts(moveAssigned), sParts);
    EXPECT_EQ(parts(assigned), "|||");

    // A name set again takes the new path's parts, also when shorter.
    moved.setFull(u"V:x");
    EXPECT_EQ(parts(moved), "V|:|x|");
    moved.setFull(u"V");
    EXPECT_EQ(parts(moved), "V|:|V|");
}

TEST(FileNameNormalize, DirectoryModesAddTheSeparator)
{
    struct Row {
        const char16_t* in;
        FileName::eMode mode;
        const char16_t* out;
    };
    const Row rows[] = {
        {u"Disk:a", FileName::eModeDir, u"Disk:a:"},
        {u"Disk:a", FileName::eModeDirAlt, u"Disk:a:"},
        {u"Disk:a:", FileName::eModeDir, u"Disk:a:"},
        {u"", FileName::eModeDir, u""},
        {u"Disk:a", FileName::eModeText, u"Disk:a"},
        {u"Disk:a", FileName::eMode(1), u"Disk:a"},
    };
    for (const Row& r : rows) {
        WString s = r.in;
        FileName::normalize(s, r.mode);
        EXPECT_EQ(s, r.out);
    }
}

TEST_F(FileNameTest, SymbolicLinksStandForAliases)
{
    omtest::TempDir tmp;
    tmp.write("music/target.mp3", "ID3");
    ASSERT_EQ(::symlink((tmp.path() + "/music/target.mp3").c_str(), tmp.file("link.mp3").c_str()), 0);
    ASSERT_EQ(::symlink((tmp.path() + "/music").c_str(), tmp.file("folder").c_str()), 0);
    ASSERT_EQ(::symlink((tmp.path() + "/gone.mp3").c_str(), tmp.file("dangling.mp3").c_str()), 0);
    const WString base = colonOf(tmp.path());

    // Parsing does not resolve: the link is a file of its own name.
    const FileName link(base + u":link.mp3");
    EXPECT_EQ(link.getKind(), FileName::eKindFile);
    EXPECT_EQ(link.getSecondary(), nullptr);
    EXPECT_EQ(link.getSystemPath(false), tmp.file("link.mp3"));
    EXPECT_EQ(link.getSystemPath(true), tmp.path() + "/music/target.mp3");

    // A link to a folder is that folder, so paths through it keep working.
    const FileName folder(base + u":folder");
    EXPECT_EQ(folder.getKind(), FileName::eKindDir);
    EXPECT_EQ(folder.getFull(), base + u":folder:");
    EXPECT_EQ(FileName(base + u":folder:target.mp3").getType(), std(FileTypeManager::eUnknown)); // no standard type
    EXPECT_EQ(FileName(base + u":folder:target.mp3").getKind(), FileName::eKindFile);

    // Set from the disk object with aliases resolved: the target, with the
    // link kept as the secondary.
    FileName resolved;
    ASSERT_TRUE(resolved.setFullFromFSRef(OM::GP::FSRef{tmp.file("link.mp3")}, nullptr, true));
    EXPECT_EQ(resolved.getFull(), base + u":music:target.mp3");
    ASSERT_NE(resolved.getSecondary(), nullptr);
    EXPECT_EQ(resolved.getSecondary()->getFull(), base + u":link.mp3");

    FileName unresolved;
    ASSERT_TRUE(unresolved.setFullFromFSRef(OM::GP::FSRef{tmp.file("link.mp3")}, nullptr, false));
    EXPECT_EQ(unresolved.getFull(), base + u":link.mp3");
    EXPECT_EQ(unresolved.getSecondary(), nullptr);

    // A link that leads nowhere is named as itself.
    FileName dangling;
    ASSERT_TRUE(dangling.setFullFromFSRef(OM::GP::FSRef{tmp.file("dangling.mp3")}, nullptr, true));
    EXPECT_EQ(dangling.getFull(), base + u":dangling.mp3");
    EXPECT_EQ(dangling.getSecondary(), nullptr);
    OM::GP::FSRef ref;
    EXPECT_TRUE(dangling.getFSRef(ref, false));
    EXPECT_FALSE(dangling.getFSRef(ref, true));

    // Copies own their secondary; assignment from a plain name drops it.
    FileName copy(resolved);
    ASSERT_NE(copy.getSecondary(), nullptr);
    EXPECT_NE(copy.getSecondary(), resolved.getSecondary());
    EXPECT_EQ(copy.getSecondary()->getFull(), resolved.getSecondary()->getFull());
    const FileName& self = copy;
    copy = self;
    ASSERT_NE(copy.getSecondary(), nullptr);
    copy = link;
    EXPECT_EQ(copy.getSecondary(), nullptr);
    resolved.setFull(resolved.getFull()); // every parse drops it
    EXPECT_EQ(resolved.getSecondary(), nullptr);

    // A gone object cannot name anything.
    FileName none;
    EXPECT_FALSE(none.setFullFromFSRef(OM::GP::FSRef{tmp.file("gone.mp3")}, nullptr, false));
    EXPECT_TRUE(none.empty());
}

TEST_F(FileNameTest, EqualityIsSameObject)
{
    omtest::TempDir tmp;
    tmp.write("a/x.mp3", "1");
    ASSERT_EQ(::symlink((tmp.path() + "/a").c_str(), tmp.file("b").c_str()), 0);
    const WString base = colonOf(tmp.path());

    EXPECT_TRUE(FileName(base + u":a:x.mp3") == FileName(base + u":b:x.mp3"));
    EXPECT_TRUE(FileName(base + u":a:x.mp3") == FileName(base + u":a::..:a:x.mp3"));
    EXPECT_FALSE(FileName(base + u":a:x.mp3") == FileName(base + u":a:y.mp3"));
    // Names on volumes that are not mounted have no system path; they are
    // equal only when written the same.
    EXPECT_TRUE(FileName(u"Gone:x.mp3") == FileName(u"Gone:x.mp3"));
    EXPECT_FALSE(FileName(u"Gone:x.mp3") == FileName(u"Gone:y.mp3"));
    EXPECT_FALSE(FileName(u"Gone:x.mp3") == FileName(base + u":a:x.mp3"));
}

// Colon path <-> system path, both directions, against kMounts (the paths
// below the test's own folder).
TEST_F(FileNameOnMounts, RoundTripTable)
{
    struct Row {
        std::string posix;
        WString colon;
    };
    const std::vector<Row> rows = {
        {"/", u":"},
        {"/home/dj/Music/a.mp3", u":home:dj:Music:a.mp3"},
        {"/home/dj/Music/", u":home:dj:Music:"},
        {"/home/dj/Intro: Live.mp3", u":home:dj:Intro/ Live.mp3"}, // ':' and '/' swap
        {"/home/dj/a:b:/c", u":home:dj:a/b/:c"},
        {"/media/dj/USB", u"USB"},
        {"/media/dj/USB/", u"USB:"},
        {"/media/dj/USB/Music/Track 01.mp3", u"USB:Music:Track 01.mp3"},
        {"/media/other/USB/x.mp3", u"USB 2:x.mp3"}, // same last component: its own name
        {"/media/dj/My Drive/a b.mp3", u"My Drive:a b.mp3"},
        {"/media/dj/A:B/c", u"A/B:c"},
        {"/media/dj/USBX/y", u":media:dj:USBX:y"},   // no mount point there
        {"/media/dj", u":media:dj"},
        {"/tmp/fixture/a.mp3", u":tmp:fixture:a.mp3"}, // tmpfs belongs to the volume around it
        {"/proc/self/mounts", u":proc:self:mounts"},
        {"/home/dj/Caf\xC3\xA9.mp3", u":home:dj:Caf\u00E9.mp3"},     // NFC stays NFC
        {"/home/dj/Cafe\xCC\x81.mp3", u":home:dj:Cafe\u0301.mp3"},   // NFD stays NFD
        {"/home/dj/\xF0\x9F\x8E\xB5/x.mp3", u":home:dj:\U0001F3B5:x.mp3"}, // beyond the BMP
        {"/home/dj/\xE6\x97\xA5\xE6\x9C\xAC.flac", u":home:dj:\u65E5\u672C.flac"},
        {"/home/dj/\xE9t\xE9.mp3", u":home:dj:\xDCE9t\xDCE9.mp3"}, // Latin-1 bytes: kept as bytes
        {"/home/dj/\xC3", u":home:dj:\xDCC3"},                      // cut UTF-8 sequence
        {"/home/dj/\xED\xA0\x80", u":home:dj:\xDCED\xDCA0\xDC80"},  // encoded surrogate
        {"/a//b", u":a::b"},
        {"/a/../b", u":a:..:b"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.posix);
        const std::string posix = sys(r.posix);
        EXPECT_EQ(colonOf(posix), colon(r.colon));
        EXPECT_EQ(FileName(colon(r.colon)).getSystemPath(false), posix);
        FileName name;
        name.setFull(colon(r.colon));
        EXPECT_EQ(colonOf(name.getSystemPath(false)), colon(r.colon));
    }
}

TEST_F(FileNameOnMounts, PathsWithoutCounterpart)
{
    // Not absolute, or nothing at all.
    for (const char* posix : {"", "relative/a.mp3", "a"})
        EXPECT_EQ(colonOf(posix), u"") << posix;
    EXPECT_EQ(FileName::POSIX2HFSPath(nullptr), u"");

    struct Row {
        WString colon;
        std::string posix;
    };
    const std::vector<Row> rows = {
        {u"usb:Music:x.mp3", sys("/media/dj/USB/Music/x.mp3")}, // volume names ignore letter case
        {u"Nope:x.mp3", ""},                                // no such volume
        {WString(u":a:") + u'\xD800' + u"x", ""},          // lone high surrogate: no file name has it
        {WString(u":a:") + u'\xDC10', ""},                 // not an escaped byte either
        {WString(u":a:x") + u'\0' + u"y", ""},             // NUL
    };
    for (const Row& r : rows) {
        FileName name;
        name.setFull(r.colon);
        EXPECT_EQ(name.getSystemPath(false), r.posix) << utf8(r.colon);
    }
}

// The same rules on the real disk: files with awkward names are found
// through their colon paths.
TEST_F(FileNameTest, AwkwardNamesOnDisk)
{
    omtest::TempDir tmp;
    const std::vector<std::string> names = {
        "Intro: Live.mp3", "a b  c.mp3", "Caf\xC3\xA9.mp3", "Cafe\xCC\x81.mp3", "\xF0\x9F\x8E\xB5 beat.mp3",
        "\xE9t\xE9.mp3", "semi;colon,comma'quote\".mp3", "back\\slash.mp3", "dots...mp3",
    };
    for (const std::string& n : names) {
        const std::string path = tmp.write(n, "x");
        const WString colon = colonOf(path);
        SCOPED_TRACE(path);
        ASSERT_FALSE(colon.empty());
        const FileName name(colon);
        EXPECT_EQ(name.getKind(), FileName::eKindFile);
        EXPECT_EQ(name.getSystemPath(false), path);
        EXPECT_EQ(name.getSystemPath(true), path);
        OM::GP::FSRef ref;
        EXPECT_TRUE(name.getFSRef(ref, false));
        EXPECT_EQ(ref.sPath, path);
    }
    // NFC and NFD spellings are two different files on Linux.
    EXPECT_FALSE(FileName(colonOf(tmp.file("Caf\xC3\xA9.mp3"))) == FileName(colonOf(tmp.file("Cafe\xCC\x81.mp3"))));
}

TEST_F(FileNameTest, ParsingDoesNotReadTheMountTable)
{
    omtest::TempDir tmp;
    const WString existing = colonOf(tmp.write("x.wav", "x"));
    const WString missing = colonOf(tmp.file("missing.wav"));
    (void)OM::GP::Linux::currentMounts();
    const std::uint64_t reads = OM::GP::Linux::mountTableReadCount();
    FileName name;
    for (int i = 0; i < 1000; ++i) {
        name.setFull(existing);
        name.setFull(missing);
        (void)name.getSystemPath(false);
    }
    EXPECT_EQ(OM::GP::Linux::mountTableReadCount(), reads);
}

TEST(URI, ColonPathOfALocation)
{
    WString colon;
    EXPECT_FALSE(OM::GP::URI().getFileNameString(colon));
    EXPECT_TRUE(OM::GP::URI().isNull());
    EXPECT_FALSE(OM::GP::URI("relative").getFileNameString(colon));

    omtest::TempDir tmp;
    const OM::GP::URI uri(tmp.path());
    ASSERT_TRUE(uri.getFileNameString(colon));
    EXPECT_EQ(colon, colonOf(tmp.path()));
    FileName name(u"Disk:old.mp3");
    ASSERT_TRUE(uri.getFileName(name));
    EXPECT_EQ(name.getKind(), FileName::eKindDir);
    EXPECT_EQ(name.getFull(), colon + u":");
}
