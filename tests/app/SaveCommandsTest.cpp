// The main window's two save commands, pressed as a user presses them: the
// shown lyric, shifted by the timing offset, into an .lrc file and into a tag.
#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>

#include "app/Forms.h"
#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/Program.h"
#include "app/TagOption.h"
#include "controls/Spin2.h"
#include "base/FileDialogs.h"
#include "base/Handles.h"
#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "tags/WMATagIO.h"
#include "tests/app/FakeLyricResults.h"
#include "tests/app/FileDialogAnswers.h"
#include "tests/support/HttpTestPeer.h"
#include "tests/support/LyricsReplies.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using qvtest::DialogAnswers;
using qvtest::TFakeResults;

namespace {

// A lyric and its translation at one time, and a later line.
const wchar_t Lyric[] = L"[00:01.00]하나&lt;br&gt;[00:01.00]one&lt;br&gt;[00:02.50]둘 &amp; 셋";

class SaveCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        results.Items = {{{L"앨범", L"가수", L"노래", L"데모"}, Lyric}};
        ASSERT_TRUE(program.CreateForms());
        TagOptionForm->Options().Encoding = U_BEndian;  // the save dialog's first choice
        form = program.MainForm();
        form->SetLyricResults(&results);
        form->Show();
        form->ShowResults(1);
    }
    void TearDown() override {
        program.DestroyForms();
        LyricsStop();
        LyricsSetHost(L"");
        qvtest::PumpMessages(20);
    }
    // 1.5 s later, as the spin edits and the parity list set it.
    void ShiftLater150() {
        HWND parity = form->Control(IDC_cbParitySel);
        ::SendMessageW(parity, CB_SETCURSEL, 1, 0);
        form->edSecond()->SetValue(1);
        form->edTenMilSec()->SetValue(50);
        ASSERT_EQ(form->AppliedOffset(), 150);
    }
    void Press(int id) { ::SendMessageW(form->Control(id), BM_CLICK, 0, 0); }

    TFakeResults results;
    TProgram program;
    TLyricsSearchForm* form = nullptr;
    qvtest::TempDir dir;
};

TEST_F(SaveCommandsTest, SavesTheShownLyricAsAnLrcFile) {
    ShiftLater150();
    TagOptionForm->Options().DuplicateRule = TDuplicateRule::SaveAsMerged;
    DialogAnswers answers;
    answers.FileName = dir.File(L"노래.lrc");
    qvtest::MessageBoxRecorder boxes;
    const std::wstring folder = form->CurrentFolder();
    Press(IDC_btnSaveLyrics);
    ASSERT_EQ(answers.Requests.size(), 1u);
    const FileDialogRequest& request = answers.Requests[0];
    EXPECT_TRUE(request.Save);
    EXPECT_EQ(request.Title, L"저장할 가사파일 지정");
    EXPECT_EQ(request.Filter, L"LRC 가사파일 (*.lrc)|*.LRC");
    EXPECT_EQ(request.DefaultExt, L"lrc");
    EXPECT_TRUE(request.HasEncoding);
    EXPECT_EQ(request.Encoding, U_BEndian);
    EXPECT_EQ(request.InitialDir, folder);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(qvtest::ReadFileBytes(answers.FileName),
              "\xEF\xBB\xBF" + WideToUtf8(L"[ar:가수]\r\n[ti:노래]\r\n[al:앨범]\r\n[00:02.50]하나 / one\r\n[00:04.00]둘 & 셋"));
    // The next save starts in the folder of this one.
    EXPECT_EQ(form->CurrentFolder(), dir.Path() + L"\\");

    // Cancelled: nothing written.
    answers.FileName.clear();
    Press(IDC_btnSaveLyrics);
    EXPECT_EQ(answers.Requests.size(), 2u);

    // A file that cannot be replaced: a message, and the file as it was.
    const std::wstring held = dir.File(L"held.lrc");
    ASSERT_TRUE(qvtest::WriteFileBytes(held, "old"));
    answers.FileName = held;
    {
        UniqueFileHandle lock(::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        Press(IDC_btnSaveLyrics);
    }
    EXPECT_EQ(qvtest::ReadFileBytes(held), "old");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Caption, L"에러");
}

// An .lrc save into a folder that takes no new file names the folder and
// why; nothing is written.
TEST_F(SaveCommandsTest, AnLrcSaveIntoAFolderThatTakesNoFileNamesTheFolder) {
    QV_NEEDS_PERMISSIONS();
    const std::wstring folder = dir.File(L"ro");
    ASSERT_TRUE(qvtest::MakeFolder(folder));
    const qvtest::HostMode readOnly(folder, "555");
    DialogAnswers answers;
    answers.FileName = folder + L"\\노래.lrc";
    qvtest::MessageBoxRecorder boxes;
    Press(IDC_btnSaveLyrics);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_TRUE(boxes.Calls()[0].Text.starts_with(L"가사 파일을 저장할 수 없습니다.\n  -> " + answers.FileName +
                                                  L"\n\n이 파일이 있는 폴더에 쓸 수 없습니다.\n  -> " + folder +
                                                  L"\n폴더에 쓸 권한이 없거나, 폴더가 읽기 전용 디스크"))
        << WideToUtf8(boxes.Calls()[0].Text);
    EXPECT_EQ(boxes.Calls()[0].Caption, L"에러");
    EXPECT_TRUE(qvtest::FolderNames(folder).empty());
}

