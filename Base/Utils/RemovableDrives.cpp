/*
 * Keeps one vector of volume records and two maps, from identifier and from name, to a record's
 * index in that vector. Every change holds the reader/writer lock for writing and lookups hold it
 * for reading; init creates the lock and deInit deletes it, and while there is no lock every call
 * returns false. A change keeps both maps in step through eraseAt and then publishes the vector's
 * size in m_nVolumes, so a lookup can answer an empty registry without the lock.
 */
#include "Base/Utils/RemovableDrives.h"

#include "Base/Utils/ReadWriteLock.h"

std::atomic<ReadWriteLock*> RemovableDrives::m_pLockRW{nullptr};
IAppBase* RemovableDrives::m_pIApp = nullptr;
std::vector<RemovableDrives::VolumeInfo> RemovableDrives::m_vecVolumeInfos;
std::map<OM::GP::WString, std::size_t> RemovableDrives::m_mapVolumeName2InfoIdx;
std::map<OM::GP::WString, std::size_t> RemovableDrives::m_mapVolumeId2InfoIdx;
std::vector<RemovableDrives::VolumeInfo> RemovableDrives::m_vecDrivesAudioCD;
std::vector<RemovableDrives::VolumeInfo> RemovableDrives::m_vecDrivesIPod;
std::atomic<std::size_t> RemovableDrives::m_nVolumes{0};

void RemovableDrives::init(IAppBase* pApplication)
{
    m_pIApp = pApplication;
    // A second call finds the lock and keeps it, replacing only the interface.
    if (m_pLockRW.load() == nullptr)
        m_pLockRW.store(new ReadWriteLock());
}

void RemovableDrives::deInit()
{
    // The pointer is taken out before the lock is deleted, so later calls load null and return
    // false; a second deInit deletes null, which does nothing.
    delete m_pLockRW.exchange(nullptr);
}

bool RemovableDrives::getVolumeInfoFromId(const OM::GP::WString& sId, VolumeInfo& info)
{
    return lookUp(m_mapVolumeId2InfoIdx, sId, info);
}

bool RemovableDrives::getVolumeInfoFromName(const OM::GP::WString& sName, VolumeInfo& info)
{
    return lookUp(m_mapVolumeName2InfoIdx, sName, info);
}

bool RemovableDrives::lookUp(const std::map<OM::GP::WString, std::size_t>& map, const OM::GP::WString& sKey,
                             VolumeInfo& info)
{
    ReadWriteLock* pLock = m_pLockRW.load();
    // Before init and after deInit there is nothing to guard the tables with;
    // the registry then answers as the converter's empty one always does.
    if (pLock == nullptr || m_nVolumes.load(std::memory_order_acquire) == 0)
        return false;
    ReadWriteLock::Guard guard(*pLock, ReadWriteLock::eBlockRead);
    const auto it = map.find(sKey);
    if (it == map.end())
        return false;
    info = m_vecVolumeInfos[it->second];
    return true;
}

bool RemovableDrives::addVolume(const VolumeInfo& info)
{
    ReadWriteLock* pLock = m_pLockRW.load();
    if (pLock == nullptr)
        return false;
    ReadWriteLock::Guard guard(*pLock, ReadWriteLock::eBlockWrite);
    // An identifier and a name may match two different records, and both are erased. Example:
    // {A,id1} at 0 and {B,id2} at 1, adding {B,id1}: the identifier erases index 0, B moves to
    // index 0, the name then erases it, and the new record lands at index 0.
    auto byId = m_mapVolumeId2InfoIdx.find(info.m_sId);
    if (byId != m_mapVolumeId2InfoIdx.end())
        eraseAt(byId->second);
    auto byName = m_mapVolumeName2InfoIdx.find(info.m_sName);
    if (byName != m_mapVolumeName2InfoIdx.end())
        eraseAt(byName->second);

    m_vecVolumeInfos.push_back(info);
    // The new record is always the last one.
    const std::size_t index = m_vecVolumeInfos.size() - 1;
    try {
        m_mapVolumeId2InfoIdx[info.m_sId] = index;
        m_mapVolumeName2InfoIdx[info.m_sName] = index;
    } catch (...) {
        eraseAt(index);
        // The erases above changed the size too, so it is published even on failure.
        m_nVolumes.store(m_vecVolumeInfos.size(), std::memory_order_release);
        throw;
    }
    m_nVolumes.store(m_vecVolumeInfos.size(), std::memory_order_release);
    return true;
}

bool RemovableDrives::removeVolume(const OM::GP::WString& sId)
{
    ReadWriteLock* pLock = m_pLockRW.load();
    if (pLock == nullptr)
        return false;
    ReadWriteLock::Guard guard(*pLock, ReadWriteLock::eBlockWrite);
    const auto it = m_mapVolumeId2InfoIdx.find(sId);
    if (it == m_mapVolumeId2InfoIdx.end())
        return false;
    eraseAt(it->second);
    m_nVolumes.store(m_vecVolumeInfos.size(), std::memory_order_release);
    return true;
}

void RemovableDrives::eraseAt(std::size_t index)
{
    // Later records move down one place, so indices above index drop by one and entries equal to
    // it go. Example: erasing 1 of three records keeps 0, drops 1 and turns 2 into 1.
    m_vecVolumeInfos.erase(m_vecVolumeInfos.begin() + std::ptrdiff_t(index));
    // The registry holds a handful of volumes: renumbering both maps is
    // cheaper than any cleverness.
    for (auto* map : {&m_mapVolumeId2InfoIdx, &m_mapVolumeName2InfoIdx}) {
        for (auto it = map->begin(); it != map->end();) {
            if (it->second == index) {
                it = map->erase(it);
                continue;
            }
            if (it->second > index)
                --it->second;
            ++it;
        }
    }
}
