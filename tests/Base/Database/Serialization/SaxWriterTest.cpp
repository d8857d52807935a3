#include "Base/Database/Serialization/SaxSerialization.h"
#include "Base/Database/Serialization/SaxXmlStreamWriter.h"

#include "SerializationTestSupport.h"
#include "TempDir.h"
#include "Utf8Reference.h"
#include "../../../gp/RunInChild.h"

#include <ChildProcess.h>

#include <gtest/gtest.h>
#include <xercesc/framework/MemBufFormatTarget.hpp>

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using omtest::TreeNode;
using omtest::typedFileName;
using OM::GP::WString;

OM::XML::Atom intAtom(int value)
{
    OM::XML::Atom a;
    a.setInt(value);
    return a;
}

OM::XML::Atom floatAtom(float value)
{
    OM::XML::Atom a;
    a.setFloat(value);
    return a;
}

OM::XML::Atom doubleAtom(double value)
{
    OM::XML::Atom a;
    a.setDouble(value);
    return a;
}

// A small tree that shows every rule of the written form: escapes, cleaned
// code units, numbers, an empty and a repeated attribute (written once, with
// its first value: twice would not be XML), empty elements.
TreeNode smallTree()
{
    WString pair = u"\U0001F3B5";
    WString loneLow(1, u'\xDC00');
    WString highThenA = WString(1, u'\xD800') + u"A";
    WString highLast = u"z" + WString(1, u'\xDBFF');
    WString controls = u"a" + WString(1, u'\x01') + u"b" + WString(1, u'\x1F') + WString(1, u'\xFFFE');

    TreeNode root("ROOT");
    root.attr("A", u"x & y < z > ' \"q\"")
        .attr("B", u"line1\nline2\r\tend")
        .attr("C", u"")
        .attr("C", u"twice")
        .child(TreeNode("EMPTY"))
        .child(TreeNode("CHILD")
                   .atom("INT", intAtom(-42))
                   .atom("F", floatAtom(0.1f))
                   .atom("F2", floatAtom(128.0f))
                   .atom("D", doubleAtom(0.1))
                   .atom("D2", doubleAtom(-2.5))
                   .atom("BIG", doubleAtom(1e21))
                   .attr("PAIR", pair)
                   .attr("LONE", loneLow)
                   .attr("HIGHA", highThenA)
                   .attr("HIGHLAST", highLast)
                   .attr("CTRL", controls)
                   .attr("UTF", u"\u00e9\u20ac")
                   .child(TreeNode("GRAND")));
    return root;
}

const std::string kSmallTreeText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
    "<ROOT A=\"x &amp; y &lt; z > ' &quot;q&quot;\" B=\"line1&#xA;line2&#xD;&#x9;end\" C=\"\">"
    "<EMPTY></EMPTY>\n"
    "<CHILD INT=\"-42\" F=\"0.100000001\" F2=\"128\" D=\"0.10000000000000001\" D2=\"-2.5\" BIG=\"1e+21\""
    " PAIR=\"\xF0\x9F\x8E\xB5\" LONE=\"?\" HIGHA=\"??\" HIGHLAST=\"z?\" CTRL=\"a?b??\" UTF=\"\xC3\xA9\xE2\x82\xAC\">"
    "<GRAND></GRAND>\n"
    "</CHILD>\n"
    "</ROOT>\n";

// Switches the C and C++ locales for one scope.
class LocaleScope {
public:
    explicit LocaleScope(const char* name)
    {
        m_sOldC = std::setlocale(LC_ALL, nullptr);
        m_bActive = std::setlocale(LC_ALL, name) != nullptr;
        if (m_bActive) {
            m_oldGlobal = std::locale::global(std::locale(name));
        }
    }
    ~LocaleScope()
    {
        if (m_bActive)
            std::locale::global(m_oldGlobal);
        std::setlocale(LC_ALL, m_sOldC.c_str());
    }
    bool active() const { return m_bActive; }

private:
    std::string m_sOldC;
    std::locale m_oldGlobal;
    bool m_bActive = false;
};

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

class SaxWriterTest : public ::testing::Test {
protected:
    omtest::TempDir tmp;
};

