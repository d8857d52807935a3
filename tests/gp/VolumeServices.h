#pragma once
// Helpers shared by the file-name, file-type and volume tests.

#include <string>

#include "Linux/MountTable.h"
#include "OM/GP/CriticalSection.h"
#include "OM/GP/DeviceNotification.h"
#include "OM/GP/FileTypeManager.h"
#include "OM/GP/VolumeManager.h"

namespace omtest {

// Replaces the kernel's mount table for the life of the object. Calling
// set() again is a mount or unmount as the kernel would report it: mounts
// that stay keep their names and references.
class MountTableOverride {
public:
    explicit MountTableOverride(const std::string& text) { set(text); }
    ~MountTableOverride() { OM::GP::Linux::setMountTableOverride(nullptr); }
    MountTableOverride(const MountTableOverride&) = delete;
    MountTableOverride& operator=(const MountTableOverride&) = delete;

    void set(const std::string& text) { OM::GP::Linux::setMountTableOverride(&text); }
};

// The start-up steps of the library that the volume list needs (the lock
// pool, the notification's listener lock, initOS, the list), and their stop.
class VolumeServices {
public:
    VolumeServices()
    {
        OM::GP::CriticalSection::staticInit();
        OM::GP::DeviceNotification::m_aListenerCS.init();
        OM::GP::DeviceNotification::initOS();
        OM::GP::DeviceNotification::m_bInit = true;
        OM::GP::VolumeManager::init();
    }
    ~VolumeServices()
    {
        OM::GP::VolumeManager::deInit();
        OM::GP::DeviceNotification::deInitOS();
        OM::GP::DeviceNotification::m_bInit = false;
        OM::GP::DeviceNotification::m_aListenerCS.deInit();
        OM::GP::CriticalSection::staticDeInit();
    }
    VolumeServices(const VolumeServices&) = delete;
    VolumeServices& operator=(const VolumeServices&) = delete;
};

// The standard file types for the life of the object.
class FileTypes {
public:
    FileTypes() { OM::GP::FileTypeManager::init(); }
    ~FileTypes() { OM::GP::FileTypeManager::deInit(); }
    FileTypes(const FileTypes&) = delete;
    FileTypes& operator=(const FileTypes&) = delete;
};

} // namespace omtest
