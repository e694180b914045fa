// Songs in folders named as real libraries name them, through the real main
// window: a folder ending in a dot ("R.E.M.", "Greatest Hits Vol.") beside
// its namesake without the dot, which the plain path rules would reach
// instead. Each song is opened with "열기", found by its checksum in the local
// lyrics service, saved as an .lrc file beside itself and into its tag, and
// edited in its information dialog.
#include <gtest/gtest.h>

#include <windows.h>
#include <dlgs.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/Forms.h"
#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/Program.h"
#include "app/TagOption.h"
#include "app/TagSettings.h"
#include "controls/ZVDialogsRes.h"
#include "base/Dialog.h"
#include "base/FileDialogs.h"
#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "tag_dialogs/MPEGInfoBox_HanRes.h"
#include "tests/app/DialogDriver.h"
#include "tests/app/FileDialogAnswers.h"
#include "tests/app/ScopedSettingsFile.h"
#include "tests/support/LyricsServiceProcess.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using Lines = std::vector<std::wstring>;

namespace {

struct TLibrarySong {
    const wchar_t* Folder;    // ends in a dot
    const wchar_t* Namesake;  // the folder without its dot, holding another song under the same name
    const wchar_t* Name;
    const wchar_t* Fixture;
    const wchar_t* Album;
    const wchar_t* Title;
};

const TLibrarySong Songs[] = {
    {L"R.E.M.", L"R.E.M", L"Losing Track.mp3", L"mp3-cbr-id3v23.mp3", L"Out of Time", L"Losing Track"},
    // A file name whose stem ends in a dot too.
    {L"Greatest Hits Vol.", L"Greatest Hits Vol", L"Intro..mp3", L"mp3-ffmpeg-id3v24.mp3", L"Vol. 1", L"Intro."},
};
const wchar_t NamesakeFixture[] = L"mp3-mpeg1-cbr-stereo.mp3";  // other audio, no tag

// The lyric the service holds for a song, as the window lists and saves it.
Lines LyricLines(const TLibrarySong& song) {
    return {L"[00:01.00]" + std::wstring(song.Title) + L" 첫 줄", L"[00:02.50]둘째 줄"};
}

// The mutagen line of one frame, or empty.
std::string Frame(const std::vector<std::string>& dump, const std::string& id) {
    for (const std::string& line : dump)
        if (line.find("\"id\": \"" + id + "\"") != std::string::npos) return line;
    return {};
}

class RealLibraryNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.CreateForms());
        form = program.MainForm();
        form->Show();
    }
    void TearDown() override {
        qvtest::DialogDriver::Clear();
        program.DestroyForms();
        LyricsStop();
        LyricsSetHost(L"");
        qvtest::PumpMessages(20);
    }

    // A button of the main window, with the file dialogs answering `answer`.
    void Press(int id, const std::wstring& answer = std::wstring()) {
        dialogs.FileName = answer;
        ::SendMessageW(form->Control(id), BM_CLICK, 0, 0);
    }
    void ImportLyric(const TLibrarySong& song) {
        std::wstring lrc = L"[ar:R.E.M.]\n[ti:" + std::wstring(song.Title) + L"]\n[al:" + song.Album + L"]\n[by:tester]\n";
        for (const std::wstring& line : LyricLines(song)) lrc += line + L"\n";
        const std::wstring file = work.File(std::wstring(song.Namesake) + L".lrc");
        ASSERT_TRUE(qvtest::WriteFileBytes(file, WideToUtf8(lrc)));
        // The copy holds the fixture's audio: its checksum is the fixture's.
        std::string checksum, out;
        MakeMp3Checksum(qvtest::DataFile(song.Fixture), checksum);
        ASSERT_EQ(checksum.size(), 32u);
        ASSERT_EQ(service.ImportLrc(file, checksum, &out), 0) << out;
    }

    qvtest::TempDir work, music;
    const qvtest::ScopedSettingsFile settingsFile{work.File(L"Quenvarel2.INI")};
    qvtest::LyricsServiceProcess service{work.File(L"lyrics.sqlite3")};
    qvtest::MessageBoxRecorder boxes;
    qvtest::DialogAnswers dialogs;
    TProgram program;
    TLyricsSearchForm* form = nullptr;
};

} // namespace

