/*
 * Checks that the little- and big-endian append, read and overwrite helpers on a string agree, and
 * that TByteReader throws EReadError rather than read or seek past its bytes.
 */
#include <gtest/gtest.h>

#include "base/ByteOrder.h"
#include "base/Exceptions.h"

using namespace qv;

TEST(ByteOrder, AppendedNumbersReadBackInTheirByteOrder) {
    std::string b;
    AppendUInt16LE(b, 0x1234);
    AppendUInt32LE(b, 0x89ABCDEF);
    AppendUInt64LE(b, 0x0102030405060708ull);
    AppendUInt24BE(b, 0xA1B2C3);
    AppendUInt32BE(b, 0xDEADBEEF);
    EXPECT_EQ(b.substr(0, 2), std::string("\x34\x12", 2));
    // Offset 14 is the 2 + 4 + 8 bytes of the three little-endian values written before it.
    EXPECT_EQ(b.substr(14, 3), std::string("\xA1\xB2\xC3", 3));
    EXPECT_EQ(ReadUInt16LE(b, 0), 0x1234);
    EXPECT_EQ(ReadUInt32LE(b, 2), 0x89ABCDEFu);
    EXPECT_EQ(ReadUInt64LE(b, 6), 0x0102030405060708ull);
    EXPECT_EQ(ReadUInt24BE(b, 14), 0xA1B2C3u);
    EXPECT_EQ(ReadUInt32BE(b, 17), 0xDEADBEEFu);
    PutUInt32LE(b, 2, 7);
    EXPECT_EQ(ReadUInt32LE(b, 2), 7u);
}

TEST(ByteOrder, ReaderRefusesToRunPastTheEnd) {
    const std::string b("\x01\x02\x03", 3);
    TByteReader r(b);
    EXPECT_EQ(r.UInt16LE(), 0x0201);
    EXPECT_THROW(r.UInt16LE(), EReadError);
    EXPECT_EQ(r.Position(), 2u);  // a failed read moves nothing
    EXPECT_EQ(r.UInt8(), 3);
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_THROW(r.Skip(1), EReadError);
    EXPECT_THROW(r.Seek(4), EReadError);
    r.Seek(0);
    // A count of size_t(-1) must throw rather than wrap around when added to the position.
    EXPECT_THROW(r.Bytes(size_t(-1)), EReadError);
    EXPECT_EQ(r.Bytes(3), b);
}
