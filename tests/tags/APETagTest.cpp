/*
 * Checks the APE tag reader and writer on byte-built files. Each file is a stretch of audio-like
 * bytes, then a tag assembled by the ApeTag, ApeItem and ApeHeaderOrFooter helpers, then sometimes
 * an ID3v1 trailer. TAPETag reads, writes, edits or removes the tag, and the tests compare its
 * fields and the file's bytes. Written tags are also read back by mutagen. Malformed tags must
 * stop the read without changing the file.
 */
#include <gtest/gtest.h>

#include "base/ByteOrder.h"
#include "tags/APETag.h"
#include "tests/support/TestSupport.h"
#include "tests/tags/ApeTagBytes.h"
#include "tests/tags/TagTestFiles.h"

using namespace qv;
using qvtest::ApeHeaderOrFooter;
using qvtest::ApeItem;
using qvtest::ApeTag;
using qvtest::TagFile;

namespace {

// Sits in front of every tag, so that removal can be shown to leave the bytes before the tag
// untouched.
const std::string Audio = "\xFF\xFB\x90\x00" + std::string(500, '\x55');
// 3 + 124 + 1 = 128 bytes, so the APE reader has to find its footer in front of this trailer
// rather than at the file's end.
const std::string ID3v1 = "TAG" + std::string(124, 'v') + "\x0C";

} // namespace