TEST_F(RealLibraryNamesTest, ASongInAFolderEndingInADotIsOpenedFoundSavedAndEdited) {
    for (const TLibrarySong& song : Songs) {
        ASSERT_TRUE(qvtest::MakeFolder(music.File(song.Folder)));
        ASSERT_TRUE(qvtest::MakeFolder(music.File(song.Namesake)));
        music.CopyFixture(NamesakeFixture, std::wstring(song.Namesake) + L"\\" + song.Name);
        ImportLyric(song);
    }
    ASSERT_TRUE(service.Start()) << service.Log();
    ASSERT_TRUE(LyricsSearchClient() || LyricsStart());
    LyricsSetHost(service.Host());
    const std::string namesakeBytes = qvtest::ReadFileBytes(qvtest::DataFile(NamesakeFixture));

    for (const TLibrarySong& song : Songs) {
        SCOPED_TRACE(WideToUtf8(song.Folder));
        const std::wstring folder = music.File(song.Folder);
        const std::wstring path = music.CopyFixture(song.Fixture, std::wstring(song.Folder) + L"\\" + song.Name);
        const std::wstring stem = path.substr(0, path.size() - 4);

        // Opened: the tag's artist and title.
        Press(IDC_btnFileSel, path);
        EXPECT_EQ(form->OpenedFile(), path);
        EXPECT_EQ(form->ControlText(IDC_edArtist), L"Quenvarel Demo");
        EXPECT_EQ(form->ControlText(IDC_edTitle), L"Morning Light");

        // Found by its checksum.
        Press(IDC_btnSearchbyFileID);
        EXPECT_EQ(form->LastResultCount(), 1) << service.Log();
        EXPECT_EQ(form->ControlText(IDC_edNumLyrics), L"1");
        Lines shown = {L"검색 키 >> " + path, L"앨범명 : " + std::wstring(song.Album), L" "};
        for (const std::wstring& line : LyricLines(song)) shown.push_back(line.substr(0, 10) + L" " + line.substr(10));
        EXPECT_EQ(form->DisplayLines(), shown);

        // Saved as the .lrc file the dialog proposes beside the song.
        dialogs.Requests.clear();
        Press(IDC_btnSaveLyrics, stem + L".lrc");
        ASSERT_EQ(dialogs.Requests.size(), 1u);
        EXPECT_EQ(dialogs.Requests[0].FileName, stem + L".lrc");
        EXPECT_EQ(dialogs.Requests[0].InitialDir, folder + L"\\");
        std::wstring lrc = L"[ar:R.E.M.]\r\n[ti:" + std::wstring(song.Title) + L"]\r\n[al:" + song.Album + L"]";
        for (const std::wstring& line : LyricLines(song)) lrc += L"\r\n" + line;
        EXPECT_EQ(qvtest::ReadFileBytes(stem + L".lrc"), "\xEF\xBB\xBF" + WideToUtf8(lrc));

        // Saved into its tag, the song proposed as the target.
        dialogs.Requests.clear();
        Press(IDC_btnSaveTag, path);
        ASSERT_EQ(dialogs.Requests.size(), 1u);
        EXPECT_EQ(dialogs.Requests[0].FileName, path);
        const std::string sylt = Frame(qvtest::MutagenID3Dump(path), "SYLT");
        EXPECT_NE(sylt.find(WideToUtf8(L"\"text\": [[\"" + std::wstring(song.Title) + L" \\uccab \\uc904\", 1000], "
                                       L"[\"\\n\\ub458\\uc9f8 \\uc904\", 2500]]")),
                  std::string::npos)
            << sylt;

        // The information dialog shows the song's own tag and saves a new title.
        std::wstring dialogTitle, dialogArtist;
        qvtest::DialogDriver::Arm(L"MPEG 파일 정보 & 태그편집", [&](HWND dialog) {
            dialogTitle = WindowText(qvtest::FindControl(dialog, IDC_Tag2_Title));
            dialogArtist = WindowText(qvtest::FindControl(dialog, IDC_Tag2_Artist));
            ::SetWindowTextW(qvtest::FindControl(dialog, IDC_Tag2_Title), song.Title);
            qvtest::ClickControl(dialog, IDC_btnUpdate);
        });
        Press(IDC_btnTagEdit);
        EXPECT_EQ(qvtest::DialogDriver::PendingCount(), 0u);
        EXPECT_EQ(dialogTitle, L"Morning Light");
        EXPECT_EQ(dialogArtist, L"Quenvarel Demo");
        EXPECT_EQ(form->ControlText(IDC_edTitle), song.Title);
        const std::vector<std::string> dump = qvtest::MutagenID3Dump(path);
        EXPECT_NE(Frame(dump, "TIT2").find("\"text\": [\"" + WideToUtf8(song.Title) + "\"]"), std::string::npos)
            << Frame(dump, "TIT2");
        EXPECT_NE(Frame(dump, "SYLT"), "") << "the lyric stays in the tag";

        // On the disk: the song and its .lrc file in the dotted folder, the
        // namesake folder untouched.
        const std::wstring name = song.Name;
        EXPECT_EQ(qvtest::FolderNames(folder), (Lines{name.substr(0, name.size() - 4) + L".lrc", name}));
        EXPECT_EQ(qvtest::FolderNames(music.File(song.Namesake)), Lines{name});
        EXPECT_EQ(qvtest::ReadFileBytes(music.File(std::wstring(song.Namesake) + L"\\" + name)), namesakeBytes);
    }
    EXPECT_EQ(qvtest::FolderNames(music.Path()),
              (Lines{L"Greatest Hits Vol", L"Greatest Hits Vol.", L"R.E.M", L"R.E.M."}));
    EXPECT_EQ(boxes.Count(), 0u);
    for (const auto& box : boxes.Calls()) ADD_FAILURE() << WideToUtf8(box.Text);
}

