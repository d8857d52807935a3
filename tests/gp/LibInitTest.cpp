/*
 * Tests how the library starts and stops. Lib::init brings up the main-thread object, the
 * lock-record pool, the file-type registry and the debug-trace lists, and Lib::deInit takes them
 * all down again, so a later init starts from nothing. The LibInit fixture stops the library
 * before each test and restarts it afterwards if it had been running. This lets a test call init
 * and deInit freely without changing what other suites see. Mismatched versions and a second start
 * are expected to end the process, so they are checked through fatalLines and gtest death tests.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include "OM/GP/CriticalSection.h"
#include "OM/GP/DebugTrace.h"
#include "OM/GP/FileTypeManager.h"
#include "OM/GP/Lib.h"
#include "OM/GP/Thread.h"
#include "FatalLines.h"

using OM::GP::CriticalSection;
using OM::GP::FileTypeManager;
using OM::GP::Lib;
using OM::GP::Thread;
using OM::GP::WChar;
using OM::GP::WString;

namespace {

// Passes signature 0 and the build's own version and flavour constants, so the version checks pass
// and only the name differs between callers.
bool startLib(const WChar* name = u"")
{
    return Lib::init(0, name, Lib::kVersion, Lib::kFlavour);
}

// Each test starts from a stopped library and puts back the state it found.
class LibInit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The state is read before the stop. deInit on a stopped library is expected to do nothing
        // (see StopWithoutStartDoesNothing), so this works whether or not the library was running.
        m_bWasStarted = Lib::s_bInitialized;
        Lib::deInit();
    }
    void TearDown() override
    {
        // Stops first because a test may leave the library running, and a second init is fatal
        // (see MismatchesAndSecondStartAreFatal).
        Lib::deInit();
        if (m_bWasStarted) {
            EXPECT_TRUE(startLib());
        }
    }

private:
    bool m_bWasStarted = false;
};

TEST_F(LibInit, StartStopStart)
{
    ASSERT_TRUE(Lib::init(0x41424344, u"Cratevert", Lib::kVersion, Lib::kFlavour));
    EXPECT_TRUE(Lib::s_bInitialized);
    EXPECT_EQ(Lib::s_appSignature, 0x41424344u);
    EXPECT_EQ(WString(Lib::s_pAppName), u"Cratevert");

    // The main-thread object stands for this thread.
    ASSERT_NE(Thread::s_pMain, nullptr);
    // No MainThread existed before this init, so the library made its own default one and s_pMain
    // points at it. Compare MainThreadObjectOfSomeoneElseIsLeftAlone, where it does not.
    EXPECT_EQ(Thread::s_pMain, Thread::s_pDefaultMain);
    EXPECT_TRUE(Thread::s_bInit);
    EXPECT_TRUE(pthread_equal(Thread::s_pMain->getHandle().getThread(), pthread_self()));

    // Locks work once the pool is up.
    CriticalSection cs;
    // init draws a record from the pool that Lib::init set up. The two enters check that the
    // owning thread can enter again.
    ASSERT_TRUE(cs.init());
    cs.enter();
    cs.enter();
    cs.leave();
    cs.leave();
    cs.deInit();

    // A batch of our own, which must not survive the stop.
    ASSERT_TRUE(FileTypeManager::isInitialized());
    // The eUnknown value is kept because, after the restart, an extension nobody registered is
    // expected to map to it.
    const auto wav = FileTypeManager::getStdType(FileTypeManager::eWAV);
    EXPECT_NE(wav, 0u);
    const auto unknown = FileTypeManager::getStdType(FileTypeManager::eUnknown);
    // Registration sits between beginRegister and endRegister, and the handle from the first call
    // is passed to the second.
    auto batch = FileTypeManager::beginRegister();
    const auto own = FileTypeManager::registerType(u"Test", u"Tests", u"zzq", 0x7A7A717A);
    FileTypeManager::endRegister(batch);
    EXPECT_NE(own, 0u);
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"zzq"), own);

    // The filter is added only so that the test can see, after deInit, that the listed groups were
    // cleared.
    OM::GP::DebugTrace::addGroupFilter("Some.Group");
    Lib::deInit();
    EXPECT_FALSE(Lib::s_bInitialized);
    EXPECT_EQ(Thread::s_pMain, nullptr);
    EXPECT_EQ(Thread::s_pDefaultMain, nullptr);
    EXPECT_FALSE(Thread::s_bInit);
    EXPECT_FALSE(FileTypeManager::isInitialized());
    EXPECT_FALSE(CriticalSection::s_heap.isInitialized());
    // With the mode set to listed-only, isGroupEnabled depends on the list alone. The mode is then
    // set back to eModeAlwaysOnOnly.
    OM::GP::DebugTrace::s_theMode = OM::GP::DebugTrace::eModeListedOnly;
    EXPECT_FALSE(OM::GP::DebugTrace::isGroupEnabled("Some.Group")) << "the listed groups are emptied";
    OM::GP::DebugTrace::s_theMode = OM::GP::DebugTrace::eModeAlwaysOnOnly;

    Lib::deInit(); // a second stop does nothing

    // The restart shows that the stop left nothing behind that blocks init. The standard types are
    // back, and the type registered earlier is gone.
    ASSERT_TRUE(startLib());
    ASSERT_NE(Thread::s_pMain, nullptr);
    EXPECT_TRUE(pthread_equal(Thread::s_pMain->getHandle().getThread(), pthread_self()));
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"zzq"), unknown)
        << "types registered before the stop are gone";
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"wav"),
              FileTypeManager::getStdType(FileTypeManager::eWAV));
    // The same CriticalSection object can take a record again from the pool the restart rebuilt.
    EXPECT_TRUE(cs.init());
    cs.deInit();
}

TEST_F(LibInit, FailedStartUndoesWhatItStarted)
{
    // A main-thread object marked as set up by someone else stops the start
    // after the lock pool and the stack mode have come up.
    Thread::s_bInit = true;
    // startLib is expected to fail. The checks that follow show that everything it brought up
    // before failing was taken down, s_bInit included, which is why the next start can succeed.
    EXPECT_FALSE(startLib());
    EXPECT_FALSE(Lib::s_bInitialized);
    EXPECT_FALSE(Thread::s_bInit);
    EXPECT_FALSE(CriticalSection::s_heap.isInitialized());
    EXPECT_FALSE(FileTypeManager::isInitialized());

    EXPECT_TRUE(startLib()) << "a later start begins from scratch";
}

TEST_F(LibInit, StopWithoutStartDoesNothing)
{
    Lib::deInit();
    EXPECT_FALSE(Lib::s_bInitialized);
    EXPECT_EQ(Thread::s_pMain, nullptr);
}

TEST_F(LibInit, MainThreadObjectOfSomeoneElseIsLeftAlone)
{
    // The object is built before init. The library uses it instead of making a default one, deInit
    // leaves it in place, and its destructor clears s_pMain.
    OM::GP::MainThread* own = new OM::GP::MainThread(); // sets s_pMain
    ASSERT_TRUE(startLib());
    EXPECT_EQ(Thread::s_pMain, own);
    EXPECT_EQ(Thread::s_pDefaultMain, nullptr);
    Lib::deInit();
    EXPECT_EQ(Thread::s_pMain, own);
    delete own;
    EXPECT_EQ(Thread::s_pMain, nullptr);
}

TEST_F(LibInit, ApplicationName)
{
    // Cases around a limit of 255 UTF-16 units. With 254 'h' plus a surrogate pair the name is 256
    // units, and a cut at 255 would end on the high surrogate, so 254 units are expected. With 253
    // 'p' plus a pair the name is exactly 255 units and is kept. A lone low surrogate in position
    // 255 is kept. A null name gives the built-in default.
    const WString longName(300, u'n');
    WString exact(255, u'e');
    WString highAtEnd(254, u'h');
    highAtEnd += u'\xD83C';
    highAtEnd += u'\xDFB5';
    WString pairKept(253, u'p');
    pairKept += u"\xD83C\xDFB5";
    WString lowAtEnd(254, u'l');
    lowAtEnd += u'\xDFB5';

    struct Case {
        const char* label;
        const WChar* name;
        WString expected;
    } cases[] = {
        {"null", nullptr, u"Ombrial"},
        {"empty", OM::GP::kEmptyLiteral, u""},
        {"short", u"Cratevert", u"Cratevert"},
        {"exactly 255", exact.c_str(), exact},
        {"300", longName.c_str(), longName.substr(0, 255)},
        {"255th is a high surrogate", highAtEnd.c_str(), highAtEnd.substr(0, 254)},
        {"pair ends at 255", pairKept.c_str(), pairKept},
        {"255th is a low surrogate", lowAtEnd.c_str(), lowAtEnd},
    };
    for (const Case& c : cases) {
        // Each case starts the library afresh, because the loop stops it after every check.
        ASSERT_TRUE(startLib(c.name)) << c.label;
        EXPECT_EQ(WString(Lib::s_pAppName), c.expected) << c.label;
        Lib::deInit();
    }
}

TEST_F(LibInit, MismatchesAndSecondStartAreFatal)
{
    // Each case must end the process with a line under the prefix. A result of four lines means
    // the four checks report four different source lines.
    const omtest::FatalCase cases[] = {
        {"second start",
         [] {
             (void)startLib();
             (void)startLib();
         }},
        {"version", [] { (void)Lib::init(0, u"", 0x2000000, Lib::kFlavour); }},
        {"flavour low half", [] { (void)Lib::init(0, u"", Lib::kVersion, 70); }},
        {"flavour high half", [] { (void)Lib::init(0, u"", Lib::kVersion, Lib::kFlavour + 0x10000); }},
    };
    const std::string prefix = "Error gp/src/Common/Init_GP:";
    EXPECT_EQ(omtest::fatalLines(prefix, cases).size(), 4u) << "each check names a line of its own";
}

TEST(LibInitDeathTest, VersionMismatchExitsWithOne)
{
    // The pattern accepts exactly one line of the form prefix, line number, newline, and the exit
    // code must be 1.
    EXPECT_EXIT((void)Lib::init(0, nullptr, 0x2010001, Lib::kFlavour),
                ::testing::ExitedWithCode(1), "^Error gp/src/Common/Init_GP:[0-9]+\n$");
    EXPECT_EXIT((void)Lib::init(0, nullptr, Lib::kVersion, Lib::kFlavour + 0x10000),
                ::testing::ExitedWithCode(1), "^Error gp/src/Common/Init_GP:[0-9]+\n$");
}

} // namespace
