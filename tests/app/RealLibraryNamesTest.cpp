// Songs in folders named as real libraries name them, through the real main
// window: a folder ending in a dot ("R.E.M.", "Greatest Hits Vol.") beside
// its namesake without the dot, which the plain path rules would reach
// instead. Each song is opened with "열기", found by its checksum in the local
// lyrics service, saved as an .lrc file beside itself and into its tag, and
// edited in its information dialog. Songs named like devices ("CON.mp3") go
// the same way; songs whose names are not UTF-8 are refused.
#include <gtest/gtest.h>

#include <windows.h>
#include <dlgs.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Forms.h"
#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/OpenedFile.h"
#include "app/Program.h"
#include "app/TagOption.h"
#include "app/TagSettings.h"
#include "controls/ZVDialogsRes.h"
#include "base/Dialog.h"
#include "base/FileDialogs.h"
#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "tag_dialogs/MPEGInfoBox_HanRes.h"
#include "tag_dialogs/WMAInfoBox_HanRes.h"
#include "tests/app/DialogDriver.h"
#include "tests/app/FileDialogAnswers.h"
#include "tests/app/ScopedSettingsFile.h"
#include "tests/support/AsfCheck.h"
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

// The real file dialog this thread shows (the one with a "look in" box), or null.
HWND ShownFileDialog() {
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM data) -> BOOL {
            if (!::IsWindowVisible(hwnd) || !::GetDlgItem(hwnd, cmb2)) return TRUE;
            *reinterpret_cast<HWND*>(data) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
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
    // A lyric in the local service under the checksum of the fixture's audio
    // (a copy of the fixture has the same).
    void ImportLyric(const std::wstring& fixture, const std::wstring& title, const std::wstring& album,
                     const Lines& lines) {
        std::wstring lrc = L"[ar:R.E.M.]\n[ti:" + title + L"]\n[al:" + album + L"]\n[by:tester]\n";
        for (const std::wstring& line : lines) lrc += line + L"\n";
        const std::wstring file = work.File(L"import" + std::to_wstring(imports++) + L".lrc");
        ASSERT_TRUE(qvtest::WriteFileBytes(file, WideToUtf8(lrc)));
        TAudioReaders readers;
        TOpenedAudio audio;
        ASSERT_TRUE(OpenAudioFile(qvtest::DataFile(fixture), readers, TOpenOptions{}, audio));
        ASSERT_EQ(audio.Checksum.size(), 32u);
        std::string out;
        ASSERT_EQ(service.ImportLrc(file, audio.Checksum, &out), 0) << out;
    }
    void StartService() {
        ASSERT_TRUE(service.Start()) << service.Log();
        ASSERT_TRUE(LyricsSearchClient() || LyricsStart());
        LyricsSetHost(service.Host());
    }

    qvtest::TempDir work, music;
    const qvtest::ScopedSettingsFile settingsFile{work.File(L"Quenvarel2.INI")};
    qvtest::LyricsServiceProcess service{work.File(L"lyrics.sqlite3")};
    qvtest::MessageBoxRecorder boxes;
    qvtest::DialogAnswers dialogs;
    TProgram program;
    TLyricsSearchForm* form = nullptr;
    int imports = 0;
};

} // namespace

