/*
 * Tests the SAX read path, in which a file or memory buffer is parsed and each element is handed
 * to a tree of SaxNodeRead objects: the caller gives the root, and each node's handleSaxParseChild
 * makes the nodes below it. RecordingNode writes every start, end and abort call into one ReadLog
 * that the whole tree shares. It also counts the nodes made on the heap, so a test can check that
 * each of them was deleted however the read ended. The fixture's read writes the text to a
 * temporary file and reads it under a root named QDX that lives on the stack; readError catches
 * one exception type and returns its message. The tests cover event order, attribute lookups,
 * skipped subtrees, the abort flag, failures and their messages, entity limits, parser reuse, file
 * closing and a round trip through the writer.
 */
#include "Base/Database/Serialization/SaxException.h"
#include "Base/Database/Serialization/SaxParserPool.h"
#include "Base/Database/Serialization/SaxSerialization.h"

#include "OM/GP/String.h"
#include "OM/XML/Atom.h"

#include "SerializationTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using omtest::typedFileName;
using omtest::wide;
using OM::GP::WString;

// Converts through UTF-8 so that logged events compare as plain std::string, values beyond ASCII
// included.
std::string narrow(const WString& text)
{
    return OM::GP::wstrToUTF8(text);
}

// What the nodes of one read saw, and how many of the nodes made on the heap
// are still alive.
struct ReadLog {
    // One entry per call, in call order: "start NAME k=v ...", "end NAME" or "abort NAME". Tests
    // compare the whole vector.
    std::vector<std::string> events;
    // Rises in the constructor and falls in the destructor of heap nodes only, so 0 after a read
    // means every node made by handleSaxParseChild is gone.
    int live = 0;
};

// A read node that records every call. Children named SKIP... are left to
// the framework's dummy node, REFUSE is not accepted, RENAMED gets a node
// that claims another name; a node throws from its attributes when it has
// one named THROW, and stops the read through the flag when it has STOP.
class RecordingNode : public SaxNodeRead {
public:
    // onHeap is false for a root on the stack, which neither counts as live nor deletes itself.
    // pbAbort is passed down to every child, so any node can set the caller's flag.
    RecordingNode(ReadLog& log, const WString& name, bool onHeap, bool volatile* pbAbort = nullptr)
        : m_log(log), m_sName(name), m_bOnHeap(onHeap), m_pbAbort(pbAbort)
    {
        if (m_bOnHeap)
            ++m_log.live;
    }
    ~RecordingNode() override
    {
        if (m_bOnHeap)
            --m_log.live;
    }

    const WString& getSaxNodeName() const override { return m_sName; }
    // Names are probed in this fixed list order, so the logged text does not follow their order in
    // the file. N is read through an Atom as an int: N="42abc" in the first test logs N=42.
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override
    {
        std::string text = "start " + narrow(m_sName);
        for (const char* name : {"A", "B", "PAIR", "VERSION", "version", "THROW", "STOP"}) {
            WString value;
            if (attributes.getValue(wide(name), value))
                text += std::string(" ") + name + "=" + narrow(value);
        }
        OM::XML::Atom number;
        if (attributes.getValue(u"N", number))
            text += " N=" + std::to_string(number.getInt());
        m_log.events.push_back(text);
        WString ignored;
        // The start event is already logged when this throws, which is why the exception tests
        // expect "start B THROW=1" before the abort events.
        if (attributes.getValue(u"THROW", ignored))
            throw std::runtime_error("node refused its attributes");
        // Only the flag is set here; the read itself stops at the next end tag, as
        // AbortFlagSetDuringTheRead shows.
        if (attributes.getValue(u"STOP", ignored) && m_pbAbort)
            *m_pbAbort = true;
    }
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override
    {
        const WString child(name);
        // Matches any name that begins with SKIP, e.g. SKIP_ME. The dummy node then takes the
        // whole subtree, so none of its descendants, REFUSE included, reaches a RecordingNode.
        if (child.compare(0, 4, u"SKIP") == 0)
            return SaxSerialization::createDummyReadNode(name);
        // A null child makes the read throw SaxException with "no handler found for nodes of
        // type".
        if (child == u"REFUSE")
            return nullptr;
        // The new node claims the name OTHER, so the end tag fails the name check with 'expected
        // "OTHER", found "RENAMED"'.
        if (child == u"RENAMED")
            return new RecordingNode(m_log, u"OTHER", true, m_pbAbort);
        return new RecordingNode(m_log, child, true, m_pbAbort);
    }
    void handleSaxParseEndElem() override
    {
        m_log.events.push_back("end " + narrow(m_sName));
        // A heap node deletes itself at its end call, which lowers live; the stack root only logs.
        if (m_bOnHeap)
            delete this;
    }
    void onSaxParseAbort() override
    {
        m_log.events.push_back("abort " + narrow(m_sName));
        // Forwards to the base so its own handling still runs; the tests show that each aborted
        // node still gets its end call afterwards.
        SaxNodeRead::onSaxParseAbort();
    }

private:
    ReadLog& m_log;
    WString m_sName;
    bool m_bOnHeap;
    bool volatile* m_pbAbort;
};

