/*
 * Tests how Linux mount tables become the volume list: parsing /proc/self/mounts text, sorting
 * file-system types into volume kinds, naming volumes and keeping their references in snapshots,
 * and converting colon text to path bytes. The VolumeManager tests replace the kernel's table
 * through MountTableOverride and start the needed services through VolumeServices. Changing the
 * table then consulting the list makes the manager notice the change and call listeners. A last
 * test forks a child into a private mount namespace to watch a real bind mount and to count how
 * often the kernel table is read. Helpers turn paths into colon form and copy snapshots and the
 * list into vectors.
 */
#include "OM/GP/VolumeManager.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Linux/MountTable.h"
#include "OM/GP/FileName.h"
#include "OM/GP/String.h"
#include "Utf8Reference.h"
#include "VolumeServices.h"

using OM::GP::FileName;
using OM::GP::VolumeInfo;
using OM::GP::VolumeManager;
using OM::GP::WString;
namespace Linux = OM::GP::Linux;

namespace {

// Converts a POSIX path to its colon form through FileName, which resolves it against the current
// volumes.
WString colonOf(const std::string& path)
{
    return FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str()));
}

// When a previous snapshot is given, build keeps the names and references of mounts that are still
// present.
std::shared_ptr<const Linux::MountSnapshot> snapshotOf(const std::string& text,
                                                       const Linux::MountSnapshot* pPrevious = nullptr)
{
    return Linux::MountSnapshot::build(Linux::parseMountTable(text), pPrevious);
}

std::vector<WString> namesOf(const Linux::MountSnapshot& snap)
{
    std::vector<WString> names;
    for (const Linux::Volume& v : snap.volumes())
        names.push_back(v.sName);
    return names;
}

// The pointer points into the snapshot and is valid only while the snapshot lives.
const Linux::Volume* volumeAt(const Linux::MountSnapshot& snap, const std::string& mountPoint)
{
    for (const Linux::Volume& v : snap.volumes())
        if (v.sMountPoint == mountPoint)
            return &v;
    return nullptr;
}

// Whether the file system that holds the path is of a volume type.
bool onVolumeType(const std::string& path)
{
    // Chooses the longest mount point that holds the path, and "/" always holds it. For the path
    // "/home/a", "/home" matches because the next character is '/', while "/hom" does not. With
    // >=, a later entry for the same mount point wins, just as the later mount hides the earlier
    // one.
    std::ifstream in("/proc/self/mounts");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Linux::MountEntry* pBest = nullptr;
    const auto entries = Linux::parseMountTable(text);
    for (const Linux::MountEntry& e : entries) {
        const std::string& mp = e.sMountPoint;
        const bool holds = mp == "/" || (path.compare(0, mp.size(), mp) == 0 &&
                                         (path.size() == mp.size() || path[mp.size()] == '/'));
        if (holds && (!pBest || mp.size() >= pBest->sMountPoint.size()))
            pBest = &e;
    }
    // volumeKindFor returns 0 for types that are no volume.
    return pBest && Linux::volumeKindFor(pBest->sType, pBest->sDevice) != 0;
}

std::string homeFolder()
{
    const passwd* pw = ::getpwuid(::getuid());
    // getpwuid can return null, and then the home folder is "".
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

// Skips any index that getVolumeInfo refuses, so the vector holds only entries that were read
// whole.
std::vector<VolumeInfo> volumeList()
{
    std::vector<VolumeInfo> list;
    const unsigned n = VolumeManager::getNumVolumes();
    for (unsigned i = 0; i < n; ++i) {
        VolumeInfo info;
        if (VolumeManager::getVolumeInfo(i, info))
            list.push_back(info);
    }
    return list;
}

struct Change {
    OM::GP::eVolumeChange change;
    VolumeInfo info;
};

class RecordingListener : public OM::GP::VolumeChangeListener {
public:
    void onVolumeChange(OM::GP::eVolumeChange change, const VolumeInfo& info) override
    {
        // Changes are kept in the order the listener was called.
        changes.push_back({change, info});
    }
    std::vector<Change> changes;
};

// Of these entries, only "/" and the nfs4 share are volumes; the pseudo file systems and tmpfs get
// kind 0.
const char kBase[] =
    "/dev/vda1 / ext4 rw 0 0\n"
    "proc /proc proc rw 0 0\n"
    "sysfs /sys sysfs rw 0 0\n"
    "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
    "devpts /dev/pts devpts rw 0 0\n"
    "tmpfs /run tmpfs rw 0 0\n"
    "server:/export /mnt/share nfs4 rw 0 0\n";

const char kUsb[] = "/dev/sdb1 /media/dj/USB vfat rw 0 0\n";

} // namespace

