/*
 * Tests the TQVD_md5 hasher against known digests and its reported identity. It checks that
 * hashing in pieces or from a stream gives the same digest as hashing the whole in one go. It also
 * checks that Update or Final before Init, or after Final, throws EQVD_hash. Md5Hex is the
 * reference path: Init, one Update, Final, then HexDigits, whose uppercase output the expected
 * strings match.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/Streams.h"
#include "lyrics_client/LyricsClient.h"
#include "lyrics_client/QVDmd5.h"

namespace qv {
namespace {

std::string Md5Hex(const std::string& data) {
    TQVD_md5 md5;
    unsigned char digest[16];
    md5.Init();
    md5.Update(data.data(), data.size());
    md5.Final(digest);
    return HexDigits(digest, sizeof digest);
}

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, Rfc1321Vectors) {
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(Md5, SelfTestAndIdentity) {
    TQVD_md5 md5;
    EXPECT_TRUE(md5.SelfTest());
    EXPECT_EQ(md5.Id(), 16);
    EXPECT_EQ(md5.Algorithm(), "MD5");
    EXPECT_EQ(md5.HashSize(), 128);
}

// Padding crosses a block boundary at 56 bytes; pieces of every size must
// give the digest of the whole.
TEST(Md5, PiecesGiveTheDigestOfTheWhole) {
    std::string data;
    // The cast to char wraps each value modulo 256, so the buffer holds varied bytes rather than
    // one repeated value.
    for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7 + 3);
    for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 127u, 128u, 1000u}) {
        const std::string whole = data.substr(0, length);
        // Piece sizes below, at and above the 64-byte block size make Update buffer partial blocks
        // and then join them across block edges.
        for (size_t piece : {1u, 3u, 63u, 64u, 65u}) {
            TQVD_md5 md5;
            md5.Init();
            for (size_t at = 0; at < whole.size(); at += piece)
                md5.UpdateStr(whole.substr(at, piece));
            unsigned char digest[16];
            md5.Final(digest);
            EXPECT_EQ(HexDigits(digest, 16), Md5Hex(whole)) << "length " << length << " piece " << piece;
        }
    }
}

TEST(Md5, UpdateStreamHashesTheGivenCount) {
    std::string data(20000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    TMemoryStream stream(data);
    stream.SetPosition(100);
    TQVD_md5 md5;
    md5.Init();
    // From position 100, the stream holds 19900 bytes, but only 17000 are hashed. The digest must
    // equal that of data[100, 17100) and must not include the 2900 bytes left after it.
    md5.UpdateStream(stream, 17000);  // two full pieces and a remainder
    unsigned char digest[16];
    md5.Final(digest);
    EXPECT_EQ(HexDigits(digest, 16), Md5Hex(data.substr(100, 17000)));
}

TEST(Md5, UseWithoutInitRaises) {
    TQVD_md5 md5;
    unsigned char digest[16];
    EXPECT_THROW(md5.Update("x", 1), EQVD_hash);
    EXPECT_THROW(md5.Final(digest), EQVD_hash);
    md5.Init();
    // Init followed at once by Final is valid and yields a digest, even though no data was given.
    md5.Final(digest);
    // Final burns the state: the hasher must be initialised again.
    EXPECT_FALSE(md5.Initialized());
    try {
        md5.Update("x", 1);
        FAIL() << "no exception";
    } catch (const EQVD_hash& e) {
        EXPECT_STREQ(e.what(), "Hash not initialized");
    }
}

} // namespace
} // namespace qv
