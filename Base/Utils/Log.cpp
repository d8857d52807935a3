#include "Base/Utils/Log.h"

#include "OM/GP/CharSequence.h"
#include "OM/GP/DebugTrace.h"
#include "OM/GP/Format.h"
#include "OM/GP/String.h"

#include <boost/format.hpp>

#include <cstring>
#include <ctime>
#include <string>

using OM::GP::WChar;
using OM::GP::WString;

std::atomic<bool> Log::s_bInited{false};
std::atomic<bool> Log::s_bEnabled{true};
std::atomic<int> Log::m_eVerbosity{eVerbosityInfo};
OM::GP::CriticalSection Log::m_cs;
OM::GP::FileStream Log::s_fs;
std::deque<LogEntry> Log::m_history;
// Its lock is made by init(): the lock records come from the platform
// library, which starts long after this registry is built.
CallbackSink Log::m_callbackSinkLogSink(false);

namespace {

class Guard {
public:
    explicit Guard(OM::GP::CriticalSection& cs) noexcept : m_cs(cs) { m_cs.enter(); }
    ~Guard() { m_cs.leave(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    OM::GP::CriticalSection& m_cs;
};

const WChar* levelPrefix(EVerbosity eLevel)
{
    switch (eLevel) {
    case eVerbosityError:
        return u"ERROR: ";
    case eVerbosityWarning:
        return u"WARNING: ";
    case eVerbosityTrace:
        return u"TRC: ";
    case eVerbosityDebug:
        return u"DBG: ";
    default:
        return u"";
    }
}

std::tm localNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

WString timePrefix()
{
    const std::tm local = localNow();
    boost::basic_format<WChar> format(u"%04d-%02d-%02d %02d:%02d:%02d - ", OM::GP::Format::getLocale());
    format % (local.tm_year + 1900) % (local.tm_mon + 1) % local.tm_mday % local.tm_hour % local.tm_min
        % local.tm_sec;
    return format.str();
}

// The source tree's root as the compiler names this file; what precedes
// "Base/Utils/Log.cpp" in its path.
const std::string& sourceRoot()
{
    static const std::string s_sRoot = [] {
        std::string sPath = __FILE__;
        const std::string sOwn = "Base/Utils/Log.cpp";
        if (sPath.size() >= sOwn.size() && sPath.compare(sPath.size() - sOwn.size(), sOwn.size(), sOwn) == 0)
            sPath.resize(sPath.size() - sOwn.size());
        else
            sPath.clear();
        return sPath;
    }();
    return s_sRoot;
}

} // namespace

bool Log::init(const OM::GP::FileName& file)
{
    if (isInited())
        return true;
    OM::GP::FileStorage& storage = s_fs.getFileStorage();
    // Earlier sessions' lines stay: the file is appended to.
    if (!storage.open(file, OM::GP::IStorage::eReadWrite)) {
        storage.close();
        return false;
    }
    storage.seek(0, OM::GP::IStorage::eFromEnd);
    try {
        m_cs.init();
        m_callbackSinkLogSink.initLock();
    } catch (...) {
        m_callbackSinkLogSink.deInitLock();
        m_cs.deInit();
        storage.close();
        return false;
    }
    s_bInited.store(true, std::memory_order_release);
    return true;
}

void Log::deInit()
{
    if (!isInited())
        return;
    cr();
    try {
        const std::tm local = localNow();
        char buffer[64] = {};
        std::string sDate = asctime_r(&local, buffer) ? buffer : "";
        // asctime ends its text with a line feed.
        if (!sDate.empty())
            sDate.pop_back();
        log(eVerbosityInfo, OM::GP::DETAIL::BasicFormat(u"<<< LOG CLOSE, %1%",
                                                        WString(OM::GP::StringASCII(sDate))));
    } catch (...) {
    }
    s_bInited.store(false, std::memory_order_release);
    s_fs.getFileStorage().close();
    m_cs.deInit();
    m_callbackSinkLogSink.deInitLock();
}

void Log::log(EVerbosity eLevel, const WString& sText)
{
    if (!isInited() || !s_bEnabled.load(std::memory_order_relaxed)
        || static_cast<int>(eLevel) > m_eVerbosity.load(std::memory_order_relaxed))
        return;
    try {
        logLine(eLevel, sText);
    } catch (...) {
        // The log reports nothing to its callers: a line that could not be
        // made (out of memory) or a listener that threw is given up.
    }
}

void Log::logLine(EVerbosity eLevel, const WString& sText)
{
    const LogEntry entry{levelPrefix(eLevel) + sText, eLevel};

    Guard guard(m_cs);
    m_history.push_back(entry);
    while (m_history.size() > kHistorySize)
        m_history.pop_front();

    // The entry is the local copy: a listener that logs itself changes the
    // history meanwhile.
    m_callbackSinkLogSink.dispatch([&entry](void* pSink) { static_cast<LogListener*>(pSink)->onLogEntry(entry); });

    const WString sLine = timePrefix() + entry.m_sText;

    // Printed as text, never as a format: a '%' in the line stays one.
    OM::GP::DebugTrace::outputString("%s", OM::GP::wstrToUTF8(OM::GP::CharSequence<WChar>(sLine)).c_str());
    OM::GP::DebugTrace::outputString("\n");

    OM::GP::FileStorage& storage = s_fs.getFileStorage();
    if (storage.isOpen()) {
        // The units as they lie in memory (little-endian here), then the line
        // feed in the stream's order, which is little-endian too.
        if (!sLine.empty())
            s_fs.writeRaw(sLine.data(), sLine.size() * sizeof(WChar));
        s_fs.writeU16(0x000A);
        storage.flush();
    }
}

void Log::cr()
{
    log(eVerbosityInfo, WString());
}

void Log::addListener(LogListener* pListener, std::atomic<bool>* pbDone)
{
    m_callbackSinkLogSink.addSink(static_cast<void*>(pListener), pbDone);
}

void Log::removeListener(LogListener* pListener, std::atomic<bool>* pbDone)
{
    m_callbackSinkLogSink.removeSink(static_cast<void*>(pListener), pbDone);
}

std::vector<LogEntry> Log::getHistory()
{
    if (!m_cs.isInitialized())
        return std::vector<LogEntry>(m_history.begin(), m_history.end());
    Guard guard(m_cs);
    return std::vector<LogEntry>(m_history.begin(), m_history.end());
}

WString Log::sourcePath(const char* pFile)
{
    std::string sFile = pFile ? pFile : "";
    const std::string& sRoot = sourceRoot();
    if (!sRoot.empty() && sFile.compare(0, sRoot.size(), sRoot) == 0)
        sFile.erase(0, sRoot.size());
    return OM::GP::StringUTF8(OM::GP::CharSequence<char>(sFile.c_str(), sFile.size()));
}

void Log::rtCheckFailed(const char* pFile, int nLine, const WChar* pReason) noexcept
{
    // Nothing to format for a log that would drop the line anyway.
    if (!isInited() || !s_bEnabled.load(std::memory_order_relaxed)
        || eVerbosityError > m_eVerbosity.load(std::memory_order_relaxed))
        return;
    try {
        boost::basic_format<WChar> format(pReason ? u"RTCheck failed: %1% (%2%) ! %3%" : u"RTCheck failed: %1% (%2%) !",
                                          OM::GP::Format::getLocale());
        format % sourcePath(pFile) % nLine;
        if (pReason)
            format % WString(pReason);
        log(eVerbosityError, format.str());
    } catch (...) {
    }
}