class SaxReaderTest : public ::testing::Test {
protected:
    // Reads the text as a file with a root node named QDX.
    void read(const std::string& text, bool volatile* pbAbort = nullptr)
    {
        const std::string path = tmp.write("in.qdx", text);
        // The root lives on the stack with onHeap false, so it outlives the read however the read
        // ends.
        RecordingNode root(log, u"QDX", false, pbAbort);
        SaxSerialization::abortableRead(typedFileName(path), &root, pbAbort);
    }
    // The message of the exception a read of the text throws, "" for none;
    // every node made on the heap must be gone afterwards.
    template <typename E>
    std::string readError(const std::string& text)
    {
        // Stays "" when nothing is thrown. An exception of another type passes out uncaught and
        // fails the test.
        std::string message;
        try {
            read(text);
        } catch (const E& e) {
            message = e.what();
        }
        // Runs after a throw as well, so leaks on the failing paths are caught.
        EXPECT_EQ(log.live, 0) << "nodes left alive after: " << message;
        return message;
    }

    omtest::TempDir tmp;
    ReadLog log;
};

// Put before only some inputs, so reads with and without a declaration are both covered.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";

TEST_F(SaxReaderTest, DrivesTheNodesInDocumentOrder)
{
    // Attribute references are decoded before the node sees them: "&amp;" gives '&' and "&#xA;" a
    // line feed. VERSION and version are separate attributes and both are reported.
    read(kDecl +
         "<QDX VERSION=\"14\" version=\"x\"><A A=\"x &amp; y &lt; z\" B=\"1&#xA;2&#xD;&#x9;3\" N=\"42abc\"><B></B>\n"
         "</A>\n<C PAIR=\"\xF0\x9F\x8E\xB5\"></C>\n</QDX>\n");
    const std::vector<std::string> expected = {
        "start QDX VERSION=14 version=x",
        "start A A=x & y < z B=1\n2\r\t3 N=42",
        "start B",
        "end B",
        "end A",
        "start C PAIR=\xF0\x9F\x8E\xB5",
        "end C",
        "end QDX",
    };
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(log.live, 0);
}

TEST_F(SaxReaderTest, LookupsAreExact)
{
    // Only the lowercase attribute exists, so the RecordingNode probe for VERSION must find
    // nothing and only version=1 is logged.
    read("<QDX version=\"1\"><a></a></QDX>");
    const std::vector<std::string> expected = {"start QDX version=1", "start a", "end a", "end QDX"};
    EXPECT_EQ(log.events, expected);
}