TEST(APETag, ReadsItemsAndRemovesTheTag) {
    // The Title value is 302 bytes long, and Album has a space on each side, so reading has to
    // both cut and trim.
    const std::string items = ApeItem("Artist", "Band") + ApeItem("Title", std::string(300, 'x') + "  ") +
                              ApeItem("Album", " Record ");
    struct Case { const char* name; std::string tail; bool header; uint32_t version; };
    const Case cases[] = {
        {"APEv2 with header, then ID3v1", ID3v1, true, 2000},
        {"APEv2 with header at the end", "", true, 2000},
        {"APEv1 without header, then ID3v1", ID3v1, false, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagFile file(Audio + ApeTag(items, 3, c.header, c.version) + c.tail);
        TAPETag tag;
        ASSERT_TRUE(tag.ReadFromFile(file.path));
        ASSERT_TRUE(tag.Exists());
        EXPECT_EQ(tag.Version(), static_cast<int>(c.version));
        // Size is the items plus the 32-byte footer, even in the cases that also carry a 32-byte
        // header.
        EXPECT_EQ(tag.Size(), static_cast<int64_t>(items.size() + 32));
        ASSERT_EQ(tag.Fields().size(), 3u);
        EXPECT_EQ(tag.Fields()[1].Value, std::string(250, 'x'));  // a long value keeps its first 250 bytes
        EXPECT_EQ(tag.Fields()[2].Name, "Album");
        EXPECT_EQ(tag.Fields()[2].Value, "Record");
        // The lookup ignores case, so "artist" finds "Artist"; a name that is not present gives an
        // empty string.
        EXPECT_EQ(tag.SeekField("artist"), "Band");
        EXPECT_EQ(tag.SeekField("composer"), "");

        ASSERT_TRUE(tag.RemoveTagFromFile(file.path));
        // Removal takes out the header too when there is one, and keeps the ID3v1 trailer that
        // follows the tag.
        EXPECT_EQ(file.Bytes(), Audio + c.tail);
    }
}

TEST(APETag, WriteBuildsHeaderItemsAndFooter) {
    for (const std::string& tail : {std::string(), ID3v1}) {
        SCOPED_TRACE(tail.size());
        TagFile file(Audio + tail);
        TAPETag tag;
        tag.AppendField("Title", "A");
        tag.AppendField("Artist", "BC");
        ASSERT_TRUE(tag.WriteTagInFile(file.path));
        const std::string bytes = file.Bytes();
        // 96 bytes = 32 for the header + 32 for the two items + 32 for the footer.
        ASSERT_EQ(bytes.size(), Audio.size() + 96 + tail.size());
        // Both blocks carry the size 64 (items plus footer) and the count 2; the header's flags
        // add 0x20000000 to the footer's 0x80000000.
        const std::string expected = ApeHeaderOrFooter(2000, 64, 2, 0xA0000000u) + ApeItem("Title", "A") +
                                     ApeItem("Artist", "BC") + ApeHeaderOrFooter(2000, 64, 2, 0x80000000u);
        EXPECT_EQ(bytes.substr(Audio.size(), 96), expected);
        EXPECT_EQ(bytes.substr(Audio.size() + 96), tail);
        EXPECT_EQ(qvtest::RunHostPython("import sys\nfrom mutagen.apev2 import APEv2\nt = APEv2(sys.argv[1])\n"
                                        "print(t['Title'], t['Artist'], sep='|')\n",
                                        file.path),
                  "A|BC\n");

        // Writing again replaces the tag; reading gives the fields back.
        tag.AppendField("Album", "Third");
        // Only one tag stands in the file after the second write, because reading then finds
        // exactly three fields.
        ASSERT_TRUE(tag.WriteTagInFile(file.path));
        TAPETag back;
        ASSERT_TRUE(back.ReadFromFile(file.path));
        ASSERT_EQ(back.Fields().size(), 3u);
        EXPECT_EQ(back.SeekField("ALBUM"), "Third");
        ASSERT_TRUE(back.RemoveTagFromFile(file.path));
        EXPECT_EQ(file.Bytes(), Audio + tail);
    }
}

// Indices past the list are ignored: A,B becomes A,C,B after the insert, then B,C,A after the
// first swap; the remove at 5 and the swap with 7 change nothing.
TEST(APETag, ListEditing) {
    TAPETag tag;
    tag.InsertField(0, "Nothing", "x");  // inserting never appends
    EXPECT_TRUE(tag.Fields().empty());
    tag.AppendField("A", "1");
    tag.AppendField("B", "2");
    tag.InsertField(1, "C", "3");
    tag.SwapFields(0, 2);
    tag.RemoveField(5);
    tag.SwapFields(0, 7);
    std::string order;
    for (const RField& f : tag.Fields()) order += f.Name;
    EXPECT_EQ(order, "BCA");
    tag.RemoveField(0);
    EXPECT_EQ(tag.Fields()[0].Name, "C");
}

TEST(APETag, CraftedTagsEndPromptlyAndLeaveTheFile) {
    // The footer claims 0xFFFFFFFF items but the tag holds one; reading stops at the tag's end
    // with that one field.
    std::string hugeCount = ApeTag(ApeItem("Artist", "Band"), 0xFFFFFFFFu, false);
    std::string longValue = ApeTag(ApeItem("Artist", "Band"), 1, false);
    // With no header the tag begins with its first item, so offset 0 is that item's value length.
    PutUInt32LE(longValue, 0, 0x7FFFFFFFu);  // value length past the tag
    // A footer on its own whose size runs far past the start of the file.
    std::string hugeSize = ApeHeaderOrFooter(2000, 0xFFFFFF00u, 3, 0x80000000u);
    // Eight bytes of item header (value length 1, flags 0), then a key that runs to the tag's end
    // with no zero byte.
    std::string noKeyEnd = ApeTag(std::string("\x01\0\0\0\0\0\0\0KeyWithoutEnd", 21), 1, false);
    struct Case { const char* name; std::string bytes; size_t fields; };
    const Case cases[] = {
        {"huge item count", Audio + hugeCount, 1},
        {"value longer than the tag", Audio + longValue, 0},
        {"tag size larger than the file", Audio + hugeSize + ID3v1, 0},
        {"key without its zero byte", Audio + noKeyEnd, 0},
        {"two bytes", "\xFF\xFB", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagFile file(c.bytes);
        TAPETag tag;
        tag.ReadFromFile(file.path);
        EXPECT_EQ(tag.Fields().size(), c.fields);
        // When the claimed size is larger than the file, removal has to refuse.
        if (tag.Size() > static_cast<int64_t>(c.bytes.size())) {
            EXPECT_FALSE(tag.RemoveTagFromFile(file.path));
        }
        // Anything shorter than one 32-byte footer cannot hold a tag, so the read reports failure.
        if (c.bytes.size() < 32) {
            EXPECT_FALSE(tag.ReadFromFile(file.path));
        }
        EXPECT_EQ(file.Bytes(), c.bytes);
    }
}