TEST_F(RealLibraryNamesTest, ASongInAFolderEndingInADotIsOpenedFoundSavedAndEdited) {
    for (const TLibrarySong& song : Songs) {
        ASSERT_TRUE(qvtest::MakeFolder(music.File(song.Folder)));
        ASSERT_TRUE(qvtest::MakeFolder(music.File(song.Namesake)));
        music.CopyFixture(NamesakeFixture, std::wstring(song.Namesake) + L"\\" + song.Name);
        ImportLyric(song.Fixture, song.Title, song.Album, LyricLines(song));
    }
    StartService();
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

// A song in R.E.M. whose namesake R.E.M holds nothing of its name, as MP3
// and as WMA: its information dialog shows the song's own tag (not a message
// that the file does not exist), and "파일 태그에 기록" writes the found
// lyric into that file.
TEST_F(RealLibraryNamesTest, ASongAloneInAFolderEndingInADotIsEditedAndTagged) {
    const struct {
        const wchar_t* Name;
        const wchar_t* Fixture;
        const wchar_t* Title;  // in the fixture's tag
        const wchar_t* Caption;
        int ArtistBox, TitleBox, Cancel;
    } songs[] = {
        {L"Drive.mp3", L"mp3-cbr-id3v23.mp3", L"Morning Light", L"MPEG 파일 정보 & 태그편집", IDC_Tag2_Artist,
         IDC_Tag2_Title, IDC_btnCancel},
        {L"Drive.wma", L"wma-ffmpeg.wma", L"Night Train", L"WMA 파일 정보 & 태그편집", IDC_fArtist, IDC_fTitle,
         IDC_Wma_btnCancel},
    };
    const std::wstring folder = music.File(L"R.E.M.");
    ASSERT_TRUE(qvtest::MakeFolder(folder));
    ASSERT_TRUE(qvtest::MakeFolder(music.File(L"R.E.M")));
    const Lines lines = {L"[00:01.00]Drive 첫 줄", L"[00:02.50]둘째 줄"};
    for (const auto& song : songs) ImportLyric(song.Fixture, L"Drive", L"Automatic for the People", lines);
    StartService();

    for (const auto& song : songs) {
        SCOPED_TRACE(WideToUtf8(song.Name));
        const std::wstring path = music.CopyFixture(song.Fixture, L"R.E.M.\\" + std::wstring(song.Name));
        Press(IDC_btnFileSel, path);
        EXPECT_EQ(form->OpenedFile(), path);
        EXPECT_EQ(form->ControlText(IDC_edTitle), song.Title);

        std::wstring shownArtist, shownTitle;
        qvtest::DialogDriver::Arm(song.Caption, [&](HWND dialog) {
            shownArtist = WindowText(qvtest::FindControl(dialog, song.ArtistBox));
            shownTitle = WindowText(qvtest::FindControl(dialog, song.TitleBox));
            qvtest::ClickControl(dialog, song.Cancel);
        });
        Press(IDC_btnTagEdit);
        EXPECT_EQ(qvtest::DialogDriver::PendingCount(), 0u) << "no information dialog";
        qvtest::DialogDriver::Clear();
        EXPECT_EQ(shownArtist, L"Quenvarel Demo");
        EXPECT_EQ(shownTitle, song.Title);

        Press(IDC_btnSearchbyFileID);
        EXPECT_EQ(form->LastResultCount(), 1) << service.Log();
        Press(IDC_btnSaveTag, path);
        if (FileTypeOf(path) == TFileType::MP3) {
            const std::vector<std::string> dump = qvtest::MutagenID3Dump(path);
            EXPECT_NE(Frame(dump, "SYLT").find("\"text\": [[\"Drive \\uccab \\uc904\", 1000], "
                                               "[\"\\n\\ub458\\uc9f8 \\uc904\", 2500]]"),
                      std::string::npos)
                << Frame(dump, "SYLT");
            EXPECT_NE(Frame(dump, "TIT2").find("\"text\": [\"Morning Light\"]"), std::string::npos);
        } else {
            const qvtest::TAsfCheck check = qvtest::CheckAsfFile(path);
            ASSERT_TRUE(check.Ok) << check.Output;
            EXPECT_TRUE(check.Has("*", "binary", "WM/Lyrics_Synchronised", "lyrics fmt=2 ct=1 desc=by Quenvarel2 *"))
                << check.Output;
            EXPECT_TRUE(check.Has("cd", "string", "Title", "Night Train")) << check.Output;
        }
    }
    EXPECT_EQ(qvtest::FolderNames(folder), (Lines{L"Drive.mp3", L"Drive.wma"}));
    EXPECT_EQ(qvtest::FolderNames(music.File(L"R.E.M")), Lines{});
    EXPECT_EQ(boxes.Count(), 0u);
    for (const auto& box : boxes.Calls()) ADD_FAILURE() << WideToUtf8(box.Text);
}

// The information dialog's "read an .lrc file" (MP3 and WMA) for a song in
// R.E.M., beside R.E.M holding an .lrc file of the same name with another
// lyric: the file dialog is asked for R.E.M. and the song's name (the MP3
// dialog names the folder and the name, the WMA dialog the whole path), the
// real dialog starts there with that name, and the lyric read is R.E.M.'s.
TEST_F(RealLibraryNamesTest, TheInformationDialogReadsAnLrcFileFromAFolderEndingInADot) {
    const std::wstring folder = music.File(L"R.E.M.");
    ASSERT_TRUE(qvtest::MakeFolder(folder));
    ASSERT_TRUE(qvtest::MakeFolder(music.File(L"R.E.M")));
    for (const wchar_t* name : {L"R.E.M.", L"R.E.M"}) {
        const std::wstring text = L"\uFEFF[00:01.00]" + std::wstring(name) + L"의 가사\n[00:02.00]둘째 줄\n";
        ASSERT_TRUE(qvtest::WriteFileBytes(music.File(name) + L"\\Drive.lrc", WideToUtf8(text)));
    }
    const std::wstring lrc = folder + L"\\Drive.lrc";
    const struct {
        const wchar_t* Name;
        const wchar_t* Fixture;
        const wchar_t* Caption;
        int ReadFrom, Lyric, Cancel;
        std::wstring InitialDir, Proposed;  // asked of the file dialog
    } songs[] = {
        {L"Drive.mp3", L"mp3-cbr-id3v23.mp3", L"MPEG 파일 정보 & 태그편집", IDC_btnReadFrom, IDC_LyricsDisplay,
         IDC_btnCancel, folder, L"Drive.lrc"},
        {L"Drive.wma", L"wma-ffmpeg.wma", L"WMA 파일 정보 & 태그편집", IDC_Wma_btnReadFrom, IDC_fSyncLyrics,
         IDC_Wma_btnCancel, L"", lrc},
    };
    const std::wstring ownLyric = L"[00:01.00]R.E.M.의 가사\r\n[00:02.00]둘째 줄";

    for (const auto& song : songs) {
        SCOPED_TRACE(WideToUtf8(song.Name));
        const std::wstring path = music.CopyFixture(song.Fixture, L"R.E.M.\\" + std::wstring(song.Name));
        Press(IDC_btnFileSel, path);
        ASSERT_EQ(form->OpenedFile(), path);

        // The lyric the dialog reads with its button, the seam answering
        // `answer`; `fileDialogStep`, when given, drives the real file
        // dialog from inside its loop.
        auto readLyric = [&](const std::wstring& answer, std::function<bool()> fileDialogStep) {
            std::wstring lyric;
            qvtest::DialogDriver::Arm(song.Caption, [&](HWND dialog) {
                std::optional<qvtest::ModalDriver> driver;
                if (fileDialogStep) driver.emplace(fileDialogStep);
                qvtest::ClickControl(dialog, song.ReadFrom);
                if (driver) {
                    EXPECT_TRUE(driver->Finished()) << "no file dialog";
                }
                lyric = WindowText(qvtest::FindControl(dialog, song.Lyric));
                qvtest::ClickControl(dialog, song.Cancel);
            });
            Press(IDC_btnTagEdit, answer);
            EXPECT_EQ(qvtest::DialogDriver::PendingCount(), 0u) << "no information dialog";
            qvtest::DialogDriver::Clear();
            return lyric;
        };

        // Through the seam: what the dialog is asked.
        dialogs.Requests.clear();
        EXPECT_EQ(readLyric(lrc, nullptr), ownLyric);
        ASSERT_EQ(dialogs.Requests.size(), 1u);
        EXPECT_EQ(dialogs.Requests[0].InitialDir, song.InitialDir);
        EXPECT_EQ(dialogs.Requests[0].FileName, song.Proposed);

        // The real dialog: where it starts, the name it proposes, and the file
        // its answer names.
        std::wstring lookIn, proposed;
        auto answerRealDialog = [&] {
            HWND fileDialog = ShownFileDialog();
            if (!fileDialog) return false;
            lookIn = WindowText(::GetDlgItem(fileDialog, cmb2));
            HWND nameBox = ::GetDlgItem(fileDialog, cmb13);
            proposed = WindowText(nameBox ? nameBox : ::GetDlgItem(fileDialog, edt1));
            // In another folder the name might be refused with a message box,
            // which nothing here would close.
            const bool known = lookIn == L"R.E.M." || lookIn == L"R.E.M";
            qvtest::ModalDriver::Click(::GetDlgItem(fileDialog, known ? IDOK : IDCANCEL));
            return true;
        };
        const FileDialogHandler seam = SetFileDialogHandler({});
        EXPECT_EQ(readLyric(std::wstring(), answerRealDialog), ownLyric);
        SetFileDialogHandler(seam);
        EXPECT_EQ(lookIn, L"R.E.M.");
        EXPECT_EQ(proposed, L"Drive.lrc");
    }
    EXPECT_EQ(qvtest::FolderNames(folder), (Lines{L"Drive.lrc", L"Drive.mp3", L"Drive.wma"}));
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
    ImportLyric(lyricSong.Fixture, lyricSong.Title, lyricSong.Album, LyricLines(lyricSong));
    StartService();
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

namespace {

// Two songs whose names are not UTF-8 (CP949 bytes from an old Windows
// disk): Wine lists "가.mp3" and "각.mp3" both as "\uFFFD\uFFFD.mp3" and opens
// whichever matches first, so a name so shown is refused wherever the user
// picks one, never read or written as the other song.
class UndecodedNamesTest : public RealLibraryNamesTest {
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
        RealLibraryNamesTest::SetUp();
    }

    // The one message the program showed, which must refuse `path`.
    void ExpectRefused(const std::wstring& path) {
        const std::vector<MessageBoxRequest> calls = boxes.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].Text.find(L"이름으로 열 수 없어"), std::wstring::npos) << WideToUtf8(calls[0].Text);
        EXPECT_NE(calls[0].Text.find(L"  -> " + path + L"\n"), std::wstring::npos) << WideToUtf8(calls[0].Text);
        EXPECT_NE(calls[0].Text.find(L"convmv -f cp949 -t utf-8"), std::wstring::npos);
    }

    const std::wstring Shown = music.File(std::wstring(2, L'\xFFFD') + L".mp3");  // how Wine lists both songs
    const qvtest::EmptiedByHostAtEnd emptied{music.Path()};
    std::vector<std::string> before;
};

} // namespace