// A node asks for names in any order, again and again, and for names the
// start tag does not hold, among them names of the same length and first
// letter as those it holds; each lookup, by every getter, finds the value of
// exactly that name. Start tags with few and with many attributes alike.
TEST_F(SaxReaderTest, LookupsFindEachNameInAnyOrder)
{
    // Asks for each name through three getters, the view, WString and Atom forms, and records any
    // disagreement instead of a value.
    class AskingNode : public SaxNodeRead {
    public:
        AskingNode(std::vector<WString> asked, std::vector<std::string>& answers)
            : m_asked(std::move(asked)), m_answers(answers)
        {
        }
        const WString& getSaxNodeName() const override { return m_sName; }
        void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override
        {
            for (const WString& name : m_asked) {
                std::u16string_view view;
                WString text;
                OM::XML::Atom atom;
                const bool bView = attributes.getValue(name, view);
                const bool bText = attributes.getValue(name, text);
                const bool bAtom = attributes.getValue(name, atom);
                // The Atom is compared through getString, so its text must match the WString form
                // exactly.
                if (bView != bText || bView != bAtom || WString(view) != text || atom.getString() != text)
                    m_answers.push_back(narrow(name) + " getters disagree");
                else
                    m_answers.push_back(narrow(name) + (bView ? "=" + narrow(text) : " absent"));
            }
        }

    private:
        WString m_sName = u"QDX";
        std::vector<WString> m_asked;
        std::vector<std::string>& m_answers;
    };

    for (const int nAttributes : {1, 3, 32, 33, 40}) {
        SCOPED_TRACE(nAttributes);
        std::string tag = "<QDX";
        std::vector<WString> asked;
        std::vector<std::string> expected;
        for (int i = 0; i < nAttributes; ++i) {
            const std::string name = "A" + std::to_string(i);
            // A1 gets an empty value, so "present but empty" must be logged as "A1=" and not as
            // absent. Every other value is "vN&amp;", which reads back as "vN&", e.g. "v2&".
            const std::string value = i == 1 ? "" : "v" + std::to_string(i) + "&amp;";
            tag += " " + name + "=\"" + value + "\"";
        }
        // Backwards, then forwards twice.
        for (int i = nAttributes - 1; i >= 0; --i)
            asked.push_back(wide("A" + std::to_string(i)));
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < nAttributes; ++i)
                asked.push_back(wide("A" + std::to_string(i)));
        for (const WString& name : asked) {
            const std::string sName = narrow(name);
            // Index taken from the name: "A12" gives 12.
            const int i = std::stoi(sName.substr(1));
            expected.push_back(sName + "=" + (i == 1 ? "" : "v" + std::to_string(i) + "&"));
        }
        // Absent names close to the real ones: a bare prefix, an index past the count, another
        // first letter, other case, a leading zero and a trailing space.
        for (const char* absent : {"A", "A99", "B0", "a0", "A00", "A0 "}) {
            asked.push_back(wide(absent));
            expected.push_back(std::string(absent) + " absent");
        }
        std::vector<std::string> answers;
        AskingNode root(asked, answers);
        const std::string path = tmp.write("lookups.qdx", tag + "></QDX>");
        // A root with no children, so no node is made on the heap here.
        SaxSerialization::abortableRead(typedFileName(path), &root, nullptr);
        EXPECT_EQ(expected, answers);
    }
}

TEST_F(SaxReaderTest, TextCommentsAndInstructionsHaveNoEffect)
{
    // Character data, comments, processing instructions, references in content and CDATA all reach
    // the nodes as no call at all.
    read(kDecl + "<!-- a comment --><QDX>some text<?pi data?><A>more<!-- c --></A>&amp;&#65;<![CDATA[<x>]]></QDX>");
    const std::vector<std::string> expected = {"start QDX", "start A", "end A", "end QDX"};
    EXPECT_EQ(log.events, expected);
}

TEST_F(SaxReaderTest, UnknownElementsAreSkippedWithTheirSubtree)
{
    // REFUSE inside the skipped subtree throws nothing, since the dummy node and not a
    // RecordingNode is asked for it.
    read("<QDX><SKIP_ME A=\"1\"><DEEP B=\"2\"><DEEPER></DEEPER></DEEP><REFUSE></REFUSE></SKIP_ME><A></A></QDX>");
    const std::vector<std::string> expected = {"start QDX", "start A", "end A", "end QDX"};
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(log.live, 0);
}

TEST_F(SaxReaderTest, AbortFlagStopsAtTheNextEndTag)
{
    // Already set: the first element to close ends normally, every element
    // still open is aborted, innermost first, and the read returns normally.
    bool volatile abort = true;
    // With the flag already true, elements still start until the first end tag. C closes normally,
    // then B, A and QDX each get abort followed by end, and D never starts.
    read("<QDX><A><B><C></C><D></D></B></A></QDX>", &abort);
    const std::vector<std::string> expected = {"start QDX", "start A", "start B", "start C", "end C",
                                               "abort B", "end B", "abort A", "end A", "abort QDX", "end QDX"};
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(log.live, 0);
}

