/*
 * Keeps a static list of device listeners and forwards volume changes to them. Each operation
 * takes m_aListenerCS through ListenerLock, and skips its work silently when that section has no
 * record yet, so adding, removing and notifying have no effect before the section is initialised.
 * Listeners are called in the order they were added, while the lock is held.
 */
#include "OM/GP/DeviceNotification.h"

#include <algorithm>

#include "OM/GP/VolumeManager.h"

namespace OM {
namespace GP {

namespace {

// The listener lock, when the library start gave it a record.
class ListenerLock {
public:
    // Whether the section is ready is read once, so the destructor leaves only a section this
    // object entered.
    ListenerLock() : m_bHeld(DeviceNotification::m_aListenerCS.isInitialized())
    {
        if (m_bHeld)
            DeviceNotification::m_aListenerCS.enter();
    }
    ~ListenerLock()
    {
        if (m_bHeld)
            DeviceNotification::m_aListenerCS.leave();
    }
    ListenerLock(const ListenerLock&) = delete;
    ListenerLock& operator=(const ListenerLock&) = delete;

    bool held() const { return m_bHeld; }

private:
    bool m_bHeld;
};

} // namespace

bool DeviceNotification::m_bInit = false;
std::list<DeviceNotificationListener*> DeviceNotification::m_collListeners;
CriticalSection DeviceNotification::m_aListenerCS;

void DeviceNotification::addListener(DeviceNotificationListener* pListener)
{
    ListenerLock lock;
    if (lock.held())
        m_collListeners.push_back(pListener);
}

void DeviceNotification::removeListener(DeviceNotificationListener* pListener)
{
    ListenerLock lock;
    if (!lock.held())
        return;
    const auto it = std::find(m_collListeners.begin(), m_collListeners.end(), pListener);
    if (it != m_collListeners.end())
        m_collListeners.erase(it);
}

void DeviceNotification::onVolumeChanged(DeviceNotificationListener::eState state, const short& volumeReference)
{
    ListenerLock lock;
    if (!lock.held())
        return;
    for (DeviceNotificationListener* pListener : m_collListeners)
        pListener->onVolumeChanged(state, volumeReference);
}

} // namespace GP
} // namespace OM
