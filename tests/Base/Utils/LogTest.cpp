/*
 * Tests the process-wide Log. After init opens a file, each log call filters the entry by
 * verbosity and prefixes it by level. The entry then goes to a bounded history, the file as UTF-16
 * little-endian, standard output and listeners, and deInit writes closing lines. File lines are
 * read back and matched against patterns in which '#' stands for a digit, because each line starts
 * with a local timestamp. start() opens the log per test and TearDown resets it; since the history
 * survives across tests, tests compare its size before and after, or look only at its last
 * entries.
 */
#include "Base/Utils/Log.h"

#include "OM/GP/FileName.h"
#include "OM/GP/FileTypeManager.h"

#include "LibraryScope.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using OM::GP::WString;

// The file's UTF-16 units, little-endian, as 8-bit text (the lines written
// here are ASCII).
std::string narrowUTF16LE(const std::string& bytes)
{
    std::string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Joins the low byte with the high byte shifted left by 8: the bytes E9 00 give the unit
        // 0x00E9. The loop bound ignores a trailing odd byte.
        const unsigned unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
        // Non-ASCII units become '?' so they cannot be taken for other characters.
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return text;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    // A last line with no line feed is left out of the result, so this check reports it instead.
    EXPECT_TRUE(line.empty()) << "the file ends inside a line";
    return lines;
}

WString widen(const std::string& text)
{
    // Each char becomes one UTF-16 unit, which is correct for the ASCII inputs used here.
    return WString(text.begin(), text.end());
}

// The local-time prefix of every file line: '#' stands for a digit.
const std::string kTimePrefix = "####-##-## ##:##:## - ";

// Whether the text fits the pattern: '#' matches a digit, '?' any character,
// everything else itself.
bool matches(const std::string& text, const std::string& pattern)
{
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char p = pattern[i];
        const char c = text[i];
        // '#' requires a digit; any other pattern character except '?' must equal the text
        // character.
        if (p == '#' ? !(c >= '0' && c <= '9') : (p != '?' && p != c))
            return false;
    }
    return true;
}

class Recorder : public LogListener {
public:
    // Keeps a copy of each entry so that the tests can inspect text and level after the calls.
    void onLogEntry(const LogEntry& entry) override { m_entries.push_back(entry); }
    std::vector<LogEntry> m_entries;
};

// The log's locks take their records from the library's pool: start the
// library for the suite unless someone else already did.
class LogTest : public omtest::LibraryTest {
protected:
    void TearDown() override
    {
        // Closing the log lets the next test's start() open its own file; the other two calls undo
        // the changes made by LevelsPrefixesAndFilter and DisabledLogDropsEverything.
        Log::deInit();
        Log::setVerbosity(eVerbosityInfo);
        Log::setEnabled(true);
    }

    OM::GP::FileName logFileName() const
    {
        // Each test gets a fresh temporary directory, so the file holds only that test's lines
        // and, when reopened, the earlier sessions of the same test.
        const std::string path = m_dir.file("cratevert.log");
        // Log::init takes a FileName built from an HFS-style path, so the POSIX path is converted
        // and given the unknown standard type.
        OM::GP::FileName name(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str())));
        name.setType(OM::GP::FileTypeManager::getStdType(OM::GP::FileTypeManager::eUnknown));
        return name;
    }

    // An ASSERT inside a helper returns only from the helper, so a test keeps running after a
    // failed init.
    void start() { ASSERT_TRUE(Log::init(logFileName())); }

    std::vector<std::string> fileLines() const { return splitLines(narrowUTF16LE(omtest::readFile(m_dir.file("cratevert.log")))); }

    // The last n entries of the history, which is shared by all tests of the
    // process.
    static std::vector<LogEntry> lastEntries(std::size_t n)
    {
        const std::vector<LogEntry> history = Log::getHistory();
        // A history shorter than n is returned whole, which is why callers check the size.
        if (history.size() < n)
            return history;
        // With 128 entries and n = 3, this copies entries 125 to 127.
        return std::vector<LogEntry>(history.end() - static_cast<std::ptrdiff_t>(n), history.end());
    }

    omtest::TempDir m_dir;
};

TEST_F(LogTest, NotStartedLogChangesNothing)
{
    const std::size_t before = Log::getHistory().size();
    Recorder recorder;
    Log::addListener(&recorder);
    // Levels 0 to 4 give every level a try while the log is not started.
    for (int level = 0; level <= 4; ++level)
        Log::log(static_cast<EVerbosity>(level), u"dropped");
    Log::cr();
    Log::rtCheckFailed(__FILE__, __LINE__);
    Log::deInit();

    EXPECT_FALSE(Log::isInited());
    EXPECT_EQ(Log::getHistory().size(), before);
    EXPECT_TRUE(recorder.m_entries.empty());
    // The listener request is still pending; take it back before the
    // recorder goes.
    Log::removeListener(&recorder);
}