TEST_F(SaxReaderTest, AbortFlagSetDuringTheRead)
{
    bool volatile abort = false;
    // STOP on B sets the flag at B's start, so C still starts and ends; at B's end tag the open B
    // and QDX are aborted, and D never starts.
    read("<QDX><A></A><B STOP=\"1\"><C></C></B><D></D></QDX>", &abort);
    const std::vector<std::string> expected = {"start QDX", "start A", "end A", "start B STOP=1",
                                               "start C", "end C", "abort B", "end B", "abort QDX", "end QDX"};
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(log.live, 0);
}

// Each way a read fails: the exception the caller sees and its text, and no
// node made during the read left behind.
TEST_F(SaxReaderTest, FailuresThrowAndReleaseEveryNode)
{
    // The one message for every XML-level error, and also for a missing file.
    const std::string parseError = "errors during parse with SAX";
    std::string deep;
    // 1100 nested elements, more than the 1024 levels named in the expected message.
    for (int i = 0; i < 1100; ++i)
        deep += "<A>";

    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const std::vector<Case> runtimeCases = {
        {"truncated file", kDecl + "<QDX><A N=\"1\"><B>", parseError},
        {"cut inside a tag", kDecl + "<QDX><A N=\"1\"><B", parseError},
        {"mismatched end tag", "<QDX><A></B></QDX>", parseError},
        {"two document elements", "<QDX></QDX><QDX></QDX>", parseError},
        {"empty file", "", parseError},
        {"no document element", kDecl + "<!-- nothing -->", parseError},
        {"not XML", "\x89PNG\r\n\x1a\n", parseError},
        {"undeclared entity", "<QDX>&nope;</QDX>", parseError},
        {"node throws", "<QDX><A><B THROW=\"1\"><C></C></B></A></QDX>", "node refused its attributes"},
    };
    for (const Case& c : runtimeCases) {
        // A fresh log for each case, so events and the live count do not carry over from an
        // earlier case.
        log = ReadLog();
        EXPECT_EQ(readError<std::runtime_error>(c.text), c.message) << c.what;
    }

    const std::vector<Case> saxCases = {
        {"unknown child", "<QDX><A><REFUSE></REFUSE></A></QDX>",
         "SaxParser: no handler found for nodes of type \"REFUSE\""},
        {"node of another name", "<QDX><A><RENAMED></RENAMED></A></QDX>",
         "node type mismatch in endElement: expected \"OTHER\", found \"RENAMED\""},
        {"nested too deeply", "<QDX>" + deep + "</QDX>", "SaxParser: elements nested deeper than 1024 levels at \"A\""},
    };
    for (const Case& c : saxCases) {
        log = ReadLog();
        EXPECT_EQ(readError<SaxException>(c.text), c.message) << c.what;
    }
}

TEST_F(SaxReaderTest, MalformedFileAbortsOpenNodesInnermostFirst)
{
    // B is still open when </QDX> arrives, a mismatch; the open nodes are then aborted from B
    // outwards.
    EXPECT_EQ(readError<std::runtime_error>("<QDX><A><B></QDX>"), "errors during parse with SAX");
    const std::vector<std::string> expected = {"start QDX", "start A", "start B", "abort B", "end B",
                                               "abort A", "end A", "abort QDX", "end QDX"};
    EXPECT_EQ(log.events, expected);
}

TEST_F(SaxReaderTest, ExceptionFromANodeReleasesTheOpenNodes)
{
    EXPECT_EQ(readError<std::runtime_error>("<QDX><A><B THROW=\"1\"><C></C></B></A></QDX>"),
              "node refused its attributes");
    const std::vector<std::string> expected = {"start QDX", "start A", "start B THROW=1", "abort B", "end B",
                                               "abort A", "end A", "abort QDX", "end QDX"};
    EXPECT_EQ(log.events, expected);
}

TEST_F(SaxReaderTest, WrongRootElement)
{
    try {
        read(kDecl + "<PLAYLIST><A></A></PLAYLIST>");
        FAIL() << "no exception";
    } catch (const SaxWrongRootNode& e) {
        EXPECT_STREQ(e.what(), "SaxParser: root element has the wrong type: expected \"QDX\", found \"PLAYLIST\"");
    }
    // The root's name is checked before handleSaxParseAttrs, so not even a start event is logged.
    EXPECT_TRUE(log.events.empty());
    // Names are compared with case.
    EXPECT_THROW(read("<qdx></qdx>"), SaxWrongRootNode);
}

