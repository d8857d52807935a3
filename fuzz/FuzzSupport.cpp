#include "FuzzSupport.h"

#include "Base/Database/ContentCollection.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Media/CoverArtManager.h"
#include "Base/Media/StripeManager.h"
#include "Base/Media/TransientManager.h"
#include "Base/Utils/Log.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/RemovableDrives.h"
#include "Base/Utils/ZendrixFileTypes.h"

#include "OM/GP/FileTypeManager.h"
#include "OM/GP/Lib.h"
#include "OM/GP/Thread.h"
#include "OM/XML/Lib.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <system_error>

using OM::GP::FileName;
using OM::GP::FileTypeManager;

namespace omfuzz {

namespace {

constexpr int kXmlLibVersion = 0x2000000;
// Keys held before the services are started again.
constexpr std::size_t kMaxPrimaryKeys = 2000;

struct State {
    bool bStarted = false;
    bool bAtExit = false;
    std::string sWorkDir;
    FileName mediaDir;
    FileName mediaDir2;
    FileTypeManager::RegistrationHandle hRegistration;
    SmartPtr<ContentCollectionMgr> spManager;
};

State& state()
{
    static State* pState = new State; // outlives every static destructor
    return *pState;
}

[[noreturn]] void fail(const char* pWhat)
{
    std::fprintf(stderr, "fuzz harness: %s\n", pWhat);
    std::abort();
}

void makeDir(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        fail("cannot make a work folder");
}

SmartPtr<ContentCollectionMgr> makeManager()
{
    SmartPtr<ContentCollectionMgr> spManager = ContentCollectionMgr::create(nullptr, true, OM::GP::HThread());
    if (!spManager)
        fail("no collection manager");
    spManager->enableTagUpdates(false);
    spManager->enableCheckReadablity(false);
    spManager->enableCollectionList(false);
    return spManager;
}

void startAll()
{
    State& s = state();
    OM::GP::Lib::initLocale(nullptr, nullptr);
    if (!OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour))
        fail("platform library did not start");
    if (!OM::XML::Lib::init(kXmlLibVersion, OM::GP::Lib::kFlavour))
        fail("XML library did not start");
    ZendrixFileTypes::staticInit();

    // The converter's own registrations (tracks and crates).
    const ZendrixFileTypes* pTypes = ZendrixFileTypes::getInstance();
    s.hRegistration = FileTypeManager::beginRegister();
    const OM::GP::FileTypeGroupHandle hTracks = FileTypeManager::registerGroup(u"Serato Tracks", u"Serato Tracks");
    for (OM::GP::FileTypeHandle hType :
         {pTypes->m_hTypeMP3, pTypes->m_hTypeWAV, pTypes->m_hTypeAIFF, pTypes->m_hTypeMP4, pTypes->m_hTypeOGG})
        FileTypeManager::registerTypeInGroup(hType, hTracks);
    const OM::GP::FileTypeGroupHandle hCrates = FileTypeManager::registerGroup(u"Serato Crates", u"Serato Crates");
    const OM::GP::FileTypeHandle hCrate = FileTypeManager::registerType(
        u"Serato Crate File", u"Serato Crate File", u"crate", 0x63726174 /* 'crat' */, hCrates);
    FileTypeManager::registerTypeInGroup(hCrate, hCrates);
    FileTypeManager::endRegister(s.hRegistration);

    RemovableDrives::init(nullptr);
    ContentEntryTrack::staticInit();
    RefCount::staticInit();
    PrimaryKeyManager::getInstance()->init();

    s.mediaDir = fileNameOf(s.sWorkDir + "Temp/", true);
    s.mediaDir2 = fileNameOf(s.sWorkDir + "Temp_/", true);
    StripeManager::init(s.mediaDir);
    TransientManager::init(s.mediaDir);
    CoverArtManager::staticInit(s.mediaDir2);

