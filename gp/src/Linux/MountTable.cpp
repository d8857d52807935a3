#include "Linux/MountTable.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Common/CaseFold.h"
#include "Linux/DiskLookupCache.h"

namespace OM {
namespace GP {
namespace Linux {

namespace {

constexpr const char* kMountTablePath = "/proc/self/mounts";
// A scope's refresh between two files of a run polls no more often than
// this: a drive that comes or goes is seen as if it had done so a moment
// later, at a poll per hundred tracks instead of one per track.
constexpr std::chrono::milliseconds kScopePollInterval(10);
// A mount table of a container host can be long, but not this long; a
// larger one is cut and its tail ignored rather than read without end.
constexpr std::size_t kMaxMountTableBytes = 64u << 20;

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// The kernel writes space, tab, newline and backslash in a field as \ooo.
std::string unescapeField(const char* p, std::size_t n)
{
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] == '\\' && n - i > 3 && isOctal(p[i + 1]) && isOctal(p[i + 2]) && isOctal(p[i + 3])) {
            const int v = (p[i + 1] - '0') * 64 + (p[i + 2] - '0') * 8 + (p[i + 3] - '0');
            out.push_back(static_cast<char>(v & 0xFF));
            i += 3;
        } else {
            out.push_back(p[i]);
        }
    }
    return out;
}

bool startsWith(const std::string& s, const char* pPrefix)
{
    const std::size_t n = std::strlen(pPrefix);
    return s.size() >= n && s.compare(0, n, pPrefix) == 0;
}

// "sr0", "scd1": the kernel's names of optical drives.
bool isOpticalDevice(const std::string& sDevice)
{
    const std::size_t slash = sDevice.rfind('/');
    const std::string base = slash == std::string::npos ? sDevice : sDevice.substr(slash + 1);
    std::size_t digits = 0;
    if (startsWith(base, "sr"))
        digits = 2;
    else if (startsWith(base, "scd"))
        digits = 3;
    else
        return false;
    if (base.size() == digits)
        return false;
    for (std::size_t i = digits; i < base.size(); ++i)
        if (base[i] < '0' || base[i] > '9')
            return false;
    return true;
}

// The kind of a file system of a drive by the kernel's name of its type; 0
// for any other type.
std::uint32_t driveKindFor(const std::string& sType, const std::string& sDevice)
{
    static const std::unordered_set<std::string> s_local = {
        "ext2", "ext3", "ext4", "xfs", "btrfs", "jfs", "reiserfs", "f2fs", "zfs", "bcachefs", "nilfs2",
        "overlay", "vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk", "hfs", "hfsplus", "apfs", "ufs", "udf",
    };
    if (sType == "iso9660")
        return 2;
    if (s_local.count(sType))
        return isOpticalDevice(sDevice) ? 2 : 1;
    return 0;
}

// A FUSE mount shows as "fuse.<driver>", as "fuse" when its driver names no
// type of its own, or as "fuseblk" when the kernel opened the block device
// for the driver.
constexpr const char* kFuse = "fuse";

// The kind of a FUSE mount by its driver. A driver that reads a drive, a
// block device or an image of one, makes a volume as the kernel's driver of
// that file system does: one named after the file system (exfat-fuse shows
// "fuse.exfat", fuse2fs "fuse.ext4"), one of those below under its own name,
// and any driver whose source is a device node (other than FUSE's own
// channel, which some drivers name as their source). Every other FUSE file
// system (a desktop's virtual folders, an archive, a package image) is no
// volume.
std::uint32_t fuseDriveKindFor(const std::string& sDriver, const std::string& sDevice)
{
    static const std::unordered_map<std::string, std::string> s_driverTypes = {
        {"fusefat", "vfat"},   {"ntfs-3g", "ntfs"},    {"lowntfs-3g", "ntfs"}, {"fuse2fs", "ext4"},
        {"fuse-ext2", "ext2"}, {"hfsfuse", "hfsplus"}, {"apfs-fuse", "apfs"},  {"fuseiso", "iso9660"},
    };
    const auto it = s_driverTypes.find(sDriver);
    if (const std::uint32_t uKind = driveKindFor(it != s_driverTypes.end() ? it->second : sDriver, sDevice))
        return uKind;
    if (startsWith(sDevice, "/dev/") && sDevice != "/dev/fuse")
        return isOpticalDevice(sDevice) ? 2 : 1;
    return 0;
}

bool sameMount(const Volume& a, const MountEntry& b)
{
    return a.sMountPoint == b.sMountPoint && a.sDevice == b.sDevice && a.sType == b.sType;
}

WString lastComponentName(const std::string& sMountPoint)
{
    const std::size_t slash = sMountPoint.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return pathBytesToColon(sMountPoint.data() + start, sMountPoint.size() - start);
}

void appendUnit(WString& out, std::uint32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<WChar>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<WChar>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<WChar>(cp));
    }
}

