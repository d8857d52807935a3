#pragma once
// A mount table of the test's own in place of the host's, for the life of the
// object: the root and the drives the test names. Code that looks at every
// mounted drive (the moved-file search tries the same path on each) then
// looks at none of the host's, so a drive of the host whose driver hangs or
// has died cannot hold the test up. Paths keep working as before: a path
// under no drive of the table is a path of the root file system.
//
// For test binaries that link the platform library.

#include <string>

#include "Linux/MountTable.h"

namespace omtest {

class OwnMountTable {
public:
    // The root file system alone.
    OwnMountTable() : OwnMountTable(std::string()) {}
    // The root, then `drives`: lines of a mount table ("device mount-point
    // type options 0 0"), e.g. a folder of the test's standing in as a drive.
    explicit OwnMountTable(const std::string& drives) { setDrives(drives); }
    ~OwnMountTable() { OM::GP::Linux::setMountTableOverride(nullptr); }
    OwnMountTable(const OwnMountTable&) = delete;
    OwnMountTable& operator=(const OwnMountTable&) = delete;

    // The root, then these drives instead of the ones before, as the kernel
    // would report mounts and unmounts: drives that stay keep their names.
    void setDrives(const std::string& drives)
    {
        const std::string text = "/dev/root / ext4 rw 0 0\n" + drives;
        OM::GP::Linux::setMountTableOverride(&text);
    }
};

} // namespace omtest
