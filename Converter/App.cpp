#include "Converter/App.h"
#include "Converter/ConsoleText.h"
#include "Converter/CrateEntries.h"

#include "Converter/SeratoDecoder.h"
#include "Converter/UnicodeFormLookup.h"

#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"
#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Media/CoverArtManager.h"
#include "Base/Media/StripeManager.h"
#include "Base/Media/TransientManager.h"
#include "Base/Utils/Log.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/RemovableDrives.h"
#include "Base/Utils/TempOwnership.h"
#include "Base/Utils/ZendrixFileTypes.h"

#include "OM/GP/DiskLookupScope.h"
#include "OM/GP/FileManager.h"
#include "OM/GP/Lib.h"
#include "OM/GP/String.h"
#include "OM/GP/Thread.h"
#include "OM/UIA/Socket.h"
#include "OM/XML/Lib.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

using OM::GP::FileManager;
using OM::GP::FileName;
using OM::GP::FileTypeManager;
using OM::GP::WString;

App* App::s_Singleton = nullptr;

namespace {

constexpr int kXmlLibVersion = 0x2000000;

// Start-up stages, in the order App::init passes them.
enum eStage : int {
    eStageNone = 0,
    eStageGP,
    eStageXML,
    eStageFileTypes,
    eStageRegistration,
    eStageTrackServices, // removable drives, track statics, deferred deletion, chunk table, primary keys
    eStageTempDirs,
    eStageMedia,
    eStageCollection,
    eStageSocket,
};

// The end of the line of a path named on the command line whose look found
// nothing to use (nError, the look's errno): nothing there, or the system's
// refusal to let it be looked at (a folder on the way that may not be
// entered, a failing drive), with the cause.
std::string whyNotLookedAt(int nError)
{
    const std::string sWhy = SeratoPlaylistConverter::causeOf(nError);
    return sWhy.empty() ? "does not exist" : "can not be looked at: " + sWhy;
}

} // namespace

App::App()
{
    m_path.reset();
    s_Singleton = this;
}

App::~App()
{
    s_Singleton = nullptr;
    m_spWorkTrack.reset();
    m_spCollectionMgr.reset();
}

bool App::init()
{
    // First: a signal from here on stops the run between tracks instead of
    // ending the process with new files waiting beside their originals.
    watchSignals();
    OM::GP::Lib::initLocale(nullptr, nullptr);
    if (!OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour)) {
        unwatchSignals();
        return false;
    }
    m_nStarted = eStageGP;
    if (!OM::XML::Lib::init(kXmlLibVersion, OM::GP::Lib::kFlavour)) {
        stopServices();
        return false;
    }
    m_nStarted = eStageXML;

    ZendrixFileTypes::staticInit();
    m_nStarted = eStageFileTypes;

    const ZendrixFileTypes* pTypes = ZendrixFileTypes::getInstance();
    m_hRegistration = FileTypeManager::beginRegister();
    m_hTrackGroup = FileTypeManager::registerGroup(u"Serato Tracks", u"Serato Tracks");
    for (OM::GP::FileTypeHandle hType :
         {pTypes->m_hTypeMP3, pTypes->m_hTypeWAV, pTypes->m_hTypeAIFF, pTypes->m_hTypeMP4, pTypes->m_hTypeOGG})
        FileTypeManager::registerTypeInGroup(hType, m_hTrackGroup);
    m_hCrateGroup = FileTypeManager::registerGroup(u"Serato Crates", u"Serato Crates");
    const OM::GP::FileTypeHandle hCrate = FileTypeManager::registerType(
        u"Serato Crate File", u"Serato Crate File", u"crate", 0x63726174 /* 'crat' */, m_hCrateGroup);
    FileTypeManager::registerTypeInGroup(hCrate, m_hCrateGroup);
    FileTypeManager::endRegister(m_hRegistration);
    m_nStarted = eStageRegistration;

    RemovableDrives::init(nullptr);
    ContentEntryTrack::staticInit();
    RefCount::staticInit();
    MetadataCodec::initChunkMap();
    // Before any tag is read: the tag readers hand their Serato markers on.
    TagHandOver::setSeratoMarkerReceiver(&SeratoDecoder::receiveSeratoMarkers);
    PrimaryKeyManager::getInstance()->init();
    m_nStarted = eStageTrackServices;

    // The caches live in a folder of this run only: fixed names in a shared
    // temporary folder could be made beforehand by another user, or point
    // through a symbolic link at someone's files, and two runs would delete
    // each other's caches. The user's temporary-items folder may itself be
    // taken by another user, who must not be able to stop our runs: the
    // run's fresh folder is then made right in the shared temporary
    // directory, just as private.
    FileName tmp;
    if (!FileManager::getTmpDir(tmp) && !FileManager::getSharedTmpDir(tmp)) {
        stopServices();
        return false;
    }
    std::string sTmpDir = tmp.getSystemPath(false);
    if (sTmpDir.empty() || sTmpDir.back() != '/')
        sTmpDir += '/';
    if (!makeRunDir(sTmpDir)) {
        stopServices();
        return false;
    }
    m_nStarted = eStageTempDirs;
    if (m_runDir.empty() || !FileManager::createDir(m_tempDir) || !FileManager::createDir(m_tempDir2)) {
        stopServices();
        return false;
    }

    StripeManager::init(m_tempDir);
    TransientManager::init(m_tempDir);
    CoverArtManager::staticInit(m_tempDir2);
    m_nStarted = eStageMedia;

    m_spCollectionMgr = ContentCollectionMgr::create(nullptr, true, OM::GP::HThread());
    if (!m_spCollectionMgr) {
        stopServices();
        return false;
    }
    m_spCollectionMgr->enableTagUpdates(false);
    m_spCollectionMgr->enableCheckReadablity(false);
    m_spCollectionMgr->enableCollectionList(false);
    m_nStarted = eStageCollection;

    initSocket();
    m_nStarted = eStageSocket;
    return true;
}