TEST(MountTable, ParsesLinesAndUndoesEscapes)
{
    // Fields are separated by blanks, and octal escapes are undone: \040 gives a space, \134 a
    // backslash and \011 a tab. The empty line, the line with too few fields and the relative
    // mount point are dropped, and the last line counts without a newline.
    const auto entries = Linux::parseMountTable(
        "/dev/sda1 /media/dj/My\\040Music ext4 rw 0 0\n"
        "\n"
        "broken-line\n"
        "/dev/sdb1 /media/dj/back\\134slash\\011tab vfat rw 0 0\n"
        "none relative ext4 rw 0 0\n"
        "/dev/sdc1 /media/dj/a\\04 ext4 rw 0 0");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].sDevice, "/dev/sda1");
    EXPECT_EQ(entries[0].sMountPoint, "/media/dj/My Music");
    EXPECT_EQ(entries[0].sType, "ext4");
    EXPECT_EQ(entries[1].sMountPoint, "/media/dj/back\\slash\ttab");
    // Three digits are needed; "\04" followed by a blank ends the field, so it is kept as written.
    EXPECT_EQ(entries[2].sMountPoint, "/media/dj/a\\04"); // cut escape stays as it is
}

// The device matters for some types: vfat or udf on /dev/sr0 or /dev/sr1 gets 2 like iso9660,
// while vfat on "/dev/srx" stays at 1. FUSE mounts are judged by the driver name or by a /dev node
// as their source.
TEST(MountTable, KindsByFileSystemType)
{
    struct Row {
        const char* type;
        const char* device;
        std::uint32_t kind;
    };
    const Row rows[] = {
        {"ext4", "/dev/sda1", 1},       {"btrfs", "/dev/nvme0n1p2", 1}, {"xfs", "/dev/sda2", 1},
        {"vfat", "/dev/sdb1", 1},       {"exfat", "/dev/sdb1", 1},      {"ntfs3", "/dev/sdc1", 1},
        {"fuseblk", "/dev/sdc1", 1},    {"hfsplus", "/dev/sdd2", 1},    {"overlay", "overlay", 1},
        {"iso9660", "/dev/sr0", 2},     {"iso9660", "/dev/loop0", 2},   {"udf", "/dev/sr1", 2},
        {"vfat", "/dev/sr0", 2},        {"udf", "/dev/sdb1", 1},        {"vfat", "/dev/srx", 1},
        {"nfs", "srv:/x", 16},          {"nfs4", "srv:/x", 16},         {"cifs", "//srv/x", 16},
        {"fuse.sshfs", "me@srv:", 16},  {"proc", "proc", 0},            {"sysfs", "sysfs", 0},
        {"cgroup", "cgroup", 0},        {"cgroup2", "cgroup2", 0},      {"devpts", "devpts", 0},
        {"devtmpfs", "udev", 0},        {"tmpfs", "tmpfs", 0},          {"squashfs", "/dev/loop3", 0},
        {"autofs", "systemd-1", 0},     {"fuse.gvfsd-fuse", "gvfsd", 0}, {"mqueue", "mqueue", 0},
        // Drives through FUSE: by the driver, or by a device node as source.
        {"fuse.fusefat", "fusefat", 1}, {"fuse.exfat", "/home/dj/usb.img", 1}, {"fuse.ext4", "/dev/sdb2", 1},
        {"fuse.ntfs-3g", "/dev/sdc1", 1}, {"fuse.lowntfs-3g", "ntfs", 1}, {"fuse.hfsfuse", "/dev/sdd2", 1},
        {"fuse.fuseiso", "/home/dj/cd.iso", 2}, {"fuse.exfat", "/dev/sr0", 2}, {"fuse.other", "/dev/sde1", 1},
        {"fuse.other", "/dev/sr1", 2},  {"fuse.portal", "/dev/fuse", 0}, {"fuse.bindfs", "/home/dj/music", 0},
        {"fuse.lxcfs", "lxcfs", 0},     {"fuse.archivemount", "/home/dj/set.zip", 0}, {"fuse", "/dev/sdf1", 1},
        {"fuse", "fuse", 0},            {"fusectl", "fusectl", 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Linux::volumeKindFor(r.type, r.device), r.kind) << r.type << " on " << r.device;
}

TEST(MountTable, VolumeNames)
{
    // tmpfs is no volume. The names run: root gets "", /media/dj/USB gets "USB", /media/other/USB
    // gets "USB 2", /media/x/usb gets "usb 3". The drive really labelled "USB 2" then collides and
    // becomes "USB 2 2", and "A:B" becomes "A/B" because ':' is the colon path separator.
    const auto snap = snapshotOf(
        "/dev/vda1 / ext4 rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "/dev/sdb1 /media/dj/USB vfat rw 0 0\n"
        "/dev/sdc1 /media/other/USB vfat rw 0 0\n"
        "/dev/sdd1 /media/x/usb vfat rw 0 0\n"
        "/dev/sde1 /media/dj/USB\\0402 vfat rw 0 0\n" // a drive really labelled "USB 2"
        "/dev/sdf1 /media/dj/A:B ext4 rw 0 0\n"
        "/dev/sdg1 /Network/Servers ext4 rw 0 0\n"
        "/dev/sdh1 /automount/x ext4 rw 0 0\n");
    // The root's name is empty: no path component can be empty, so it is
    // never taken for a folder of a drive. Equal last components, in any
    // letter case, get distinct names; the automounter places are left out.
    EXPECT_EQ(namesOf(*snap), (std::vector<WString>{u"", u"USB", u"USB 2", u"usb 3", u"USB 2 2", u"A/B"}));
    // findByName takes a length and ignores letter case, so "uSb" finds "USB". The tmpfs at /tmp
    // has no entry.
    EXPECT_EQ(snap->findByName(u"uSb", 3), volumeAt(*snap, "/media/dj/USB"));
    EXPECT_EQ(snap->findByName(u"", 0), volumeAt(*snap, "/"));
    EXPECT_EQ(snap->findByName(u"tmp", 3), nullptr);

    std::vector<int> refs;
    for (const Linux::Volume& v : snap->volumes())
        refs.push_back(v.nRef);
    // References are handed out from 1 in table order to the six volumes only.
    EXPECT_EQ(refs, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(MountTable, OvermountedPointShowsTheLastMount)
{
    // The same point is mounted twice. The later exfat mount hides the vfat one, and tmpfs hides
    // the ext4 at /mnt/hidden and is no volume itself, so only the root and the exfat mount
    // remain.
    const auto snap = snapshotOf(
        "/dev/vda1 / ext4 rw 0 0\n"
        "/dev/sdb1 /media/dj/USB vfat rw 0 0\n"
        "/dev/sdc1 /media/dj/USB exfat rw 0 0\n"
        "/dev/sdd1 /mnt/hidden ext4 rw 0 0\n"
        "tmpfs /mnt/hidden tmpfs rw 0 0\n");
    ASSERT_EQ(snap->volumes().size(), 2u);
    EXPECT_EQ(snap->volumes()[1].sType, "exfat");
}

TEST(MountTable, RootIsAVolumeEvenWhenTheTableLacksIt)
{
    // The three tables are empty, lack "/", or give "/" a type that is no volume. Each still gets
    // a root volume with the empty name, so ":home:dj" is the root's empty name followed by
    // colon-separated components.
    for (const char* text : {"", "/dev/sdb1 /media/dj/USB vfat rw 0 0\n", "rootfs / rootfs rw 0 0\n"}) {
        const auto snap = snapshotOf(text);
        const Linux::Volume* root = snap->findForPath("/home/dj");
        ASSERT_NE(root, nullptr) << text;
        EXPECT_EQ(root->sMountPoint, "/");
        EXPECT_EQ(root->sName, u"");
        EXPECT_EQ(root->uKind, 1u);
        EXPECT_EQ(snap->toColonPath("/home/dj", 8), u":home:dj");
    }
}

namespace {

// Colon text -> path bytes, unit by unit as the rules say; the converter's
// faster ways must give the same bytes.
bool plainPathBytes(const WString& s, std::string& out)
{
    // ':' and '/' swap places. Lone units from DC80 to DCFF carry raw bytes, so U+DCE9 gives the
    // byte 0xE9. That check must come before the general surrogate test, which otherwise rejects
    // those units. A pair combines: D83C DFB5 gives 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5. NUL
    // and any other lone surrogate fail.
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t u = s[i];
        if (u == 0)
            return false;
        if (u == ':' || u == '/') {
            out += u == ':' ? '/' : ':';
            continue;
        }
        if (u >= 0xDC80 && u <= 0xDCFF) {
            out += static_cast<char>(u - 0xDC00);
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return false;
        }
        omtest::appendUtf8(u, out);
    }
    return true;
}

} // namespace

// Every kind of unit at every place of texts up to a few words long, on a
// background of plain letters, so that each falls at each place of a block
// the conversion may take at once.
TEST(MountTable, PathBytesOfEveryUnitAtEveryPlace)
{
    // The kinds cover the edges of the one-, two- and three-byte UTF-8 forms, a surrogate pair,
    // the raw-byte units at both ends of their range, NUL and lone surrogates. The last three have
    // ':' or '/' as their low byte, so a converter that looks at single bytes would treat them as
    // separators.
    const std::vector<WString> kinds = {
        u":", u"/", u"a", u"\x01", u"\x7F", u"\x80", u"\u00E9", u"\u07FF", u"\u0800", u"\u65E5",
        u"\uFFFF", u"\U0001F3B5", WString(1, u'\xDCE9'), WString(1, u'\xDC80'), WString(1, u'\xDCFF'),
        WString(1, u'\0'), WString(1, u'\xD800'), WString(1, u'\xDC10'), WString(1, u'\xDFFF'),
        WString(1, u'\u013A'), WString(1, u'\u012F'), WString(1, u'\u803A'),
    };
    // Text lengths 1 to 35 with the unit at every position and three fills. "got" starts non-empty
    // to show that the converter replaces its output. The bytes are compared only when the
    // reference conversion succeeds.
    for (std::size_t length = 1; length <= 35; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const WString& kind : kinds) {
                for (const char16_t fill : {u'x', u':', u'/'}) {
                    WString text(length, fill);
                    text.replace(at, 1, kind);
                    std::string expected;
                    const bool bExpected = plainPathBytes(text, expected);
                    std::string got = "left over";
                    const bool bGot = Linux::colonToPathBytes(text.data(), text.size(), got);
                    SCOPED_TRACE(testing::Message() << "length " << length << " at " << at << " unit "
                                                    << static_cast<unsigned>(kind[0]) << " fill "
                                                    << static_cast<char>(fill));
                    ASSERT_EQ(bGot, bExpected);
                    if (bExpected) {
                        ASSERT_EQ(got, expected);
                    }
                }
            }
        }
    }
}

