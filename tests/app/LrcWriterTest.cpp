#include <gtest/gtest.h>

#include <windows.h>

#include "app/LrcWriter.h"
#include "base/Handles.h"
#include "base/SafeReplace.h"
#include "base/TextConv.h"
#include "tests/support/FailingStream.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

const TLrcHeader Header{L"가수", L"제목", L"앨범"};
const std::wstring HeaderText = L"[ar:가수]\r\n[ti:제목]\r\n[al:앨범]";

// Three lines at one time (a line and its translations), then one later line.
const std::vector<std::wstring> ThreeAtOneTime = {
    L"[00:10.00] A", L"[00:10.00] B", L"[00:10.00] C", L"[00:12.50] D",
};

struct RuleCase {
    TDuplicateRule Rule;
    const wchar_t* Lines;  // what follows the header
};

const RuleCase RuleCases[] = {
    {TDuplicateRule::SaveAsIs, L"\r\n[00:10.00]A\r\n[00:10.00]B\r\n[00:10.00]C\r\n[00:12.50]D"},
    {TDuplicateRule::SaveAsMerged, L"\r\n[00:10.00]A / B / C\r\n[00:12.50]D"},
    {TDuplicateRule::SaveFirstLine, L"\r\n[00:10.00]A\r\n[00:12.50]D"},
    {TDuplicateRule::SaveLastLine, L"\r\n[00:10.00]C\r\n[00:12.50]D"},
    {TDuplicateRule::SaveFirstNLastLine, L"\r\n[00:10.00]A / C\r\n[00:12.50]D"},
};

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

TEST(LrcWriter, DuplicateTimeRulesOnShownAndResultLines) {
    // The service's raw form of the same lyric: encoded line breaks, no blank after the tag.
    const std::wstring raw =
        L"[00:10.00]A&lt;br&gt;[00:10.00]B&lt;br&gt;[00:10.00]C&lt;br&gt;&lt;br&gt;[00:12.50]D";
    for (const RuleCase& c : RuleCases) {
        SCOPED_TRACE(static_cast<int>(c.Rule));
        EXPECT_EQ(ShownLrcText(ThreeAtOneTime, Header, c.Rule), HeaderText + c.Lines);
        EXPECT_EQ(ResultLrcText(raw, Header, c.Rule), HeaderText + c.Lines);
    }
}

// The bytes of text in an encoding, made here unit by unit.
std::string Expected(const std::wstring& text, TEncoding_ encoding) {
    std::string out;
    switch (encoding) {
    case U_LEndian:
    case U_BEndian:
        out = encoding == U_LEndian ? Bytes({0xFF, 0xFE}) : Bytes({0xFE, 0xFF});
        for (wchar_t c : text) {
            const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
            out += encoding == U_LEndian ? std::string{lo, hi} : std::string{hi, lo};
        }
        return out;
    case UTF_8: return "\xEF\xBB\xBF" + WideToUtf8(text);
    default: return WideToAnsi(text);
    }
}

TEST(LrcWriter, TheRulesInEveryEncodingByteForByte) {
    qvtest::TempDir dir;
    const std::wstring file = dir.File(L"out.lrc");
    // ANSI holds the Korean header only under the Korean code page.
    const TLrcHeader header = ::GetACP() == 949 ? Header : TLrcHeader{L"Artist", L"Title", L"Album"};
    const std::wstring headerText = L"[ar:" + header.Artist + L"]\r\n[ti:" + header.Title + L"]\r\n[al:" +
                                    header.Album + L"]";
    for (const RuleCase& c : RuleCases)
        for (TEncoding_ encoding : {ANSI_, U_LEndian, U_BEndian, UTF_8}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.Rule) << " " << static_cast<int>(encoding));
            ASSERT_TRUE(WriteShownLrcFile(ThreeAtOneTime, header, c.Rule, encoding, file));
            EXPECT_EQ(qvtest::ReadFileBytes(file), Expected(headerText + c.Lines, encoding));
        }
}