TEST_F(SaxWriterTest, WritesTheExactForm)
{
    const std::string path = tmp.file("tree.qdx");
    const TreeNode root = smallTree();
    ASSERT_TRUE(SaxSerialization::write(typedFileName(path), &root));
    EXPECT_EQ(omtest::readFile(path), kSmallTreeText);
    EXPECT_TRUE(omtest::isWellFormedXml(path));
    // Only the file itself: the new file was renamed into place.
    EXPECT_EQ(folderEntries(tmp.path()), std::vector<std::string>{"tree.qdx"});
}

TEST_F(SaxWriterTest, NumbersIgnoreTheUsersLocale)
{
    LocaleScope german("de_DE.UTF-8");
    if (!german.active())
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    const std::string path = tmp.file("german.qdx");
    const TreeNode root = smallTree();
    ASSERT_TRUE(SaxSerialization::write(typedFileName(path), &root));
    EXPECT_EQ(omtest::readFile(path), kSmallTreeText);
    EXPECT_TRUE(omtest::isWellFormedXml(path));
}

TEST_F(SaxWriterTest, SmallestDocumentIsDeclarationAndOneLine)
{
    const std::string path = tmp.file("bare.qdx");
    const TreeNode root("QDX");
    ASSERT_TRUE(SaxSerialization::write(typedFileName(path), &root));
    const std::string text = omtest::readFile(path);
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<QDX></QDX>\n");
    // The declaration line is 55 characters and its line feed.
    EXPECT_EQ(text.find('\n'), 55u);
    EXPECT_TRUE(omtest::isWellFormedXml(path));
}

TEST_F(SaxWriterTest, ReplacesAnExistingFileKeepingItsMode)
{
    const std::string path = tmp.write("old.qdx", "previous content");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const TreeNode root("QDX");
    ASSERT_TRUE(SaxSerialization::write(typedFileName(path), &root));
    EXPECT_EQ(omtest::readFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<QDX></QDX>\n");
    EXPECT_TRUE(omtest::isWellFormedXml(path));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(tmp.path()), std::vector<std::string>{"old.qdx"});
}

TEST_F(SaxWriterTest, WritesThroughASymbolicLink)
{
    ASSERT_EQ(::mkdir(tmp.file("real").c_str(), 0700), 0);
    const std::string real = tmp.write("real/target.qdx", "old");
    const std::string link = tmp.file("link.qdx");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    const TreeNode root("QDX");
    ASSERT_TRUE(SaxSerialization::write(typedFileName(link), &root));
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(omtest::readFile(real), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<QDX></QDX>\n");
    EXPECT_TRUE(omtest::isWellFormedXml(real));
    EXPECT_EQ(folderEntries(tmp.file("real")), std::vector<std::string>{"target.qdx"});
}

// Every way the file cannot be made gives a failed result, leaves nothing
// behind, and leaves an existing target as it was.
TEST_F(SaxWriterTest, UnwritableTargetsFail)
{
    const TreeNode root = smallTree();

    // A folder that does not exist: no file, and no folder either.
    const std::string missing = tmp.file("no such folder/out.qdx");
    EXPECT_FALSE(SaxSerialization::write(typedFileName(missing), &root));
    struct stat st;
    EXPECT_NE(::lstat(tmp.file("no such folder").c_str(), &st), 0);

    // A directory where the file should be.
    ASSERT_EQ(::mkdir(tmp.file("dir.qdx").c_str(), 0700), 0);
    EXPECT_FALSE(SaxSerialization::write(typedFileName(tmp.file("dir.qdx")), &root));
    ASSERT_EQ(::lstat(tmp.file("dir.qdx").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // A name without file type: the storage makes no file for it.
    const std::string untyped = tmp.file("untyped.qdx");
    OM::GP::FileName untypedName(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(untyped.c_str())));
    untypedName.setType(0);
    EXPECT_FALSE(SaxSerialization::write(untypedName, &root));

    // A null root.
    EXPECT_FALSE(SaxSerialization::write(typedFileName(tmp.file("null.qdx")), nullptr));

    EXPECT_EQ(folderEntries(tmp.path()), std::vector<std::string>{"dir.qdx"});
}

// A folder the writer may not write in: no file is written there, neither
// over the file it holds nor beside it, and the write says so. Run in a
// child, since write rights do not bind the super-user the tests run as.
class SaxWriterLockedFolderTest : public SaxWriterTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(m_sFolder.c_str(), 0700), 0);
        tmp.write("locked/keep.qdx", "keep me");
    }

    // "" when both writes failed, else what went wrong.
    std::string writesFail() const
    {
        const TreeNode root = smallTree();
        for (const auto& [sName, file] : m_targets) {
            try {
                if (SaxSerialization::write(file, &root))
                    return "the write of " + sName + " claimed success";
            } catch (...) {
                return "the write of " + sName + " threw";
            }
        }
        return "";
    }

    void expectFolderKept() const
    {
        EXPECT_EQ(omtest::readFile(tmp.file("locked/keep.qdx")), "keep me");
        EXPECT_EQ(folderEntries(m_sFolder), std::vector<std::string>{"keep.qdx"});
    }

    const std::string m_sFolder = tmp.file("locked");
    // The file the folder holds and a new one, named before the child starts.
    const std::vector<std::pair<std::string, OM::GP::FileName>> m_targets = {
        {"keep.qdx", typedFileName(tmp.file("locked/keep.qdx"))},
        {"new.qdx", typedFileName(tmp.file("locked/new.qdx"))},
    };
};

