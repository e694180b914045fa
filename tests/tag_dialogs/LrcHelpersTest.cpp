// The .lrc helpers the MPEG and WMA dialogs share: time tags, the valid-lines
// test, reading lyric files in the four encodings, the conversion to the tag
// library's synchronised-lyrics text, and the play-time text.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/TextConv.h"
#include "tag_dialogs/InfoDialogCommon.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using namespace qvtest;

namespace {

using Lines = std::vector<std::wstring>;

constexpr int Untouched = 12345;

struct TimeTagCase {
    const wchar_t* Line;
    bool Ok;
    int Time;  // Untouched: the tag did not parse, Time is not written
};

const TimeTagCase TimeTagCases[] = {
    {L"[00:12.34]abc", true, 1234},
    {L"[01:02.35]", true, 6235},          // a non-zero time needs no text
    {L"-[00:12.00]a", true, -1200},
    {L"[00:75.00]x", true, 7500},         // fields are not range-checked
    {L"[00:00.00]x", true, 0},
    {L"-[00:00.00]x", true, 0},
    {L"[00:00.00]", false, 0},            // zero without text (the time is written)
    {L"[00:00.00] \t ", false, 0},
    {L"[0a:00.00]x", false, Untouched},
    {L"[00:00:00]x", false, Untouched},
    {L"(00:01.00)x", false, Untouched},
    {L"[00:01.00", false, Untouched},             // shorter than the tag
    {L"-[00:01.00", false, Untouched},
    {L"", false, Untouched},
};

TEST(LrcHelpers, ParseLrcTimeTag) {
    for (const TimeTagCase& c : TimeTagCases) {
        SCOPED_TRACE(WideToUtf8(c.Line));
        int time = Untouched;
        EXPECT_EQ(c.Ok, ParseLrcTimeTag(c.Line, time));
        EXPECT_EQ(c.Time, time);
    }
}

TEST(LrcHelpers, HasValidLrcLines) {
    const struct {
        Lines In;
        bool Valid;
    } cases[] = {
        {{L"[00:10.00]a", L"[00:05.00]b", L"[00:20.00]c"}, true},
        {{L"[00:10.00]a", L"[00:05.00]b"}, false},                      // time goes back
        {{L"[00:10.00]a", L"[00:10.00]b"}, false},                      // must advance
        {{L"-[00:12.00]a", L"[00:13.00]b"}, false},                     // negative counts for nothing
        {{L"[00:00.00]", L"[00:01.00]b"}, false},                       // empty zero line
        {{L"[00:00.00]go", L"text", L"", L"[00:01.00]b"}, true},
        {{L"[ti:Title]", L"[ar:Artist]", L"[00:01.00]a", L"[00:02.00]b"}, true},
        {{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Valid, HasValidLrcLines(c.In));
}

TEST(LrcHelpers, LrcToSyncText) {
    const Lines lines = {L"[00:10.00]a", L"[00:05.00]b", L"[00:20.00]c"};
    EXPECT_EQ(L"[00:10:000]a\n[00:20:000]c", LrcToSyncText(lines, true));
    EXPECT_EQ(L"[00:10:000]a[00:20:000]c", LrcToSyncText(lines, false));
    // The last line skipped: the text ends with a line feed.
    const Lines lastSkipped = {L"[01:02.35]text", L"[00:03.00]x", L"-[00:12.00]neg", L"[00:00.00]"};
    EXPECT_EQ(L"[01:02:350]text\n", LrcToSyncText(lastSkipped, true));
    EXPECT_EQ(L"", LrcToSyncText({L"plain", L"-[00:12.00]a"}, true));
}

TEST(LrcHelpers, FormatDuration) {
    const struct {
        int64_t Ms;
        const wchar_t* Text;
    } cases[] = {
        {0, L"0분 00초"},
        {185000, L"3분 05초"},
        {3599999, L"59분 59초"},
        {3600000, L"1시간 00분 00초"},
        {3725000, L"1시간 02분 05초"},
        {-5, L"0분 00초"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Text, FormatDuration(c.Ms));
}

TEST(LrcHelpers, DecodeTextBuffer) {
    std::wstring text = L"old";
    DecodeTextBuffer("abc", 2, 1, text, LrcModeAnsi);
    EXPECT_EQ(L"", text);
    DecodeTextBuffer("abc", -4, 1, text, LrcModeAnsi);
    EXPECT_EQ(L"ab", text);
    DecodeTextBuffer("abc", 1, 99, text, LrcModeAnsi);  // cut at the buffer's end
    EXPECT_EQ(L"bc", text);
    DecodeTextBuffer(std::string("a\0b\0c", 5), 0, 4, text, LrcModeUtf16LE);  // odd last byte dropped
    EXPECT_EQ(L"ab", text);
    DecodeTextBuffer(std::string("\0a\0b", 4), 0, 3, text, LrcModeUtf16BE);
    EXPECT_EQ(L"ab", text);
    DecodeTextBuffer("\xEA\xB0\x80!", 0, 3, text, LrcModeUtf8);
    EXPECT_EQ(L"\uAC00!", text);
    DecodeTextBuffer("ok\xC3(", 0, 3, text, LrcModeUtf8);  // invalid UTF-8
    EXPECT_EQ(L"", text);
    DecodeTextBuffer("abc", 0, 2, text, 7);
    EXPECT_EQ(L"", text);
}

// The lyric's lines in one encoding with the given break, as file bytes.
std::string Encode(const Lines& lines, TEncoding_ encoding, const std::wstring& lineBreak, bool finalBreak) {
    std::wstring text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || finalBreak) text += lineBreak;
    }
    switch (encoding) {
    case U_LEndian: return "\xFF\xFE" + WideToUtf16LE(text);
    case U_BEndian: return "\xFE\xFF" + WideToUtf16BE(text);
    case UTF_8: return "\xEF\xBB\xBF" + WideToUtf8(text);
    default: return WideToAnsi(text);
    }
}

TEST(LrcHelpers, ReadLrcFileInEveryEncodingAndLineBreak) {
    TempDir dir;
    // Hangul only where the ANSI code page can hold it.
    const bool korean = IsRepresentable(L"\uAC00\uC0AC");
    const Lines lines = {L"[ti:Song]", L"[00:01.00]" + std::wstring(korean ? L"\uAC00\uC0AC" : L"words"), L"",
                         L"[00:02.50]second line", L"[00:03.00]end"};
    for (TEncoding_ encoding : {ANSI_, U_LEndian, U_BEndian, UTF_8}) {
        for (const wchar_t* lineBreak : {L"\r\n", L"\n"}) {
            for (bool finalBreak : {false, true}) {
                SCOPED_TRACE(testing::Message() << "encoding " << int(encoding) << (lineBreak[0] == L'\r' ? " CRLF" : " LF")
                                                << (finalBreak ? " final break" : " no final break"));
                const std::wstring path = dir.File(L"song.lrc");
                ASSERT_TRUE(WriteFileBytes(path, Encode(lines, encoding, lineBreak, finalBreak)));
                Lines read;
                ASSERT_EQ(TLrcReadResult::Read, ReadLrcFile(path, read));
                EXPECT_EQ(lines, read);
                EXPECT_TRUE(HasValidLrcLines(read));
            }
        }
    }
}

TEST(LrcHelpers, ReadLrcFileRefusals) {
    TempDir dir;
    Lines read;
    // Nine bytes: ignored without a word.
    ASSERT_TRUE(WriteFileBytes(dir.File(L"short.lrc"), "[00:01.0]"));
    EXPECT_EQ(TLrcReadResult::Ignored, ReadLrcFile(dir.File(L"short.lrc"), read));
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(TLrcReadResult::Ignored, ReadLrcFile(dir.File(L"missing.lrc"), read));
    // Ten bytes are read.
    ASSERT_TRUE(WriteFileBytes(dir.File(L"ten.lrc"), "[00:01.00]"));
    EXPECT_EQ(TLrcReadResult::Read, ReadLrcFile(dir.File(L"ten.lrc"), read));
    EXPECT_EQ(Lines{L"[00:01.00]"}, read);
    // A file above the limit is refused before it is read.
    const std::wstring big = dir.File(L"big.lrc");
    {
        HANDLE h = ::CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        LARGE_INTEGER size;
        size.QuadPart = MaxLrcFileSize + 1;
        ::SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
        ::SetEndOfFile(h);
        ::CloseHandle(h);
    }
    EXPECT_EQ(TLrcReadResult::TooLarge, ReadLrcFile(big, read));
    EXPECT_TRUE(read.empty());
}

} // namespace