TEST_F(UndecodedNamesTest, ChosenInTheOpenDialogTheSongIsRefusedNotOpenedAsTheOther) {
    Press(IDC_btnFileSel, Shown);
    ExpectRefused(Shown);
    EXPECT_EQ(form->OpenedFile(), L"");
    EXPECT_EQ(form->ControlText(IDC_edArtist), L"");
    EXPECT_EQ(form->ControlText(IDC_edTitle), L"");
}

// A found lyric is not written into the tag of whichever song the shown
// name reaches.
TEST_F(UndecodedNamesTest, ChosenAsTheTargetOfATagSaveTheSongIsRefusedAndLeftAsItWas) {
    ImportLyric(L"mp3-cbr-id3v23.mp3", L"Plain", L"Plain", {L"[00:01.00]plain lyric"});
    StartService();
    const std::wstring plain = work.CopyFixture(L"mp3-cbr-id3v23.mp3", L"plain.mp3");
    Press(IDC_btnFileSel, plain);
    Press(IDC_btnSearchbyFileID);
    ASSERT_EQ(form->LastResultCount(), 1) << service.Log();

    Press(IDC_btnSaveTag, Shown);
    ExpectRefused(Shown);
    EXPECT_EQ(qvtest::HostFileList(music.Path()), before);
}