WString numberText(unsigned n)
{
    const std::string digits = std::to_string(n);
    return WString(digits.begin(), digits.end());
}

} // namespace

std::vector<MountEntry> parseMountTable(const std::string& sText)
{
    std::vector<MountEntry> entries;
    std::size_t pos = 0;
    while (pos < sText.size()) {
        std::size_t eol = sText.find('\n', pos);
        if (eol == std::string::npos)
            eol = sText.size();
        const char* fields[3] = {};
        std::size_t lengths[3] = {};
        std::size_t nFields = 0;
        std::size_t i = pos;
        while (i < eol && nFields < 3) {
            while (i < eol && (sText[i] == ' ' || sText[i] == '\t'))
                ++i;
            const std::size_t start = i;
            while (i < eol && sText[i] != ' ' && sText[i] != '\t')
                ++i;
            if (i > start) {
                fields[nFields] = sText.data() + start;
                lengths[nFields] = i - start;
                ++nFields;
            }
        }
        if (nFields == 3) {
            MountEntry e;
            e.sDevice = unescapeField(fields[0], lengths[0]);
            e.sMountPoint = unescapeField(fields[1], lengths[1]);
            e.sType = unescapeField(fields[2], lengths[2]);
            if (!e.sMountPoint.empty() && e.sMountPoint[0] == '/')
                entries.push_back(std::move(e));
        }
        pos = eol + 1;
    }
    return entries;
}

std::uint32_t volumeKindFor(const std::string& sType, const std::string& sDevice)
{
    // Only file systems that hold a user's files are volumes; everything
    // else the kernel mounts (proc, sysfs, cgroup, devpts, tmpfs, squashfs
    // images of packages, autofs trigger points ...) is not.
    static const std::unordered_set<std::string> s_network = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "afpfs", "fuse.sshfs", "9p", "virtiofs", "ceph",
    };
    if (const std::uint32_t uKind = driveKindFor(sType, sDevice))
        return uKind;
    if (s_network.count(sType))
        return 16;
    const std::size_t uFuse = std::strlen(kFuse);
    if (sType == kFuse)
        return fuseDriveKindFor(std::string(), sDevice);
    if (startsWith(sType, kFuse) && sType.size() > uFuse && sType[uFuse] == '.')
        return fuseDriveKindFor(sType.substr(uFuse + 1), sDevice);
    return 0;
}

WString pathBytesToColon(const char* p, std::size_t n)
{
    WString out;
    out.reserve(n);
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = s[i];
        if (c < 0x80) {
            out.push_back(c == '/' ? u':' : c == ':' ? u'/' : static_cast<WChar>(c));
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t minimum = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
            minimum = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
            minimum = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
            minimum = 0x10000;
        }
        bool bOk = len != 0 && len <= n - i;
        for (std::size_t k = 1; bOk && k < len; ++k) {
            const unsigned cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                bOk = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        if (bOk && (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
            bOk = false;
        if (!bOk) {
            out.push_back(static_cast<WChar>(0xDC00 + c));
            ++i;
            continue;
        }
        appendUnit(out, cp);
        i += len;
    }
    return out;
}

namespace {

#ifdef __SSE2__
constexpr std::size_t kBlockUnits = 16;

// The eight units of lo, then those of hi, packed into bytes: a unit of
// 0x80 or more packs into a byte with its top bit set, or into 0 from
// 0x8000 on, which the packing reads as negative; so the units that are no
// plain ASCII (0 included) are the bytes that are 0 or have their top bit
// set. Stores the bytes at d (sixteen when bWhole, else the first eight),
// ':' and '/' swapped, and gives the mask of those other units.
unsigned packAsciiUnits(__m128i lo, __m128i hi, char* d, bool bWhole)
{
    const __m128i bytes = _mm_packus_epi16(lo, hi);
    // ':' ^ '/' is 0x15: one flip swaps either into the other.
    const __m128i separators =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(':')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')));
    const __m128i swapped = _mm_xor_si128(bytes, _mm_and_si128(separators, _mm_set1_epi8(':' ^ '/')));
    if (bWhole)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), swapped);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), swapped);
    return static_cast<unsigned>(_mm_movemask_epi8(bytes) |
                                 _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
}

