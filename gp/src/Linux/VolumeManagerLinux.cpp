// The volume list and device notification on Linux: the home folder comes
// from the password database, the volumes from the mount table, and mount
// changes are found by comparing mount tables when the list is consulted.

#include "OM/GP/DeviceNotification.h"
#include "OM/GP/VolumeManager.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <unordered_set>
#include <vector>

#include "Linux/MountTable.h"

namespace OM {
namespace GP {

namespace {

// The mount table as the notification last reported it; null before initOS.
// Guarded by the listener lock.
std::shared_ptr<const Linux::MountSnapshot> s_pLastSeen;

// The home folder of the user the process runs as, from the password
// database (the program reads no environment variable); "" when unknown.
std::string homeFolder()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw;
    passwd* pResult = nullptr;
    while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &pResult) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (!pResult || !pResult->pw_dir || pResult->pw_dir[0] != '/')
        return std::string();
    return pResult->pw_dir;
}

} // namespace

void VolumeManager::_rescan()
{
    m_collVolumeInfos.clear();
    const auto pMounts = Linux::currentMounts();

    const std::string sHome = homeFolder();
    if (!sHome.empty()) {
        WString sName = pMounts->toColonPath(sHome.data(), sHome.size());
        if (!sName.empty() && sName.back() == u':')
            sName.pop_back();
        if (!sName.empty() || sHome == "/") {
            VolumeInfo home;
            home.sName = std::move(sName);
            home.uKind = eVolumeHomeFolder;
            m_collVolumeInfos.push_back(std::move(home));
        }
    }

    for (const Linux::Volume& v : pMounts->volumes()) {
        VolumeInfo info;
        info.sName = v.sName;
        info.uKind = v.uKind;
        info.nVolumeRef = v.nRef;
        m_collVolumeInfos.push_back(std::move(info));
    }
}

void DeviceNotificationHelper::onVolumeChanged(eState state, const short& volumeReference)
{
    VolumeInfo info;
    info.nVolumeRef = volumeReference;
    // The name of a volume that is gone can no longer be asked for: it stays
    // empty, and the list supplies the one it had.
    const auto pMounts = Linux::currentMounts();
    for (const Linux::Volume& v : pMounts->volumes()) {
        if (v.nRef == volumeReference) {
            info.sName = v.sName;
            break;
        }
    }
    VolumeManager::onVolumeChange(state != eArrived ? eVolumeUnmounted : eVolumeMounted, info);
}

bool DeviceNotification::initOS()
{
    if (m_aListenerCS.isInitialized())
        m_aListenerCS.enter();
    s_pLastSeen = Linux::currentMounts();
    if (m_aListenerCS.isInitialized())
        m_aListenerCS.leave();
    return true;
}

void DeviceNotification::deInitOS()
{
    if (m_aListenerCS.isInitialized())
        m_aListenerCS.enter();
    s_pLastSeen.reset();
    if (m_aListenerCS.isInitialized())
        m_aListenerCS.leave();
}

void DeviceNotification::checkForChanges()
{
    if (!m_bInit || !m_aListenerCS.isInitialized())
        return;
    struct Guard {
        Guard() { m_aListenerCS.enter(); }
        ~Guard() { m_aListenerCS.leave(); }
    } guard;
    const auto pNow = Linux::currentMounts();
    if (!s_pLastSeen || pNow == s_pLastSeen)
        return;
    std::unordered_set<short> before;
    for (const Linux::Volume& v : s_pLastSeen->volumes())
        before.insert(v.nRef);
    std::unordered_set<short> after;
    for (const Linux::Volume& v : pNow->volumes())
        after.insert(v.nRef);
    const auto pBefore = s_pLastSeen;
    // Taken as seen before anything is reported, so that a listener that
    // consults the list meanwhile reports nothing twice.
    s_pLastSeen = pNow;
    for (const Linux::Volume& v : pBefore->volumes())
        if (!after.count(v.nRef))
            onVolumeChanged(DeviceNotificationListener::eRemoved, v.nRef);
    for (const Linux::Volume& v : pNow->volumes())
        if (!before.count(v.nRef))
            onVolumeChanged(DeviceNotificationListener::eArrived, v.nRef);
}

} // namespace GP
} // namespace OM
