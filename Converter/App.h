#pragma once
// The converter's application object: starts and stops the services, parses
// the command line, runs one of the three modes (crate, folder, database) and
// watches the stop request of a controlling process.

#include "Converter/SeratoPlaylistConverter.h"
#include "Converter/TrackWriteBatch.h"

#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"
#include "OM/GP/FileTypeManager.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class ContentCollectionMgr;
class ContentEntryTrack;

namespace OM {
namespace UIA {
class Socket;
}
} // namespace OM

// Deletes a folder with everything in it. Symbolic links are removed, never
// followed, and nothing outside the folder is touched.
bool removeDirRecursive(const OM::GP::FileName& dir);

class App {
public:
    enum eMode : std::int32_t {
        eModeCrate = 0,
        eModeFolder = 1,
        eModeDatabase = 2,
    };

    // The loopback port a controlling process listens on for the stop request.
    static constexpr std::uint16_t kStopRequestPort = 29384;

    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Starts the services; false when start-up failed, with everything it
    // had started stopped again.
    bool init();
    // Stops the services; always true.
    bool deInit();
    // The result code of the run: 0 success, 1 bad command line, 2 a part
    // of the library missing or not read, 3 stopped, 4 a failure of the
    // mode.
    int run(int argc, const char** argv);
    bool initOptions(int argc, const char** argv);
    void printConverterErrors(SeratoPlaylistConverter::eErrors error, const OM::GP::FileName& file,
                              const std::string& sWhy = std::string(), const std::string& sDamage = std::string());
    // The error line, without its line end, for a Serato file that could
    // not be read (or a crate whose playlist could not be made). sWhy is the
    // system's cause when it refused to open or read the file
    // (SeratoPlaylistConverter::m_sReadError), and the line then gives it;
    // sDamage is where its bytes failed the read, or its version not known
    // (SeratoPlaylistConverter::m_sDamage), which the line gives after its
    // usual words.
    static std::string converterErrorLine(SeratoPlaylistConverter::eErrors error, const OM::GP::FileName& file,
                                          const std::string& sWhy = std::string(),
                                          const std::string& sDamage = std::string());

    // The line, without its line end, for a crate read whole that passed
    // over bytes or empty track records (SeratoPlaylistConverter::
    // m_sPassedOver, not empty): no track was lost, and the result stays.
    static std::string passedOverLine(const OM::GP::FileName& crate, const std::string& sPassed);

    int processPlaylist(OM::GP::FileName& crate);
    int processFolder();
    int processDatabase();
    int processSubCratesFolder();
    bool convertSeratoFileToZendrix(const OM::GP::FileName& file);

    void initSocket();
    // True when the run must stop: a controlling process sent the stop
    // request, or the process was sent SIGINT, SIGTERM or SIGHUP.
    bool checkIfUserInterrupted();

    static App* s_Singleton;

    // Read by the tests.
    std::int32_t getMode() const { return m_nMode; }
    const OM::GP::FileName& getPath() const { return m_path; }
    bool getOverwrite() const { return m_bOverwrite; }
    bool getIterative() const { return m_bIterative; }
    const OM::GP::FileName& getTempDir() const { return m_tempDir; }
    const OM::GP::FileName& getTempDir2() const { return m_tempDir2; }
    const SmartPtr<ContentCollectionMgr>& getCollectionMgr() const { return m_spCollectionMgr; }

private:
    // The path argument of p, f or d as a colon path: taken from the working
    // folder when relative, resolved (symbolic links, "." and "..") when it
    // names something, and decoded as UTF-8.
    static OM::GP::WString commandLinePath(const char* pText);
    // The merge-mode line every mode prints before its first track.
    void announceMergeMode() const;
    // The collection as the track loops' batches see it: the work track's
    // entry, and the entries whose writes fail when their batch completes.
    TrackWriteBatch::Entries batchEntries();
    // A write that failed when its batch completed leaves the file as the
    // write found it, or gone: the entry's size and stamp say so, not the
    // state the write would have left.
    void describeFileAfterFailedWrite(ContentEntryPrimaryKey key, const ReplaceBatch::Outcome& outcome);
    // Writes the collection with its list tree as the file sName in the
    // folder of `place`, between the progress line's start pszProgress (the
    // name and "] ... " follow) and "done"; on failure a line end and the
    // error line's start pszError followed by the file's path, both to
    // standard error. Returns 0, or 4 when the file was not written.
    int exportCollection(const OM::GP::FileName& place, const OM::GP::WString& sName, const char* pszProgress,
                         const char* pszError);
    // The readers of a mode tell of each track path that names a folder:
    // the first time a folder is named, it is kept for reportFolders.
    void keepFolder(const OM::GP::FileName& folder);
    // The reader of the mode's Serato files, telling keepFolder.
    SeratoPlaylistConverter makeConverter();
    // One line on standard error for each folder kept, which then are no
    // longer kept.
    void reportFolders();
    // Undoes the start-up steps done so far, in reverse order.
    void stopServices();
    // SIGINT, SIGTERM and SIGHUP become the stop request, polled between
    // tracks like the controlling process's; a signal the process was started
    // with ignored (nohup) stays ignored. SIGPIPE and SIGXFSZ are ignored
    // from then on, so that a closed standard output or a file-size limit
    // fails a write instead of ending the run amid its replacements.
    static void watchSignals();
    // Gives the three stop signals back their former handling.
    static void unwatchSignals();
    // Makes the run's private folder in sTmpDir (ending in '/') and locks it
    // as this run's own; first removes the folders of runs that ended
    // without removing theirs.
    bool makeRunDir(const std::string& sTmpDir);

    std::int32_t m_nMode = eModeDatabase;
    OM::GP::FileName m_path;
    bool m_bOverwrite = false;
    bool m_bIterative = false;
    OM::GP::FileName m_tempDir;
    OM::GP::FileName m_tempDir2;
    bool m_bStopRequested = false;
    OM::GP::FileTypeGroupHandle m_hTrackGroup = 0;
    OM::GP::FileTypeGroupHandle m_hCrateGroup = 0;
    OM::GP::FileTypeManager::RegistrationHandle m_hRegistration;
    SmartPtr<ContentCollectionMgr> m_spCollectionMgr;
    // The folders the mode's Serato files name as tracks, in the order they
    // were first named, and their full paths.
    std::vector<OM::GP::FileName> m_folders;
    std::set<OM::GP::WString> m_setFolders;
    // Whether the sub-crates folder could not be listed, or entered: its
    // crates, or those after, are missing from the export.
    bool m_bSubCratesOutOfReach = false;
    // The crates of the sub-crates folder read into the tree.
    int m_nSubCratesRead = 0;
    // Whether a crate of the sub-crates folder could not be read whole
    // (damaged, of a version not known, or refused by the system at its
    // look, open or read): its tracks, or those after the damage, are
    // missing from its playlist. A crate gone since the folder was listed
    // is not counted.
    bool m_bSubCrateUnread = false;
    // The track a conversion reads each file into, made by the first one.
    SmartPtr<ContentEntryTrack> m_spWorkTrack;
    OM::UIA::Socket* m_pSocket = nullptr;

    // The private folder of this run that holds the two temporary folders,
    // and the descriptor that holds its lock.
    OM::GP::FileName m_runDir;
    int m_nRunDirLock = -1;
    // How far init got, so that a failed start and deInit stop exactly what
    // was started.
    int m_nStarted = 0;
};