    s.spManager = makeManager();
    s.bStarted = true;
}

void stopAll()
{
    State& s = state();
    if (!s.bStarted)
        return;
    s.spManager->deleteAllEntries(ContentCollectionMgr::eTrackDeleteNone);
    s.spManager->reset(false);
    s.spManager.reset();
    CoverArtManager::staticDeinit();
    TransientManager::deInit();
    StripeManager::deInit();
    PrimaryKeyManager::getInstance()->deInit();
    PrimaryKeyManager::destroy();
    ContentEntryTrack::staticDeinit();
    RemovableDrives::deInit();
    RefCount::staticDeInit();
    FileTypeManager::unregister(s.hRegistration);
    ZendrixFileTypes::staticDeinit();
    Log::deInit();
    OM::XML::Lib::deInit();
    OM::GP::Lib::deInit();
    s.bStarted = false;
}

constexpr char kWorkDirPrefix[] = "omfuzz-";

void stopAtExit()
{
    stopAll();
    std::error_code error;
    std::filesystem::remove_all(state().sWorkDir, error);
}

// A fuzzer that dies of a finding never reaches its exit handler, so its
// work folder ("omfuzz-<pid>-XXXXXX") is removed by the next start once no
// process of that id is left.
void removeOrphanedWorkDirs(const std::string& sBase)
{
    DIR* pDir = ::opendir(sBase.c_str());
    if (!pDir)
        return;
    while (const dirent* pEntry = ::readdir(pDir)) {
        const char* pName = pEntry->d_name;
        if (std::strncmp(pName, kWorkDirPrefix, sizeof(kWorkDirPrefix) - 1) != 0)
            continue;
        char* pEnd = nullptr;
        const long nPid = std::strtol(pName + sizeof(kWorkDirPrefix) - 1, &pEnd, 10);
        if (nPid <= 0 || !pEnd || *pEnd != '-')
            continue;
        if (::kill(static_cast<pid_t>(nPid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat info;
        const std::string sPath = sBase + pName;
        if (::lstat(sPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            continue;
        std::error_code error;
        std::filesystem::remove_all(sPath, error);
    }
    ::closedir(pDir);
}

} // namespace

void startServices()
{
    State& s = state();
    if (s.bStarted)
        return;
    if (s.sWorkDir.empty()) {
        // Memory-backed when there is such a place: every input is written.
        const std::string sBase = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
        removeOrphanedWorkDirs(sBase);
        std::string sTemplate = sBase + kWorkDirPrefix + std::to_string(::getpid()) + "-XXXXXX";
        if (!::mkdtemp(&sTemplate[0]))
            fail("cannot make the work folder");
        s.sWorkDir = sTemplate + "/";
        for (const char* pSub : {"Temp", "Temp_", "_Serato_"})
            makeDir(s.sWorkDir + pSub);
    }
    startAll();
    if (!s.bAtExit) {
        std::atexit(stopAtExit);
        s.bAtExit = true;
    }
}

const SmartPtr<ContentCollectionMgr>& manager()
{
    return state().spManager;
}

const std::string& workDir()
{
    return state().sWorkDir;
}

void writeInput(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot write the input file");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            fail("short write of the input file");
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        fail("cannot close the input file");
}

FileName fileNameOf(const std::string& path, bool bDir)
{
    const OM::GP::WString sColon = FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str()));
    FileName name;
    if (bDir)
        name.setPath(sColon, FileName::eVolumeGiven);
    else
        name.setFull(sColon);
    return name;
}

void clearMediaCaches()
{
    State& s = state();
    if (!s.bStarted)
        return;
    CoverArtManager::staticDeinit();
    for (const char* pSub : {"Temp/Stripes", "Temp/Transients", "Temp_/Coverart"}) {
        std::error_code error;
        std::filesystem::remove_all(s.sWorkDir + pSub, error);
        if (error)
            fail("cannot empty a cache folder");
    }
    if (!StripeManager::init(s.mediaDir) || !TransientManager::init(s.mediaDir) ||
        !CoverArtManager::staticInit(s.mediaDir2))
        fail("caches did not start again");
}

void resetAfterInput()
{
    State& s = state();
    // Emptying the collection gives every column table a fresh block of rows,
    // which costs more than most inputs: done only when the input left
    // something behind.
    const ContentCollection& collection = *s.spManager->getContentCollection();
    if (collection.getEntryCount() != 0 || !collection.getMusicFolders().empty() ||
        !s.spManager->getStructureMap().empty())
        s.spManager->reset(false);
    // Released objects are destroyed by the deletion thread a little later;
    // destroyed here, the input's allocations are all freed before it ends,
    // so a leak check runs only where something really stays behind.
    RefCount::processDelete(false);
    // The column tables are indexed by key, so they grow with the highest
    // key in use as well.
    if (PrimaryKeyManager::getInstance()->getCount() > kMaxPrimaryKeys) {
        stopAll();
        startAll();
    }
}

} // namespace omfuzz

// Undefined behaviour is a finding like any other: without this the checks
// report and carry on, and libFuzzer never sees them.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}