// asciiRun below for eight units, the tail of a path shorter than a block.
std::size_t asciiHalfRun(const WChar* p, char* d)
{
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned uBad = packAsciiUnits(units, units, d, false) & 0xFFu;
    return uBad == 0 ? 8 : static_cast<std::size_t>(__builtin_ctz(uBad));
}

// The leading units of 1 to 0x7F among the next kBlockUnits as bytes at d,
// ':' and '/' swapped; gives how many. There must be room for kBlockUnits
// bytes at d: the bytes past the count are left behind as anything.
std::size_t asciiRun(const WChar* p, char* d)
{
    const unsigned uBad = packAsciiUnits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), d, true);
    return uBad == 0 ? kBlockUnits : static_cast<std::size_t>(__builtin_ctz(uBad));
}
#endif

// colonToPathBytes appending to what out holds; on failure out holds
// anything.
bool appendPathBytes(const WChar* p, std::size_t n, std::string& out)
{
    // Written through a pointer into room for the longest form (three bytes
    // per unit; a pair of units makes four) and cut to size at the end: a
    // path is converted several times per track, and growing the text a
    // byte at a time cost more than everything else here.
    const std::size_t uBefore = out.size();
    out.resize(uBefore + 3 * n);
    char* const pBegin = &out[0];
    char* d = pBegin + uBefore;
    for (std::size_t i = 0; i < n; ++i) {
#ifdef __SSE2__
        // Paths are mostly plain ASCII: a block of such units at a time, up
        // to the first other unit, which is taken below. Every unit left
        // has room for three bytes, so a block's bytes fit.
        while (n - i >= kBlockUnits) {
            const std::size_t uRun = asciiRun(p + i, d);
            i += uRun;
            d += uRun;
            if (uRun != kBlockUnits)
                break;
        }
        // A tail of eight units or more, shorter than a block.
        if (n - i >= 8 && n - i < kBlockUnits) {
            const std::size_t uRun = asciiHalfRun(p + i, d);
            i += uRun;
            d += uRun;
        }
#endif
        if (i == n)
            break;
        std::uint32_t u = p[i];
        if (u < 0x80) {
            if (u == 0)
                return false;
            *d++ = u == ':' ? '/' : u == '/' ? ':' : static_cast<char>(u);
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && n - i > 1 && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (p[i + 1] - 0xDC00u);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            *d++ = static_cast<char>(u - 0xDC00);
            continue;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return false;
        }
        if (u < 0x800) {
            *d++ = static_cast<char>(0xC0 | (u >> 6));
        } else if (u < 0x10000) {
            *d++ = static_cast<char>(0xE0 | (u >> 12));
            *d++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        } else {
            *d++ = static_cast<char>(0xF0 | (u >> 18));
            *d++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *d++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        }
        *d++ = static_cast<char>(0x80 | (u & 0x3F));
    }
    out.resize(static_cast<std::size_t>(d - pBegin));
    return true;
}

} // namespace

bool colonToPathBytes(const WChar* p, std::size_t n, std::string& out)
{
    out.clear();
    return appendPathBytes(p, n, out);
}