TEST(MountTable, NamesAndReferencesStayWhileTheMountStays)
{
    const auto first = snapshotOf(
        "/dev/vda1 / ext4 rw 0 0\n"
        "/dev/sdb1 /media/a/USB vfat rw 0 0\n"
        "/dev/sdc1 /media/b/USB vfat rw 0 0\n");
    // Both drives are named "USB" at their last component, so the second one becomes "USB 2".
    EXPECT_EQ(namesOf(*first), (std::vector<WString>{u"", u"USB", u"USB 2"}));
    const int refB = volumeAt(*first, "/media/b/USB")->nRef;

    // The first drive goes and another comes: paths made for "USB 2" still
    // lead to the drive they were made on, and the newcomer takes the free
    // plain name with a fresh reference.
    const auto second = snapshotOf(
        "/dev/vda1 / ext4 rw 0 0\n"
        "/dev/sdc1 /media/b/USB vfat rw 0 0\n"
        "/dev/sdd1 /media/c/USB vfat rw 0 0\n",
        first.get());
    // The remaining drive keeps "USB 2" and its reference; the newcomer takes the freed "USB" and
    // a reference that no volume in the first snapshot used.
    EXPECT_EQ(namesOf(*second), (std::vector<WString>{u"", u"USB 2", u"USB"}));
    EXPECT_EQ(volumeAt(*second, "/media/b/USB")->nRef, refB);
    const int refC = volumeAt(*second, "/media/c/USB")->nRef;
    for (const Linux::Volume& v : first->volumes())
        EXPECT_NE(v.nRef, refC);
    // sameVolumesAs is false after one drive left and another came, but true for a snapshot
    // rebuilt from the same table.
    EXPECT_FALSE(second->sameVolumesAs(*first));
    EXPECT_TRUE(snapshotOf("/dev/vda1 / ext4 rw 0 0\n/dev/sdc1 /media/b/USB vfat rw 0 0\n"
                           "/dev/sdd1 /media/c/USB vfat rw 0 0\n",
                           second.get())
                    ->sameVolumesAs(*second));
}