TEST_F(SaxWriterLockedFolderTest, FolderWithoutWriteRightsFails)
{
    ASSERT_EQ(::chmod(m_sFolder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const omtest::ChildResult result = omtest::runWithoutPrivileges([&] { return writesFail(); });
    ASSERT_EQ(::chmod(m_sFolder.c_str(), 0700), 0);
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
    expectFolderKept();
}

TEST_F(SaxWriterLockedFolderTest, ReadOnlyFolderFails)
{
    // The folder mounted read-only on itself, in a mount namespace of the
    // child's own.
    const int nCode = omtest::exitCodeInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(m_sFolder.c_str(), m_sFolder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, m_sFolder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return 77;
        const std::string sFailure = writesFail();
        if (sFailure.empty())
            return 0;
        std::fprintf(stderr, "%s\n", sFailure.c_str());
        return 1;
    });
    if (nCode == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(nCode, 0);
    expectFolderKept();
}

// The file system fills up while the file is written: with a file size limit
// (what `ulimit -f` sets) in a child process, whose SIGXFSZ is ignored so
// that the write fails with EFBIG instead of killing it.
TEST_F(SaxWriterTest, FullFileSystemFailsAndKeepsTheTarget)
{
    const std::string original(100, 'o');
    const std::string existing = tmp.write("existing.qdx", original);
    const std::string fresh = tmp.file("fresh.qdx");

    TreeNode big("QDX");
    for (int i = 0; i < 2000; ++i)
        big.child(TreeNode("ENTRY").attr("TITLE", u"a title long enough to fill the limit quickly"));

    for (const std::string& path : {existing, fresh}) {
        const OM::GP::FileName name = typedFileName(path);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {4096, 4096};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(3);
            bool written = true;
            try {
                written = SaxSerialization::write(name, &big);
            } catch (...) {
                ::_exit(4);
            }
            ::_exit(written ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << path << ": 1 means the write claimed success";
    }
    EXPECT_EQ(omtest::readFile(existing), original);
    EXPECT_EQ(folderEntries(tmp.path()), std::vector<std::string>{"existing.qdx"});

    // Without the limit the same tree is written whole.
    ASSERT_TRUE(SaxSerialization::write(typedFileName(fresh), &big));
    EXPECT_GT(omtest::readFile(fresh).size(), 4096u);
    EXPECT_TRUE(omtest::isWellFormedXml(fresh));
}

// UTF-8 of UTF-16 text without lone surrogates.
std::string utf8(const WString& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned long c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        omtest::appendUtf8(static_cast<std::uint32_t>(c), out);
    }
    return out;
}

std::string firstDifference(const std::string& a, const std::string& b)
{
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    return "the texts differ at byte " + std::to_string(at);
}

// A value as it must appear between the quotes: only '&', '<', '"', tab,
// line feed and carriage return are escaped.
std::string escaped(const WString& value)
{
    std::string out;
    WString run;
    for (const char16_t unit : value) {
        const char* replacement = nullptr;
        switch (unit) {
        case u'&': replacement = "&amp;"; break;
        case u'<': replacement = "&lt;"; break;
        case u'"': replacement = "&quot;"; break;
        case u'\t': replacement = "&#x9;"; break;
        case u'\n': replacement = "&#xA;"; break;
        case u'\r': replacement = "&#xD;"; break;
        default: break;
        }
        if (replacement) {
            out += utf8(run) + replacement;
            run.clear();
        } else {
            run.push_back(unit);
        }
    }
    return out + utf8(run);
}

// Every character an XML document can hold goes through as it is, but for
// the six the attribute escapes replace; over many elements, so that the
// text crosses the writer's inner blocks at every kind of place.
TEST_F(SaxWriterTest, EveryCharacterOverManyElements)
{
    WString plain;
    for (char32_t c = 0x20; c <= 0xFFFD; ++c) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c == u'&' || c == u'<' || c == u'"')
            continue;
        plain.push_back(static_cast<char16_t>(c));
    }
    plain += u"\U0001F3B5\U0010FFFD";
    const WString special = u"&<\"\t\n\r>'";

    TreeNode root("QDX");
    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<QDX>";
    for (int i = 0; i < 300; ++i) {
        // Values with and without characters to escape, at changing places.
        const WString value = i % 3 == 0 ? plain.substr(static_cast<std::size_t>(i) * 97 % plain.size(), 500)
                                         : (i % 3 == 1 ? special + WString(static_cast<std::size_t>(i), u'x') + special
                                                       : WString());
        root.child(TreeNode("E").attr("V", value).attr("N", omtest::wide(std::to_string(i))));
        expected += "<E V=\"" + escaped(value) + "\" N=\"" + std::to_string(i) + "\"></E>\n";
    }
    root.child(TreeNode("ALL").attr("V", plain + special));
    expected += "<ALL V=\"" + escaped(plain + special) + "\"></ALL>\n</QDX>\n";

    const std::string path = tmp.file("all.qdx");
    ASSERT_TRUE(SaxSerialization::write(typedFileName(path), &root));
    const std::string text = omtest::readFile(path);
    ASSERT_GT(text.size(), 3u * 65536u);
    EXPECT_TRUE(text == expected) << firstDifference(text, expected);
    EXPECT_TRUE(omtest::isWellFormedXml(path));
}

