#include <gtest/gtest.h>

#include "base/Streams.h"
#include "net/TarnwickZylCharsetUtils.h"
#include "net/TarnwickZylUrl.h"
#include "net/TarnwickZylUtils.h"

using namespace qv;

namespace {

struct UrlCase {
    const wchar_t* Url;
    const wchar_t* BasePath;
    const wchar_t* Proto;
    const wchar_t* User;
    const wchar_t* Pass;
    const wchar_t* Host;
    const wchar_t* Port;
    const wchar_t* Path;
};

const UrlCase UrlCases[] = {
    // Everything present.
    {L"http://joe:secret@example.com:8080/a/b?x=1", L"", L"http", L"joe", L"secret", L"example.com", L"8080",
     L"/a/b?x=1"},
    // Upper-case scheme, no port, no path: no defaults applied.
    {L"HTTP://Example.COM", L"", L"http", L"", L"", L"Example.COM", L"", L""},
    // No scheme: host, port and a query that begins at once.
    {L"example.com:81?q=2", L"", L"", L"", L"", L"example.com", L"81", L"?q=2"},
    // Only a path.
    {L"/soap/lyrics.asmx", L"", L"http", L"", L"", L"", L"", L"/soap/lyrics.asmx"},
    // A scheme with "_" is not a scheme: the authority starts at the beginning.
    {L"my_proto://host/x", L"", L"http", L"", L"", L"my_proto", L"", L"//host/x"},
    // "?" before any "/" starts the path.
    {L"http://host?a=/b", L"", L"http", L"", L"", L"host", L"", L"?a=/b"},
    // User without password, and "@" after the last ":".
    {L"ftp://anon@files.example:21/pub", L"", L"ftp", L"anon", L"", L"files.example", L"21", L"/pub"},
    {L"http://user:pw@host/p", L"", L"http", L"user", L"pw", L"host", L"", L"/p"},
    // Relative forms against the incoming path.
    {L"./c.txt", L"/a/b/page.html", L"", L"", L"", L"", L"", L"/a/b/c.txt"},
    {L"../x", L"/a/b/c", L"", L"", L"", L"", L"", L"/a/x"},
    {L"../../x", L"/a/b/c/d", L"", L"", L"", L"", L"", L"/a/x"},
    {L"./x", L"nopath", L"", L"", L"", L"", L"", L"/x"},
    // mailto and "http:" without slashes.
    {L"mailto:someone@example.org", L"", L"mailto", L"someone", L"", L"example.org", L"", L""},
    {L"http:relative", L"", L"http", L"", L"", L"", L"", L"relative"},
    // Empty URL: everything cleared.
    {L"", L"/old", L"", L"", L"", L"", L"", L""},
};

} // namespace

TEST(ParseURL, TableOfCases) {
    for (const auto& c : UrlCases) {
        SCOPED_TRACE(testing::Message() << "URL: " << std::string(c.Url, c.Url + wcslen(c.Url)));
        std::wstring proto = L"junk", user = L"junk", pass = L"junk", host = L"junk", port = L"junk",
                     path = c.BasePath;
        ParseURL(c.Url, proto, user, pass, host, port, path);
        EXPECT_EQ(proto, c.Proto);
        EXPECT_EQ(user, c.User);
        EXPECT_EQ(pass, c.Pass);
        EXPECT_EQ(host, c.Host);
        EXPECT_EQ(port, c.Port);
        EXPECT_EQ(path, c.Path);
    }
}

TEST(Posn, CountsOccurrencesFromEitherEnd) {
    const std::wstring d = L"a/b/c/d";
    EXPECT_EQ(Posn(L"/", d, 1), 2);
    EXPECT_EQ(Posn(L"/", d, 3), 6);
    EXPECT_GT(Posn(L"/", d, 4), static_cast<int>(d.size()));
    EXPECT_EQ(Posn(L"/", d, -1), 6);
    EXPECT_EQ(Posn(L"/", d, -3), 2);
    EXPECT_EQ(Posn(L"/", d, -4), 0);
    EXPECT_EQ(Posn(L"/", d, 0), 0);
    // Overlapping occurrences count.
    EXPECT_EQ(Posn(L"aa", L"aaaa", 2), 2);
    EXPECT_EQ(Posn(L"aa", L"aaaa", 3), 3);
}

TEST(NumberHelpers, AtoiAndHexDigits) {
    EXPECT_EQ(qv::atoi("  42abc"), 42);
    EXPECT_EQ(qv::atoi(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(qv::atoi("-5"), 0);
    EXPECT_EQ(qv::atoi(""), 0);
    // Too many digits wrap instead of overflowing.
    EXPECT_EQ(qv::atoi("4294967297"), 1);
    EXPECT_EQ(XDigit('7'), 7);
    EXPECT_EQ(XDigit('a'), 10);
    EXPECT_EQ(XDigit('F'), 15);
    EXPECT_TRUE(IsXDigit('e'));
    EXPECT_FALSE(IsXDigit('g'));
}

TEST(StreamWriteString, ByteOrderMarksAndCodePages) {
    struct Case {
        const wchar_t* Text;
        unsigned CodePage;
        bool Bom;
        std::string Bytes;
        int Result;
    };
    const Case cases[] = {
        {L"A", 1201, true, std::string("\xFE\xFF\x00\x41", 4), 2},
        {L"A", 1200, true, std::string("\xFF\xFE\x41\x00", 4), 2},
        {L"A", 1200, false, std::string("\x41\x00", 2), 2},
        {L"\u00E9", 65001, true, "\xEF\xBB\xBF\xC3\xA9", 2},
        {L"ab", 1252, true, "ab", 2},
        {L"", 65001, true, "", 0},
    };
    for (const auto& c : cases) {
        TMemoryStream out;
        const std::wstring text = c.Text;
        EXPECT_EQ(StreamWriteString(out, text.c_str(), static_cast<int>(text.size()), c.Bom, c.CodePage), c.Result);
        EXPECT_EQ(out.Data(), c.Bytes);
    }
}

TEST(StreamWriteString, BigEndianTextLongerThanOneBuffer) {
    std::wstring text(3000, L'\x1234');
    TMemoryStream out;
    EXPECT_EQ(StreamWriteString(out, text.c_str(), 3000, false, 1201), 6000);
    ASSERT_EQ(out.Data().size(), 6000u);
    EXPECT_EQ(out.Data().substr(5998), std::string("\x12\x34"));
}

TEST(Conversions, RoundTripThroughCodePages) {
    EXPECT_EQ(UnicodeToAnsi(L"\uD55C", 65001), "\xED\x95\x9C");
    EXPECT_EQ(AnsiToUnicode("\xED\x95\x9C", 65001), L"\uD55C");
    EXPECT_EQ(UnicodeToAnsi(L""), "");
    EXPECT_EQ(AnsiToUnicode(""), L"");
}

TEST(CharsetTable, RowsAndLookup) {
    const auto& table = CharsetTable();
    ASSERT_EQ(table.size(), 78u);
    EXPECT_EQ(table[2].CodePage, 65001u);
    EXPECT_EQ(table[43].MimeName.substr(0, 14), "ks_c_5601-1987");
    EXPECT_EQ(CodePageToCharset(0), 0);
    EXPECT_EQ(CodePageToCharset(949), 43);
    EXPECT_EQ(CodePageToCharset(20261), 77);
    EXPECT_EQ(CodePageToCharset(12345), 1);
    // Row 0 is the system code page with that code page's names.
    EXPECT_EQ(table[0].CodePage, SysCodePage());
    EXPECT_EQ(table[0].MimeName, table[CodePageToCharset(SysCodePage())].MimeName);
}