std::shared_ptr<const MountSnapshot> MountSnapshot::build(const std::vector<MountEntry>& entries,
                                                          const MountSnapshot* pPrevious)
{
    // A mount point mounted over again shows only its last mount.
    std::unordered_map<std::string, std::size_t> lastAt;
    for (std::size_t i = 0; i < entries.size(); ++i)
        lastAt[entries[i].sMountPoint] = i;

    auto pSnap = std::make_shared<MountSnapshot>();
    std::vector<bool> vecKept;
    bool bHaveRoot = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MountEntry& e = entries[i];
        if (lastAt[e.sMountPoint] != i)
            continue;
        const bool bRoot = e.sMountPoint == "/";
        // macOS's automounter places; kept for the same places here.
        if (startsWith(e.sMountPoint, "/Network") || startsWith(e.sMountPoint, "/automount"))
            continue;
        std::uint32_t uKind = volumeKindFor(e.sType, e.sDevice);
        if (uKind == 0 && bRoot)
            uKind = 1; // whatever holds "/", every path needs a volume
        if (uKind == 0)
            continue;
        Volume v;
        v.sMountPoint = e.sMountPoint;
        v.sDevice = e.sDevice;
        v.sType = e.sType;
        v.uKind = uKind;
        bool bKept = false;
        if (pPrevious) {
            for (const Volume& old : pPrevious->m_vecVolumes) {
                if (sameMount(old, e)) {
                    v.sName = old.sName;
                    v.sFoldedName = old.sFoldedName;
                    v.nRef = old.nRef;
                    bKept = true;
                    break;
                }
            }
        }
        bHaveRoot = bHaveRoot || bRoot;
        pSnap->m_vecVolumes.push_back(std::move(v));
        vecKept.push_back(bKept);
    }
    if (!bHaveRoot) {
        Volume root;
        root.sMountPoint = "/";
        root.uKind = 1;
        bool bKept = false;
        if (pPrevious) {
            for (const Volume& old : pPrevious->m_vecVolumes) {
                if (old.sMountPoint == "/" && old.sDevice.empty()) {
                    root.nRef = old.nRef;
                    bKept = true;
                }
            }
        }
        pSnap->m_vecVolumes.insert(pSnap->m_vecVolumes.begin(), std::move(root));
        vecKept.insert(vecKept.begin(), bKept);
    }

    // Names: those kept first, so that a newcomer never takes a name a
    // mount already had.
    std::unordered_set<WString> names;
    std::unordered_set<std::int16_t> refs;
    for (std::size_t i = 0; i < pSnap->m_vecVolumes.size(); ++i) {
        if (vecKept[i]) {
            names.insert(foldCase(pSnap->m_vecVolumes[i].sName));
            refs.insert(pSnap->m_vecVolumes[i].nRef);
        }
    }
    std::unordered_map<WString, unsigned> nextSuffix;
    std::int16_t nNextRef = pPrevious ? pPrevious->m_nNextRef : 1;
    for (std::size_t i = 0; i < pSnap->m_vecVolumes.size(); ++i) {
        if (vecKept[i])
            continue;
        Volume& v = pSnap->m_vecVolumes[i];
        if (v.sMountPoint != "/") {
            const WString base = lastComponentName(v.sMountPoint);
            const WString folded = foldCase(base);
            WString name = base;
            if (names.count(folded)) {
                unsigned& suffix = nextSuffix[folded];
                if (suffix < 2)
                    suffix = 2;
                do {
                    name = base + u" " + numberText(suffix++);
                } while (names.count(foldCase(name)));
            }
            v.sName = name;
            names.insert(foldCase(name));
        }
        v.sFoldedName = foldCase(v.sName);
        // References run through 1..0x7FFF; one still in use is skipped.
        while (refs.count(nNextRef))
            nNextRef = static_cast<std::int16_t>(nNextRef == 0x7FFF ? 1 : nNextRef + 1);
        v.nRef = nNextRef;
        refs.insert(nNextRef);
        nNextRef = static_cast<std::int16_t>(nNextRef == 0x7FFF ? 1 : nNextRef + 1);
    }
    pSnap->m_nNextRef = nNextRef;
    return pSnap;
}

const Volume* MountSnapshot::findByName(const WChar* pName, std::size_t uLength) const
{
    for (const Volume& v : m_vecVolumes)
        if (v.sName.size() == uLength && v.sName.compare(0, uLength, pName, uLength) == 0)
            return &v;
    const WString folded = foldCase(WString(pName, uLength));
    for (const Volume& v : m_vecVolumes)
        if (v.sFoldedName == folded)
            return &v;
    return nullptr;
}

const Volume* MountSnapshot::findForPath(const std::string& sPath) const
{
    if (sPath.empty() || sPath[0] != '/')
        return nullptr;
    const Volume* pBest = nullptr;
    std::size_t uBestLength = 0;
    for (const Volume& v : m_vecVolumes) {
        const std::string& mp = v.sMountPoint;
        std::size_t uLength = 0;
        if (mp != "/") {
            const bool bHolds = sPath.size() >= mp.size() && sPath.compare(0, mp.size(), mp) == 0 &&
                                (sPath.size() == mp.size() || sPath[mp.size()] == '/');
            if (!bHolds)
                continue;
            uLength = mp.size();
        }
        if (!pBest || uLength > uBestLength) {
            pBest = &v;
            uBestLength = uLength;
        }
    }
    return pBest;
}

std::string MountSnapshot::toSystemPath(const WChar* pColon, std::size_t uLength) const
{
    std::string sPath;
    toSystemPath(pColon, uLength, sPath);
    return sPath;
}

void MountSnapshot::toSystemPath(const WChar* pColon, std::size_t uLength, std::string& sOut) const
{
    sOut.clear();
    if (uLength == 0)
        return;
    std::size_t sep = 0;
    while (sep < uLength && pColon[sep] != u':')
        ++sep;
    const Volume* pVolume = findByName(pColon, sep);
    if (!pVolume)
        return;
    // The root's mount point adds nothing: the rest starts with its '/'.
    const std::string& sMountPoint = pVolume->sMountPoint;
    if (!(sMountPoint.size() == 1 && sMountPoint[0] == '/'))
        sOut = sMountPoint;
    if (!appendPathBytes(pColon + sep, uLength - sep, sOut))
        sOut.clear();
}