// Beside CP949 가.lrc and 각.lrc, a lyric saved under the name both show
// would replace whichever Wine finds first.
TEST_F(UndecodedNamesTest, SavedAsALyricFileTheNameBothShowIsRefusedAndBothAreKept) {
    for (const auto& [text, name] : {std::pair{"old ga", "\xB0\xA1.lrc"}, std::pair{"old gak", "\xB0\xA2.lrc"}}) {
        const std::wstring made = work.File(L"made.lrc");
        ASSERT_TRUE(qvtest::WriteFileBytes(made, text));
        ASSERT_TRUE(qvtest::PlaceUnderByteName(made, music.Path(), name));
    }
    const std::vector<std::string> withLyrics = qvtest::HostFileList(music.Path());
    ImportLyric(L"mp3-cbr-id3v23.mp3", L"Plain", L"Plain", {L"[00:01.00]plain lyric"});
    StartService();
    Press(IDC_btnFileSel, work.CopyFixture(L"mp3-cbr-id3v23.mp3", L"plain.mp3"));
    Press(IDC_btnSearchbyFileID);
    ASSERT_EQ(form->LastResultCount(), 1) << service.Log();

    const std::wstring shownLrc = music.File(std::wstring(2, L'\xFFFD') + L".lrc");
    Press(IDC_btnSaveLyrics, shownLrc);
    ExpectRefused(shownLrc);
    EXPECT_EQ(qvtest::HostFileList(music.Path()), withLyrics);
}