TEST(LrcWriter, EdgesOfTheRules) {
    // Merged: an empty text at the same time adds nothing.
    EXPECT_EQ(ShownLrcText({L"[00:01.00] A", L"[00:01.00] ", L"[00:01.00]"}, Header, TDuplicateRule::SaveAsMerged),
              HeaderText + L"\r\n[00:01.00]A");
    // A line whose own text holds " / " is cut by the gathering rules even alone.
    EXPECT_EQ(ShownLrcText({L"[00:01.00] a / b / c"}, Header, TDuplicateRule::SaveLastLine),
              HeaderText + L"\r\n[00:01.00]c");
    EXPECT_EQ(ShownLrcText({L"[00:01.00] a / b / c"}, Header, TDuplicateRule::SaveFirstNLastLine),
              HeaderText + L"\r\n[00:01.00]a / c");
    // The header is never reduced, even with " / " in the album.
    const TLrcHeader slashed{L"x / y", L"t", L"a / b / c"};
    for (TDuplicateRule rule : {TDuplicateRule::SaveLastLine, TDuplicateRule::SaveFirstNLastLine})
        EXPECT_EQ(ShownLrcText({L"[00:01.00] z"}, slashed, rule),
                  L"[ar:x / y]\r\n[ti:t]\r\n[al:a / b / c]\r\n[00:01.00]z");
    // No lyric lines: the header alone, without a line break after it.
    EXPECT_EQ(ShownLrcText({}, Header, TDuplicateRule::SaveAsIs), HeaderText);
    // Negative and untagged display lines are left out; a zero time needs text.
    EXPECT_EQ(ShownLrcText({L"-[00:00.50] neg", L"not a line", L"[00:00.00] ", L"[00:00.00] zero", L"[00:01.00] one"},
                           Header, TDuplicateRule::SaveAsIs),
              HeaderText + L"\r\n[00:00.00]zero\r\n[00:01.00]one");
    // The folder writer keeps a negative tag with its sign and merges after the tag.
    EXPECT_EQ(ResultLrcText(L"-[00:01.00]a&lt;br&gt;-[00:01.00]b", Header, TDuplicateRule::SaveAsMerged),
              HeaderText + L"\r\n-[00:01.00]a / b");
    EXPECT_EQ(LastPartOfLine(L"\r\n-[00:01.00]a / b"), L"\r\n-[00:01.00]b");
    // Entities are decoded in the folder writer's lines.
    EXPECT_EQ(ResultLrcText(L"[00:01.00]Tom &amp; Jerry", Header, TDuplicateRule::SaveAsIs),
              HeaderText + L"\r\n[00:01.00]Tom & Jerry");
}

TEST(LrcWriter, FourEncodingsByteForByte) {
    const std::wstring text = L"[ar:a]\r\n[00:01.00]가";
    EXPECT_EQ(EncodeLrcText(text, UTF_8), "\xEF\xBB\xBF[ar:a]\r\n[00:01.00]\xEA\xB0\x80");
    const std::string le = EncodeLrcText(text, U_LEndian);
    EXPECT_EQ(le.substr(0, 6), Bytes({0xFF, 0xFE, '[', 0, 'a', 0}));
    EXPECT_EQ(le.substr(le.size() - 2), Bytes({0x00, 0xAC}));  // U+AC00
    const std::string be = EncodeLrcText(text, U_BEndian);
    EXPECT_EQ(be.substr(0, 6), Bytes({0xFE, 0xFF, 0, '[', 0, 'a'}));
    EXPECT_EQ(be.substr(be.size() - 2), Bytes({0xAC, 0x00}));
    EXPECT_EQ(be.size(), le.size());
    if (::GetACP() == 949)
        EXPECT_EQ(EncodeLrcText(text, ANSI_), "[ar:a]\r\n[00:01.00]\xB0\xA1");
    else
        EXPECT_EQ(EncodeLrcText(L"[ar:a]\r\n[00:01.00]x", ANSI_), "[ar:a]\r\n[00:01.00]x");
}

TEST(LrcWriter, ProposesANameForTheShownLyric) {
    const struct {
        const wchar_t *Target, *Artist, *Title, *Folder, *FileName;
    } cases[] = {
        {L"D:\\음악\\노래.mp3", L"가수", L"제목", L"D:\\음악\\", L"D:\\음악\\노래.lrc"},
        {L"D:\\a.b\\song", L"x", L"y", L"D:\\a.b\\", L"D:\\a.b\\song.lrc"},
        {L"", L"가수", L"제목", L"C:\\cur\\", L"C:\\cur\\가수 - 제목.lrc"},
        {L"", L"", L"제목", L"C:\\cur\\", L"C:\\cur\\제목.lrc"},
        {L"", L"AC/DC", L"What? \"Now\"", L"C:\\cur\\", L"C:\\cur\\AC_DC - What_ _Now_.lrc"},
    };
    for (const auto& c : cases) {
        const TLrcProposal p = ProposedLrcFile(c.Target, L"C:\\cur\\", c.Artist, c.Title);
        EXPECT_EQ(p.Folder, c.Folder);
        EXPECT_EQ(p.FileName, c.FileName);
    }
}