TEST_F(LogTest, LevelsPrefixesAndFilter)
{
    struct Case {
        int nLevel;
        int nVerbosity;
        const char16_t* pText;
        bool bKept;
        const char16_t* pHistoryText;
    };
    // An entry is kept when its level is no higher than the verbosity: level 3 is dropped under 2
    // and kept under 4. Levels 0, 1, 3 and 4 get ERROR:, WARNING:, TRC: and DBG:; level 2 gets no
    // prefix.
    const Case cases[] = {
        {0, 2, u"disk full", true, u"ERROR: disk full"},
        {1, 2, u"slow", true, u"WARNING: slow"},
        {2, 2, u"hello", true, u"hello"},
        {3, 2, u"trace", false, nullptr},
        {4, 2, u"debug", false, nullptr},
        {3, 4, u"trace", true, u"TRC: trace"},
        {4, 4, u"debug", true, u"DBG: debug"},
        {0, 2, u"", true, u"ERROR: "},
        // Outside 0 to 4: filtered like a number, no prefix.
        {7, 7, u"seven", true, u"seven"},
        {7, 6, u"seven", false, nullptr},
        {-1, 0, u"minus one", true, u"minus one"},
        {1, 0, u"warning", false, nullptr},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nLevel);
        // The verbosity set here carries over to the next case; TearDown restores eVerbosityInfo.
        Log::setVerbosity(static_cast<EVerbosity>(c.nVerbosity));
        const std::vector<LogEntry> before = Log::getHistory();
        Log::log(static_cast<EVerbosity>(c.nLevel), c.pText);
        const std::vector<LogEntry> after = Log::getHistory();
        // A dropped entry leaves the history size as it was in the copy taken before the call.
        if (!c.bKept) {
            EXPECT_EQ(after.size(), before.size());
            continue;
        }
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.back().m_sText, WString(c.pHistoryText));
        EXPECT_EQ(after.back().m_eVerbosity, static_cast<EVerbosity>(c.nLevel));
    }
}

TEST_F(LogTest, DisabledLogDropsEverything)
{
    start();
    const std::size_t before = Log::getHistory().size();
    Log::setEnabled(false);
    Log::log(eVerbosityError, u"dropped");
    EXPECT_EQ(Log::getHistory().size(), before);
}

TEST_F(LogTest, HistoryKeepsTheLast128Entries)
{
    start();
    for (int i = 1; i <= 129; ++i)
        Log::log(eVerbosityInfo, u"line " + widen(std::to_string(i)));
    const std::vector<LogEntry> history = Log::getHistory();
    ASSERT_EQ(history.size(), Log::kHistorySize);
    EXPECT_EQ(history.front().m_sText, u"line 2");
    EXPECT_EQ(history.back().m_sText, u"line 129");
}

TEST_F(LogTest, FileLinesCarryTheTimePrefix)
{
    start();
    Log::log(eVerbosityWarning, u"disk almost full");
    Log::cr();
    Log::log(eVerbosityInfo, u"100% done");
    // This entry is expected to be filtered, so the file holds three lines, not four.
    Log::log(eVerbosityDebug, u"not logged");
    const std::vector<std::string> lines = fileLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(matches(lines[0], kTimePrefix + "WARNING: disk almost full"))
        << lines[0];
    // An empty text gives a line that is only the time prefix.
    EXPECT_TRUE(matches(lines[1], kTimePrefix)) << lines[1];
    EXPECT_TRUE(matches(lines[2], kTimePrefix + "100% done")) << lines[2];
}

TEST_F(LogTest, FileIsAppendedTo)
{
    // Reopening the same file appends to it: the first session and deInit's closing lines stay
    // ahead of the second session.
    start();
    Log::log(eVerbosityInfo, u"first session");
    Log::deInit();
    start();
    Log::log(eVerbosityInfo, u"second session");
    const std::vector<std::string> lines = fileLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines.front().find("first session"), std::string::npos);
    EXPECT_NE(lines.back().find("second session"), std::string::npos);
}