TEST(VolumeList, NothingBeforeInit)
{
    // Skips if another test left the manager running. Before init, the count is 0 and a failed
    // read leaves the info untouched.
    if (VolumeManager::isInitialized())
        GTEST_SKIP() << "another test left the volume list started";
    VolumeInfo info;
    info.sName = u"untouched";
    EXPECT_EQ(VolumeManager::getNumVolumes(), 0u);
    EXPECT_FALSE(VolumeManager::getVolumeInfo(0, info));
    EXPECT_EQ(info.sName, u"untouched");
}

TEST(VolumeList, HomeFirstThenTheMountTable)
{
    omtest::MountTableOverride mounts(std::string(kBase) +
                                      "/dev/sr0 /media/dj/DATA_CD iso9660 ro 0 0\n"
                                      "/dev/sdb1 /Network/Servers/x ext4 rw 0 0\n"
                                      "weird /mnt/weird weirdfs rw 0 0\n");
    omtest::VolumeServices services;

    // colonOf may end the folder with a colon, which the volume name does not carry.
    WString home = colonOf(homeFolder());
    if (!home.empty() && home.back() == u':')
        home.pop_back();
    const std::vector<VolumeInfo> list = volumeList();
    // The home folder comes first with reference 0, then the root, the nfs4 share and the CD.
    // /Network/Servers/x, the unknown type and the pseudo file systems get no entry.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].sName, home);
    EXPECT_EQ(list[0].uKind, OM::GP::eVolumeHomeFolder);
    EXPECT_EQ(list[0].nVolumeRef, 0);
    EXPECT_EQ(list[1].sName, u"");
    EXPECT_EQ(list[1].uKind, OM::GP::eVolumeLocalDisk);
    EXPECT_EQ(list[2].sName, u"share");
    EXPECT_EQ(list[2].uKind, OM::GP::eVolumeNetwork);
    EXPECT_EQ(list[3].sName, u"DATA_CD");
    EXPECT_EQ(list[3].uKind, OM::GP::eVolumeOpticalDisc);
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_NE(list[i].nVolumeRef, 0);

    VolumeInfo info;
    info.sName = u"untouched";
    // An index equal to the count is out of range, so the read fails and leaves the info as it
    // was.
    EXPECT_FALSE(VolumeManager::getVolumeInfo(static_cast<unsigned>(list.size()), info));
    EXPECT_EQ(info.sName, u"untouched");
}

