/*
 * Checks the text conversions in both directions: UTF-8, where a byte that is not valid UTF-8
 * becomes U+FFFD, named code pages, and the system code page. It also checks cutting ANSI text to
 * a byte limit, UTF-16 in both byte orders, trimming, upper case, and finding where a UTF-16 text
 * ends. The system code page test depends on the locale the executable runs under. FindUtf16Zero
 * is checked against a fixed table and against a plain scan over random bytes.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/Handles.h"
#include "base/TextConv.h"

using namespace qv;

TEST(TextConv, Utf8RoundTripAndInvalidBytesBecomeReplacementCharacters) {
    const std::wstring korean = L"\xAC00\xC0AC \x314B music";  // 가사 ㅋ music
    EXPECT_EQ(Utf8ToWide(WideToUtf8(korean)), korean);
    EXPECT_EQ(WideToUtf8(L"\xAC00"), "\xEA\xB0\x80");
    // The letters on both sides of the invalid byte survive and at least one U+FFFD appears
    // between them. How many appear is left open.
    const std::wstring bad = Utf8ToWide(std::string("a\xFF" "b", 3));
    EXPECT_EQ(bad.front(), L'a');
    EXPECT_EQ(bad.back(), L'b');
    EXPECT_NE(bad.find(L'\xFFFD'), std::wstring::npos);
    EXPECT_EQ(Utf8ToWide(""), L"");
}

TEST(TextConv, ExplicitCodePagesWhateverTheSystemUses) {
    struct Case { unsigned CodePage; std::string Bytes; std::wstring Text; };
    const Case cases[] = {
        {1252, "caf\xE9", L"caf\xE9"},
        {949, "\xB0\xA1\xBB\xE7", L"\xAC00\xC0AC"},  // 가사
        {932, "\x83\x65", L"\x30C6"},                // テ
        {1251, "\xC0", L"\x0410"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CodePage);
        EXPECT_EQ(AnsiToWide(c.Bytes, c.CodePage), c.Text);
        EXPECT_EQ(WideToAnsi(c.Text, c.CodePage), c.Bytes);
        // Each text that converts both ways must also be reported as representable. Below, Hangul
        // is not representable in 1252, and the empty text is representable.
        EXPECT_TRUE(IsRepresentable(c.Text, c.CodePage));
    }
    EXPECT_FALSE(IsRepresentable(L"\xAC00", 1252));
    EXPECT_TRUE(IsRepresentable(L"", 1252));
}

TEST(TextConv, SystemCodePageFollowsTheLocale) {
    // The test executable runs twice: under the default locale (1252) and
    // under ko_KR.UTF-8 (949).
    const UINT acp = ::GetACP();
    // Only two locales are expected, so one of the two branches covers every run.
    ASSERT_TRUE(acp == 1252 || acp == 949) << acp;
    if (acp == 949) {
        EXPECT_EQ(AnsiToWide("\xB0\xA1"), L"\xAC00");
        EXPECT_EQ(WideToAnsi(L"\xAC00\xC0AC"), "\xB0\xA1\xBB\xE7");
        EXPECT_TRUE(IsRepresentable(L"\xAC00"));
    } else {
        EXPECT_EQ(AnsiToWide("\xE9"), L"\xE9");
        EXPECT_FALSE(IsRepresentable(L"\xAC00"));
    }
}

// With 949, a limit of 4 or 3 falls inside the second two-byte character, so 3 bytes are kept. A
// limit of 2 falls inside the first, so only "a" is kept. With 1252 each byte is a character, so 4
// keeps 4 bytes. A limit above the length returns the text whole.
TEST(TextConv, TruncateAnsiNeverSplitsADoubleByteCharacter) {
    const std::string hangul = "a\xB0\xA1\xBB\xE7";  // a가사: 5 bytes
    EXPECT_EQ(TruncateAnsi(hangul, 4, 949), "a\xB0\xA1");
    EXPECT_EQ(TruncateAnsi(hangul, 3, 949), "a\xB0\xA1");
    EXPECT_EQ(TruncateAnsi(hangul, 2, 949), "a");
    EXPECT_EQ(TruncateAnsi(hangul, 4, 1252), "a\xB0\xA1\xBB");
    EXPECT_EQ(TruncateAnsi(hangul, 9, 949), hangul);
}

TEST(TextConv, Utf16ByteOrdersAndTrim) {
    EXPECT_EQ(WideToUtf16LE(L"A\xAC00"), std::string("A\0\x00\xAC", 4));
    EXPECT_EQ(WideToUtf16BE(L"A\xAC00"), std::string("\0A\xAC\x00", 4));
    // A trailing odd byte is dropped. AppendUtf16LE follows the same rule and keeps the text
    // already there.
    EXPECT_EQ(Utf16LEToWide(std::string("A\0\x00\xAC" "x", 5)), L"A\xAC00");  // odd byte dropped
    EXPECT_EQ(Utf16BEToWide(std::string("\0A\xAC\x00", 4)), L"A\xAC00");
    std::wstring appended = L"x";
    AppendUtf16LE(appended, std::string("A\0\x00\xAC" "y", 5));
    EXPECT_EQ(appended, L"xA\xAC00");
    EXPECT_EQ(Trim(L"  a b \t"), L"a b");
    EXPECT_EQ(Trim(std::string("\r\nx\n")), "x");
    EXPECT_EQ(UpperCase(L"mp3.flac"), L"MP3.FLAC");
}

// Where a UTF-16 text ends: two zero bytes at an even distance from the
// start, never a zero byte pair that straddles two characters.
TEST(TextConv, FindUtf16ZeroFindsOnlyWholeZeroCharacters) {
    using namespace std::string_literals;
    const struct {
        std::string Bytes;
        size_t From, Expected;
    } cases[] = {
        {""s, 0, std::string::npos},
        {"a\0b\0"s, 0, std::string::npos},
        {"a\0\0\0"s, 0, 2},
        {"\0\0"s, 0, 0},
        {"a\0\0b\0\0"s, 0, 4},      // the pair at 1..2 straddles two characters
        {"xa\0\0b\0\0"s, 1, 5},     // counted from an odd start
        {"\0\x01\0\0abcdefgh\0\0"s, 0, 2},
        {"\x01\0\x01\0\x01\0\x01\0\x01\0\0\0"s, 0, 10},  // past one whole word
        {"abcdefghij\0\0"s, 12, std::string::npos},
        {"ab"s, 5, std::string::npos},
    };
    for (const auto& c : cases) EXPECT_EQ(FindUtf16Zero(c.Bytes, c.From), c.Expected) << c.From;

    // Against a character-by-character scan, over texts with many zero bytes.
    std::mt19937 random(7);
    // The fixed seed makes every run draw the same inputs, so a failing round repeats. About half
    // the bytes are zero: a quarter are forced to zero and a third of the rest draw zero.
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 40, '\0');
        for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? 0 : random() % 3);
        // The start ranges up to and including the size, so a search from the very end is tried
        // too.
        const size_t from = bytes.empty() ? 0 : random() % (bytes.size() + 1);
        size_t expected = std::string::npos;
        // The reference steps two bytes at a time from the start it was given. Only pairs at an
        // even distance from that start count, and a lone last byte is ignored.
        for (size_t i = from; i + 1 < bytes.size(); i += 2)
            if (bytes[i] == 0 && bytes[i + 1] == 0) {
                expected = i;
                break;
            }
        ASSERT_EQ(FindUtf16Zero(bytes, from), expected) << round;
    }
}
