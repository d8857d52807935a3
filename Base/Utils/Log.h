#pragma once
// The process-wide diagnostic log of the base library.
//
// Until init() every call returns at once; the converter never starts the
// log, so there it writes nothing. A started log keeps each line that passes
// the level filter in a history of the last 128 entries, hands it to the
// listeners, echoes it to standard output as UTF-8 and appends it to the log
// file as UTF-16 with a local-time prefix.
//
// Failed runtime checks of the base library never stop the process: they log
// "RTCheck failed: <source file> (<line>) !" at the error level, through
// OM_RTCHECK or Log::rtCheckFailed.

#include "Base/Utils/CallbackSink.h"

#include "OM/GP/CriticalSection.h"
#include "OM/GP/FileName.h"
#include "OM/GP/FileStream.h"
#include "OM/GP/Types.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <vector>

// The level of a line; lines above the log's verbosity are dropped. Any other
// value is filtered like a number and gets no prefix.
enum EVerbosity : int {
    eVerbosityError = 0,   // "ERROR: "
    eVerbosityWarning = 1, // "WARNING: "
    eVerbosityInfo = 2,    // no prefix
    eVerbosityTrace = 3,   // "TRC: "
    eVerbosityDebug = 4,   // "DBG: "
};

// One line as the history keeps it and the listeners get it: the text with
// its level prefix, without the time.
struct LogEntry {
    OM::GP::WString m_sText;
    EVerbosity m_eVerbosity = eVerbosityInfo;
};

// Called on the logging thread with the log's locks held: it must not wait
// for another thread that logs.
class LogListener {
public:
    virtual void onLogEntry(const LogEntry& entry) = 0;

protected:
    ~LogListener() = default;
};

class Log {
public:
    static constexpr std::size_t kHistorySize = 128;

    // Starts the log, appending to the file (made when missing; the name
    // must carry a file type). False, with the log not started, when the file
    // cannot be opened or no lock can be had. True at once when started.
    static bool init(const OM::GP::FileName& file);
    // Logs an empty line and "<<< LOG CLOSE, <date>", then stops the log and
    // closes the file. Nothing when the log is not started. No other thread
    // may log meanwhile.
    static void deInit();
    static bool isInited() { return s_bInited.load(std::memory_order_acquire); }

    static void log(EVerbosity eLevel, const OM::GP::WString& sText);
    // An empty line at the information level.
    static void cr();

    static void setEnabled(bool bEnabled) { s_bEnabled.store(bEnabled, std::memory_order_relaxed); }
    // The highest level that is logged; 2 (information) at start.
    static void setVerbosity(EVerbosity eVerbosity) { m_eVerbosity.store(eVerbosity, std::memory_order_relaxed); }

    // Any thread; the request takes effect with the next line logged, which
    // then sets *pbDone.
    static void addListener(LogListener* pListener, std::atomic<bool>* pbDone = nullptr);
    static void removeListener(LogListener* pListener, std::atomic<bool>* pbDone = nullptr);

    // A copy of the history, oldest first. It outlives deInit().
    static std::vector<LogEntry> getHistory();

    // Logs "RTCheck failed: %1% (%2%) !" at the error level, or
    // "RTCheck failed: %1% (%2%) ! %3%" with a reason, %1% being the source
    // file's path inside the source tree and %2% the line. Never throws.
    static void rtCheckFailed(const char* pFile, int nLine, const OM::GP::WChar* pReason = nullptr) noexcept;
    // The part of a compiler's source path (__FILE__) below the source tree.
    static OM::GP::WString sourcePath(const char* pFile);

private:
    static void logLine(EVerbosity eLevel, const OM::GP::WString& sText);

    static std::atomic<bool> s_bInited;
    static std::atomic<bool> s_bEnabled;
    static std::atomic<int> m_eVerbosity;
    static OM::GP::CriticalSection m_cs;
    static OM::GP::FileStream s_fs;
    static std::deque<LogEntry> m_history;
    static CallbackSink m_callbackSinkLogSink;
};

// True when the condition holds; otherwise logs the failed check of this
// source line and gives false. The process goes on either way.
#define OM_RTCHECK(cond) ((cond) ? true : (::Log::rtCheckFailed(__FILE__, __LINE__), false))
// The same with a UTF-16 reason (u"...") after the line.
#define OM_RTCHECK_MSG(cond, reason) ((cond) ? true : (::Log::rtCheckFailed(__FILE__, __LINE__, reason), false))