TEST(VolumeList, MountsAndUnmountsAreNoticedWhenConsulted)
{
    omtest::MountTableOverride mounts(kBase);
    omtest::VolumeServices services;
    RecordingListener listener;
    VolumeManager::addListener({WString(), 0, &listener});
    const std::size_t before = volumeList().size();
    EXPECT_TRUE(listener.changes.empty());

    mounts.set(std::string(kBase) + kUsb);
    // Nothing runs by itself: the change shows when the list is consulted.
    EXPECT_TRUE(listener.changes.empty());
    // Consulting the list is what reads the changed table and calls the listener, with the same
    // reference the list shows.
    const std::vector<VolumeInfo> withUsb = volumeList();
    ASSERT_EQ(withUsb.size(), before + 1);
    EXPECT_EQ(withUsb.back().sName, u"USB");
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].change, OM::GP::eVolumeMounted);
    EXPECT_EQ(listener.changes[0].info.sName, u"USB");
    EXPECT_EQ(listener.changes[0].info.uKind, OM::GP::eVolumeLocalDisk);
    EXPECT_EQ(listener.changes[0].info.nVolumeRef, withUsb.back().nVolumeRef);
    // The new volume name resolves to its mount point, and after the unmount it resolves to "".
    EXPECT_EQ(FileName(u"USB:Music:a.mp3").getSystemPath(false), "/media/dj/USB/Music/a.mp3");

    mounts.set(kBase);
    EXPECT_EQ(volumeList().size(), before);
    ASSERT_EQ(listener.changes.size(), 2u);
    EXPECT_EQ(listener.changes[1].change, OM::GP::eVolumeUnmounted);
    // The gone volume's name and kind come from the list.
    EXPECT_EQ(listener.changes[1].info.sName, u"USB");
    EXPECT_EQ(listener.changes[1].info.uKind, OM::GP::eVolumeLocalDisk);
    EXPECT_EQ(FileName(u"USB:Music:a.mp3").getSystemPath(false), "");

    VolumeManager::removeListener(&listener);
}