// Back at offset 0 after a shift, the lines saved are the found lines byte
// for byte, also a time tag in a form the program would not write itself.
TEST_F(SaveCommandsTest, BackAtOffsetZeroTheFoundLinesAreSavedAsFound) {
    results.Items = {{{L"앨범", L"가수", L"노래", L""}, L"[00:01.00]하나&lt;br&gt;[00:75.00]일흔다섯 초"}};
    form->ShowResults(1);
    TagOptionForm->Options().DuplicateRule = TDuplicateRule::SaveAsIs;
    ::SendMessageW(form->Control(IDC_cbParitySel), CB_SETCURSEL, 1, 0);
    form->edSecond()->SetValue(1);
    ASSERT_EQ(form->AppliedOffset(), 100);
    form->edSecond()->SetValue(0);
    ASSERT_EQ(form->AppliedOffset(), 0);
    DialogAnswers answers;
    answers.FileName = dir.File(L"노래.lrc");
    qvtest::MessageBoxRecorder boxes;
    Press(IDC_btnSaveLyrics);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(qvtest::ReadFileBytes(answers.FileName),
              "\xEF\xBB\xBF" + WideToUtf8(L"[ar:가수]\r\n[ti:노래]\r\n[al:앨범]\r\n[00:01.00]하나\r\n[00:75.00]일흔다섯 초"));
}

TEST_F(SaveCommandsTest, SavesTheShownLyricIntoAnMp3Tag) {
    ShiftLater150();
    TagOptionForm->Options().LanguageSel = 2;
    const std::wstring mp3 = dir.CopyFixture(L"mp3-cbr-id3v23.mp3");
    DialogAnswers answers;
    answers.FileName = mp3;
    qvtest::MessageBoxRecorder boxes;
    Press(IDC_btnSaveTag);
    ASSERT_EQ(answers.Requests.size(), 1u);
    EXPECT_FALSE(answers.Requests[0].Save);
    EXPECT_EQ(answers.Requests[0].Title, L"가사 데이터를 기록할 대상파일 선택");
    EXPECT_EQ(answers.Requests[0].Filter,
              L"지원하는 모든 파일 (*.mp3, *.wma)|*.mp3;*.wma|MP3 파일 (*.mp3)|*.mp3|WMA 파일 (*.wma)|*.wma");
    EXPECT_EQ(boxes.Count(), 0u);
    // As mutagen reads it: the options' language, the offset applied, the
    // translation at the repeated time dropped.
    std::string dump;
    ASSERT_EQ(qvtest::RunHostCommand("/usr/bin/python3 " +
                                         qvtest::HostPath(qvtest::SourceDir() + L"\\tests\\support\\id3_dump.py") +
                                         " " + qvtest::HostPath(mp3),
                                     &dump),
              0)
        << dump;
    EXPECT_NE(dump.find(R"({"desc": "by Quenvarel2", "encoding": 1, "format": 2, "id": "SYLT", "lang": "jpn", )"
                        R"("text": [["\ud558\ub098", 2500], ["\n\ub458 & \uc14b", 4000]], "type": 1})"),
              std::string::npos)
        << dump;

    // A FLAC file chosen as the target is refused and left alone.
    const std::wstring flac = dir.CopyFixture(L"flac-comments.flac");
    const std::string before = qvtest::ReadFileBytes(flac);
    answers.FileName = flac;
    Press(IDC_btnSaveTag);
    EXPECT_EQ(qvtest::ReadFileBytes(flac), before);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Text, L"파일에 태그 정보를 기록할 수 없습니다.");
}