bool App::deInit()
{
    stopServices();
    return true;
}

void App::stopServices()
{
    if (m_pSocket) {
        m_pSocket->close();
        delete m_pSocket;
        m_pSocket = nullptr;
    }
    m_spWorkTrack.reset();
    if (m_spCollectionMgr) {
        m_spCollectionMgr->deleteAllEntries(ContentCollectionMgr::eTrackDeleteNone);
        m_spCollectionMgr->reset(false);
        m_spCollectionMgr.reset();
    }
    if (m_nStarted >= eStageMedia) {
        CoverArtManager::staticDeinit();
        TransientManager::deInit();
        StripeManager::deInit();
    }
    if (m_nStarted >= eStageTempDirs) {
        if (m_tempDir.getKind() == FileName::eKindDir)
            removeDirRecursive(m_tempDir);
        if (m_tempDir2.getKind() == FileName::eKindDir)
            removeDirRecursive(m_tempDir2);
        if (m_runDir.getKind() == FileName::eKindDir)
            removeDirRecursive(m_runDir);
    }
    // Unlocked only once removed: no other run takes it meanwhile.
    if (m_nRunDirLock >= 0) {
        ::close(m_nRunDirLock);
        m_nRunDirLock = -1;
    }
    if (m_nStarted >= eStageTrackServices) {
        PrimaryKeyManager::getInstance()->deInit();
        PrimaryKeyManager::destroy();
        TagHandOver::setSeratoMarkerReceiver(nullptr);
        MetadataCodec::deInitChunkMap();
        ContentEntryTrack::staticDeinit();
        RemovableDrives::deInit();
        RefCount::staticDeInit();
    }
    if (m_nStarted >= eStageRegistration)
        FileTypeManager::unregister(m_hRegistration);
    if (m_nStarted >= eStageFileTypes)
        ZendrixFileTypes::staticDeinit();
    if (m_nStarted >= eStageXML) {
        Log::deInit();
        OM::XML::Lib::deInit();
    }
    if (m_nStarted >= eStageGP)
        OM::GP::Lib::deInit();
    m_nStarted = eStageNone;
    unwatchSignals();
}

bool App::makeRunDir(const std::string& sTmpDir)
{
    static constexpr char kPrefix[] = "cratevert-";
    static constexpr std::size_t kRandom = 6; // the X of mkdtemp's template
    // Left by runs that were killed or lost their power: folders of this
    // user's that no running converter holds.
    TempOwnership::removeUnowned(
        sTmpDir, TempOwnership::eKind::eFolder,
        [](std::string_view sName) {
            if (sName.size() != sizeof kPrefix - 1 + kRandom || sName.compare(0, sizeof kPrefix - 1, kPrefix) != 0)
                return false;
            for (const char c : sName.substr(sizeof kPrefix - 1)) {
                if (!std::isalnum(static_cast<unsigned char>(c)))
                    return false;
            }
            return true;
        },
        ::geteuid());
    // A sweep of another run starting now may take a folder between its
    // making and its lock: then another is made.
    static constexpr int kAttempts = 8;
    for (int nAttempt = 0; nAttempt < kAttempts && m_nRunDirLock < 0; ++nAttempt) {
        std::string sRunDir = sTmpDir + kPrefix + std::string(kRandom, 'X');
        if (!::mkdtemp(&sRunDir[0]))
            return false;
        m_nRunDirLock = TempOwnership::claimFolder(sRunDir);
        if (m_nRunDirLock < 0) {
            ::rmdir(sRunDir.c_str());
            continue;
        }
        const WString sRunDir16 =
            FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>((sRunDir + '/').c_str()));
        m_runDir.setPath(sRunDir16, FileName::eVolumeGiven);
        m_tempDir.setPath(sRunDir16 + u"Temp", FileName::eVolumeGiven);
        m_tempDir2.setPath(sRunDir16 + u"Temp_", FileName::eVolumeGiven);
    }
    return m_nRunDirLock >= 0;
}