WString MountSnapshot::toColonPath(const char* pPath, std::size_t uLength) const
{
    if (uLength == 0 || pPath[0] != '/' || std::memchr(pPath, 0, uLength))
        return WString();
    const std::string path(pPath, uLength);
    const Volume* pVolume = findForPath(path);
    if (!pVolume)
        return WString();
    const std::size_t skip = pVolume->sMountPoint == "/" ? 0 : pVolume->sMountPoint.size();
    return pVolume->sName + pathBytesToColon(pPath + skip, uLength - skip);
}

bool MountSnapshot::sameVolumesAs(const MountSnapshot& other) const
{
    if (m_vecVolumes.size() != other.m_vecVolumes.size())
        return false;
    for (std::size_t i = 0; i < m_vecVolumes.size(); ++i) {
        const Volume& a = m_vecVolumes[i];
        const Volume& b = other.m_vecVolumes[i];
        if (a.sMountPoint != b.sMountPoint || a.sDevice != b.sDevice || a.sType != b.sType || a.sName != b.sName ||
            a.uKind != b.uKind || a.nRef != b.nRef)
            return false;
    }
    return true;
}

namespace {

class KernelMountTable {
public:
    std::shared_ptr<const MountSnapshot> current(bool bAtMostEvery = false)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pOverride)
            return m_pOverride;
        const auto now = std::chrono::steady_clock::now();
        if (bAtMostEvery && m_nFd >= 0 && m_pSnapshot && now - m_lastPoll < kScopePollInterval)
            return m_pSnapshot;
        m_lastPoll = now;
        if (m_nFd == kNeverOpened) {
            m_nFd = ::open(kMountTablePath, O_RDONLY | O_CLOEXEC);
            readTable();
        } else if (m_nFd >= 0) {
            pollfd pfd{m_nFd, POLLPRI, 0};
            int r;
            do
                r = ::poll(&pfd, 1, 0);
            while (r < 0 && errno == EINTR);
            if (r > 0 && (pfd.revents & (POLLPRI | POLLERR)))
                readTable();
        }
        return m_pSnapshot;
    }

    void setOverride(const std::string* pText)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!pText) {
            m_pOverride.reset();
            return;
        }
        m_pOverride = MountSnapshot::build(parseMountTable(*pText), m_pOverride.get());
    }

    void reopen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nFd >= 0)
            ::close(m_nFd);
        m_nFd = kNeverOpened;
    }

    std::uint64_t readCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_uReads;
    }

private:
    static constexpr int kNeverOpened = -2;

    // Without the table (no /proc) the root stays the one volume.
    void readTable()
    {
        std::string text;
        if (m_nFd >= 0 && ::lseek(m_nFd, 0, SEEK_SET) == 0) {
            ++m_uReads;
            char buf[16384];
            for (;;) {
                const ssize_t n = ::read(m_nFd, buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                text.append(buf, static_cast<std::size_t>(n));
                if (text.size() > kMaxMountTableBytes)
                    break;
            }
        }
        auto pNew = MountSnapshot::build(parseMountTable(text), m_pSnapshot.get());
        if (!m_pSnapshot || !pNew->sameVolumesAs(*m_pSnapshot))
            m_pSnapshot = std::move(pNew);
    }

    std::mutex m_mutex;
    int m_nFd = kNeverOpened;
    std::chrono::steady_clock::time_point m_lastPoll;
    std::uint64_t m_uReads = 0;
    std::shared_ptr<const MountSnapshot> m_pSnapshot;
    std::shared_ptr<const MountSnapshot> m_pOverride;
};

// Never destroyed: a file name may still be parsed while statics die.
KernelMountTable& kernelTable()
{
    static KernelMountTable* s_pTable = new KernelMountTable();
    return *s_pTable;
}

} // namespace

std::shared_ptr<const MountSnapshot> currentMounts()
{
    if (const std::shared_ptr<const MountSnapshot>* pScoped = scopedMounts())
        return *pScoped;
    return kernelTable().current();
}

std::shared_ptr<const MountSnapshot> polledMounts()
{
    return kernelTable().current();
}

std::shared_ptr<const MountSnapshot> recentlyPolledMounts()
{
    return kernelTable().current(true);
}

void setMountTableOverride(const std::string* pText)
{
    kernelTable().setOverride(pText);
}

void reopenMountTable()
{
    kernelTable().reopen();
}

std::uint64_t mountTableReadCount()
{
    return kernelTable().readCount();
}

} // namespace Linux
} // namespace GP
} // namespace OM