TEST_F(SaveCommandsTest, OnlyAConfirmedLrcSaveMovesTheCurrentFolderAwayFromTheShownFile) {
    // A.mp3 found by its checksum, then B.mp3 in another folder opened: the
    // save proposes A's .lrc file and starts from B's folder; a cancelled
    // save leaves the current folder there, a confirmed one moves it.
    const std::wstring first = dir.File(L"first"), second = dir.File(L"second"), saved = dir.File(L"saved");
    for (const std::wstring& folder : {first, second, saved}) ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring a = dir.CopyFixture(L"mp3-cbr-id3v23.mp3", L"first\\A.mp3");
    const std::wstring b = dir.CopyFixture(L"mp3-cbr-id3v23.mp3", L"second\\B.mp3");
    qvtest::HttpTestPeer peer;
    ASSERT_TRUE(LyricsSearchClient() || LyricsStart());
    LyricsSetHost(L"127.0.0.1:" + std::to_wstring(peer.Port()));
    peer.AddConnection(qvtest::Answer("200 OK", qvtest::Soap(qvtest::ChecksumItem("노래", "[00:01.00]x"))));
    DialogAnswers answers;
    qvtest::MessageBoxRecorder boxes;
    answers.FileName = a;
    Press(IDC_btnFileSel);
    Press(IDC_btnSearchbyFileID);
    ASSERT_EQ(form->ResultTargetFile(), a);
    answers.FileName = b;
    Press(IDC_btnFileSel);
    ASSERT_EQ(form->CurrentFolder(), second + L"\\");

    const struct {
        const wchar_t* Answer;  // nullptr: cancelled
        std::wstring Folder;    // the current folder after it
    } saves[] = {
        {nullptr, second + L"\\"},
        {L"saved\\A.lrc", saved + L"\\"},
        {nullptr, second + L"\\"},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.Folder);
        answers.Requests.clear();
        answers.FileName = save.Answer ? dir.File(save.Answer) : std::wstring();
        Press(IDC_btnSaveLyrics);
        ASSERT_EQ(answers.Requests.size(), 1u);
        EXPECT_EQ(answers.Requests[0].FileName, first + L"\\A.lrc");
        EXPECT_EQ(answers.Requests[0].InitialDir, second + L"\\");
        EXPECT_EQ(form->CurrentFolder(), save.Folder);
        // "열기" starts there too (cancelled).
        answers.FileName.clear();
        Press(IDC_btnFileSel);
        ASSERT_EQ(answers.Requests.size(), 2u);
        EXPECT_EQ(answers.Requests[1].InitialDir, save.Folder);
    }
    EXPECT_TRUE(qvtest::FileExists(dir.File(L"saved\\A.lrc")));
    EXPECT_FALSE(qvtest::FileExists(dir.File(L"first\\A.lrc")));
    EXPECT_EQ(boxes.Count(), 0u);
}

// The stored lyrics of a WMA file give way to the shown ones in one save: a
// lyric the WMA writer refuses (too short to store) leaves the old lyrics.
TEST_F(SaveCommandsTest, ReplacingWmaLyricsKeepsTheOldOnesWhenTheNewCannotBeWritten) {
    const struct {
        const wchar_t* Target;
        const wchar_t* Lyric;
        bool Saved;
    } replaces[] = {
        {L"short.wma", L"[00:01.00]짧음", false},
        {L"shown.wma", Lyric, true},
    };
    for (const auto& replace : replaces) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(replace.Lyric)));
        const std::wstring wma = dir.CopyFixture(L"wma-sync-lyrics.wma", replace.Target);
        const std::string before = qvtest::ReadFileBytes(wma);
        const uint16_t count = SyncLyricsCount(wma);
        ASSERT_GE(count, 1u);
        std::wstring oldDescriptor, oldText;
        ASSERT_TRUE(ReadSyncLyrics(wma, 0, oldDescriptor, oldText));
        results.Items = {{{L"앨범", L"가수", L"노래", L"데모"}, replace.Lyric}};
        form->ShowResults(1);
        DialogAnswers answers;
        answers.FileName = wma;
        qvtest::MessageBoxRecorder boxes(IDYES);
        Press(IDC_btnSaveTag);
        ASSERT_GE(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Calls()[0].Text,
                  L"파일의 WMA 태그에 이미 동기가사 데이터가 기록되어 있습니다.\n\n현재 가사로 바꾸시겠습니까 ?");
        EXPECT_EQ(boxes.Count(), replace.Saved ? 1u : 2u) << "a failed write is told";
        EXPECT_EQ(SyncLyricsCount(wma), count);
        std::wstring descriptor, text;
        ASSERT_TRUE(ReadSyncLyrics(wma, 0, descriptor, text));
        if (replace.Saved) {
            EXPECT_EQ(text, L"[00:01:000]하나\r\n[00:02:500]둘 & 셋");
        } else {
            EXPECT_EQ(qvtest::ReadFileBytes(wma), before);
            EXPECT_EQ(descriptor, oldDescriptor);
            EXPECT_EQ(text, oldText);
        }
    }
}

TEST_F(SaveCommandsTest, NothingToSaveWithoutAShownLyric) {
    form->ShowDisplayLines({});
    DialogAnswers answers;
    answers.FileName = dir.File(L"x.lrc");
    qvtest::MessageBoxRecorder boxes;
    Press(IDC_btnSaveLyrics);
    Press(IDC_btnSaveTag);
    EXPECT_TRUE(answers.Requests.empty());
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Calls()[0].Text, L"유효한 가사정보가 없습니다.\n\n저장작업이 종료됩니다.");
    EXPECT_FALSE(qvtest::FileExists(answers.FileName));
}

} // namespace