int App::run(int argc, const char** argv)
{
    if (!initOptions(argc, argv))
        return 1;
    // Every track of a run lies below a few folders on a mount table that
    // rarely changes: each mode refreshes the table once per track.
    OM::GP::DiskLookupScope lookups;
    // Tracks the drive spells in another normalization form are looked up
    // in folder listings made once per run.
    UnicodeFormLookup forms;
    switch (m_nMode) {
    case eModeCrate:
        return processPlaylist(m_path);
    case eModeFolder:
        return processFolder();
    case eModeDatabase:
        return processDatabase();
    default:
        return 4;
    }
}

WString App::commandLinePath(const char* pText)
{
    // Paths arrive as the system's bytes (UTF-8); the platform turns them into
    // colon paths, keeping bytes that are no UTF-8 as they are.
    std::string sPath = pText;
    if (sPath.empty())
        return WString();
    if (sPath[0] != '/') {
        std::string sCwd(4096, '\0');
        while (!::getcwd(&sCwd[0], sCwd.size())) {
            if (errno != ERANGE || sCwd.size() > (1u << 20))
                return WString();
            sCwd.resize(sCwd.size() * 2);
        }
        sCwd.resize(sCwd.find('\0'));
        if (sCwd.empty() || sCwd.back() != '/')
            sCwd += '/';
        sPath = sCwd + sPath;
    }
    // The volume is the mount that really holds the object: a path through a
    // symbolic link (a link in the home folder to a drive's "_Serato_") or
    // through ".." would otherwise put it, and every track path taken from
    // it, on the volume the link lies on. A path that names nothing stays as
    // given, for the error line.
    if (char* pReal = ::realpath(sPath.c_str(), nullptr)) {
        sPath = pReal;
        std::free(pReal);
    }
    return FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sPath.c_str()));
}

bool App::initOptions(int argc, const char** argv)
{
    for (int i = 0; i < argc; ++i) {
        const char* pArg = argv[i];
        if (!pArg || (pArg[0] != '-' && pArg[0] != '\\') || pArg[1] == '\0')
            continue;
        const char cOption = pArg[1];
        std::int32_t nMode = 0;
        switch (cOption) {
        case 'r':
            m_bOverwrite = true;
            continue;
        case 'i':
            m_bIterative = true;
            continue;
        case 'p':
            nMode = eModeCrate;
            break;
        case 'f':
            nMode = eModeFolder;
            break;
        case 'd':
            nMode = eModeDatabase;
            break;
        default:
            continue;
        }
        if (pArg[2] != ':')
            return false;
        const WString sPath = commandLinePath(pArg + 3);
        FileName name;
        if (nMode == eModeCrate) {
            name.setFull(sPath);
            // A folder, a pipe or a device is no crate: said so, and never
            // opened (a pipe would wait for a writer).
            std::string sWhyNot = whyNoCrateFile(name.getSystemPath(false));
            int nError = 0;
            if (sWhyNot.empty() && !FileManager::existsFile(name, nError))
                sWhyNot = whyNotLookedAt(nError);
            if (!sWhyNot.empty()) {
                std::cerr << "error: file [" << consolePath(name) << "] " << sWhyNot << std::endl;
                return false;
            }
        } else {
            if (!sPath.empty())
                name.setPath(sPath, FileName::eVolumeGiven);
            // A folder the system will not let be looked at (one on the way
            // may not be entered) is told with the cause.
            int nError = 0;
            if (!FileManager::existsDir(name, nError)) {
                std::cerr << "error: directory [" << consolePath(name) << "] " << whyNotLookedAt(nError) << std::endl;
                return false;
            }
        }
        m_nMode = nMode;
        m_path = name;
    }
    return true;
}

void App::printConverterErrors(SeratoPlaylistConverter::eErrors error, const FileName& file, const std::string& sWhy,
                               const std::string& sDamage)
{
    std::cerr << std::endl << converterErrorLine(error, file, sWhy, sDamage) << std::endl;
}

std::string App::converterErrorLine(SeratoPlaylistConverter::eErrors error, const FileName& file,
                                    const std::string& sWhy, const std::string& sDamage)
{
    const std::string sPath = consolePath(file);
    if (!sWhy.empty())
        return "error: can not read crate/database [" + sPath + "]: " + sWhy;
    // The lines users and their scripts know stay as they were; where the
    // bytes tell the cause, it follows them.
    const std::string sCause = sDamage.empty() ? std::string() : " (" + sDamage + ")";
    switch (error) {
    case SeratoPlaylistConverter::eUnknownVersion:
        return "error: can not parse crate/database [" + sPath + "] because Version is unknown !" + sCause;
    case SeratoPlaylistConverter::eNoTracks:
        return "error: crate/database [" + sPath + "] does not contain any tracks !";
    case SeratoPlaylistConverter::eNoPlaylist:
        return "error: can not make a playlist of crate [" + sPath +
               "]: a level of its name is empty or holds more folders than a tree takes";
    default:
        return "error: unknown error during parsing of crate/database [" + sPath + "] SORRY !!!" + sCause;
    }
}

std::string App::passedOverLine(const FileName& crate, const std::string& sPassed)
{
    return "warning: crate [" + consolePath(crate) + "]: passed over " + sPassed;
}