// Songs named like devices ("CON.mp3", "aux.mp3", in a folder "PRN" too),
// and an ordinary song in a folder "PRN", opened one at a time, found by
// their checksum and saved through the real dialogs: the save dialog starts
// beside the song with the proposed .lrc name, the .lrc file is written there
// (and nowhere else), replacing it is asked about only once it exists, and
// the tag command's dialog is preset to the song, whose tag gets the lyric.
TEST_F(RealLibraryNamesTest, ASongNamedLikeADeviceIsSavedBesideItselfThroughTheRealDialogs) {
    const TLibrarySong& lyricSong = Songs[0];
    ImportLyric(lyricSong);
    ASSERT_TRUE(service.Start()) << service.Log();
    ASSERT_TRUE(LyricsSearchClient() || LyricsStart());
    LyricsSetHost(service.Host());
    const struct {
        const wchar_t* Folder;
        const wchar_t* Name;
    } songs[] = {
        {L"Devices", L"CON.mp3"}, {L"Devices", L"aux.mp3"}, {L"Devices", L"lpt1 .mp3"},
        {L"PRN", L"NUL.mp3"},     {L"PRN", L"Song.mp3"},
    };
    for (const wchar_t* folder : {L"Devices", L"PRN"}) ASSERT_TRUE(qvtest::MakeFolder(music.File(folder)));
    // The real dialogs, driven as a user drives them.
    const FileDialogHandler seam = SetFileDialogHandler({});
    // Shows the dialog of the button `id`, titled `title`, and returns the
    // folder it starts in and the name it proposes; Enter when that is the
    // song's folder, else cancelled.
    auto showDialog = [&](int id, const wchar_t* title, const std::wstring& folder) {
        std::wstring lookIn, name;
        qvtest::ModalDriver driver([&] {
            HWND dialog = qvtest::ModalDriver::ThreadDialog(form->Handle());
            if (!dialog || WindowText(dialog) != title) return false;
            lookIn = WindowText(::GetDlgItem(dialog, cmb2));
            name = WindowText(qvtest::ModalDriver::FileNameBox(dialog));
            // UTF-8 in the save dialog's encoding panel.
            if (HWND encoding = qvtest::FindControl(dialog, IDC_cbEncoding)) qvtest::ModalDriver::SelectItem(encoding, UTF_8);
            qvtest::ModalDriver::Click(::GetDlgItem(dialog, lookIn == folder ? IDOK : IDCANCEL));
            return true;
        });
        ::SendMessageW(form->Control(id), BM_CLICK, 0, 0);
        EXPECT_TRUE(driver.Finished());
        return std::make_pair(lookIn, name);
    };
    std::wstring lrc = L"[ar:R.E.M.]\r\n[ti:" + std::wstring(lyricSong.Title) + L"]\r\n[al:" + lyricSong.Album + L"]";
    for (const std::wstring& line : LyricLines(lyricSong)) lrc += L"\r\n" + line;
    const std::string lrcBytes = "\xEF\xBB\xBF" + WideToUtf8(lrc);

    for (const auto& song : songs) {
        SCOPED_TRACE(WideToUtf8(std::wstring(song.Folder) + L"\\" + song.Name));
        const std::wstring path = music.CopyFixture(lyricSong.Fixture, std::wstring(song.Folder) + L"\\" + song.Name);
        const std::wstring name = song.Name;
        const std::wstring lrcName = name.substr(0, name.size() - 4) + L".lrc";
        const std::wstring lrcPath = qvtest::LiteralPath(music.File(song.Folder) + L"\\" + lrcName);

        // Opened through the seam, found by its checksum.
        SetFileDialogHandler(seam);
        Press(IDC_btnFileSel, path);
        SetFileDialogHandler({});
        EXPECT_EQ(form->OpenedFile(), path);
        Press(IDC_btnSearchbyFileID);
        EXPECT_EQ(form->LastResultCount(), 1) << service.Log();

        // Saved beside the song, nothing asked: neither by the program nor by
        // the dialog itself (which asks for an ordinary name).
        qvtest::MessageBoxRecorder questions(IDYES);
        qvtest::FileDialogQuestions platformQuestions;
        EXPECT_EQ(showDialog(IDC_btnSaveLyrics, L"저장할 가사파일 지정", song.Folder),
                  std::make_pair(std::wstring(song.Folder), lrcName));
        EXPECT_EQ(qvtest::ReadFileBytes(lrcPath), lrcBytes);
        EXPECT_EQ(questions.Count() + platformQuestions.Count(), 0u);

        // Saved again over an older file: asked first, then replaced.
        ASSERT_TRUE(qvtest::WriteFileBytes(lrcPath, "older"));
        EXPECT_EQ(showDialog(IDC_btnSaveLyrics, L"저장할 가사파일 지정", song.Folder),
                  std::make_pair(std::wstring(song.Folder), lrcName));
        EXPECT_EQ(questions.Count() + platformQuestions.Count(), 1u);
        for (const auto& question : questions.Calls())
            EXPECT_EQ(question.Text, L"파일은 이미 존재합니다.\n파일을 교체하시겠습니까?");
        EXPECT_EQ(qvtest::ReadFileBytes(lrcPath), lrcBytes);

        // Into its tag, the dialog preset to the song.
        EXPECT_EQ(showDialog(IDC_btnSaveTag, L"가사 데이터를 기록할 대상파일 선택", song.Folder),
                  std::make_pair(std::wstring(song.Folder), name));
        EXPECT_NE(Frame(qvtest::MutagenID3Dump(path), "SYLT").find(WideToUtf8(lyricSong.Title)), std::string::npos);
        EXPECT_EQ(questions.Count() + platformQuestions.Count(), 1u);
    }
    SetFileDialogHandler(seam);
    EXPECT_EQ(qvtest::FolderNames(music.File(L"Devices")),
              (Lines{L"CON.lrc", L"CON.mp3", L"aux.lrc", L"aux.mp3", L"lpt1 .lrc", L"lpt1 .mp3"}));
    EXPECT_EQ(qvtest::FolderNames(music.File(L"PRN")), (Lines{L"NUL.lrc", L"NUL.mp3", L"Song.lrc", L"Song.mp3"}));
}