// One character beyond ASCII at every place of ASCII values of every length
// up to a few blocks, between plain elements: the text of a run, and its
// end, cross every such character at every kind of place.
TEST_F(SaxWriterTest, OneWideCharacterAtEveryPlace)
{
    const WString wide[] = {u"\u00e9", u"\u4e2d", u"\U0001F3B5"};
    TreeNode root("QDX");
    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<QDX>";
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            const WString& unit = wide[(length + at) % std::size(wide)];
            const WString value = WString(at, u'a') + unit + WString(length - at - 1, u'z');
            root.child(TreeNode("E").attr("V", value));
            root.child(TreeNode("P").attr("N", WString(length, u'n')));
            expected += "<E V=\"" + utf8(value) + "\"></E>\n<P N=\"" + std::string(length, 'n') + "\"></P>\n";
        }
    }
    expected += "</QDX>\n";

    const std::string path = tmp.file("wide.qdx");
    ASSERT_TRUE(SaxSerialization::write(typedFileName(path), &root));
    const std::string text = omtest::readFile(path);
    EXPECT_TRUE(text == expected) << firstDifference(text, expected);
}

// Plain and escaped values in every order within one start tag, and values
// longer than the writer's inner runs, with and without characters to
// escape or beyond ASCII.
TEST_F(SaxWriterTest, AttributeMixesAndLongValues)
{
    const WString longPlain(20000, u'p');
    WString longWide;
    for (int i = 0; i < 9000; ++i)
        longWide.push_back(static_cast<char16_t>(u'\u00e0' + i % 64));
    const struct {
        const char* pName;
        std::vector<std::pair<const char*, WString>> attributes;
    } elements[] = {
        {"PLAIN_FIRST", {{"A", u"a"}, {"B", u"b & c"}}},
        {"ESCAPED_FIRST", {{"A", u"<"}, {"B", u"b"}, {"C", u"c"}}},
        {"BETWEEN", {{"A", u"a"}, {"B", u"\"q\""}, {"C", u"c"}, {"D", u"\t"}, {"E", u"e"}}},
        {"ADJACENT", {{"A", u"&"}, {"B", u"&"}, {"C", u""}}},
        {"LONG_PLAIN", {{"A", u"a"}, {"L", longPlain}, {"Z", u"z"}}},
        {"LONG_WIDE", {{"L", longWide}}},
        // Longer than the writer's byte buffer.
        {"HUGE_PLAIN", {{"L", WString(100000, u'h')}, {"W", longWide + WString(90000, u'h') + longWide}}},
        {"LONG_ESCAPED", {{"L", longPlain + u"&"}, {"Z", u"z"}}},
        {"NONE", {}},
    };
    TreeNode root("QDX");
    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<QDX>";
    for (int round = 0; round < 3; ++round) {
        for (const auto& element : elements) {
            TreeNode node(element.pName);
            expected += std::string("<") + element.pName;
            for (const auto& attribute : element.attributes) {
                node.attr(attribute.first, attribute.second);
                expected += std::string(" ") + attribute.first + "=\"" + escaped(attribute.second) + "\"";
            }
            expected += std::string("></") + element.pName + ">\n";
            root.child(node);
        }
    }
    expected += "</QDX>\n";

    const std::string path = tmp.file("mixes.qdx");
    ASSERT_TRUE(SaxSerialization::write(typedFileName(path), &root));
    const std::string text = omtest::readFile(path);
    EXPECT_TRUE(text == expected) << firstDifference(text, expected);
}