// Opened singly, a song is reached as a folder run reaches it: through a
// folder whose name Windows forbids by its short name (its .lrc file and its
// tag are written there, through that path), through a CP949 folder that no
// other entry beside it shows alike; a song whose own name Windows forbids,
// and a song in one of twin CP949 folders, are refused with the reason, and
// nothing else is written.
TEST_F(RealLibraryNamesTest, ASongIsOpenedSinglyAsAFolderRunReachesIt) {
    const qvtest::EmptiedByHostAtEnd emptied{music.Path()};
    const std::string eumak = "\xC0\xBD\xBE\xC7";
    for (const std::string& folder : {std::string("What?"), eumak, std::string("\xB0\xA1"), std::string("\xB0\xA2")})
        ASSERT_TRUE(qvtest::MakeFolderUnderByteName(music.Path(), folder));
    for (const std::string& song : {std::string("What?/inner.mp3"), std::string("Why?.mp3"), eumak + "/track.mp3",
                                    std::string("\xB0\xA1/song.mp3"), std::string("\xB0\xA2/song.mp3")}) {
        const std::wstring made = work.CopyFixture(L"mp3-cbr-id3v23.mp3", L"made.mp3");
        ASSERT_TRUE(qvtest::PlaceUnderByteName(made, music.Path(), song));
    }
    ImportLyric(L"mp3-cbr-id3v23.mp3", L"Inner", L"Inner", {L"[00:01.00]inner lyric"});
    StartService();
    std::vector<std::string> before = qvtest::HostFileList(music.Path());

    const std::wstring inner = music.File(L"What?\\inner.mp3");
    Press(IDC_btnFileSel, inner);
    EXPECT_TRUE(boxes.Calls().empty()) << WideToUtf8(boxes.Calls().front().Text);
    EXPECT_FALSE(form->ControlText(IDC_edArtist).empty());
    EXPECT_NE(form->ControlText(IDC_edFile).find(L"inner.mp3"), std::wstring::npos);
    Press(IDC_btnSearchbyFileID);
    ASSERT_EQ(form->LastResultCount(), 1) << service.Log();
    Press(IDC_btnSaveLyrics, music.File(L"What?\\inner.lrc"));
    EXPECT_TRUE(boxes.Calls().empty()) << WideToUtf8(boxes.Calls().front().Text);
    std::string saved;
    ASSERT_EQ(qvtest::RunHostCommand("cat '" + qvtest::HostPath(music.Path()) + "/What?/inner.lrc'", &saved), 0) << saved;
    EXPECT_NE(saved.find("inner lyric"), std::string::npos) << saved;
    // Its tag takes the lyric through the same path.
    const std::string innerOnHost = qvtest::HostPath(music.Path()) + "/What?/inner.mp3";
    const std::vector<std::string> untagged = qvtest::MutagenID3DumpOfHostFile(innerOnHost);
    ASSERT_NE(Frame(untagged, "TIT2"), "");
    EXPECT_EQ(Frame(untagged, "SYLT"), "");
    Press(IDC_btnSaveTag, inner);
    EXPECT_TRUE(boxes.Calls().empty()) << WideToUtf8(boxes.Calls().front().Text);
    const std::string sylt = Frame(qvtest::MutagenID3DumpOfHostFile(innerOnHost), "SYLT");
    EXPECT_NE(sylt.find("\"text\": [[\"inner lyric\", 1000]]"), std::string::npos) << sylt;

    Press(IDC_btnFileSel, music.File(std::wstring(4, L'\xFFFD') + L"\\track.mp3"));
    EXPECT_TRUE(boxes.Calls().empty()) << WideToUtf8(boxes.Calls().front().Text);
    EXPECT_EQ(form->OpenedFile(), music.File(std::wstring(4, L'\xFFFD') + L"\\track.mp3"));

    const struct {
        std::wstring File;
        const wchar_t* Told;
    } refused[] = {
        {music.File(L"Why?.mp3"), L"이 파일은 이름으로 열 수 없어 열지 않았습니다.\n  -> "},
        {music.File(std::wstring(2, L'\xFFFD') + L"\\song.mp3"), L"이 파일이 있는 폴더는 이름으로 열 수 없어"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(WideToUtf8(r.File));
        const std::wstring opened = form->OpenedFile();
        const size_t shown = boxes.Calls().size();
        Press(IDC_btnFileSel, r.File);
        ASSERT_EQ(boxes.Calls().size(), shown + 1);
        const std::wstring told = boxes.Calls().back().Text;
        EXPECT_NE(told.find(r.Told), std::wstring::npos) << WideToUtf8(told);
        EXPECT_EQ(form->OpenedFile(), opened);
    }
    const auto written = [](const std::string& line) {
        return line.starts_with("What?/inner.lrc\t") || line.starts_with("What?/inner.mp3\t");
    };
    std::vector<std::string> after = qvtest::HostFileList(music.Path());
    std::erase_if(after, written);
    std::erase_if(before, written);
    EXPECT_EQ(after, before) << "no other song changed, no other file written";
}
