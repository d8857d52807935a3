#pragma once
// Volume mounted and unmounted notifications, passed on to registered
// listeners.
//
// Linux has no volume events to subscribe to, and the process runs no thread
// of its own to watch for them. Instead checkForChanges() compares the mount
// table with the one it saw last and reports each volume that came or went;
// the volume list calls it whenever it is consulted. The mount table itself is
// read again only when the kernel reports a change (docs/paths.md).

#include <cstdint>
#include <list>

#include "OM/GP/CriticalSection.h"

namespace OM {
namespace GP {

class DeviceNotificationListener {
public:
    enum eState : int {
        eArrived = 0, // mounted
        eRemoved = 1, // unmounted
    };

    virtual void onDeviceChanged(eState state) {}
    virtual void onDeviceChangedDetail(eState state, const void* pDetail) {}
    // The only one ever called.
    virtual void onVolumeChanged(eState state, const short& volumeReference) = 0;

protected:
    ~DeviceNotificationListener() = default;
};

// The volume list's own listener: turns an event into a VolumeInfo for
// VolumeManager::onVolumeChange.
class DeviceNotificationHelper : public DeviceNotificationListener {
public:
    void onVolumeChanged(eState state, const short& volumeReference) override;
};

class DeviceNotification {
public:
    DeviceNotification() = delete;

    // Set by the library start once the listener lock has its record and
    // initOS() succeeded.
    static bool m_bInit;
    static std::list<DeviceNotificationListener*> m_collListeners;
    // A record of the lock pool, taken and given back by the library start
    // and stop; the listener operations do nothing while it has none.
    static CriticalSection m_aListenerCS;

    // The same listener may be added twice; remove takes out the first.
    static void addListener(DeviceNotificationListener* pListener);
    static void removeListener(DeviceNotificationListener* pListener);
    // Calls every listener, in the order added, under the listener lock.
    static void onVolumeChanged(DeviceNotificationListener::eState state, const short& volumeReference);

    // Takes the mount table as it is now as the one seen last; changes are
    // reported from here on. Never fails on Linux.
    static bool initOS();
    static void deInitOS();
    // Reports the volumes mounted and unmounted since the last look
    // (unmounted first), on the calling thread. Nothing before initOS().
    static void checkForChanges();
};

} // namespace GP
} // namespace OM
