#pragma once
// The process-wide list of places where files can live: the user's home
// folder first, then every mounted file system that holds files, each with
// its kind and reference number. Linux sends no mount events: the list
// notices a changed mount table when it is consulted (see DeviceNotification)
// and is rebuilt or shortened then.

#include <cstdint>
#include <vector>

#include "OM/GP/DeviceNotification.h"
#include "OM/GP/LockRecord.h"
#include "OM/GP/Types.h"

namespace OM {
namespace GP {

struct VolumeInfo {
    // A mounted file system: its volume's name, the first component of the
    // colon paths on it (empty for the root file system). The home folder:
    // its full colon path without the trailing ':'.
    WString sName;
    std::uint32_t uKind = 0;      // an eVolumeKind; 0 in an info made from an event
    std::int32_t nVolumeRef = 0;  // a 16-bit reference number, 0 when none
};

enum eVolumeKind : std::uint32_t {
    eVolumeLocalDisk = 1,
    eVolumeOpticalDisc = 2,
    eVolumeNetwork = 16,
    eVolumeAudioCD = 32, // Linux mounts no file system for audio CDs: never listed
    eVolumeHomeFolder = 64,
};

enum eVolumeChange : int {
    eVolumeMounted = 0,
    eVolumeUnmounted = 1,
};

class VolumeChangeListener {
public:
    virtual void onVolumeChange(eVolumeChange change, const VolumeInfo& info) = 0;

protected:
    ~VolumeChangeListener() = default;
};

class VolumeManager {
public:
    // Whom a change is reported to: an empty name and a 0 reference match
    // any volume.
    struct ListenerEntry {
        WString sNameFilter;
        std::int32_t nVolumeRefFilter = 0;
        VolumeChangeListener* pListener = nullptr;
    };

    VolumeManager() = delete;

    // Builds the list and listens for device notifications; true.
    static bool init();
    static void deInit();
    static bool isInitialized() { return m_bInit; }

    // Both first report any change of the mount table since the last look,
    // so the list they read is current. 0 and false before init.
    static unsigned getNumVolumes();
    // Copies entry uIndex; false, leaving info alone, past the end.
    static bool getVolumeInfo(unsigned uIndex, VolumeInfo& info);

    // Rebuilds the list (mounted) or takes the volume out (unmounted), then
    // tells the matching listeners, last added first.
    static void onVolumeChange(eVolumeChange change, const VolumeInfo& info);

    // Nothing in the system listens; these serve whoever does.
    static void addListener(const ListenerEntry& entry);
    static void removeListener(VolumeChangeListener* pListener);

    // Rebuilds the list; the caller holds the list lock.
    static void _rescan();

private:
    static bool m_bInit;
    static std::vector<VolumeInfo> m_collVolumeInfos;
    static std::vector<ListenerEntry> m_collListeners;
    // Embedded records, not taken from the lock pool; never held together.
    static LockRecord m_csVolInfos;
    static LockRecord m_csListeners;
    static DeviceNotificationHelper m_aDeviceNotificationHelper;
};

} // namespace GP
} // namespace OM