TEST(LrcWriter, WritesFilesWholeOrNotAtAll) {
    qvtest::TempDir dir;
    const std::wstring file = dir.File(L"노래.lrc");
    // UTF-16 big endian: the file starts FE FF 00 5B 00 61 ("[a").
    ASSERT_TRUE(WriteShownLrcFile(ThreeAtOneTime, Header, TDuplicateRule::SaveFirstLine, U_BEndian, file));
    EXPECT_EQ(qvtest::ReadFileBytes(file),
              EncodeLrcText(HeaderText + L"\r\n[00:10.00]A\r\n[00:12.50]D", U_BEndian));
    EXPECT_EQ(qvtest::ReadFileBytes(file).substr(0, 6), Bytes({0xFE, 0xFF, 0, 0x5B, 0, 0x61}));

    // An empty display writes the byte-order mark and the header only.
    ASSERT_TRUE(WriteShownLrcFile({}, Header, TDuplicateRule::SaveAsIs, UTF_8, file));
    EXPECT_EQ(qvtest::ReadFileBytes(file), "\xEF\xBB\xBF" + WideToUtf8(HeaderText));

    // A shorter file replaces a longer one whole (no tail of the old one left).
    ASSERT_TRUE(WriteResultLrcFile(L"[00:01.00]x", TLrcHeader{}, TDuplicateRule::SaveAsIs, ANSI_, file));
    EXPECT_EQ(qvtest::ReadFileBytes(file), "[ar:]\r\n[ti:]\r\n[al:]\r\n[00:01.00]x");

    // A file that cannot be replaced (held open by another program without
    // sharing) is left as it was, and the writer says so.
    const std::string before = qvtest::ReadFileBytes(file);
    {
        UniqueFileHandle held(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_FALSE(WriteShownLrcFile(ThreeAtOneTime, Header, TDuplicateRule::SaveAsIs, UTF_8, file));
    }
    EXPECT_EQ(qvtest::ReadFileBytes(file), before);
    // Nor one a player reads, sharing reading and writing, and even its
    // removal (Wine moves nothing over an open file): the save says it is
    // held, naming it.
    for (const DWORD sharing :
         {DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
        SCOPED_TRACE(sharing);
        UniqueFileHandle read(::CreateFileW(file.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(read);
        EXPECT_FALSE(WriteShownLrcFile(ThreeAtOneTime, Header, TDuplicateRule::SaveAsIs, UTF_8, file));
        EXPECT_EQ(LrcSaveFailureMessage(file, L"노래.lrc", ::GetLastError()),
                  L"가사 파일을 저장할 수 없습니다.\n  -> 노래.lrc\n\n다른 프로그램이 파일을 열고 있습니다. 그 프로그램을 "
                  L"닫은 뒤 다시 하십시오.");
    }
    EXPECT_EQ(qvtest::ReadFileBytes(file), before);
    // Nor does a write that fails half-way (a full disk) touch it, in either writer.
    {
        qvtest::FailingNewFiles fullDisk(20);
        EXPECT_FALSE(WriteShownLrcFile(ThreeAtOneTime, Header, TDuplicateRule::SaveAsIs, UTF_8, file));
        EXPECT_FALSE(WriteResultLrcFile(L"[00:01.00]new", Header, TDuplicateRule::SaveAsIs, UTF_8, file));
        EXPECT_EQ(fullDisk.Files(), 2);
    }
    EXPECT_EQ(qvtest::ReadFileBytes(file), before);
    EXPECT_FALSE(qvtest::FileExists(TempNameBeside(file)));
    // A folder that does not exist: nothing is written.
    EXPECT_FALSE(WriteShownLrcFile(ThreeAtOneTime, Header, TDuplicateRule::SaveAsIs, UTF_8,
                                   dir.File(L"missing\\x.lrc")));
    EXPECT_FALSE(qvtest::FileExists(dir.File(L"missing\\x.lrc")));
}

// A name at the 255 bytes a Linux disk takes for a name: the file built
// beside it needs a name that fits too. Both writers, new file and replaced.
TEST(LrcWriter, WritesAFileWhoseNameIsAtTheLimit) {
    for (const std::wstring& name : qvtest::NamesAtTheLimit(L".lrc")) {
        SCOPED_TRACE(WideToUtf8(name.substr(0, 1)));
        qvtest::TempDir dir;
        const std::wstring file = dir.File(name);
        ASSERT_TRUE(WriteShownLrcFile(ThreeAtOneTime, Header, TDuplicateRule::SaveFirstLine, UTF_8, file));
        EXPECT_EQ(qvtest::ReadFileBytes(file), "\xEF\xBB\xBF" + WideToUtf8(HeaderText + L"\r\n[00:10.00]A\r\n[00:12.50]D"));
        ASSERT_TRUE(WriteResultLrcFile(L"[00:01.00]새 줄", Header, TDuplicateRule::SaveAsIs, UTF_8, file));
        EXPECT_EQ(qvtest::ReadFileBytes(file), "\xEF\xBB\xBF" + WideToUtf8(HeaderText + L"\r\n[00:01.00]새 줄"));
        EXPECT_EQ(qvtest::FolderNames(dir.Path()), std::vector<std::wstring>{name});
    }
}

} // namespace
