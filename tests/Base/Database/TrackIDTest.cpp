/*
 * Tests TrackID, a fixed block of bytes that identifies a track. A default identity is null, and
 * setting any single byte makes it non-null and unequal to a default one. Equality, copy
 * construction and assignment are checked across all bytes. Its Base64 text must match a reference
 * text and decode back to the same bytes through an XML Atom.
 */
#include "Base/Database/TrackID.h"

#include "OM/XML/Atom.h"

#include "XmlLibraryScope.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

namespace {

class TrackIDTest : public ::testing::Test {
protected:
    // Base64 goes through the XML layer, which must be started.
    static void SetUpTestSuite() { s_pXml = std::make_unique<omtest::XmlLibraryScope>(); }
    // Stops the XML layer after the suite's last test, just as SetUpTestSuite starts it once
    // before the first.
    static void TearDownTestSuite() { s_pXml.reset(); }

    // Turns each UTF-16 unit into one char, which is enough because Base64 text is ASCII.
    static std::string narrow(const OM::GP::WString& text) { return std::string(text.begin(), text.end()); }

    static inline std::unique_ptr<omtest::XmlLibraryScope> s_pXml;
};

TEST_F(TrackIDTest, AnySingleByteMakesTheIdentityKnown)
{
    EXPECT_TRUE(TrackID().isNull());
    // Tries the first, second, a middle and the last byte, so the null test cannot look at only
    // part of the block.
    for (std::size_t index : {std::size_t{0}, std::size_t{1}, std::size_t{128}, std::size_t{255}}) {
        TrackID id;
        id.data()[index] = 1;
        EXPECT_FALSE(id.isNull()) << "byte " << index;
        EXPECT_NE(id, TrackID()) << "byte " << index;
    }
}

TEST_F(TrackIDTest, EqualityLooksAtEveryByte)
{
    TrackID a, b;
    for (std::size_t i = 0; i < TrackID::kSize; ++i)
        a.data()[i] = b.data()[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a != b);
    // Flips only the top bit of the last byte, so equality must reach the final byte to see the
    // difference.
    b.data()[255] ^= 0x80;
    EXPECT_NE(a, b);
    EXPECT_FALSE(a == b);

    TrackID copy = b;
    EXPECT_EQ(copy, b);
    copy = a;
    EXPECT_EQ(copy, a);
}

TEST_F(TrackIDTest, NullIdentityHasItsFullBase64Text)
{
    // The text starts filled, so the expectation also shows that the call replaces the old text
    // and does not append to it.
    OM::GP::WString text = u"previous content";
    TrackID().getStringBase64(text);
    // The expected text implies 256 bytes: 85 groups of three zero bytes give 340 'A's, and the
    // last byte gives "AA==", so there are 342 'A's and two '='.
    EXPECT_EQ(narrow(text), std::string(342, 'A') + "==");
}

TEST_F(TrackIDTest, Base64OfEveryByteValueRoundTrips)
{
    TrackID id;
    for (std::size_t i = 0; i < TrackID::kSize; ++i)
        id.data()[i] = static_cast<std::uint8_t>(i);
    OM::GP::WString text;
    id.getStringBase64(text);
    // Reference text from an independent encoder.
    EXPECT_EQ(narrow(text),
              "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xN"
              "Tk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqb"
              "nJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp"
              "6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==");

    OM::XML::Atom atom;
    atom.setString(text);
    TrackID back;
    // Decodes exactly kSize bytes straight into the identity's storage; the test fails if the text
    // does not decode.
    ASSERT_TRUE(atom.getBinary(back.data(), static_cast<int>(TrackID::kSize)));
    EXPECT_EQ(back, id);
}

} // namespace
