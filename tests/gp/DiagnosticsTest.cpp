/*
 * Tests the debug-trace group switches and output, the button layout and console fallback of
 * diagnostic messages, and the assertion failure path. DebugTrace's mode and group list are
 * process-wide statics, so the DebugTraceTest fixture puts them back after every test. Output is
 * captured from stderr or stdout with gtest's capture helpers. Death tests run DoFail in a child
 * process and match its stderr against a regular expression.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "OM/GP/Assertion.h"
#include "OM/GP/DebugTrace.h"
#include "OM/GP/DiagnosticMessage.h"

using OM::GP::Assertion;
using OM::GP::CharSequence;
using OM::GP::DebugTrace;
using OM::GP::Message;
using OM::GP::WChar;
using OM::GP::WString;

namespace {

// Every test leaves the trace switches as the product has them: mode 0 and
// nothing listed.
class DebugTraceTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Any mode or listed group left behind would change which lines the next test sees.
        DebugTrace::s_theMode = DebugTrace::eModeAlwaysOnOnly;
        DebugTrace::clearGroupFilter();
    }
};

// One row of the switch table: a trace mode, an optional listed group, the group asked about, and
// whether it should be on.
struct GroupCase {
    int mode;
    const char* listed; // null: nothing listed
    const char* group;
    bool enabled;
};

TEST_F(DebugTraceTest, GroupSwitchesFollowModeAndListedNames)
{
    // A leading '+' turns a group on in every mode. A leading '-' marks a group off by default,
    // and mode 2 turns it on only when it is listed. A listed name covers exactly itself and names
    // continuing with '.', so "UIA::SocketX" and "UIA::Sock" do not match "UIA::Socket". A bare
    // name is off in mode 0 even when listed.
    const GroupCase cases[] = {
        // Always on, whatever the mode.
        {0, nullptr, nullptr, true},
        {0, nullptr, "", true},
        {0, nullptr, "+UIA::Socket", true},
        {0, "UIA::Socket", "UIA::Socket", false},
        {7, "UIA::Socket", "UIA::Socket", false},
        // Mode 1: only what is listed, a name covering its sub-groups.
        {1, "UIA::Socket", "UIA::Socket", true},
        {1, "UIA::Socket", "UIA::Socket.run", true},
        {1, "UIA::Socket", "-UIA::Socket", true},
        {1, "UIA::Socket", "UIA::SocketX", false},
        {1, "UIA::Socket", "UIA::Sock", false},
        {1, "UIA::Socket.run", "UIA::Socket", false},
        {1, nullptr, "UIA::Socket", false},
        {1, "", "UIA::Socket", false},
        // Mode 2: everything but the off-by-default groups not listed.
        {2, nullptr, "X", true},
        {2, nullptr, "-X", false},
        {2, "X", "-X", true},
        {2, "X", "-X.y", true},
        {2, "X", "-XY", false},
    };
    for (const GroupCase& c : cases) {
        // Filters add up, so each row starts from an empty list.
        DebugTrace::clearGroupFilter();
        DebugTrace::s_theMode = c.mode;
        if (c.listed)
            DebugTrace::addGroupFilter(c.listed);
        EXPECT_EQ(DebugTrace::isGroupEnabled(c.group), c.enabled)
            << "mode " << c.mode << ", listed " << (c.listed ? c.listed : "(none)") << ", group "
            << (c.group ? c.group : "(null)");
    }
}

TEST_F(DebugTraceTest, PrintLineWritesEnabledGroupsToStandardError)
{
    struct Case {
        const char* group;
        std::u16string text;
        std::string expected;
    } cases[] = {
        {"+UIA::Socket", u"connected", "UIA::Socket: connected\n"},
        {nullptr, u"plain", "plain\n"},
        {"", u"plain", "plain\n"},
        {"+", u"mark only", "mark only\n"},
        {"UIA::Socket.run", u"hidden", ""},
        {"+G", u"caf\u00e9 \U0001F3B5", "G: caf\xc3\xa9 \xf0\x9f\x8e\xb5\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        DebugTrace::printLine(c.group, CharSequence<WChar>(c.text));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected)
            << (c.group ? c.group : "(null)");
    }

    DebugTrace::s_theMode = DebugTrace::eModeListedOnly;
    DebugTrace::addGroupFilter("UIA::Socket");
    ::testing::internal::CaptureStderr();
    // Listing "UIA::Socket" in mode 1 shows its ".run" sub-group, even one marked off by default.
    DebugTrace::printLine("-UIA::Socket.run", CharSequence<WChar>(u"shown"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "UIA::Socket.run: shown\n");

    DebugTrace::clearGroupFilter();
    EXPECT_FALSE(DebugTrace::isGroupEnabled("UIA::Socket"));
}

std::string captureOutputString(const std::string& text)
{
    ::testing::internal::CaptureStdout();
    DebugTrace::outputString("%s", text.c_str());
    // Flushes stdio so buffered output reaches the capture before it ends.
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

TEST_F(DebugTraceTest, OutputStringFormatsWithoutNewline)
{
    ::testing::internal::CaptureStdout();
    DebugTrace::outputString("%d tracks in %s", 12, "crate");
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "12 tracks in crate");
}

TEST_F(DebugTraceTest, OutputStringCutsLongTextToItsBuffer)
{
    // Output stops at 511 bytes.
    EXPECT_EQ(captureOutputString(std::string(511, 'a')), std::string(511, 'a'));
    EXPECT_EQ(captureOutputString(std::string(5000, 'a')), std::string(511, 'a'));

    // A two-byte character that would straddle the cut is left out whole;
    // one that ends exactly at the cut stays.
    const std::string e = "\xc3\xa9";
    // 510 bytes plus a two-byte character would end at 512, past 511, so the whole character goes;
    // 509 plus 2 ends at exactly 511 and stays.
    EXPECT_EQ(captureOutputString(std::string(510, 'a') + e + "tail"), std::string(510, 'a'));
    EXPECT_EQ(captureOutputString(std::string(509, 'a') + e + "tail"), std::string(509, 'a') + e);
    const std::string note = "\xf0\x9f\x8e\xb5";
    // The four-byte sequence behaves the same way: after 508 bytes it would reach 512, after 507
    // it ends at 511.
    EXPECT_EQ(captureOutputString(std::string(508, 'a') + note), std::string(508, 'a'));
    EXPECT_EQ(captureOutputString(std::string(507, 'a') + note + "x"),
              std::string(507, 'a') + note);
}

// --- Message ----------------------------------------------------------------

struct LayoutCase {
    // Positions are 1-based, and 0 means no button takes that role.
    Message::eType type;
    Message::eButton requested;
    Message::eButton buttons[3];
    int defaultPosition;
    int cancelPosition;
};

TEST(DiagnosticMessage, LayoutPlacesDefaultAndCancel)
{
    using M = Message;
    const M::eButton N = M::eButtonNone;
    // Buttons keep a fixed order per type. The default is the requested button, or the type's own
    // default when none is requested. The cancel position never falls on the default: for
    // YesNoCancel with Cancel as the default it becomes 0, and for AbortRetryIgnore with Ignore as
    // the default it moves to Retry at 2.
    const LayoutCase cases[] = {
        {M::eOK, N, {M::eButtonOK, N, N}, 1, 0},
        {M::eOKCancel, N, {M::eButtonOK, M::eButtonCancel, N}, 1, 2},
        {M::eOKCancel, M::eButtonCancel, {M::eButtonOK, M::eButtonCancel, N}, 2, 1},
        {M::eYesNo, M::eButtonNo, {M::eButtonYes, M::eButtonNo, N}, 2, 1},
        {M::eYesNo, M::eButtonYes, {M::eButtonYes, M::eButtonNo, N}, 1, 2},
        {M::eRetryCancel, M::eButtonCancel, {M::eButtonRetry, M::eButtonCancel, N}, 2, 1},
        {M::eYesNoCancel, N, {M::eButtonYes, M::eButtonNo, M::eButtonCancel}, 1, 3},
        {M::eYesNoCancel, M::eButtonNo, {M::eButtonYes, M::eButtonNo, M::eButtonCancel}, 2, 3},
        {M::eYesNoCancel, M::eButtonCancel, {M::eButtonYes, M::eButtonNo, M::eButtonCancel}, 3, 0},
        {M::eAbortRetryIgnore, M::eButtonAbort, {M::eButtonAbort, M::eButtonRetry, M::eButtonIgnore}, 1, 3},
        {M::eAbortRetryIgnore, M::eButtonIgnore, {M::eButtonAbort, M::eButtonRetry, M::eButtonIgnore}, 3, 2},
        {M::eAbortRetryIgnore, N, {M::eButtonAbort, M::eButtonRetry, M::eButtonIgnore}, 2, 3},
    };
    for (const LayoutCase& c : cases) {
        M::Layout l = M::layout(c.type, c.requested);
        // Labels every failure in this case's loop with its type and requested button.
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", default " << c.requested);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(l.aButtons[i], c.buttons[i]) << "position " << i + 1;
        EXPECT_EQ(l.nDefaultPosition, c.defaultPosition);
        EXPECT_EQ(l.nCancelPosition, c.cancelPosition);
    }
}

TEST(DiagnosticMessage, ShowWritesTheTextAndAnswersWithTheDefault)
{
    ::testing::internal::CaptureStderr();
    // Without a dialog the text goes to stderr with a newline, and the requested default is the
    // answer.
    Message::eButton b = Message::show(CharSequence<WChar>(u"Replace?"), Message::eYesNoCancel,
                                       Message::eButtonCancel);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Replace?\n");
    EXPECT_EQ(b, Message::eButtonCancel);

    ::testing::internal::CaptureStderr();
    b = Message::show(CharSequence<WChar>(u"Go on?"), Message::eAbortRetryIgnore,
                      Message::eButtonNone);
    ::testing::internal::GetCapturedStderr();
    // With no button requested, AbortRetryIgnore answers with its own default, Retry, the same one
    // layout puts at position 2.
    EXPECT_EQ(b, Message::eButtonRetry);

    // An unknown button set shows nothing.
    ::testing::internal::CaptureStderr();
    // 6 lies outside the known button sets: nothing is printed, and the requested button is
    // returned unchanged.
    b = Message::show(CharSequence<WChar>(u"hidden"), static_cast<Message::eType>(6),
                      Message::eButtonYes);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(b, Message::eButtonYes);
}

// --- Assertion --------------------------------------------------------------

TEST(DiagnosticsDeathTest, DoFailReportsThePlaceAndExitsWithOne)
{
    // Without a message the report is one line. With a message, a blank line separates the place
    // from the text.
    EXPECT_EXIT(Assertion::DoFail("a.cpp", 7, nullptr), ::testing::ExitedWithCode(1),
                "^Error a\\.cpp:7\n$");
    EXPECT_EXIT(Assertion::DoFail("a.cpp", 7, "m"), ::testing::ExitedWithCode(1),
                "^Error a\\.cpp:7\n\nm\n$");
}

TEST(DiagnosticsDeathTest, DoFailCutsALongTextToItsBuffer)
{
    // "Error a.cpp:7\n\n" is 15 bytes, so 1008 of the message's bytes fit
    // into the 1023 usable ones.
    static const std::string longMessage(5000, 'm');
    EXPECT_EXIT(Assertion::DoFail("a.cpp", 7, longMessage.c_str()), ::testing::ExitedWithCode(1),
                "^Error a\\.cpp:7\n\nm{1008}\n$");
    static const std::string longFile(3000, 'f');
    // "Error " takes 6 of the 1023 usable bytes, so 1017 bytes of the file name remain.
    EXPECT_EXIT(Assertion::DoFail(longFile.c_str(), 7, nullptr), ::testing::ExitedWithCode(1),
                "^Error f{1017}\n$");
}

TEST(DiagnosticsDeathTest, DoFailRunsTheHandlersAroundTheReport)
{
    // The handlers are set inside the child process, so the parent test process never sees them.
    // The expected order is the pre-assertion handler, then the report, then the termination
    // handler.
    EXPECT_EXIT(
        {
            Assertion::s_PreAssertionHandler = [] { std::fputs("before\n", stderr); };
            Assertion::s_TerminationHandler = [] { std::fputs("after\n", stderr); };
            Assertion::DoFail("b.cpp", 12, nullptr);
        },
        ::testing::ExitedWithCode(1), "^before\nError b\\.cpp:12\nafter\n$");
}

} // namespace
