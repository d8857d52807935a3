/*
 * Builds XML documents through Document and Node and checks the text they write. The tests cover
 * elements, attributes and text under a root, a Node moved as a cursor, root lookup, the optional
 * 12-byte header in both byte orders, and failed writes. Every test runs in a fixture that starts
 * the XML layer. text() writes a document without the header into a memory stream and returns its
 * bytes; squeeze() removes newlines and spaces so that comparisons ignore the serializer's layout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <xercesc/dom/DOMException.hpp>

#include "OM/GP/MemoryStream.h"
#include "OM/XML/Document.h"
#include "XmlTestSupport.h"

using OM::GP::Endian;
using OM::GP::IStorage;
using OM::GP::MemoryStream;
using OM::XML::Document;
using OM::XML::Node;

namespace {

class XmlDocument : public ::testing::Test {
protected:
    void SetUp() override { omtest::ensureXmlStarted(); }

    // The document as written without header, as text.
    static std::string text(const Document& doc)
    {
        MemoryStream stream;
        stream.getMemoryStorage().init(IStorage::eWrite, 0, 4096);
        EXPECT_TRUE(doc.write(stream, false));
        // The document's length is the storage position after the write, not the 4096-byte
        // capacity.
        const auto n = static_cast<std::size_t>(stream.getMemoryStorage().getPos());
        return std::string(reinterpret_cast<const char*>(stream.getMemoryStorage().getBuffer()), n);
    }

    // Every space is removed, including spaces inside text nodes, so "only text" is compared as
    // "onlytext".
    static std::string squeeze(std::string s)
    {
        std::string out;
        for (char c : s) {
            if (c != '\n' && c != ' ')
                out.push_back(c);
        }
        return out;
    }
};

// A second addAttribute with the same name replaces the value, so only tracks appears. & and " in
// the attribute and < > in the text come out escaped, and non-ASCII names and text are written as
// UTF-8. An empty text gives start and end tags, while a null text gives an empty-element tag, as
// br shows.
TEST_F(XmlDocument, BuildsATreeWithTextAndAttributes)
{
    Document doc;
    ASSERT_TRUE(doc.create("html"));
    Node root;
    ASSERT_TRUE(doc.getRoot(root, -1));

    Node body;
    root.addChild("body", nullptr, &body);
    body.addAttribute("class", u"list");
    body.addAttribute("class", u"tracks"); // replaces the first value
    body.addAttribute("id", u"a&b\"c");
    Node cell;
    body.addChild("td", u"Caf\u00e9 <1>", &cell);
    body.addChild(std::u16string(u"\u00e9t\u00e9"), u"", nullptr); // empty text node
    body.addChild("br", nullptr, nullptr);

    const std::string xml = text(doc);
    // Even without the header, the output begins with the XML declaration. The false argument
    // leaves out only the binary prefix checked in HeaderInBothByteOrders.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>", 0), 0u)
        << xml;
    EXPECT_EQ(squeeze(xml.substr(xml.find("?>") + 2)),
              "<html><bodyclass=\"tracks\"id=\"a&amp;b&quot;c\"><td>Caf\xc3\xa9&lt;1&gt;</td>"
              "<\xc3\xa9t\xc3\xa9></\xc3\xa9t\xc3\xa9><br/></body></html>");
}

// A Node works as a cursor. toChild goes to the first child element, and toParent climbs up to the
// document node, where one more step fails. addChild adds under the cursor's position, and when
// its last argument is the cursor itself, the cursor moves onto the new element.
TEST_F(XmlDocument, CursorMovesDownAndUp)
{
    Document doc;
    ASSERT_TRUE(doc.create("root"));
    Node root;
    ASSERT_TRUE(doc.getRoot(root, -1));

    Node leaf;
    root.addChild("first", u"only text", &leaf);
    root.addChild("second", nullptr, nullptr);
    EXPECT_FALSE(leaf.toChild()) << "a text node is no child element";

    Node walker = root;
    ASSERT_TRUE(walker.toChild());
    walker.addChild("inner", nullptr, nullptr); // lands under "first"
    ASSERT_TRUE(walker.toParent());
    ASSERT_TRUE(walker.toParent()); // the document node
    EXPECT_FALSE(walker.toParent());
    ASSERT_TRUE(walker.toChild()); // back to the root element
    walker.addChild("third", nullptr, &walker); // the cursor follows the new element
    walker.addAttribute("n", u"3");

    EXPECT_EQ(squeeze(text(doc).substr(text(doc).find("?>") + 2)),
              "<root><first>onlytext<inner/></first><second/><thirdn=\"3\"/></root>");

    // A default Node points nowhere, so both moves fail.
    Node none;
    EXPECT_FALSE(none.toParent());
    EXPECT_FALSE(none.toChild());
}

// getRoot accepts both -1 and 0 for the single root, and rejects 1 and -2. A document never
// created has no root for any index.
TEST_F(XmlDocument, RootLookup)
{
    Document empty;
    Node node;
    EXPECT_FALSE(empty.getRoot(node, -1));
    EXPECT_FALSE(empty.getRoot(node, 0));

    Document doc;
    ASSERT_TRUE(doc.create("root"));
    EXPECT_TRUE(doc.getRoot(node, 0));
    Node other;
    EXPECT_FALSE(doc.getRoot(other, 1));
    EXPECT_FALSE(doc.getRoot(other, -2));
    EXPECT_FALSE(other.toParent()) << "a failed lookup leaves the node as it was";

    // A second create replaces the document.
    ASSERT_TRUE(doc.create("again"));
    ASSERT_TRUE(doc.getRoot(node, -1));
    EXPECT_NE(text(doc).find("<again/>"), std::string::npos);
}

// A name that is not a valid XML name makes create throw the parser's DOMException rather than
// return false, and the document then still has no root.
TEST_F(XmlDocument, InvalidRootNameThrows)
{
    Document doc;
    EXPECT_THROW(doc.create("1abc"), xercesc::DOMException);
    EXPECT_THROW(doc.create(""), xercesc::DOMException);
    Node node;
    EXPECT_FALSE(doc.getRoot(node, -1));
}

// With the header, write puts 12 bytes before the same text: four tag bytes, a 32-bit value of 1,
// and the text's byte length. All three are written in the stream's byte order, which is why the
// tag bytes appear reversed in the little-endian row. For a 100-byte text, offset 8 holds 00 00 00
// 64 big-endian and 64 00 00 00 little-endian.
TEST_F(XmlDocument, HeaderInBothByteOrders)
{
    Document doc;
    ASSERT_TRUE(doc.create("root"));
    const std::string body = text(doc);

    struct Case {
        Endian::eByteOrder order;
        unsigned char prefix[8];
    } cases[] = {
        {Endian::eBigEndian, {0x58, 0x4D, 0x4C, 0x20, 0, 0, 0, 1}},
        {Endian::eLittleEndian, {0x20, 0x4C, 0x4D, 0x58, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        stream.setByteOrder(c.order);
        stream.getMemoryStorage().init(IStorage::eWrite, 0, 4096);
        ASSERT_TRUE(doc.write(stream, true));
        const unsigned char* p = stream.getMemoryStorage().getBuffer();
        const auto total = static_cast<std::size_t>(stream.getMemoryStorage().getPos());
        ASSERT_EQ(total, 12 + body.size());
        EXPECT_EQ(std::memcmp(p, c.prefix, 8), 0);
        const std::uint32_t n = static_cast<std::uint32_t>(body.size());
        const unsigned char be[4] = {static_cast<unsigned char>(n >> 24),
                                     static_cast<unsigned char>(n >> 16),
                                     static_cast<unsigned char>(n >> 8),
                                     static_cast<unsigned char>(n)};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(p[8 + i], c.order == Endian::eBigEndian ? be[i] : be[3 - i]);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 12), body.size()), body);
    }
}

TEST_F(XmlDocument, WriteReportsAFailedWrite)
{
    Document doc;
    ASSERT_TRUE(doc.create("root"));
    Node root;
    ASSERT_TRUE(doc.getRoot(root, -1));
    root.addChild("child", u"some text to make the document longer", nullptr);

    // Room for the header but not for the text, then for nothing at all.
    for (std::size_t room : {20u, 8u, 0u}) {
        unsigned char buffer[20];
        MemoryStream stream;
        // The storage is the local 20-byte buffer limited to room bytes, so a write can never pass
        // its end. The document must fail to write both with and without the header.
        stream.getMemoryStorage().init(IStorage::eWrite, buffer, room);
        EXPECT_FALSE(doc.write(stream, true)) << room;
        EXPECT_FALSE(doc.write(stream, false)) << room;
    }

    // A stream that is not open takes nothing.
    MemoryStream closed;
    EXPECT_FALSE(doc.write(closed, false));

    // Nothing to write.
    Document empty;
    MemoryStream stream;
    stream.getMemoryStorage().init(IStorage::eWrite, 0, 64);
    EXPECT_FALSE(empty.write(stream, true));
}

// Texts a broken tag can hold that XML 1.0 has no character for: the
// serializer refuses them, and the write reports it instead of throwing.
TEST_F(XmlDocument, TextWithoutXmlCharactersFailsTheWrite)
{
    const struct {
        const char* name;
        std::u16string text;
    } cases[] = {
        {"start of heading", u"a\u0001b"},
        {"unit separator", u"\u001f"},
        {"lone high surrogate", std::u16string(u"a") + char16_t(0xD834) + u"b"},
        {"lone low surrogate", std::u16string(u"a") + char16_t(0xDD1E)},
        {"high surrogate at the end", std::u16string(u"a") + char16_t(0xD834)},
        {"U+FFFE", u"\ufffe"},
    };
    for (const auto& c : cases) {
        // Each text is tried both as element text and as an attribute value, each in a fresh
        // document.
        for (bool bAttribute : {false, true}) {
            Document doc;
            ASSERT_TRUE(doc.create("root"));
            Node root;
            ASSERT_TRUE(doc.getRoot(root, -1));
            if (bAttribute)
                root.addAttribute("a", c.text.c_str());
            else
                root.addChild("td", c.text.c_str(), nullptr);
            MemoryStream stream;
            stream.getMemoryStorage().init(IStorage::eWrite, 0, 4096);
            // bWritten starts true, so if write throws, the EXPECT_FALSE that follows fails as
            // well.
            bool bWritten = true;
            EXPECT_NO_THROW(bWritten = doc.write(stream, true)) << c.name << (bAttribute ? " (attribute)" : "");
            EXPECT_FALSE(bWritten) << c.name << (bAttribute ? " (attribute)" : "");
        }
    }
}

} // namespace