TEST_F(SaxReaderTest, MissingFileAndNullRoot)
{
    RecordingNode root(log, u"QDX", false);
    try {
        SaxSerialization::abortableRead(typedFileName(tmp.file("missing.qdx")), &root, nullptr);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "errors during parse with SAX");
    }
    const std::string path = tmp.write("ok.qdx", "<QDX></QDX>");
    try {
        // The file is readable, so the null root is the only fault in this read.
        SaxSerialization::abortableRead(typedFileName(path), nullptr, nullptr);
        FAIL() << "no exception";
    } catch (const SaxException& e) {
        EXPECT_STREQ(e.what(), "node pointer is zero in ParseHandler");
    }
    EXPECT_TRUE(log.events.empty());
}

TEST_F(SaxReaderTest, ReadAttributesCannotBeSet)
{
    class SettingNode : public SaxNodeRead {
    public:
        const WString& getSaxNodeName() const override { return m_sName; }
        void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override
        {
            // The list handed to a read node is const; forcing a setter through const_cast must
            // throw.
            const_cast<SaxNodeAttributes&>(attributes).setValue(u"A", WString(u"1"));
        }
        WString m_sName = u"QDX";
    } root;
    const std::string path = tmp.write("set.qdx", "<QDX></QDX>");
    try {
        SaxSerialization::abortableRead(typedFileName(path), &root, nullptr);
        FAIL() << "no exception";
    } catch (const SaxException& e) {
        EXPECT_STREQ(e.what(), "this class cannot be used to set xml attributes");
    }
}

// Entities are the one way a small file can make the parser do unbounded
// work or open other files; neither may happen.
TEST_F(SaxReaderTest, EntitiesCannotExpandOrReachOtherFiles)
{
    // Ten references per level over nine levels: l9 would expand to 10^9 copies of "ha", 2·10^9
    // characters, from a file of a few hundred bytes.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE QDX [\n<!ENTITY l0 \"ha\">\n";
    for (int i = 1; i <= 9; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k)
                refs += "&l" + std::to_string(i - 1) + ";";
            return refs;
        }() + "\">\n";
    laughs += "]>\n<QDX A=\"&l9;\"></QDX>";
    EXPECT_EQ(readError<std::runtime_error>(laughs), "errors during parse with SAX");

    // A FIFO that nobody writes: opening it would block the read for ever.
    // The entity stays unresolved, which is an error like any other.
    const std::string fifo = tmp.file("fifo");
    // The fifo lives in the temporary folder, so it goes away with the folder.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    log = ReadLog();
    EXPECT_EQ(readError<std::runtime_error>("<?xml version=\"1.0\"?>\n<!DOCTYPE QDX [\n<!ENTITY ext SYSTEM \"file://" +
                                            fifo + "\">\n]>\n<QDX>&ext;</QDX>"),
              "errors during parse with SAX");

    // An external DTD is not loaded at all.
    log = ReadLog();
    // Loading this DTD would block on the fifo, so a normal return with the usual events shows it
    // was never opened.
    read("<?xml version=\"1.0\"?>\n<!DOCTYPE QDX SYSTEM \"file://" + fifo + "\">\n<QDX></QDX>");
    EXPECT_EQ(log.events, (std::vector<std::string>{"start QDX", "end QDX"}));

    // The predefined entities and character references of an ordinary file
    // do not count against the limit.
    std::string escapes;
    for (int i = 0; i < 30000; ++i)
        escapes += "&amp;&#xA;";
    log = ReadLog();
    read("<QDX A=\"" + escapes + "\"></QDX>");
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0].size(), std::string("start QDX A=").size() + 60000);
}

