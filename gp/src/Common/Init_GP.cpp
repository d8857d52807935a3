#include "OM/GP/Lib.h"

#include "OM/GP/Assertion.h"
#include "OM/GP/CriticalSection.h"
#include "OM/GP/DebugTrace.h"
#include "OM/GP/DeviceNotification.h"
#include "OM/GP/FileTypeManager.h"
#include "OM/GP/MessageCatalog.h"
#include "OM/GP/StackBase.h"
#include "OM/GP/SystemInfo.h"
#include "OM/GP/Thread.h"
#include "OM/GP/VolumeManager.h"

namespace OM {
namespace GP {

namespace {

// The failing place a fatal assertion names.
const char kSourceFile[] = "gp/src/Common/Init_GP";

const char kDefaultAppName[] = "Ombrial";

void setAppName(const WChar* name)
{
    int n = 0;
    if (!name) {
        for (; kDefaultAppName[n]; ++n)
            Lib::s_pAppName[n] = static_cast<WChar>(kDefaultAppName[n]);
    } else {
        for (; n < Lib::kMaxAppNameLength && name[n]; ++n)
            Lib::s_pAppName[n] = name[n];
        // Never keep the first half of a pair whose second half was cut off.
        if (n == Lib::kMaxAppNameLength && isHighSurrogate(Lib::s_pAppName[n - 1]))
            --n;
    }
    Lib::s_pAppName[n] = 0;
}

// Steps 5 to 11 of the start; false when one of them fails.
bool startServices()
{
    SystemInfo::init();

    // Every critical section takes its record from this pool, so nothing
    // that locks may run before it.
    CriticalSection::staticInit();

    Atomic::StackBase::staticInit();

    if (!Thread::initMainThread())
        return false;

    if (!FileTypeManager::init())
        return false;

    if (!DeviceNotification::m_bInit) {
        if (!DeviceNotification::m_aListenerCS.init())
            return false;
        if (!DeviceNotification::initOS()) {
            DeviceNotification::m_aListenerCS.deInit();
            return false;
        }
        DeviceNotification::m_bInit = true;
    }

    return VolumeManager::init();
}

void stopDeviceNotification()
{
    if (DeviceNotification::m_bInit) {
        DeviceNotification::deInitOS();
        DeviceNotification::m_bInit = false;
    }
    // Also when the start stopped between taking the record and setting the
    // flag: the record must be back before the pool goes.
    if (DeviceNotification::m_aListenerCS.isInitialized())
        DeviceNotification::m_aListenerCS.deInit();
}

} // namespace

bool Lib::s_bInitialized = false;
FileTypeMacMagic Lib::s_appSignature = 0x3F3F3F3F; // "????"
WChar Lib::s_pAppName[Lib::kMaxAppNameLength + 1] = {};

void Lib::initLocale(void* bundle, const char* localeName)
{
    GetTextLoader::initLocale(bundle, localeName);
}

void Lib::checkVersionAndFlavour(int version, int flavour)
{
    if (version != kVersion)
        Assertion::DoFail(kSourceFile, __LINE__, nullptr);
    if ((flavour & 0xFFFF) != kFlavour)
        Assertion::DoFail(kSourceFile, __LINE__, nullptr);
    if ((static_cast<unsigned>(flavour) >> 16) != 0)
        Assertion::DoFail(kSourceFile, __LINE__, nullptr);
}

bool Lib::init(FileTypeMacMagic signature, const WChar* appName, int version, int flavour)
{
    if (s_bInitialized)
        Assertion::DoFail(kSourceFile, __LINE__, nullptr);
    checkVersionAndFlavour(version, flavour);

    s_appSignature = signature;
    setAppName(appName);

    bool started = false;
    try {
        started = startServices();
    } catch (...) {
        started = false;
    }
    if (!started) {
        deInit();
        return false;
    }
    s_bInitialized = true;
    return true;
}

void Lib::deInit()
{
    if (FileTypeManager::isInitialized())
        FileTypeManager::deInit();
    if (VolumeManager::isInitialized())
        VolumeManager::deInit();
    stopDeviceNotification();
    Thread::deInitMainThread();
    Atomic::StackBase::staticDeinit();
    CriticalSection::staticDeInit();
    DebugTrace::clearGroupFilter();
    s_bInitialized = false;
}

} // namespace GP
} // namespace OM