// The parser library's attribute list as a caller of startElement holds it.
class PairList : public xercesc::AttributeList {
public:
    PairList& add(const std::string& name, const WString& value)
    {
        m_pairs.emplace_back(omtest::wide(name), value);
        return *this;
    }
    XMLSize_t getLength() const override { return m_pairs.size(); }
    const XMLCh* getName(const XMLSize_t index) const override { return m_pairs[index].first.c_str(); }
    const XMLCh* getType(const XMLSize_t) const override { return nullptr; }
    const XMLCh* getValue(const XMLSize_t index) const override { return m_pairs[index].second.c_str(); }
    const XMLCh* getType(const XMLCh* const) const override { return nullptr; }
    const XMLCh* getValue(const XMLCh* const) const override { return nullptr; }
    const XMLCh* getValue(const char* const) const override { return nullptr; }

private:
    std::vector<std::pair<WString, WString>> m_pairs;
};

// An element handed over as start and end calls is written byte for byte as
// the same element put as a node: escapes, pairs, and values and tags that
// cross the writer's inner runs at changing places.
TEST_F(SaxWriterTest, StartElementWritesAsPutNode)
{
    WString pairs;
    for (int i = 0; i < 2100; ++i)
        pairs += u"x\U0001F3B5";
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, WString>>>> elements = {
        {"ESCAPED", {{"A", u"x & y < z > ' \"q\""}, {"B", u"line1\nline2\r\tend"}, {"C", u""}}},
        {"PAIR", {{"P", u"\U0001F3B5"}, {"Q", u"a\U0001F3B5&\U0001F3B5b"}, {"R", u"\u00e9\u20ac"}}},
        {"LONG", {{"L", WString(5000, u'p')}, {"M", pairs}, {"N", u"n"}}},
        {"LONG_ESCAPED", {{"L", pairs + u"&" + pairs}, {"M", u"<" + pairs}, {"N", pairs + u"\""}}},
        {"NONE", {}},
    };

    TreeNode root("QDX");
    const std::string viaStart = tmp.file("start.qdx");
    SaxSerializationHelper::SaxXmlStreamWriter writer;
    ASSERT_TRUE(writer.open(typedFileName(viaStart)));
    writer.writeDeclaration();
    PairList none;
    writer.startElement(u"QDX", none);
    for (int round = 0; round < 5; ++round) {
        // A filler of changing length moves every later cut.
        const WString filler(static_cast<std::size_t>(round) * 1237, u'f');
        for (const auto& element : elements) {
            TreeNode node(element.first);
            PairList list;
            node.attr("F", filler);
            list.add("F", filler);
            for (const auto& attribute : element.second) {
                node.attr(attribute.first, attribute.second);
                list.add(attribute.first, attribute.second);
            }
            root.child(node);
            const WString name = omtest::wide(element.first);
            writer.startElement(name.c_str(), list);
            writer.endElement(name.c_str());
        }
    }
    writer.endElement(u"QDX");
    ASSERT_TRUE(writer.finish());

    const std::string viaNode = tmp.file("node.qdx");
    ASSERT_TRUE(SaxSerialization::write(typedFileName(viaNode), &root));
    const std::string expected = omtest::readFile(viaNode);
    const std::string text = omtest::readFile(viaStart);
    EXPECT_GT(text.size(), 4u * 4096u);
    EXPECT_TRUE(text == expected) << firstDifference(text, expected);
    EXPECT_TRUE(omtest::isWellFormedXml(viaStart));
}