TEST(VolumeList, UnknownUnmountChangesNothingButIsReported)
{
    omtest::MountTableOverride mounts(kBase);
    omtest::VolumeServices services;
    RecordingListener listener;
    VolumeManager::addListener({WString(), 0, &listener});
    const std::size_t before = volumeList().size();

    // An unknown reference removes nothing from the list, but the listener is still told, with an
    // empty name, kind 0 and the reference that was given.
    OM::GP::DeviceNotification::onVolumeChanged(OM::GP::DeviceNotificationListener::eRemoved, 999);
    EXPECT_EQ(volumeList().size(), before);
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].change, OM::GP::eVolumeUnmounted);
    EXPECT_EQ(listener.changes[0].info.sName, u"");
    EXPECT_EQ(listener.changes[0].info.uKind, 0u);
    EXPECT_EQ(listener.changes[0].info.nVolumeRef, 999);

    // Reference 0 is no volume: the home folder entry stays.
    VolumeManager::onVolumeChange(OM::GP::eVolumeUnmounted, VolumeInfo());
    EXPECT_EQ(volumeList().size(), before);
    VolumeManager::removeListener(&listener);
}

TEST(VolumeList, ListenerFiltersAndOrder)
{
    omtest::MountTableOverride mounts(kBase);
    omtest::VolumeServices services;
    std::vector<std::string> calls;
    struct Named : OM::GP::VolumeChangeListener {
        Named(std::vector<std::string>& c, const char* n) : calls(c), name(n) {}
        void onVolumeChange(OM::GP::eVolumeChange, const VolumeInfo&) override { calls.push_back(name); }
        std::vector<std::string>& calls;
        const char* name;
    };
    // Empty name and reference 0 match every change; a name or a reference restricts a listener to
    // matching volumes. byOtherName never matches here.
    Named any(calls, "any"), byName(calls, "byName"), byOtherName(calls, "byOtherName"), byRef(calls, "byRef");
    VolumeManager::addListener({WString(), 0, &any});
    VolumeManager::addListener({u"USB", 0, &byName});
    VolumeManager::addListener({u"Other", 0, &byOtherName});
    VolumeManager::addListener({WString(), 4711, &byRef});

    mounts.set(std::string(kBase) + kUsb);
    (void)volumeList();
    // The USB mount reaches byName and any, with the listener added last called first. The unmount
    // of 4711 reaches byRef and then any.
    EXPECT_EQ(calls, (std::vector<std::string>{"byName", "any"})); // last added first
    calls.clear();
    VolumeInfo info;
    info.nVolumeRef = 4711;
    VolumeManager::onVolumeChange(OM::GP::eVolumeUnmounted, info);
    EXPECT_EQ(calls, (std::vector<std::string>{"byRef", "any"}));
    for (auto* l : std::initializer_list<OM::GP::VolumeChangeListener*>{&any, &byName, &byOtherName, &byRef})
        VolumeManager::removeListener(l);
}

