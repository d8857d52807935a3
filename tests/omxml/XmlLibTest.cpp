/*
 * Tests starting and stopping the XML layer through Lib: a start, stop and restart cycle, stop
 * handlers, a parser start that fails, and the checks that end the process. The fixture stops the
 * layer before each test. Afterwards it restores the real platform start hook and starts the layer
 * again, because other tests expect it to stay started. A failing start is injected by pointing
 * OM::XML::detail::g_pfnPlatformStart at a function that throws.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <xercesc/internal/MemoryManagerImpl.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "../gp/FatalLines.h"
#include "../gp/RunInChild.h"
#include "OM/XML/Document.h"
#include "OM/XML/Lib.h"
#include "XmlPlatformStart.h"

using OM::XML::Lib;

namespace {

// The parser's platform start fails by throwing one of its XMLExceptions.
class StartFailure : public xercesc::XMLException {
public:
    explicit StartFailure(xercesc::MemoryManager* mm) : XMLException(__FILE__, __LINE__, mm) {}
    // getType is the one pure virtual member XMLException leaves to subclasses.
    const XMLCh* getType() const override { return u"StartFailure"; }
};

void failingPlatformStart()
{
    // The static memory manager outlives the throw, so the exception can still use it after this
    // function returns, with no parser platform running to supply one.
    static xercesc::MemoryManagerImpl s_memory;
    throw StartFailure(&s_memory);
}

class XmlLib : public ::testing::Test {
protected:
    void SetUp() override { Lib::deInit(); }
    void TearDown() override
    {
        // The real hook goes back first, so a test that replaced it cannot make this restart fail.
        // init is called only when the layer is stopped, since a second start is fatal.
        OM::XML::detail::g_pfnPlatformStart = &OM::XML::detail::startParserPlatform;
        if (!Lib::s_bInitialized) {
            EXPECT_TRUE(Lib::init(Lib::kVersion, Lib::kFlavour));
        }
    }
};

TEST_F(XmlLib, StartStopStart)
{
    const unsigned char bytes[] = {'M', 'a', 'n'};
    ASSERT_TRUE(Lib::init(Lib::kVersion, Lib::kFlavour));
    EXPECT_TRUE(Lib::s_bInitialized);
    // base64 works after each start. The restart also allows a new Document to be created.
    EXPECT_EQ(OM::XML::Document::binaryToBase64(bytes, 3), u"TWFu");

    Lib::deInit();
    EXPECT_FALSE(Lib::s_bInitialized);
    Lib::deInit(); // harmless when stopped

    ASSERT_TRUE(Lib::init(Lib::kVersion, Lib::kFlavour));
    EXPECT_EQ(OM::XML::Document::binaryToBase64(bytes, 3), u"TWFu");
    OM::XML::Document doc;
    EXPECT_TRUE(doc.create("root"));
}

// What a stop handler saw: whether the parser's platform still ran.
std::vector<std::string> g_stopLog;

void firstStopHandler()
{
    // The parser sets fgMemoryManager while its platform is initialized, so a non-null value shows
    // the handler ran before the platform stopped.
    g_stopLog.push_back(std::string("first ") + (xercesc::XMLPlatformUtils::fgMemoryManager ? "running" : "stopped"));
}

void secondStopHandler()
{
    g_stopLog.push_back("second");
}

TEST_F(XmlLib, StopHandlersRunBeforeTheParserStopsLastAddedFirst)
{
    ASSERT_TRUE(Lib::init(Lib::kVersion, Lib::kFlavour));
    g_stopLog.clear();
    Lib::addStopHandler(&firstStopHandler);
    Lib::addStopHandler(&secondStopHandler);
    Lib::addStopHandler(&firstStopHandler); // kept once
    Lib::addStopHandler(nullptr);
    Lib::deInit();
    // Handlers run in reverse order of first adding, and a null handler adds nothing, so the log
    // is second, then first while the parser still runs.
    EXPECT_EQ(g_stopLog, (std::vector<std::string>{"second", "first running"}));
    Lib::deInit(); // stopped already: no handler runs
    EXPECT_EQ(g_stopLog.size(), 2u);

    // They stay for the next stop.
    ASSERT_TRUE(Lib::init(Lib::kVersion, Lib::kFlavour));
    Lib::deInit();
    EXPECT_EQ(g_stopLog.size(), 4u);
}

TEST_F(XmlLib, FailedParserStartIsReported)
{
    OM::XML::detail::g_pfnPlatformStart = &failingPlatformStart;
    // A start that throws makes init return false and leaves s_bInitialized false. The layer then
    // refuses work, so binaryToBase64 gives an empty text.
    EXPECT_FALSE(Lib::init(Lib::kVersion, Lib::kFlavour));
    EXPECT_FALSE(Lib::s_bInitialized);
    const unsigned char bytes[] = {1, 2, 3};
    EXPECT_EQ(OM::XML::Document::binaryToBase64(bytes, 3), u"")
        << "nothing may reach the parser while the layer is stopped";

    // A later start with a working parser goes ahead.
    OM::XML::detail::g_pfnPlatformStart = &OM::XML::detail::startParserPlatform;
    // The failed try does not count as a start, so this init is not taken for a fatal second
    // start.
    EXPECT_TRUE(Lib::init(Lib::kVersion, Lib::kFlavour));
    EXPECT_TRUE(Lib::s_bInitialized);
}

TEST_F(XmlLib, MismatchesAndSecondStartAreFatal)
{
    // The flavour is checked in both 16-bit halves: adding 0x10000 changes only the high half. The
    // test expects four distinct lines back from fatalLines for the four bodies.
    const omtest::FatalCase cases[] = {
        {"second start",
         [] {
             (void)Lib::init(Lib::kVersion, Lib::kFlavour);
             (void)Lib::init(Lib::kVersion, Lib::kFlavour);
         }},
        {"version", [] { (void)Lib::init(0x2010000, Lib::kFlavour); }},
        {"flavour low half", [] { (void)Lib::init(Lib::kVersion, 70); }},
        {"flavour high half", [] { (void)Lib::init(Lib::kVersion, Lib::kFlavour + 0x10000); }},
    };
    const std::string prefix = "Error omxml/src/Init_XML:";
    EXPECT_EQ(omtest::fatalLines(prefix, cases).size(), 4u) << "each check names a line of its own";

    // The checks themselves, without a start.
    EXPECT_EQ(omtest::runInChild([] { Lib::checkVersionAndFlavour(Lib::kVersion, 69); }).exitCode,
              99);
}

} // namespace
