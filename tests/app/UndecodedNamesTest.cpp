// Songs whose names are not UTF-8 (CP949 bytes from an old Windows disk)
// through the real main window: Wine lists "가.mp3" and "각.mp3" both as
// "\uFFFD\uFFFD.mp3" and opens whichever matches first, so a name so shown
// is refused wherever the user picks one, never read or written as the
// other song.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/Forms.h"
#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/Program.h"
#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "tests/app/FileDialogAnswers.h"
#include "tests/app/ScopedSettingsFile.h"
#include "tests/support/LyricsServiceProcess.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

const std::wstring Shown = std::wstring(2, L'\xFFFD') + L".mp3";  // how Wine lists both songs

class UndecodedNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two songs with tags of their own: 가.mp3 and 각.mp3 in CP949.
        for (const auto& [fixture, name] : {std::pair{L"mp3-cbr-id3v23.mp3", "\xB0\xA1.mp3"},
                                            std::pair{L"mp3-ffmpeg-id3v24.mp3", "\xB0\xA2.mp3"}}) {
            const std::wstring made = work.File(L"made.mp3");
            ASSERT_TRUE(::CopyFileW(qvtest::DataFile(fixture).c_str(), made.c_str(), FALSE));
            ASSERT_TRUE(qvtest::PlaceUnderByteName(made, music.Path(), name));
        }
        before = qvtest::HostFileList(music.Path());
        ASSERT_EQ(before.size(), 2u);
        ASSERT_TRUE(program.CreateForms());
        form = program.MainForm();
        form->Show();
    }
    void TearDown() override {
        program.DestroyForms();
        LyricsStop();
        LyricsSetHost(L"");
        qvtest::PumpMessages(20);
    }

    void Press(int id, const std::wstring& answer = std::wstring()) {
        dialogs.FileName = answer;
        ::SendMessageW(form->Control(id), BM_CLICK, 0, 0);
    }
    // The one message the program showed, which must refuse `path`.
    void ExpectRefused(const std::wstring& path) {
        const std::vector<MessageBoxRequest> calls = boxes.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].Text.find(L"이름으로 열 수 없어"), std::wstring::npos) << WideToUtf8(calls[0].Text);
        EXPECT_NE(calls[0].Text.find(L"  -> " + path + L"\n"), std::wstring::npos) << WideToUtf8(calls[0].Text);
        EXPECT_NE(calls[0].Text.find(L"convmv -f cp949 -t utf-8"), std::wstring::npos);
    }

    qvtest::TempDir work, music;
    const qvtest::EmptiedByHostAtEnd emptied{music.Path()};
    const qvtest::ScopedSettingsFile settingsFile{work.File(L"Quenvarel2.INI")};
    qvtest::MessageBoxRecorder boxes;
    qvtest::DialogAnswers dialogs;
    std::vector<std::string> before;
    TProgram program;
    TLyricsSearchForm* form = nullptr;
};

} // namespace

TEST_F(UndecodedNamesTest, ChosenInTheOpenDialogTheSongIsRefusedNotOpenedAsTheOther) {
    Press(IDC_btnFileSel, music.File(Shown));
    ExpectRefused(music.File(Shown));
    EXPECT_EQ(form->OpenedFile(), L"");
    EXPECT_EQ(form->ControlText(IDC_edArtist), L"");
    EXPECT_EQ(form->ControlText(IDC_edTitle), L"");
}

// A found lyric is not written into the tag of whichever song the shown
// name reaches.
TEST_F(UndecodedNamesTest, ChosenAsTheTargetOfATagSaveTheSongIsRefusedAndLeftAsItWas) {
    qvtest::LyricsServiceProcess service{work.File(L"lyrics.sqlite3")};
    const std::wstring lrc = work.File(L"plain.lrc");
    ASSERT_TRUE(qvtest::WriteFileBytes(lrc, "[ar:Plain]\n[ti:Plain]\n[al:Plain]\n[00:01.00]plain lyric\n"));
    std::string checksum, out;
    MakeMp3Checksum(qvtest::DataFile(L"mp3-cbr-id3v23.mp3"), checksum);
    ASSERT_EQ(service.ImportLrc(lrc, checksum, &out), 0) << out;
    ASSERT_TRUE(service.Start()) << service.Log();
    ASSERT_TRUE(LyricsSearchClient() || LyricsStart());
    LyricsSetHost(service.Host());
    const std::wstring plain = work.CopyFixture(L"mp3-cbr-id3v23.mp3", L"plain.mp3");
    Press(IDC_btnFileSel, plain);
    Press(IDC_btnSearchbyFileID);
    ASSERT_EQ(form->LastResultCount(), 1) << service.Log();

    Press(IDC_btnSaveTag, music.File(Shown));
    ExpectRefused(music.File(Shown));
    EXPECT_EQ(qvtest::HostFileList(music.Path()), before);
}
