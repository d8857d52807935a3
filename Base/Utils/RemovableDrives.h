#pragma once
// The process-wide registry of the removable volumes the application knows
// (external disks, audio CDs, iPods). A track whose file lives on such a
// volume keeps the volume's identifier besides its name: it looks the volume
// up here by name to learn the identifier, or by identifier to learn the name
// the volume is mounted under now.
//
// The converter registers no volume, so every lookup finds nothing and tracks
// keep the volume names and identifiers they were given.
//
// init() and deInit() belong to start-up and shut-down and must not overlap
// any other call. Between them lookups may come from any thread, side by side
// under the registry's reader/writer lock. Outside them there is no lock: a
// lookup then finds nothing and a change is refused.

#include "OM/GP/Types.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <vector>

class IAppBase;
class ReadWriteLock;

class RemovableDrives {
public:
    struct VolumeInfo {
        // The name a file name's volume part carries.
        OM::GP::WString m_sName;
        OM::GP::WString m_sId;
    };

    RemovableDrives() = delete;

    // Keeps the application interface (null in the converter) and creates the
    // lock; a second call only replaces the interface. Throws when the lock
    // cannot be created (ReadWriteLock's constructor).
    static void init(IAppBase* pApplication);
    // Deletes the lock; the volume tables stay as they are.
    static void deInit();

    // Copies the volume of the identifier into info; false, with info left
    // unchanged, when the identifier is unknown or outside init/deInit.
    static bool getVolumeInfoFromId(const OM::GP::WString& sId, VolumeInfo& info);
    // The same by the volume's name, compared exactly (letter case counts).
    static bool getVolumeInfoFromName(const OM::GP::WString& sName, VolumeInfo& info);

    // Registers a volume. A volume known under the same identifier or the
    // same name is replaced. False outside init/deInit.
    static bool addVolume(const VolumeInfo& info);
    // Forgets the volume of the identifier; false when it is unknown or
    // outside init/deInit.
    static bool removeVolume(const OM::GP::WString& sId);

    static std::atomic<ReadWriteLock*> m_pLockRW;
    static IAppBase* m_pIApp;
    static std::vector<VolumeInfo> m_vecVolumeInfos;
    // Both maps point into m_vecVolumeInfos and change with it under the lock
    // taken for writing.
    static std::map<OM::GP::WString, std::size_t> m_mapVolumeName2InfoIdx;
    static std::map<OM::GP::WString, std::size_t> m_mapVolumeId2InfoIdx;
    static std::vector<VolumeInfo> m_vecDrivesAudioCD;
    static std::vector<VolumeInfo> m_vecDrivesIPod;

private:
    // The number of volumes, set under the write lock once a change is
    // complete: a lookup in an empty registry (the converter's, for every
    // track) answers without taking the lock. A lookup that sees 0 while a
    // volume is being added answers as one made just before the addition.
    static std::atomic<std::size_t> m_nVolumes;

    static bool lookUp(const std::map<OM::GP::WString, std::size_t>& map, const OM::GP::WString& sKey,
                       VolumeInfo& info);
    // With the lock held for writing.
    static void eraseAt(std::size_t index);
};