// Reads share their parsers: whatever one read did, ended or left behind
// must not reach the next one.
TEST_F(SaxReaderTest, ParserIsReusedAndForgetsThePreviousRead)
{
    const std::string good = kDecl + "<QDX><A N=\"1\"></A></QDX>";
    const std::vector<std::string> goodEvents = {"start QDX", "start A N=1", "end A", "end QDX"};
    auto readGood = [&] {
        log = ReadLog();
        read(good);
        EXPECT_EQ(log.events, goodEvents);
    };
    readGood();
    // The pool's count after one read; it must be the same at the end, so every later read reused
    // a parser.
    const std::size_t nParsers = SaxParserPool::createdCount();

    // A 50-character entity referenced 9000 times gives 450000 characters per read.
    std::string expansions = "<?xml version=\"1.0\"?>\n<!DOCTYPE QDX [\n<!ENTITY e \"" + std::string(50, 'x') +
                             "\">\n]>\n<QDX A=\"";
    for (int i = 0; i < 9000; ++i)
        expansions += "&e;";
    expansions += "\"></QDX>";

    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"malformed", [&] { EXPECT_EQ(readError<std::runtime_error>("<QDX><A>"), "errors during parse with SAX"); }},
        {"node throws", [&] { EXPECT_NE(readError<std::runtime_error>("<QDX><A THROW=\"1\"></A></QDX>"), ""); }},
        {"refused child", [&] { EXPECT_NE(readError<SaxException>("<QDX><REFUSE></REFUSE></QDX>"), ""); }},
        {"stopped", [&] {
             // Set before the read, so the read ends early through aborts.
             bool volatile bAbort = true;
             read("<QDX><A></A><B></B></QDX>", &bAbort);
         }},
        // Entities declared by one document are unknown to the next.
        {"entity declared", [&] { read("<!DOCTYPE QDX [<!ENTITY mine \"x\">]><QDX A=\"&mine;\"></QDX>"); }},
        {"entity of the read before",
         [&] { EXPECT_EQ(readError<std::runtime_error>("<QDX A=\"&mine;\"></QDX>"), "errors during parse with SAX"); }},
        // The expansion limit counts per read: two reads under it both pass.
        {"expansions once", [&] { read(expansions); }},
        {"expansions twice", [&] { read(expansions); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log = ReadLog();
        c.run();
        EXPECT_EQ(log.live, 0);
        // A good read after every case shows the parser came back from that case reset.
        readGood();
    }
    // From memory too.
    log = ReadLog();
    RecordingNode root(log, u"QDX", false);
    // The in-memory overload must take its parser from the same pool, since the count is checked
    // next.
    SaxSerialization::abortableRead(reinterpret_cast<const std::uint8_t*>(good.data()), good.size(), &root, nullptr);
    EXPECT_EQ(log.events, goodEvents);
    EXPECT_EQ(SaxParserPool::createdCount(), nParsers);
}

// A read that fails leaves its file closed, as one that succeeds does.
TEST_F(SaxReaderTest, EveryReadClosesItsFile)
{
    // Counts the entries of /proc/self/fd. The directory iterator's own descriptor is listed in
    // every count, so counts taken before and after still compare.
    auto openFiles = [] {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            (void)entry;
            ++n;
        }
        return n;
    };
    const std::size_t nBefore = openFiles();
    // Three reads that fail in different ways (malformed, a node throws, a refused child), then
    // one that succeeds.
    for (const std::string& text : {std::string("<QDX><A>"), std::string("<QDX><A THROW=\"1\"></A></QDX>"),
                                    std::string("<QDX><REFUSE></REFUSE></QDX>"), std::string("<QDX></QDX>")}) {
        try {
            read(text);
        } catch (const std::exception&) {
        }
        EXPECT_EQ(openFiles(), nBefore) << text;
    }
}

TEST_F(SaxReaderTest, WrittenTreeReadsBack)
{
    omtest::TreeNode root("QDX");
    root.attr("VERSION", u"14")
        .child(omtest::TreeNode("A").attr("A", u"x & y < z").attr("B", u"1\n2\r\t3").child(omtest::TreeNode("B")))
        .child(omtest::TreeNode("C").attr("PAIR", u"\U0001F3B5"));
    const std::string path = tmp.file("tree.qdx");
    // The support tree writes the same names and values the first read test parses, so the events
    // must match apart from the attributes it leaves out.
    ASSERT_TRUE(SaxSerialization::write(typedFileName(path), &root));
    EXPECT_TRUE(omtest::isWellFormedXml(path));
    RecordingNode reader(log, u"QDX", false);
    SaxSerialization::abortableRead(typedFileName(path), &reader, nullptr);
    const std::vector<std::string> expected = {
        "start QDX VERSION=14", "start A A=x & y < z B=1\n2\r\t3", "start B", "end B", "end A",
        "start C PAIR=\xF0\x9F\x8E\xB5", "end C", "end QDX",
    };
    EXPECT_EQ(log.events, expected);
}

} // namespace
