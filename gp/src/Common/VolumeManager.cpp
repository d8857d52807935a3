/*
 * Keeps a static list of mounted volumes and a list of change listeners, each guarded by its own
 * lock. init creates the locks, scans the volumes and subscribes a helper to device notifications.
 * The query methods first handle any pending device changes, then read the list under its lock.
 * onVolumeChange updates the list and passes each change to the listeners whose filters match.
 * Every public method does nothing before init or after deInit.
 */
#include "OM/GP/VolumeManager.h"

#include <algorithm>

namespace OM {
namespace GP {

bool VolumeManager::m_bInit = false;
std::vector<VolumeInfo> VolumeManager::m_collVolumeInfos;
std::vector<VolumeManager::ListenerEntry> VolumeManager::m_collListeners;
LockRecord VolumeManager::m_csVolInfos;
LockRecord VolumeManager::m_csListeners;
DeviceNotificationHelper VolumeManager::m_aDeviceNotificationHelper;

bool VolumeManager::init()
{
    // Locks are created only on the first init; a repeated init still rescans and calls
    // addListener again.
    if (!m_bInit) {
        m_csVolInfos.create();
        m_csListeners.create();
    }
    m_bInit = true;
    {
        LockRecordGuard lock(m_csVolInfos);
        _rescan();
    }
    DeviceNotification::addListener(&m_aDeviceNotificationHelper);
    return true;
}

void VolumeManager::deInit()
{
    if (!m_bInit)
        return;
    DeviceNotification::removeListener(&m_aDeviceNotificationHelper);
    // Swapping with an empty vector frees the storage, which clear alone would keep.
    std::vector<VolumeInfo>().swap(m_collVolumeInfos);
    std::vector<ListenerEntry>().swap(m_collListeners);
    m_csVolInfos.destroy();
    m_csListeners.destroy();
    m_bInit = false;
}

unsigned VolumeManager::getNumVolumes()
{
    if (!m_bInit)
        return 0;
    // Pending device notifications are handled first, so the count reflects them.
    DeviceNotification::checkForChanges();
    LockRecordGuard lock(m_csVolInfos);
    return static_cast<unsigned>(m_collVolumeInfos.size());
}

bool VolumeManager::getVolumeInfo(unsigned uIndex, VolumeInfo& info)
{
    if (!m_bInit)
        return false;
    DeviceNotification::checkForChanges();
    LockRecordGuard lock(m_csVolInfos);
    if (uIndex >= m_collVolumeInfos.size())
        return false;
    info = m_collVolumeInfos[uIndex];
    return true;
}

void VolumeManager::onVolumeChange(eVolumeChange change, const VolumeInfo& info)
{
    if (!m_bInit)
        return;
    // Name and kind are copied from the list entry into the result, because an unmounted volume's
    // entry is erased below.
    VolumeInfo result = info;
    {
        LockRecordGuard lock(m_csVolInfos);
        // A mount rescans first, so the new volume is in the list when it is looked up.
        if (change == eVolumeMounted)
            _rescan();
        // Reference 0 means none (the home folder has it): it names no volume.
        const auto it = info.nVolumeRef == 0
                            ? m_collVolumeInfos.end()
                            : std::find_if(m_collVolumeInfos.begin(), m_collVolumeInfos.end(),
                                           [&info](const VolumeInfo& v) { return v.nVolumeRef == info.nVolumeRef; });
        if (it != m_collVolumeInfos.end()) {
            result.sName = it->sName;
            result.uKind = it->uKind;
            if (change == eVolumeUnmounted)
                m_collVolumeInfos.erase(it);
        }
    }
    // The volume lock is already released here, so listener callbacks run without holding it.
    LockRecordGuard lock(m_csListeners);
    // Listeners are called in reverse order of registration, newest first.
    for (auto it = m_collListeners.rbegin(); it != m_collListeners.rend(); ++it) {
        // An empty name filter or a zero reference filter matches every volume.
        if (!it->sNameFilter.empty() && it->sNameFilter != result.sName)
            continue;
        if (it->nVolumeRefFilter != 0 && it->nVolumeRefFilter != info.nVolumeRef)
            continue;
        it->pListener->onVolumeChange(change, result);
    }
}

void VolumeManager::addListener(const ListenerEntry& entry)
{
    if (!m_bInit || !entry.pListener)
        return;
    LockRecordGuard lock(m_csListeners);
    // Duplicates are not checked; removeListener drops every entry for the pointer.
    m_collListeners.push_back(entry);
}

void VolumeManager::removeListener(VolumeChangeListener* pListener)
{
    if (!m_bInit)
        return;
    LockRecordGuard lock(m_csListeners);
    m_collListeners.erase(std::remove_if(m_collListeners.begin(), m_collListeners.end(),
                                         [pListener](const ListenerEntry& e) { return e.pListener == pListener; }),
                          m_collListeners.end());
}

} // namespace GP
} // namespace OM
