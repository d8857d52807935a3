// Frame IDs in messages: whatever bytes a damaged tag holds where an ID
// stands, the message that names it stays one line of text.

#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2TaggedFile.h"
#include "Base/Database/AudioFileTags/id3v2/PrintableId.h"

#include "Id3v2Bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace id3v2bytes;

std::string printed(const std::string& id)
{
    return printableId(reinterpret_cast<const unsigned char*>(id.data()), id.size());
}

TEST(PrintableId, NonPrintableBytesAreEscaped)
{
    const struct {
        std::string id;
        const char* pText;
    } cases[] = {
        {"TIT2", "TIT2"},
        {std::string("TI2\0", 4), "TI2\\x00"},
        {"\x1b[2J", "\\x1B[2J"},
        {"\xA9nam", "\\xA9nam"},
        {"\r\n\t\x7f", "\\x0D\\x0A\\x09\\x7F"},
        {"A\\x0", "A\\x5Cx0"},
        {"a b~", "a b~"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pText);
        EXPECT_EQ(printed(c.id), c.pText);
    }
}

// The walk's and the read's messages name the frame by its printable ID.
TEST(PrintableId, DamagedTagMessagesStayText)
{
    const struct {
        const char* pName;
        std::string bytes;
        const char* pError;
    } cases[] = {
        // iTunes' v2.3 title ID: v2.2's name and a zero byte.
        {"v2.3 ID with a zero byte", tag(3, 0, std::string("TT2\0", 4) + be32(5000) + std::string(2, '\0') + "x", 20),
         "frame TT2\\x00 (5000 bytes) runs past the end of the tag"},
        {"v2.2 ID", tag(2, 0, std::string("TT2") + std::string("\0\x13\x88", 3) + "x", 20),
         "frame TT2 (5000 bytes) runs past the end of the tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        Id3v2Layout layout;
        EXPECT_FALSE(layout.parse(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()));
        EXPECT_NE(layout.error().find(c.pError), std::string::npos) << layout.error();
        EXPECT_EQ(layout.error().find('\0'), std::string::npos);
    }

    // iTunes' v2.3 title ID ("TT2" and a zero byte), encrypted.
    const std::string encrypted = tag(3, 0, frame(3, std::string("TT2\0", 4), std::string("\x01secret", 7), 0x0040), 20);
    Id3v2Layout layout;
    ASSERT_TRUE(layout.parse(reinterpret_cast<const unsigned char*>(encrypted.data()), encrypted.size()));
    const Id3v2StoredFrame* pFrame = unreadableValueFrame(layout);
    ASSERT_NE(pFrame, nullptr);
    EXPECT_EQ(unreadableFrameText(*pFrame), "the ID3v2 frame TT2\\x00 can not be read: encrypted");
}

} // namespace