// Readers on several threads while the mount table changes under them.
TEST(VolumeListConcurrency, ReadersSeeWholeListsWhileDrivesComeAndGo)
{
    omtest::MountTableOverride mounts(kBase);
    omtest::VolumeServices services;
    // Besides the check on the count, each reader demands that entry 0 is the home folder and that
    // the USB path either fails or points to the right folder.
    const std::size_t base = volumeList().size();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const unsigned n = VolumeManager::getNumVolumes();
                if (n != base && n != base + 1)
                    ++bad;
                VolumeInfo info;
                if (VolumeManager::getVolumeInfo(0, info) && info.uKind != OM::GP::eVolumeHomeFolder)
                    ++bad;
                const std::string path = FileName(u"USB:a.mp3").getSystemPath(false);
                if (!path.empty() && path != "/media/dj/USB/a.mp3")
                    ++bad;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // The table alternates 200 times: even steps add the USB drive and odd steps take it away.
        mounts.set(i % 2 ? std::string(kBase) : std::string(kBase) + kUsb);
        std::this_thread::yield();
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

// The kernel's own table in a mount namespace of the test's own (needs the
// right to make one; skipped where that is not allowed).
TEST(VolumeKernelTable, BindMountIsNoticedWithoutRereadingPerPath)
{
    // mkdtemp replaces the XXXXXX in place, which is why it writes into the string's own buffer.
    std::string work = std::string(OM_BINARY_DIR) + "/volume-test-XXXXXX";
    ASSERT_NE(::mkdtemp(work.data()), nullptr);
    const std::string source = work + "/source";
    const std::string target = work + "/media/OMTESTDRIVE";
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(target);
    std::ofstream(source + "/x.mp3") << "ID3";

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Runs in the child. Exit code 77 means "skip", and fail() writes its reason into the pipe
    // before exiting with 1.
    if (pid == 0) {
        ::close(fds[0]);
        auto fail = [&](const std::string& why) {
            (void)!::write(fds[1], why.data(), why.size());
            ::_exit(1);
        };
        // A private copy of the mount namespace keeps the bind mount out of the rest of the
        // system.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        Linux::reopenMountTable();
        (void)Linux::currentMounts();
        // After the reopen and one read, each mount change may add exactly one read; resolving
        // paths must not read the table again.
        const std::uint64_t reads = Linux::mountTableReadCount();
        omtest::VolumeServices services;
        RecordingListener listener;
        VolumeManager::addListener({WString(), 0, &listener});
        const std::size_t before = volumeList().size();

        // A bind mount shows the type of the file system it comes from; if
        // the build folder's is no volume type, the mount is none either.
        if (!onVolumeType(source))
            ::_exit(77);
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        const auto mounted = Linux::currentMounts();
        const Linux::Volume* v = volumeAt(*mounted, target);
        if (!v)
            fail("bind mount not seen");
        const WString name = v->sName;
        // 100 path conversions on the new volume must all use the snapshot already made, which the
        // read count below checks.
        for (int i = 0; i < 100; ++i)
            if (colonOf(target + "/x.mp3") != name + u":x.mp3")
                fail("colon path on the new volume: " + OM::GP::wstrToUTF8(colonOf(target + "/x.mp3")));
        const FileName file(name + u":x.mp3");
        if (file.getKind() != FileName::eKindFile || file.getSystemPath(false) != target + "/x.mp3")
            fail("file on the new volume not found");
        if (Linux::mountTableReadCount() != reads + 1)
            fail("mount table read " + std::to_string(Linux::mountTableReadCount() - reads) + " times for one mount");
        if (volumeList().size() != before + 1 || listener.changes.size() != 1 ||
            listener.changes[0].change != OM::GP::eVolumeMounted || listener.changes[0].info.sName != name)
            fail("mount not reported");

        if (::umount(target.c_str()) != 0)
            fail("umount failed");
        // After the umount the path may no longer start with the volume's name.
        if (colonOf(target + "/x.mp3").substr(0, name.size() + 1) == name + u":")
            fail("unmounted volume still used");
        if (volumeList().size() != before || listener.changes.size() != 2 ||
            listener.changes[1].change != OM::GP::eVolumeUnmounted || listener.changes[1].info.sName != name)
            fail("unmount not reported");
        // One read for the mount and one for the unmount, despite all the lookups in between.
        if (Linux::mountTableReadCount() != reads + 2)
            fail("mount table read more than once per change");
        VolumeManager::removeListener(&listener);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string message;
    char buf[256];
    ssize_t n;
    // The parent closed its write end, so read returns 0 once the child has exited.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        message.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The work folder is removed before the status checks, so a skip or a failure leaves nothing
    // behind.
    std::filesystem::remove_all(work);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << message;
}
