#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/TarnwickZylDES.h"
#include "net/TarnwickZylDigestAuth.h"
#include "net/TarnwickZylMD4.h"
#include "net/TarnwickZylMD5.h"
#include "net/TarnwickZylMimeUtils.h"
#include "net/TarnwickZylNtlmMsgs.h"

namespace qv {
namespace {

std::string Hex(const std::string& bytes) { return DigestToHex(bytes.size() == 16 ? bytes : std::string()); }

std::string HexAny(const std::string& bytes) {
    static const char H[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {H[c >> 4], H[c & 15]};
    return out;
}

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

const char* const HashInputs[] = {
    "", "a", "abc", "message digest", "abcdefghijklmnopqrstuvwxyz",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890"};

// RFC 1321, appendix A.5, fed whole and in uneven pieces.
TEST(AuthPrimitives, Md5Rfc1321Suite) {
    const char* const digests[] = {"d41d8cd98f00b204e9800998ecf8427e", "0cc175b9c0f1b6a831c399e269772661",
                                   "900150983cd24fb0d6963f7d28e17f72", "f96b697d7cb7938d525a2f31aaf161d0",
                                   "c3fcd3d76192e4007dfb496cca67e13b", "d174ab98d277d9f5a5611c2c9f419d9f",
                                   "57edf4a22be3c955ac49da2e2107b67a"};
    for (size_t i = 0; i < std::size(HashInputs); ++i) {
        const std::string in = HashInputs[i];
        EXPECT_EQ(Hex(MD5String(in)), digests[i]) << '"' << in << '"';
        TMD5Context c;
        MD5Init(c);
        for (size_t p = 0; p < in.size(); p += 7) MD5UpdateBuffer(c, in.data() + p, std::min<size_t>(7, in.size() - p));
        TMD5Digest d;
        MD5Final(d, c);
        EXPECT_EQ(DigestToHex(d), digests[i]);
    }
}

// RFC 1320, appendix A.5.
TEST(AuthPrimitives, Md4Rfc1320Suite) {
    const char* const digests[] = {"31d6cfe0d16ae931b73c59d7e0c089c0", "bde52cb31de33e46245e05fbdbd6fb24",
                                   "a448017aaf21d8525fc10ae87aa6729d", "d9130a8164549fe818874806e1c7014b",
                                   "d79e1c308aa5bbcdeea8ed63df412da9", "043f8582f241db351ce627e153e7f0e4",
                                   "e33b4ddc9c38f2199c3e7b164fcc0536"};
    for (size_t i = 0; i < std::size(HashInputs); ++i)
        EXPECT_EQ(Hex(MD4String(HashInputs[i])), digests[i]) << '"' << HashInputs[i] << '"';
}

TEST(AuthPrimitives, Md4RefusesAContextNotInitialised) {
    TMD4Context c{};
    uint8_t d[16];
    EXPECT_THROW(MD4Update(c, "a", 1), MD4Exception);
    EXPECT_THROW(MD4Final(c, d), MD4Exception);
    MD4Init(c);
    MD4Final(c, d);
    EXPECT_THROW(MD4Final(c, d), MD4Exception);  // final clears the context
}

// Known answers of the NBS/FIPS validation set (variable plaintext,
// variable key, and the classic worked examples).
TEST(AuthPrimitives, DesKnownAnswers) {
    const struct {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
        {"0101010101010101", "4000000000000000", "dd7f121ca5015619"},
        {"0101010101010101", "0000000000000001", "166b40b44aba4bd6"},
        {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},
        {"4001010101010101", "0000000000000000", "0eec1487dd8c26d5"},
        {"7ca110454a1a6e57", "01a1d6d039776742", "690f5b0d9a26939b"},
        {"0131d9619dc1376e", "5cd54ca83def57da", "7a389d10354bd271"},
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"fefefefefefefefe", "ffffffffffffffff", "7359b2163e4edc58"},
    };
    for (const auto& c : cases) {
        uint8_t key[8], plain[8], out[8], back[8];
        std::memcpy(key, FromHex(c.key).data(), 8);
        std::memcpy(plain, FromHex(c.plain).data(), 8);
        DesEcbEncrypt(key, plain, out, true);
        EXPECT_EQ(HexAny(std::string(reinterpret_cast<char*>(out), 8)), c.cipher) << c.key << " " << c.plain;
        DesEcbEncrypt(key, out, back, false);
        EXPECT_EQ(std::memcmp(back, plain, 8), 0) << c.key;
    }
}

// RFC 4648, section 10.
TEST(AuthPrimitives, Base64Rfc4648) {
    const struct {
        const char *plain, *coded;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.plain), c.coded);
        std::string back;
        EXPECT_TRUE(Base64DecodeBytes(c.coded, back)) << c.coded;
        EXPECT_EQ(back, c.plain);
    }
    std::string bytes;
    EXPECT_TRUE(Base64DecodeBytes("Zm9v\r\nYmFy", bytes));
    EXPECT_EQ(bytes, "foobar");
    const std::string all(reinterpret_cast<const char*>("\x00\xff\x80\x7f\x01"), 5);
    ASSERT_TRUE(Base64DecodeBytes(Base64Encode(all), bytes));
    EXPECT_EQ(bytes, all);  // binary comes back unchanged
    for (const char* bad : {"Zm9v!", "Z", "Zg==Zg", "=Zg="}) EXPECT_FALSE(Base64DecodeBytes(bad, bytes)) << bad;
    EXPECT_EQ(Base64Decode(L"dXNlcjpwYXNz"), L"user:pass");
}

TEST(AuthPrimitives, EncodeLineBase64AndUU) {
    EXPECT_EQ(EncodeLine(1, L"user:pass"), L"dXNlcjpwYXNz");
    EXPECT_EQ(EncodeLine(2, L"user:pass"), L"dXNlcjpwYXNz");
    // UU: the length character, then 6-bit groups ("Cat" is the classic example).
    EXPECT_EQ(EncodeStr(0, "Cat"), "#0V%T");
    EXPECT_EQ(EncodeStr(0, std::string(3, '\0')), "#````");
}

// The worked example of RFC 2617, section 3.5.
TEST(AuthPrimitives, DigestRfc2617Example) {
    const std::string ha1 =
        DigestCalcHA1("MD5", "Mufasa", "testrealm@host.com", "Circle Of Life", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "0a4f113b");
    EXPECT_EQ(DigestCalcResponse(ha1, "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "auth", "GET",
                                 "/dir/index.html", ""),
              "6629fae49393a05397450978507c4ef1");

    TAuthDigestResponseInfo info;
    AuthDigestParseChallenge("realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                             "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
                             info);
    EXPECT_EQ(info.Qop, "auth");  // taken from the list
    ASSERT_TRUE(AuthDigestValidateResponse(info));
    info.Nc = 1;
    EXPECT_EQ(AuthDigestGenerateRequest("Mufasa", "Circle Of Life", "GET", "/dir/index.html", "", info, "0a4f113b"),
              "username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
              "uri=\"/dir/index.html\", response=\"6629fae49393a05397450978507c4ef1\", "
              "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", qop=auth, nc=00000001, cnonce=\"0a4f113b\"");
    uint8_t zero[16] = {};
    EXPECT_EQ(DigestToHex(zero), std::string(32, '0'));
}

TEST(AuthPrimitives, DigestChallengeForms) {
    TAuthDigestResponseInfo info;
    // Unquoted algorithm and qop, no opaque: none is sent back.
    AuthDigestParseChallenge("realm=\"r\", nonce=\"n\", algorithm=MD5, qop=auth", info);
    EXPECT_EQ(info.Algorithm, "MD5");
    EXPECT_EQ(info.Qop, "auth");
    EXPECT_FALSE(info.HasOpaque);
    ASSERT_TRUE(AuthDigestValidateResponse(info));
    EXPECT_EQ(AuthDigestGenerateRequest("u", "p", "GET", "/", "", info, "00000001").find("opaque"), std::string::npos);
    // No qop: the RFC 2069 response without nc and cnonce.
    AuthDigestParseChallenge("realm=\"r\", nonce=\"n\", stale=\"TRUE\"", info);
    EXPECT_TRUE(info.Stale);
    ASSERT_TRUE(AuthDigestValidateResponse(info));
    const std::string req = AuthDigestGenerateRequest("u", "p", "GET", "/x", "", info);
    EXPECT_EQ(req.find("nc="), std::string::npos);
    EXPECT_NE(req.find("response=\"" + DigestCalcResponse(DigestCalcHA1("MD5", "u", "r", "p", "n", ""), "n", "", "",
                                                           "", "GET", "/x", "") + "\""),
              std::string::npos);
    // What this client cannot answer.
    for (const char* c : {"nonce=\"n\"", "realm=\"r\", algorithm=SHA-256", "realm=\"r\", qop=\"auth-int\""}) {
        AuthDigestParseChallenge(c, info);
        EXPECT_FALSE(AuthDigestValidateResponse(info)) << c;
    }
    // md5-sess hashes the raw inner digest with nonce and cnonce.
    EXPECT_EQ(DigestCalcHA1("MD5-sess", "u", "r", "p", "n", "c"),
              Hex(MD5String(MD5String("u:r:p") + ":n:c")));
}

TEST(AuthPrimitives, NtlmV1Responses) {
    const uint8_t challenge[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(HexAny(NtlmNtResponse(L"Password", challenge)), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
    EXPECT_EQ(HexAny(NtlmLmResponse(L"SecREt01", challenge)), "c337cd5cbd44fc9782a667af6d427c6de67c20c2d3e77c56");
    EXPECT_EQ(HexAny(NtlmNtResponse(L"SecREt01", challenge)), "25a98c1c31e81847466b29b2df4680f39958fb8c213a9cc6");
}

TEST(AuthPrimitives, NtlmMessage1) {
    std::string m;
    ASSERT_TRUE(Base64DecodeBytes(NtlmGetMessage1(L"", L""), m));
    EXPECT_EQ(HexAny(m), "4e544c4d53535000" "01000000" "07820000" "0000000000000000" "0000000000000000");
    ASSERT_TRUE(Base64DecodeBytes(NtlmGetMessage1(L"ws", L"dom"), m));
    EXPECT_EQ(HexAny(m.substr(12)), "07b20000" "0300030022000000" "0200020020000000" + HexAny("WSDOM"));
}

TEST(AuthPrimitives, NtlmMessage3Layout) {
    const uint8_t challenge[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    std::string m;
    ASSERT_TRUE(Base64DecodeBytes(NtlmGetMessage3(L"", L"HOST", L"user", L"Password", challenge), m));
    ASSERT_EQ(m.size(), 64u + 8 + 8 + 48);
    EXPECT_EQ(HexAny(m.substr(0, 12)), "4e544c4d53535000" "03000000");
    EXPECT_EQ(HexAny(m.substr(12, 8)), "1800180050000000");  // LM at 64 + 0 + 8 + 8
    EXPECT_EQ(HexAny(m.substr(20, 8)), "1800180068000000");
    EXPECT_EQ(HexAny(m.substr(28, 24)), "0000000040000000" "0800080040000000" "0800080048000000");
    EXPECT_EQ(HexAny(m.substr(60, 4)), "05820000");
    EXPECT_EQ(m.substr(64, 16), std::string("u\0s\0e\0r\0H\0O\0S\0T\0", 16));
    EXPECT_EQ(HexAny(m.substr(104)), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
}

// A message 2 in the layout servers send: Unicode names, target info.
std::string Message2(const std::string& target, const std::string& info, uint32_t flags = 0x00810201) {
    std::string m("NTLMSSP\0", 8);
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
    m += u32(2) + u16(target.size()) + u16(target.size()) + u32(48) + u32(flags);
    m += FromHex("0123456789abcdef") + std::string(8, '\0');
    m += u16(info.size()) + u16(info.size()) + u32(48 + target.size());
    return m + target + info;
}

TEST(AuthPrimitives, NtlmMessage2ReadsNamesAsTheirBytes) {
    const std::string dom = std::string("D\0O\0M\0", 6), srv = std::string("\x55\xd5", 2);  // U+D555 (Korean)
    const std::string info = std::string("\x02\x00\x06\x00", 4) + dom + std::string("\x01\x00\x02\x00", 4) + srv +
                             std::string(4, '\0');
    TNTLM_Msg2_Info m2 = NtlmGetMessage2(Base64Encode(Message2(dom, info)));
    ASSERT_TRUE(m2.Valid);
    EXPECT_EQ(m2.Target, L"DOM");
    EXPECT_EQ(m2.Domain, L"DOM");
    EXPECT_EQ(m2.Server, L"\xd555");
    EXPECT_EQ(HexAny(std::string(reinterpret_cast<char*>(m2.Challenge), 8)), "0123456789abcdef");
    // An OEM target name: one character per byte, whatever the code page
    // (through code page 1252 the first and last byte would read as the euro
    // and trade mark signs, through 949 the middle two as one Hangul syllable).
    m2 = NtlmGetMessage2(Base64Encode(Message2("\x80\xc7\xd1\x99", "", 0x00000202)));
    ASSERT_TRUE(m2.Valid);
    EXPECT_EQ(m2.Target, L"\x0080\x00c7\x00d1\x0099");
}

TEST(AuthPrimitives, NtlmMessage2OutOfBoundsIsRefused) {
    const std::string good = Message2("T\0", std::string("\x02\x00\x02\x00X\0\0\0\0\0", 10));
    ASSERT_TRUE(NtlmGetMessage2(Base64Encode(good)).Valid);
    std::string longTarget = good;
    longTarget[12] = '\x7f';  // target name runs past the end
    std::string farInfo = good;
    farInfo[44] = '\xff';  // target info offset beyond the message
    std::string longAttr = good;
    longAttr[50 + 2] = '\x70';  // attribute longer than its buffer: the walk stops
    std::string wrongType = good;
    wrongType[8] = 3;
    const struct {
        const char* name;
        std::string text;
        bool valid;
    } cases[] = {{"empty", "", false},
                 {"not base64", "!!!", false},
                 {"short", Base64Encode(good.substr(0, 20)), false},
                 {"wrong type", Base64Encode(wrongType), false},
                 {"target past end", Base64Encode(longTarget), false},
                 {"info past end", Base64Encode(farInfo), false},
                 {"attribute past end", Base64Encode(longAttr), true}};
    for (const auto& c : cases) EXPECT_EQ(NtlmGetMessage2(c.text).Valid, c.valid) << c.name;
    EXPECT_EQ(NtlmGetMessage2(Base64Encode(longAttr)).Domain, L"");
}

} // namespace
} // namespace qv
