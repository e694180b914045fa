/*
 * Tests TAnsiStringStream, a stream over a byte string. A write drops everything behind the bytes
 * it writes, and a seek is clamped into 0..Size. A read returns what is left. SetSize pulls a
 * position that lies past the new end back to that end. The last test checks a few rows of the
 * CodePages table.
 */
#include <gtest/gtest.h>

#include "base/Exceptions.h"
#include "tags/AnsiStringStream.h"
#include "tags/U_CharCode.h"

using qv::TAnsiStringStream;
using qv::TSeekOrigin;

TEST(AnsiStringStream, WriteCutsOffWhatStoodBehind) {
    TAnsiStringStream s("0123456789");
    s.Seek(2, TSeekOrigin::soBeginning);
    // The tail "56789" is dropped, not overwritten, and the position ends just behind the written
    // bytes.
    EXPECT_EQ(s.Write("abc", 3), 3);
    EXPECT_EQ(s.DataString(), "01abc");
    EXPECT_EQ(s.Position(), 5);
    s.WriteString("XY");
    EXPECT_EQ(s.DataString(), "01abcXY");
    // A stream built from nothing grows with each write.
    TAnsiStringStream e;
    e.WriteBytes(std::string("\0\1", 2));
    EXPECT_EQ(e.DataString(), std::string("\0\1", 2));
}

TEST(AnsiStringStream, SeekClampsAndCountsBackFromTheEnd) {
    struct Case { int64_t offset; TSeekOrigin origin; int64_t start; int64_t expected; };
    // From soEnd the offset counts backwards: 5 gives 10 - 5 = 5, and -3 gives 13, which is
    // clamped to 10.
    const Case cases[] = {
        {0, TSeekOrigin::soEnd, 0, 10},
        {5, TSeekOrigin::soEnd, 0, 5},
        {-3, TSeekOrigin::soEnd, 0, 10},
        {-3, TSeekOrigin::soBeginning, 4, 0},
        {100, TSeekOrigin::soBeginning, 0, 10},
        {3, TSeekOrigin::soCurrent, 4, 7},
        {-9, TSeekOrigin::soCurrent, 4, 0},
        {20, TSeekOrigin::soCurrent, 4, 10},
    };
    for (const Case& c : cases) {
        TAnsiStringStream s("0123456789");
        s.Seek(c.start, TSeekOrigin::soBeginning);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected) << c.offset << " from " << static_cast<int>(c.origin);
        EXPECT_EQ(s.Position(), c.expected);
    }
    TAnsiStringStream s("0123456789");
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Position(), 0);  // Size() leaves the position alone
}

TEST(AnsiStringStream, ReadsStopAtTheEnd) {
    TAnsiStringStream s("abcdef");
    char buf[8] = {};
    s.Seek(4, TSeekOrigin::soBeginning);
    // Only 2 of the 8 bytes asked for are left behind position 4.
    EXPECT_EQ(s.Read(buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(s.Read(buf, 8), 0);
    EXPECT_EQ(s.ReadString(3), "");
    s.Seek(1, TSeekOrigin::soBeginning);
    EXPECT_EQ(s.ReadString(3), "bcd");
    EXPECT_EQ(s.ReadString(100), "ef");
    EXPECT_EQ(s.Position(), 6);
    s.SetPosition(0);
    // ReadBuffer throws instead of returning a short count when 7 bytes are asked of a 6-byte
    // stream.
    EXPECT_THROW(s.ReadBuffer(buf, 7), qv::EReadError);
}

TEST(AnsiStringStream, SetSizeMovesAPositionBehindTheEnd) {
    TAnsiStringStream s("0123456789");
    s.Seek(8, TSeekOrigin::soBeginning);
    // Shrinking to 4 moves position 8 back to the new end.
    s.SetSize(4);
    EXPECT_EQ(s.Position(), 4);
    EXPECT_EQ(s.DataString(), "0123");
    s.SetPosition(1);
    // Growing keeps the position where it was.
    s.SetSize(6);
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Position(), 1);
}

TEST(AnsiStringStream, CopiesFromAnotherStream) {
    qv::TMemoryStream src(std::string("hello world"));
    TAnsiStringStream s("XX");
    s.Seek(0, TSeekOrigin::soEnd);
    src.SetPosition(6);
    // Five bytes are taken from the source's position 6 and written at this stream's end.
    s.CopyFrom(src, 5);
    EXPECT_EQ(s.DataString(), "XXworld");
}

TEST(CodePages, TableRowsInOrder) {
    ASSERT_EQ(qv::CodePages.size(), 17u);
    EXPECT_STREQ(qv::CodePages[0].Description, L"System default");
    EXPECT_EQ(qv::CodePages[0].CodePage, 0u);
    EXPECT_EQ(qv::CodePages[15].CodePage, 949u);
    EXPECT_STREQ(qv::CodePages[15].Description, L"MS Korean");
    EXPECT_EQ(qv::CodePages[5].Index, 2);
    EXPECT_EQ(qv::CodePages[14].Index, 1);
    EXPECT_EQ(qv::CodePages[16].CodePage, 932u);
}