// The writer's own attribute list handed to startElement: the element gets
// the attributes the list held at the call.
class OwnListWriter : public SaxSerializationHelper::SaxWriterImpl {
public:
    xercesc::AttributeList& ownList() { return m_attributes; }
};

class OwnListNode : public SaxNodeWrite {
public:
    const WString& getSaxNodeName() const override { return m_sName; }
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override
    {
        attributes.setValue(WString(u"A"), WString(u"one"));
        attributes.setValue(WString(u"B"), WString(u"t\U0001F3B5o"));
    }
    void putSaxNodeChildren(SaxWriter* pWriter) const override
    {
        auto* pOwn = static_cast<OwnListWriter*>(pWriter);
        const xercesc::AttributeList& list = pOwn->ownList();
        for (XMLSize_t i = 0; i < list.getLength(); ++i)
            m_seen.emplace_back(list.getName(i), list.getValue(i));
        pOwn->startElement(u"INNER", pOwn->ownList());
        pOwn->endElement(u"INNER");
    }

    mutable std::vector<std::pair<WString, WString>> m_seen;

private:
    WString m_sName = u"OUTER";
};

TEST_F(SaxWriterTest, StartElementTakesTheWritersOwnList)
{
    const std::string path = tmp.file("own.qdx");
    OwnListNode node;
    OwnListWriter writer;
    ASSERT_TRUE(writer.open(typedFileName(path)));
    writer.putNode(&node);
    ASSERT_TRUE(writer.finish());
    ASSERT_EQ(node.m_seen.size(), 2u) << "the list holds the outer element's attributes";
    std::string inner;
    for (const auto& [name, value] : node.m_seen)
        inner += " " + utf8(name) + "=\"" + escaped(value) + "\"";
    EXPECT_EQ(omtest::readFile(path),
              "<OUTER A=\"one\" B=\"t\xF0\x9F\x8E\xB5o\"><INNER" + inner + "></INNER>\n</OUTER>\n");
}

// A value handed to startElement is not cleaned: a high surrogate without
// its partner before an ASCII unit is written as the formatter writes the
// whole text in one call, and the write ends.
TEST_F(SaxWriterTest, LoneHighSurrogateInAHandedOverValue)
{
    const WString value = WString(u"x") + char16_t(0xD800) + u"y" + char16_t(0xDBFF) + char16_t(0xE9) + u"z";
    const std::string path = tmp.file("lone.qdx");
    SaxSerializationHelper::SaxXmlStreamWriter writer;
    ASSERT_TRUE(writer.open(typedFileName(path)));
    PairList list;
    list.add("A", value);
    writer.startElement(u"E", list);
    writer.endElement(u"E");
    ASSERT_TRUE(writer.finish());

    xercesc::MemBufFormatTarget target;
    xercesc::XMLFormatter formatter("UTF-8", &target, xercesc::XMLFormatter::NoEscapes,
                                    xercesc::XMLFormatter::UnRep_Fail);
    const WString whole = u"<E A=\"" + value + u"\"></E>\n";
    formatter.formatBuf(whole.data(), whole.size(), xercesc::XMLFormatter::NoEscapes);
    EXPECT_EQ(omtest::readFile(path),
              std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen()));
}

TEST_F(SaxWriterTest, ExceptionFromANodeLeavesTheTarget)
{
    const std::string path = tmp.write("keep.qdx", "keep me");
    TreeNode root("QDX");
    root.child(TreeNode("A")).child(TreeNode("B").onChildren([] { throw std::runtime_error("node failed"); }));
    try {
        (void)SaxSerialization::write(typedFileName(path), &root);
        FAIL() << "the node's exception did not pass";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "node failed");
    }
    EXPECT_EQ(omtest::readFile(path), "keep me");
    EXPECT_EQ(folderEntries(tmp.path()), std::vector<std::string>{"keep.qdx"});
}

} // namespace
