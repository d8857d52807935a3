#pragma once
// The volumes of this process's mount table, and the mapping between colon
// paths and system paths that rests on them (docs/paths.md).
//
// A volume is the mount point of a real file system; the root file system is
// the volume with the empty name, every other volume is named after the last
// component of its mount point. The table is read once and read again only
// when the kernel reports that it changed: an open /proc/self/mounts polls
// with POLLPRI | POLLERR after every mount or unmount in the namespace. So a
// path conversion costs one poll() with a zero time-out, never a read.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OM/GP/Types.h"

namespace OM {
namespace GP {
namespace Linux {

// One line of the mount table, escapes (\040 and the like) undone.
struct MountEntry {
    std::string sDevice;
    std::string sMountPoint;
    std::string sType;
};

// The lines of a mount table in their order; malformed lines are dropped.
std::vector<MountEntry> parseMountTable(const std::string& sText);

// The volume kind of a file-system type on a device (the kinds of
// VolumeInfo), 0 for a type that is no volume (proc, sysfs, tmpfs ...).
std::uint32_t volumeKindFor(const std::string& sType, const std::string& sDevice);

struct Volume {
    std::string sMountPoint; // "/" for the root, never with a trailing '/' otherwise
    std::string sDevice;
    std::string sType;
    WString sName;           // empty for the root
    WString sFoldedName;     // foldCase(sName)
    std::uint32_t uKind = 0;
    std::int16_t nRef = 0;   // 1 to 0x7FFF, kept while the mount stays
};

class MountSnapshot {
public:
    // The volumes of a mount table. A mount that was already in pPrevious
    // (same mount point, device and type) keeps its name and reference, so
    // names do not shift under paths already made when a drive comes or
    // goes; new mounts take their plain name if no volume has it (letter
    // case ignored) and "<name> 2", "<name> 3" ... otherwise. The root is
    // always a volume, also when the table lacks it.
    static std::shared_ptr<const MountSnapshot> build(const std::vector<MountEntry>& entries,
                                                      const MountSnapshot* pPrevious);

    // In mount-table order.
    const std::vector<Volume>& volumes() const { return m_vecVolumes; }
    // Letter case ignored, as names are unique that way; the empty name is
    // the root. Null when no volume has the name.
    const Volume* findByName(const WChar* pName, std::size_t uLength) const;
    // The volume of the deepest mount point that holds an absolute path.
    const Volume* findForPath(const std::string& sPath) const;

    // Colon path -> system path; "" when the volume is not mounted or the
    // text cannot be a path (NUL, a lone surrogate other than an escaped
    // byte).
    std::string toSystemPath(const WChar* pColon, std::size_t uLength) const;
    // The same into sOut, whose storage is reused.
    void toSystemPath(const WChar* pColon, std::size_t uLength, std::string& sOut) const;
    // Absolute system path -> colon path; "" for anything else.
    WString toColonPath(const char* pPath, std::size_t uLength) const;

    bool sameVolumesAs(const MountSnapshot& other) const;

private:
    std::vector<Volume> m_vecVolumes;
    std::int16_t m_nNextRef = 1;
};

// Bytes of one path text <-> UTF-16, swapping '/' and ':' on the way. Bytes
// that are not well-formed UTF-8 become the lone surrogates U+DC80..U+DCFF
// and go back to the same bytes, so no file name is lost.
WString pathBytesToColon(const char* p, std::size_t n);
// False for U+0000 and for lone surrogates outside U+DC80..U+DCFF.
bool colonToPathBytes(const WChar* p, std::size_t n, std::string& out);

// The process's mount table, polled on every call and read again only after
// the kernel reported a change; while a DiskLookupScope is open on the
// thread, the table the scope polled last.
std::shared_ptr<const MountSnapshot> currentMounts();
// The kernel's table, polled now whatever scope is open.
std::shared_ptr<const MountSnapshot> polledMounts();
// The same, but polled only when the last poll is more than a few
// milliseconds old (a scope's refresh between two files).
std::shared_ptr<const MountSnapshot> recentlyPolledMounts();

// Test hooks. An override table (null: none) replaces the kernel's until it
// is lifted; building it on the previous override keeps names and
// references as a real change would.
void setMountTableOverride(const std::string* pText);
// Closes and reopens /proc/self/mounts, which stays bound to the mount
// namespace it was opened in (for a test that enters a namespace of its own).
void reopenMountTable();
// How often the kernel's table was read (for tests that prove it is not
// read per path).
std::uint64_t mountTableReadCount();

} // namespace Linux
} // namespace GP
} // namespace OM
