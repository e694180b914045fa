#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/TagLyricsWriter.h"
#include "base/Handles.h"
#include "base/TextConv.h"
#include "tags/Morvessel.h"
#include "tags/WMATagIO.h"
#include "tests/support/AsfCheck.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using namespace qvtest;

namespace {

// The Part's example: a repeated time and an earlier time are dropped.
const std::vector<std::wstring> Display = {
    L"[00:01.00] 첫 줄", L"[00:01.00] repeated", L"[00:00.50] earlier", L"[00:02.00] last",
};

TEST(TagLyricsWriter, BuildsTheTagTextFromTheDisplay) {
    EXPECT_EQ(BuildSyncLyricsText(Display, true), L"[00:01:000]첫 줄\n[00:02:000]last");
    EXPECT_EQ(BuildSyncLyricsText(Display, false), L"[00:01:000]첫 줄[00:02:000]last");
    EXPECT_EQ(BuildSyncLyricsText({L"[01:02.03] x"}, true), L"[01:02:030]x");
    // A negative first line is left out; a zero time counts as the first.
    EXPECT_EQ(BuildSyncLyricsText({L"-[00:00.50] neg", L"[00:00.00] zero", L"[00:00.20] a"}, true),
              L"[00:00:200]a");
    EXPECT_EQ(BuildSyncLyricsText({L"[00:00.00] zero", L"[00:00.20] a"}, true), L"[00:00:000]zero\n[00:00:200]a");
    // A skipped last line leaves the line feed of the kept one before it.
    EXPECT_EQ(BuildSyncLyricsText({L"[00:03.00] a", L"[00:01.00] b"}, true), L"[00:03:000]a\n");
    EXPECT_EQ(BuildSyncLyricsText({}, true), L"");
}

std::vector<std::string> MutagenDump(const std::wstring& path) {
    const std::string script = HostPath(SourceDir() + L"\\tests\\support\\id3_dump.py");
    std::string out;
    EXPECT_EQ(0, RunHostCommand("/usr/bin/python3 " + script + " " + HostPath(path), &out)) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.find("\"SYLT\"") != std::string::npos || line.find("\"TIT2\"") != std::string::npos ||
            line.find("\"TPE1\"") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// The bytes after the ID3v2 tag at the start of an MP3 file.
std::string AudioBytes(const std::string& file) {
    if (file.size() < 10 || file.compare(0, 3, "ID3") != 0) return file;
    const size_t size = (static_cast<size_t>(file[6] & 0x7F) << 21) | ((file[7] & 0x7F) << 14) |
                        ((file[8] & 0x7F) << 7) | (file[9] & 0x7F);
    size_t end = 10 + size;
    while (end < file.size() && file[end] == 0) ++end;  // padding
    return file.substr(std::min(end, file.size()));
}

TTagSaveRequest Request(const std::wstring& target) {
    TTagSaveRequest r;
    r.Target = target;
    r.LyricLines = Display;
    r.LanguageSel = 1;
    r.ResultArtist = L"가수";
    r.ResultTitle = L"노래";
    return r;
}

TEST(TagLyricsWriter, SavesASyltFrameIntoAnMp3) {
    TempDir dir;
    const std::wstring file = dir.CopyFixture(L"mp3-cbr-id3v23.mp3");
    const std::string before = ReadFileBytes(file);
    MessageBoxRecorder boxes(IDYES);
    ASSERT_EQ(SaveLyricsIntoTag(nullptr, Request(file)), TTagSaveResult::Saved);
    EXPECT_EQ(boxes.Count(), 0u);
    const std::vector<std::string> frames = MutagenDump(file);
    const std::string sylt =
        R"({"desc": "by Quenvarel2", "encoding": 1, "format": 2, "id": "SYLT", "lang": "eng", )"
        R"("text": [["\uccab \uc904", 1000], ["\nlast", 2000]], "type": 1})";
    EXPECT_NE(std::find(frames.begin(), frames.end(), sylt), frames.end()) << testing::PrintToString(frames);
    EXPECT_EQ(AudioBytes(ReadFileBytes(file)), AudioBytes(before));

    // Saved again: the question; No leaves the file byte for byte.
    const std::string saved = ReadFileBytes(file);
    boxes.SetAnswer(IDNO);
    EXPECT_EQ(SaveLyricsIntoTag(nullptr, Request(file)), TTagSaveResult::Declined);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Caption, L"확인");
    EXPECT_EQ(boxes.Calls()[0].Type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(ReadFileBytes(file), saved);
    // Yes replaces the frame: still one with that language and description.
    boxes.SetAnswer(IDYES);
    TTagSaveRequest shifted = Request(file);
    shifted.LyricLines = {L"[00:02.50] 새 줄"};
    EXPECT_EQ(SaveLyricsIntoTag(nullptr, shifted), TTagSaveResult::Saved);
    TID3v2Tag tag;
    ASSERT_EQ(tag.ReadFromFile(file), MP3ERR_None);
    EXPECT_EQ(tag.GetSyncLyrics("eng", L"by Quenvarel2"), L"[00:02:500]새 줄");
    size_t sylts = 0;
    for (const std::string& f : MutagenDump(file)) sylts += f.find("\"SYLT\"") != std::string::npos;
    EXPECT_EQ(sylts, 1u);
}

TEST(TagLyricsWriter, GomFormAndAFileWithoutATag) {
    TempDir dir;
    const std::wstring file = dir.CopyFixture(L"mp3-cbr-notag.mp3");
    const std::string before = ReadFileBytes(file);
    TTagSaveRequest request = Request(file);
    request.GomMode = true;
    request.LanguageSel = 0;
    MessageBoxRecorder boxes(IDYES);
    ASSERT_EQ(SaveLyricsIntoTag(nullptr, request), TTagSaveResult::Saved);
    EXPECT_EQ(boxes.Count(), 0u);
    TID3v2Tag tag;
    ASSERT_EQ(tag.ReadFromFile(file), MP3ERR_None);
    EXPECT_EQ(tag.Title(), L"노래");
    EXPECT_EQ(tag.Artist(), L"가수");
    // No description, no line feed between the entries.
    EXPECT_EQ(tag.GetSyncLyrics("kor", L""), L"[00:01:000]첫 줄[00:02:000]last");
    const std::vector<std::string> frames = MutagenDump(file);
    const std::string sylt = R"({"desc": "", "encoding": 1, "format": 2, "id": "SYLT", "lang": "kor", )"
                             R"("text": [["\uccab \uc904", 1000], ["last", 2000]], "type": 1})";
    EXPECT_NE(std::find(frames.begin(), frames.end(), sylt), frames.end()) << testing::PrintToString(frames);
    EXPECT_EQ(AudioBytes(ReadFileBytes(file)), before);
}

TEST(TagLyricsWriter, RefusesFilesThatAreNotMp3OrWma) {
    TempDir dir;
    MessageBoxRecorder boxes(IDYES);
    for (const wchar_t* fixture : {L"flac-comments.flac", L"ogg-oggenc.ogg"}) {
        const std::wstring file = dir.CopyFixture(fixture);
        const std::string before = ReadFileBytes(file);
        EXPECT_EQ(SaveLyricsIntoTag(nullptr, Request(file)), TTagSaveResult::Failed);
        EXPECT_EQ(ReadFileBytes(file), before);
    }
    // An MP3 name that is missing, and one held open by another program.
    EXPECT_EQ(SaveLyricsIntoTag(nullptr, Request(dir.File(L"missing.mp3"))), TTagSaveResult::Failed);
    EXPECT_FALSE(FileExists(dir.File(L"missing.mp3")));
    const std::wstring held = dir.CopyFixture(L"mp3-cbr-id3v23.mp3", L"held.mp3");
    const std::string before = ReadFileBytes(held);
    {
        UniqueFileHandle lock(::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(lock);
        EXPECT_EQ(SaveLyricsIntoTag(nullptr, Request(held)), TTagSaveResult::Failed);
    }
    EXPECT_EQ(ReadFileBytes(held), before);
    ASSERT_EQ(boxes.Count(), 4u);
    const auto calls = boxes.Calls();
    for (size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i];
        // The held file is named, with the program that holds it.
        EXPECT_EQ(call.Text, i < 3 ? std::wstring(L"파일에 태그 정보를 기록할 수 없습니다.")
                                   : L"파일에 태그 정보를 기록할 수 없습니다.\n  -> " + held +
                                         L"\n\n다른 프로그램이 파일을 열고 있습니다. 그 프로그램을 닫은 뒤 다시 하십시오.");
        EXPECT_EQ(call.Caption, L"에러");
        EXPECT_EQ(call.Type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    }
}

// What permissions refuse: a read-only song is refused before the question
// that would replace its stored lyric; a writable song in a folder that
// takes no new file (the save builds its new file there) names the folder.
// Both stay byte for byte, nothing is left beside them.
TEST(TagLyricsWriter, ASaveThatPermissionsRefuseNamesTheFileOrItsFolderAndWhy) {
    QV_NEEDS_PERMISSIONS();
    TempDir dir;
    const std::wstring fixed = dir.CopyFixture(L"mp3-cbr-id3v23.mp3", L"Fixed.mp3");
    {
        MessageBoxRecorder yes(IDYES);
        ASSERT_EQ(SaveLyricsIntoTag(nullptr, Request(fixed)), TTagSaveResult::Saved);  // a lyric to replace
    }
    ASSERT_TRUE(qvtest::MakeFolder(dir.File(L"ro")));
    const std::wstring open = dir.CopyFixture(L"mp3-cbr-notag.mp3", L"ro\\Open.mp3");
    const std::string fixedBytes = ReadFileBytes(fixed), openBytes = ReadFileBytes(open);
    const qvtest::HostMode readOnly(fixed, "444"), roFolder(dir.File(L"ro"), "555");
    MessageBoxRecorder boxes(IDYES);
    EXPECT_EQ(SaveLyricsIntoTag(nullptr, Request(fixed)), TTagSaveResult::Failed);
    EXPECT_EQ(SaveLyricsIntoTag(nullptr, Request(open)), TTagSaveResult::Failed);
    ASSERT_EQ(boxes.Count(), 2u) << "no question first";
    EXPECT_EQ(boxes.Calls()[0].Text, L"파일에 태그 정보를 기록할 수 없습니다.\n  -> " + fixed +
                                         L"\n\n읽기 전용 파일입니다. 파일의 읽기 전용 속성(쓰기 권한)을 푼 뒤 다시 하십시오.");
    EXPECT_TRUE(boxes.Calls()[1].Text.starts_with(L"파일에 태그 정보를 기록할 수 없습니다.\n  -> " + open +
                                                  L"\n\n이 파일이 있는 폴더에 쓸 수 없습니다.\n  -> " + dir.File(L"ro") +
                                                  L"\n폴더에 쓸 권한이 없거나, 폴더가 읽기 전용 디스크"))
        << WideToUtf8(boxes.Calls()[1].Text);
    EXPECT_EQ(ReadFileBytes(fixed), fixedBytes);
    EXPECT_EQ(ReadFileBytes(open), openBytes);
    EXPECT_EQ(qvtest::FolderNames(dir.File(L"ro")), std::vector<std::wstring>{L"Open.mp3"});
}

TEST(TagLyricsWriter, SavesAndReplacesWmaLyrics) {
    TempDir dir;
    MessageBoxRecorder boxes(IDYES);
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    const std::wstring original = dir.CopyFixture(L"wma-ffmpeg.wma", L"original.wma");
    ASSERT_EQ(SyncLyricsCount(file), 0u);
    ASSERT_EQ(SaveLyricsIntoTag(nullptr, Request(file)), TTagSaveResult::Saved);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(CheckAsfFile(file, original).Ok);
    std::wstring descriptor, text;
    ASSERT_EQ(SyncLyricsCount(file), 1u);
    ASSERT_TRUE(ReadSyncLyrics(file, 0, descriptor, text));
    EXPECT_EQ(descriptor, L"by Quenvarel2");
    EXPECT_EQ(text, L"[00:01:000]첫 줄\r\n[00:02:000]last");

    // A file with lyrics of its own: No keeps it byte for byte, Yes replaces them.
    const std::wstring stored = dir.CopyFixture(L"wma-sync-lyrics.wma");
    const std::wstring storedOriginal = dir.CopyFixture(L"wma-sync-lyrics.wma", L"stored-original.wma");
    const uint16_t count = SyncLyricsCount(stored);
    ASSERT_GE(count, 1u);
    const std::string before = ReadFileBytes(stored);
    boxes.SetAnswer(IDNO);
    EXPECT_EQ(SaveLyricsIntoTag(nullptr, Request(stored)), TTagSaveResult::Declined);
    EXPECT_EQ(ReadFileBytes(stored), before);
    boxes.SetAnswer(IDYES);
    EXPECT_EQ(SaveLyricsIntoTag(nullptr, Request(stored)), TTagSaveResult::Saved);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Calls()[1].Text,
              L"파일의 WMA 태그에 이미 동기가사 데이터가 기록되어 있습니다.\n\n현재 가사로 바꾸시겠습니까 ?");
    EXPECT_TRUE(CheckAsfFile(stored, storedOriginal).Ok);
    EXPECT_EQ(SyncLyricsCount(stored), count);
    ASSERT_TRUE(ReadSyncLyrics(stored, 0, descriptor, text));
    EXPECT_EQ(descriptor, L"by Quenvarel2");
    EXPECT_EQ(text, L"[00:01:000]첫 줄\r\n[00:02:000]last");
}

// A WMA song with lyrics of its own that the save cannot change (the WMA
// writer builds the file anew and cannot take a read-only one's place): told
// why, naming the song, before the question that would replace its lyrics;
// the song stays byte for byte.
TEST(TagLyricsWriter, AWmaSongItCannotChangeIsRefusedBeforeTheQuestion) {
    QV_NEEDS_PERMISSIONS();
    struct Case {
        const char* Name;
        const char* Mode;
        bool Held;
        const wchar_t* Why;
    };
    const Case cases[] = {
        {"read-only", "444", false, L"읽기 전용 파일입니다."},
        {"held by a player that lets nobody write", "644", true, L"다른 프로그램이 파일을 열고 있습니다."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::wstring song = dir.CopyFixture(L"wma-sync-lyrics.wma");
        ASSERT_GE(SyncLyricsCount(song), 1u);
        const std::string before = ReadFileBytes(song);
        const qvtest::HostMode mode(song, c.Mode);
        UniqueFileHandle holder(c.Held ? ::CreateFileW(song.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                       OPEN_EXISTING, 0, nullptr)
                                       : INVALID_HANDLE_VALUE);
        ASSERT_EQ(c.Held, static_cast<bool>(holder));
        MessageBoxRecorder boxes(IDYES);
        EXPECT_EQ(SaveLyricsIntoTag(nullptr, Request(song)), TTagSaveResult::Failed);
        ASSERT_EQ(boxes.Count(), 1u) << "no question first";
        EXPECT_TRUE(boxes.Calls()[0].Text.starts_with(L"파일에 태그 정보를 기록할 수 없습니다.\n  -> " + song +
                                                      L"\n\n" + c.Why))
            << WideToUtf8(boxes.Calls()[0].Text);
        holder.reset();
        EXPECT_EQ(ReadFileBytes(song), before);
    }
}

// A file whose name is at the 255 bytes a Linux disk takes for a name: its
// tag has no room for the lyric, so the file is built anew beside it under a
// name that must fit too. Nothing is left beside.
TEST(TagLyricsWriter, SavesIntoAnMp3WhoseNameIsAtTheLimit) {
    for (const std::wstring& name : NamesAtTheLimit(L".mp3")) {
        SCOPED_TRACE(WideToUtf8(name.substr(0, 1)));
        TempDir dir;
        const std::wstring file = dir.CopyFixture(L"mp3-cbr-id3v23.mp3", name);
        const std::string before = ReadFileBytes(file);
        MessageBoxRecorder boxes(IDYES);
        ASSERT_EQ(SaveLyricsIntoTag(nullptr, Request(file)), TTagSaveResult::Saved);
        EXPECT_EQ(boxes.Count(), 0u);
        const std::vector<std::string> frames = MutagenDump(file);
        EXPECT_EQ(frames, (std::vector<std::string>{
                              R"({"encoding": 1, "id": "TIT2", "text": ["Morning Light"]})",
                              R"({"encoding": 1, "id": "TPE1", "text": ["Quenvarel Demo"]})",
                              R"({"desc": "by Quenvarel2", "encoding": 1, "format": 2, "id": "SYLT", "lang": "eng", )"
                              R"("text": [["\uccab \uc904", 1000], ["\nlast", 2000]], "type": 1})",
                          }));
        EXPECT_EQ(AudioBytes(ReadFileBytes(file)), AudioBytes(before));
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::wstring>{name});
    }
}

} // namespace