TEST_F(LogTest, UnitsAreWrittenLittleEndian)
{
    start();
    // é and € lie outside ASCII, so their units show the byte order directly.
    Log::log(eVerbosityInfo, u"\u00e9\u20ac");
    const std::string bytes = omtest::readFile(m_dir.file("cratevert.log"));
    // U+00E9, U+20AC, then the line feed unit.
    const std::string tail("\xE9\x00\xAC\x20\x0A\x00", 6);
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

TEST_F(LogTest, LinesAreEchoedToStandardOutput)
{
    start();
    ::testing::internal::CaptureStdout();
    // Standard output gets UTF-8 (é as C3 A9), and %s %d arrive unchanged, so the text is not
    // treated as a format string.
    Log::log(eVerbosityError, u"caf\u00e9 %s %d");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(matches(out, kTimePrefix + "ERROR: caf\xC3\xA9 %s %d\n")) << out;
}

TEST_F(LogTest, DeInitWritesTheClosingLines)
{
    start();
    Log::log(eVerbosityInfo, u"work");
    Log::deInit();
    EXPECT_FALSE(Log::isInited());

    // The file holds three lines: the work entry, an empty line, and the LOG CLOSE line with the
    // current time.
    const std::vector<std::string> lines = fileLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(matches(lines[1], kTimePrefix)) << lines[1];
    // asctime's text without its line feed: "Wed Mar  3 14:05:09 2010".
    EXPECT_TRUE(matches(lines[2], kTimePrefix + "<<< LOG CLOSE, ??? ??? ?# ##:##:## ####")) << lines[2];
    // The two closing lines also go into the history, and the first of them has empty text.
    const std::vector<LogEntry> closing = lastEntries(2);
    ASSERT_EQ(closing.size(), 2u);
    EXPECT_EQ(closing[0].m_sText, u"");

    const std::size_t before = Log::getHistory().size();
    // After deInit the log drops entries, as it does before init.
    Log::log(eVerbosityError, u"after close");
    EXPECT_EQ(Log::getHistory().size(), before);
    EXPECT_EQ(fileLines().size(), 3u);
}

TEST_F(LogTest, ListenersGetEachEntryInOrder)
{
    start();
    Recorder first;
    Recorder second;
    std::atomic<bool> firstAdded{false};
    Log::addListener(&first, &firstAdded);
    Log::addListener(&second);
    // Listener requests stay queued until the next log call applies them, so the flag is still
    // false here.
    EXPECT_FALSE(firstAdded.load());

    Log::log(eVerbosityWarning, u"one");
    EXPECT_TRUE(firstAdded.load());
    // Filtered entries reach no listener, which is why first ends up with a single entry.
    Log::log(eVerbosityTrace, u"filtered");
    std::atomic<bool> firstRemoved{false};
    Log::removeListener(&first, &firstRemoved);
    // first's removal is applied before "two" is delivered, so first never sees it while second
    // does.
    Log::log(eVerbosityError, u"two");
    EXPECT_TRUE(firstRemoved.load());
    Log::removeListener(&second);
    Log::log(eVerbosityInfo, u"three");

    ASSERT_EQ(first.m_entries.size(), 1u);
    EXPECT_EQ(first.m_entries[0].m_sText, u"WARNING: one");
    EXPECT_EQ(first.m_entries[0].m_eVerbosity, eVerbosityWarning);
    ASSERT_EQ(second.m_entries.size(), 2u);
    EXPECT_EQ(second.m_entries[1].m_sText, u"ERROR: two");
}

// A listener may log itself: the lock is recursive, and the inner line goes
// to the history and the file like any other.
TEST_F(LogTest, ListenerThatLogsDoesNotDeadlock)
{
    class Echo : public LogListener {
    public:
        void onLogEntry(const LogEntry& entry) override
        {
            if (entry.m_sText == u"outer")
                Log::log(eVerbosityInfo, u"inner");
        }
    };
    start();
    Echo echo;
    Log::addListener(&echo);
    Log::log(eVerbosityInfo, u"outer");
    Log::removeListener(&echo);
    // cr adds an empty entry after "outer" and "inner", so the last three entries are those two
    // and this one.
    Log::cr();
    const std::vector<LogEntry> last = lastEntries(3);
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[0].m_sText, u"outer");
    EXPECT_EQ(last[1].m_sText, u"inner");
}

TEST_F(LogTest, RuntimeCheckMessages)
{
    start();
    // The line number is captured before the call so that the expected text can include it.
    const int line = __LINE__;
    Log::rtCheckFailed(__FILE__, line);
    Log::rtCheckFailed(__FILE__, 12345, u"the reason");
    // OM_RTCHECK yields the condition's value and, when the condition is false, logs an RTCheck
    // failure, which is the third entry.
    const bool bHolds = OM_RTCHECK(1 + 1 == 3);
    EXPECT_FALSE(bHolds);
    EXPECT_TRUE(OM_RTCHECK(true));

    const std::vector<LogEntry> last = lastEntries(3);
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[0].m_sText,
              u"ERROR: RTCheck failed: tests/Base/Utils/LogTest.cpp (" + widen(std::to_string(line)) + u") !");
    // No digit grouping, whatever the user's locale says.
    EXPECT_EQ(last[1].m_sText, u"ERROR: RTCheck failed: tests/Base/Utils/LogTest.cpp (12345) ! the reason");
    EXPECT_EQ(last[2].m_eVerbosity, eVerbosityError);
    // rfind at position 0 tests for a prefix, so the line of the OM_RTCHECK call is not pinned.
    EXPECT_EQ(last[2].m_sText.rfind(u"ERROR: RTCheck failed: tests/Base/Utils/LogTest.cpp (", 0), 0u);
}

TEST_F(LogTest, InitFailsForAFileThatCannotBeOpened)
{
    // The folder does not exist, so the file cannot be opened and init returns false.
    OM::GP::FileName name(OM::GP::FileName::POSIX2HFSPath(
        reinterpret_cast<const unsigned char*>((m_dir.path() + "/missing-folder/x.log").c_str())));
    name.setType(OM::GP::FileTypeManager::getStdType(OM::GP::FileTypeManager::eUnknown));
    EXPECT_FALSE(Log::init(name));
    EXPECT_FALSE(Log::isInited());
    const std::size_t before = Log::getHistory().size();
    Log::log(eVerbosityError, u"dropped");
    EXPECT_EQ(Log::getHistory().size(), before);
}

} // namespace
