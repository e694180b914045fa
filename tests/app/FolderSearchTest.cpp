// The folder page driven as a user drives it: the run buttons against the
// local lyrics service (a second process, results scripted per checksum and
// per title), the tree's pictures, the .lrc files written, the questions,
// the candidate dialog and the summary.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/CandidateChoice.h"
#include "app/FolderBatch.h"
#include "app/Forms.h"
#include "app/LrcWriter.h"
#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/LyricsSel.h"
#include "app/LyricsSelRes.h"
#include "app/Program.h"
#include "app/TagOption.h"
#include "app/TagOptionRes.h"
#include "app/TagSettings.h"
#include "base/ExtendedPath.h"
#include "base/Handles.h"
#include "base/SafeReplace.h"
#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "tags/OggVorbis.h"
#include "tag_dialogs/MPEGInfoBox_HanRes.h"
#include "tests/app/ShownMainWindow.h"
#include "tests/app/DialogDriver.h"
#include "tests/app/FolderRunSummary.h"
#include "tests/app/ScopedSettingsFile.h"
#include "tests/support/FailingStream.h"
#include "tests/support/LyricsServiceProcess.h"
#include "tests/support/TestSupport.h"

using namespace qv;

using qvtest::HostQuoted;

namespace {

struct TreeNode {
    std::wstring Caption;
    int Image;
    bool operator==(const TreeNode&) const = default;
};

void PrintTo(const TreeNode& n, std::ostream* os) {
    *os << "{" << WideToUtf8(n.Caption) << "," << n.Image << "}";
}

// Holds, across the test programs of one desktop, the right to place the
// shared mouse cursor and act on where it is.
class CursorLock {
public:
    CursorLock() : FMutex(::CreateMutexW(nullptr, FALSE, L"Quenvarel2.Tests.Cursor")) {
        if (!FMutex) return;
        const DWORD got = ::WaitForSingleObject(FMutex.get(), 60000);
        FHeld = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
    }
    ~CursorLock() {
        if (FHeld) ::ReleaseMutex(FMutex.get());
    }
    CursorLock(const CursorLock&) = delete;
    CursorLock& operator=(const CursorLock&) = delete;
    bool Held() const { return FHeld; }

private:
    UniqueKernelHandle FMutex;
    bool FHeld = false;
};

// A top-level window of this class made by this thread, or null.
HWND ThreadWindowOfClass(const wchar_t* className) {
    struct Search {
        const wchar_t* Name;
        HWND Found = nullptr;
    } search{className};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t name[64] = {};
            ::GetClassNameW(hwnd, name, 64);
            if (std::wstring(name) != s->Name) return TRUE;
            s->Found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// Answers message boxes from a queue (IDOK when it runs dry) and records them.
class MessageAnswers {
public:
    MessageAnswers() {
        FPrevious = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
            Calls.push_back(request);
            if (FAnswers.empty()) return IDOK;
            const int answer = FAnswers.front();
            FAnswers.pop_front();
            return answer;
        });
    }
    ~MessageAnswers() { SetMessageBoxHandler(FPrevious); }
    void Queue(std::initializer_list<int> answers) { FAnswers.insert(FAnswers.end(), answers); }
    std::vector<MessageBoxRequest> Calls;

private:
    std::deque<int> FAnswers;
    MessageBoxHandler FPrevious;
};

// How a listing is stopped from beside the window's thread.
enum class Interruption { AbortButton, Keyboard, QuitMessage };

class FolderSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start()) << service.Log();
        ASSERT_NO_FATAL_FAILURE(StartForms());
        TTagOptions& options = TagOptionForm->Options();
        options.ShowOptionOnSearch = false;
        options.IncSubFolder = true;
        options.ExcludeHasLyricsFile = false;
        options.ResearchOnFail = true;
        options.AutoSelect = false;
        options.SaveInSpecified = false;
        options.OverwriteOption = TOverwriteOption::AfterQuery;
        options.Encoding = UTF_8;
        options.DuplicateRule = TDuplicateRule::SaveAsIs;
        form->SetLastFolder(music.Path());
    }
    void StartForms() {
        ASSERT_NO_FATAL_FAILURE(ShowMainWindow(program, form, service.Host()));
    }
    // The forms go (the settings file is written) and come again (it is read).
    void Restart() {
        program.DestroyForms();
        form = nullptr;
        StartForms();
    }
    void TearDown() override {
        qvtest::DialogDriver::Clear();
        program.DestroyForms();
        LyricsStop();
        LyricsSetHost(L"");
        qvtest::PumpMessages(20);
    }

    // A lyric in the service: found by the checksum, or by artist and title.
    void AddLyric(const std::wstring& artist, const std::wstring& title, const std::wstring& album,
                  const std::vector<std::wstring>& lines, const std::string& checksum = "") {
        std::wstring lrc = L"[ar:" + artist + L"]\n[ti:" + title + L"]\n[al:" + album + L"]\n";
        for (const auto& line : lines) lrc += line + L"\n";
        const std::wstring file = work.File(L"import" + std::to_wstring(imports++) + L".lrc");
        ASSERT_TRUE(qvtest::WriteFileBytes(file, WideToUtf8(lrc)));
        std::string out;
        ASSERT_EQ(service.ImportLrc(file, checksum, &out), 0)
            << out;
    }
    static std::string Checksum(const std::wstring& path, bool fromStart = false) {
        std::string alt, signature;
        GetMD5Signature(path, alt, signature);
        return fromStart ? alt : signature;
    }
    // The .lrc file the program writes for a lyric, in UTF-8.
    static std::string LrcBytes(const std::wstring& artist, const std::wstring& title, const std::wstring& album,
                                const std::vector<std::wstring>& lines) {
        std::wstring text = L"[ar:" + artist + L"]\r\n[ti:" + title + L"]\r\n[al:" + album + L"]";
        for (const auto& line : lines) text += L"\r\n" + line;
        return "\xEF\xBB\xBF" + WideToUtf8(text);
    }

    std::vector<TreeNode> Tree() const {
        HWND tree = form->Control(IDC_FileTree);
        std::vector<TreeNode> nodes;
        // Depth first, as displayed.
        std::vector<HTREEITEM> stack;
        for (HTREEITEM item = TreeView_GetRoot(tree); item; item = TreeView_GetNextSibling(tree, item)) stack.push_back(item);
        std::reverse(stack.begin(), stack.end());
        while (!stack.empty()) {
            HTREEITEM item = stack.back();
            stack.pop_back();
            wchar_t text[MAX_PATH] = {};
            TVITEMW tv{};
            tv.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
            tv.hItem = item;
            tv.pszText = text;
            tv.cchTextMax = MAX_PATH;
            TreeView_GetItem(tree, &tv);
            EXPECT_EQ(tv.iImage, tv.iSelectedImage) << WideToUtf8(text);
            nodes.push_back({text, tv.iImage});
            std::vector<HTREEITEM> children;
            for (HTREEITEM c = TreeView_GetChild(tree, item); c; c = TreeView_GetNextSibling(tree, c)) children.push_back(c);
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
        return nodes;
    }

    // Presses a run button; the summary that ends the run is read and closed.
    std::vector<std::wstring> Run(int button) {
        const std::vector<std::wstring> summary = qvtest::RunFolderSearch(form, button);
        EXPECT_FALSE(form->SearchBusy());
        EXPECT_FALSE(::IsWindowVisible(form->Control(IDC_ProgressBar)));
        return summary;
    }

    // A song placed under a raw host name (bytes, '/' between folders) with
    // audio of its own (Tag tells songs apart) and, when Lyric, its own lyric
    // in the service; returns the .lrc text that lyric gives.
    std::wstring PlaceSong(const std::string& name, int tag, bool lyric = true) {
        std::string bytes = qvtest::ReadFileBytes(qvtest::DataFile(L"mp3-cbr-id3v23.mp3"));
        bytes.back() = static_cast<char>('A' + tag);
        const std::wstring made = work.File(L"made.mp3");
        EXPECT_TRUE(qvtest::WriteFileBytes(made, bytes));
        const std::wstring title = L"Song " + std::to_wstring(tag);
        const std::vector<std::wstring> lines = {L"[00:01.00]lyric of " + title};
        if (lyric) AddLyric(L"Artist", title, L"Album", lines, Checksum(made));
        EXPECT_TRUE(qvtest::PlaceUnderByteName(made, music.Path(), name)) << name;
        return Utf8ToWide(LrcBytes(L"Artist", title, L"Album", lines));
    }
    // The .lrc files below the music folder by their host names, taken out
    // of `files` (HostFileList's lines).
    static std::vector<std::string> TakeLrcFiles(std::vector<std::string>& files) {
        std::vector<std::string> lrcFiles;
        for (auto line = files.begin(); line != files.end();) {
            if (line->find(".lrc\t") == std::string::npos) {
                ++line;
                continue;
            }
            lrcFiles.push_back(line->substr(0, line->find('\t')));
            line = files.erase(line);
        }
        return lrcFiles;
    }
    // A saving run that ends with these counts and then one message, which
    // holds each of parts and calls no song invalid; returns that message.
    std::wstring SavingRunTold(const std::vector<std::wstring>& counts, std::initializer_list<const wchar_t*> parts) {
        MessageAnswers answers;
        EXPECT_EQ(Run(IDC_btnSearchNSave), counts) << service.Log();
        if (answers.Calls.size() != 1u) {
            ADD_FAILURE() << "not only the message after the summary: " << answers.Calls.size() << " messages";
            return {};
        }
        const std::wstring told = answers.Calls[0].Text;
        for (const wchar_t* part : parts)
            EXPECT_NE(told.find(part), std::wstring::npos) << WideToUtf8(part) << "\n" << WideToUtf8(told);
        EXPECT_EQ(told.find(L"유효한"), std::wstring::npos) << WideToUtf8(told);
        return told;
    }
    // A file below the music folder read on the host, by its raw name.
    std::wstring HostText(const std::string& name) const {
        std::string out;
        EXPECT_EQ(qvtest::RunHostCommand("cat " + HostQuoted(music.Path()) + "/'" + name + "'", &out), 0) << name;
        return Utf8ToWide(out);
    }

    // Chooses "태그 편집" on a song among the tree's root's children, by its
    // caption; true when the MP3 tag dialog came up (it is cancelled).
    bool TagEditShowsADialog(const std::wstring& caption) {
        HWND tree = form->Control(IDC_FileTree);
        HTREEITEM song = qvtest::RootChildByCaption(tree, caption);
        EXPECT_NE(song, nullptr) << WideToUtf8(caption);
        TreeView_SelectItem(tree, song);
        bool shown = false;
        qvtest::DialogDriver::Arm(L"MPEG 파일 정보 & 태그편집", [&](HWND dialog) {
            shown = true;
            ::EndDialog(dialog, IDCANCEL);
        });
        ::SendMessageW(::GetParent(tree), WM_COMMAND, IDC_menuTagEdit, 0);
        qvtest::DialogDriver::Clear();
        return shown;
    }

    std::vector<std::wstring> RunInterruptedWhileListing(int button, Interruption how, bool& interrupted,
                                                         DWORD delayMs = 0);

    qvtest::TempDir work;
    const qvtest::ScopedSettingsFile settingsFile{work.File(L"Quenvarel2.INI")};
    qvtest::TempDir music;
    qvtest::LyricsServiceProcess service{work.File(L"lyrics.sqlite3")};
    int imports = 0;
    TProgram program;
    TLyricsSearchForm* form = nullptr;
};

const std::vector<std::wstring> LinesA = {L"[00:01.00]첫 줄", L"[00:02.50]둘째 줄 & more", L"[00:04.00]끝"};
const std::vector<std::wstring> LinesB = {L"[00:00.50]B one", L"[00:03.00]B two"};
const std::vector<std::wstring> LinesC = {L"[00:01.00]C"};
const std::vector<std::wstring> LinesD = {L"[00:01.00]밤 열차", L"[00:02.00]Night Train"};
const std::vector<std::wstring> LinesE = {L"[00:01.00]E"};
const std::vector<std::wstring> RainFirst = {L"[00:01.00]rain one", L"[00:02.00]rain two"};
const std::vector<std::wstring> RainSecond = {L"[00:01.50]비 하나", L"[00:02.50]비 둘", L"[00:03.50]비 셋"};

} // namespace

TEST_F(FolderSearchTest, ASavingRunWritesTheLrcFilesAndCountsHonestly) {
    const std::wstring found = music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"01 found.mp3");
    const std::wstring yes = music.CopyFixture(L"flac-picture.flac", L"02 yes.flac");
    const std::wstring no = music.CopyFixture(L"ogg-ffmpeg.ogg", L"03 no.ogg");
    ASSERT_TRUE(::CreateDirectoryW(music.File(L"하위").c_str(), nullptr));
    const std::wstring wma = music.CopyFixture(L"wma-ffmpeg.wma", L"하위\\04 night.wma");
    const std::wstring rain = music.CopyFixture(L"ogg-oggenc.ogg", L"05 rain.ogg");
    music.CopyFixture(L"mp3-mpeg1-cbr-stereo.mp3", L"06 notag.mp3");
    const std::wstring locked = music.CopyFixture(L"flac-nopadding.flac", L"07 locked.flac");
    ASSERT_TRUE(qvtest::WriteFileBytes(music.File(L"02 yes.lrc"), "old yes"));
    ASSERT_TRUE(qvtest::WriteFileBytes(music.File(L"03 no.lrc"), "old no"));
    // A folder where the .lrc file would go: the write fails.
    ASSERT_TRUE(::CreateDirectoryW(music.File(L"07 locked.lrc").c_str(), nullptr));

    AddLyric(L"Artist A", L"Title A", L"Album A", LinesA, Checksum(found));
    AddLyric(L"Artist B", L"Title B", L"Album B", LinesB, Checksum(yes));
    AddLyric(L"Artist C", L"Title C", L"Album C", LinesC, Checksum(no));
    AddLyric(L"Quenvarel Demo", L"Night Train", L"Album D", LinesD, Checksum(wma, true));
    AddLyric(L"Artist E", L"Title E", L"Album E", LinesE, Checksum(locked));
    AddLyric(L"Quenvarel Demo", L"Evening Rain", L"Rain 1", RainFirst);
    AddLyric(L"Quenvarel Demo", L"Evening Rain", L"Rain 2", RainSecond);
    ASSERT_NE(Checksum(wma), Checksum(wma, true));

    MessageAnswers answers;
    answers.Queue({IDYES, IDNO});
    std::vector<std::wstring> dialogShown;
    qvtest::DialogDriver::Arm(L"가사 선택 / 저장", [&](HWND dialog) {
        dialogShown.push_back(WindowText(::GetDlgItem(dialog, IDC_LyricsSel_edTitle)));
        dialogShown.push_back(WindowText(::GetDlgItem(dialog, IDC_LyricsSel_edNumLyrics)));
        HWND list = ::GetDlgItem(dialog, IDC_LyricsSel_cbLyricsList);
        for (int i = 0; i < 2; ++i) {
            wchar_t item[256] = {};
            ::SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
            dialogShown.push_back(item);
        }
        qvtest::SelectComboItem(dialog, IDC_LyricsSel_cbLyricsList, 1);
        wchar_t album[256] = {};
        ::SendMessageW(::GetDlgItem(dialog, IDC_LyricsSel_DisplayMemo), LB_GETTEXT, 1, reinterpret_cast<LPARAM>(album));
        dialogShown.push_back(album);
        qvtest::ClickButton(dialog, IDC_LyricsSel_btnOK);
    });

    const std::vector<std::wstring> summary = Run(IDC_btnSearchNSave);
    // Total 7; skipped 0; searched 7; found 6 (one by title); not found 1,
    // without a title; saved 4 (not the kept one, not the failed write).
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"7", L"0", L"7", L"6", L"1", L"1", L"4"})) << service.Log();

    const std::wstring root = music.Path().substr(music.Path().find_last_of(L'\\') + 1);
    const std::vector<TreeNode> expected = {
        {root, niFolderWithFiles},  {L"07 locked.lrc", niFolder},     {L"하위", niFolderWithFiles},    {L"04 night.wma", niSaved},
        {L"01 found.mp3", niSaved}, {L"02 yes.flac", niSaved},        {L"03 no.ogg", niFoundNotSaved},
        {L"05 rain.ogg", niSaved},  {L"06 notag.mp3", niNoTagTitle}, {L"07 locked.flac", niFoundNotSaved},
    };
    EXPECT_EQ(Tree(), expected);

    EXPECT_EQ(qvtest::ReadFileBytes(music.File(L"01 found.lrc")), LrcBytes(L"Artist A", L"Title A", L"Album A", LinesA));
    EXPECT_EQ(qvtest::ReadFileBytes(music.File(L"02 yes.lrc")), LrcBytes(L"Artist B", L"Title B", L"Album B", LinesB));
    EXPECT_EQ(qvtest::ReadFileBytes(music.File(L"03 no.lrc")), "old no");
    EXPECT_EQ(qvtest::ReadFileBytes(music.File(L"하위\\04 night.lrc")),
              LrcBytes(L"Quenvarel Demo", L"Night Train", L"Album D", LinesD));
    // The user took the second candidate.
    ASSERT_EQ(dialogShown.size(), 5u);
    EXPECT_EQ(dialogShown[0], L"Evening Rain");
    EXPECT_EQ(dialogShown[1], L"2");
    const bool secondIsRain2 = dialogShown[4] == L"앨범명 : Rain 2";
    EXPECT_TRUE(secondIsRain2 || dialogShown[4] == L"앨범명 : Rain 1") << WideToUtf8(dialogShown[4]);
    EXPECT_EQ(qvtest::ReadFileBytes(music.File(L"05 rain.lrc")),
              secondIsRain2 ? LrcBytes(L"Quenvarel Demo", L"Evening Rain", L"Rain 2", RainSecond)
                            : LrcBytes(L"Quenvarel Demo", L"Evening Rain", L"Rain 1", RainFirst));
    EXPECT_FALSE(qvtest::FileExists(music.File(L"06 notag.lrc")));

    // Two overwrite questions, then the message after the summary: the
    // .lrc name of 07 locked.flac is a folder.
    ASSERT_EQ(answers.Calls.size(), 3u);
    EXPECT_NE(answers.Calls[2].Text.find(L"다른 항목이 쓰고 있어 저장하지 못한 파일: 1개\n  -> 07 locked.flac\n"),
              std::wstring::npos)
        << WideToUtf8(answers.Calls[2].Text);
    EXPECT_EQ(answers.Calls[0].Text,
              L"같은 이름의 가사 파일이 이미 있습니다.\n  -> " + music.File(L"02 yes.lrc") + L"\n\n덮어쓰겠습니까 ?");
    EXPECT_EQ(answers.Calls[0].Caption, L"확인");
    EXPECT_EQ(answers.Calls[0].Type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(answers.Calls[1].Text,
              L"같은 이름의 가사 파일이 이미 있습니다.\n  -> " + music.File(L"03 no.lrc") + L"\n\n덮어쓰겠습니까 ?");
    EXPECT_EQ(WindowText(form->Control(IDC_lbl_Progress)), L"7/7");
}

// The names a real music library on a Linux disk has: folders ending in a
// dot (R.E.M.) or a blank, a folder named like an audio file, names outside
// the Korean code page, a song deeper than the old 260-character limit, and
// two songs whose names differ only in letter case. Every song is found and
// counted; every .lrc file holds the lyric of the song whose name it bears,
// and the case pair's one .lrc name is written once, for the first of them.
// Two names differing in an Adlam letter and its capital are two names to the
// system (it folds no letter beyond U+FFFF): both songs get .lrc files.
TEST_F(FolderSearchTest, ASavingRunOverTheNamesOfARealLibrary) {
    const auto makeFolder = [&](const std::wstring& relative) {
        ASSERT_TRUE(::CreateDirectoryW(ExtendedPath(music.File(relative)).c_str(), nullptr)) << WideToUtf8(relative);
    };
    std::wstring deep;
    for (int level = 0; level < 5; ++level) {
        deep += (level ? L"\\" : L"") + std::wstring(L"깊은 폴더 ") + std::to_wstring(level) + L" " + std::wstring(40, L'x');
        makeFolder(deep);
    }
    for (const wchar_t* folder : {L"R.E.M.", L"t.A.T.u.", L"Live ", L"folder.mp3", L"🎵 모음", L"संगीत", L"موسيقى"})
        makeFolder(folder);
    // The songs, each with audio of its own (a last byte of its own), so
    // each has its own checksum and its own lyric in the service.
    const std::vector<std::wstring> songs = {
        L"R.E.M.\\Automatic.mp3",  L"t.A.T.u.\\Intro..mp3",     L"Live \\Encore.mp3",  L"folder.mp3\\inside.mp3",
        L"🎵 모음\\😀 smile.mp3", L"संगीत\\गीत.mp3",             L"موسيقى\\أغنية.mp3",  deep + L"\\deep song.mp3",
        L"case.mp3",               L"Case.mp3",                 L"𞤀.mp3",            L"𞤢.mp3",
    };
    const std::string audio = qvtest::ReadFileBytes(qvtest::DataFile(L"mp3-cbr-id3v23.mp3"));
    std::vector<std::string> lyricBytes;
    for (size_t i = 0; i < songs.size(); ++i) {
        std::string bytes = audio;
        bytes.back() = static_cast<char>('A' + i);
        const std::wstring path = music.File(songs[i]);
        if (songs[i] == L"Case.mp3") {
            // The system matches names regardless of case (so does its path
            // translation): the second name of the pair is made on the host.
            const std::wstring made = music.File(L"made.tmp");
            ASSERT_TRUE(qvtest::WriteFileBytes(made, bytes));
            ASSERT_EQ(qvtest::RunHostCommand("mv " + HostQuoted(made) + " '" + qvtest::HostPath(music.Path()) + "/Case.mp3'"), 0);
        } else {
            ASSERT_TRUE(qvtest::WriteFileBytes(path, bytes)) << WideToUtf8(songs[i]);
        }
        const std::vector<std::wstring> lines = {L"[00:01.00]" + songs[i]};
        AddLyric(L"Artist", songs[i], L"Album", lines, Checksum(path));
        lyricBytes.push_back(LrcBytes(L"Artist", songs[i], L"Album", lines));
    }
    ASSERT_GT(music.File(songs[7]).size(), 260u);
    ASSERT_EQ(qvtest::FolderNames(music.Path()).size(), 12u);  // case.mp3 and Case.mp3 are two files, as are the Adlam pair
    ASSERT_NE(Checksum(music.File(L"case.mp3")), Checksum(music.File(L"Case.mp3")));
    std::vector<std::string> audioBefore;
    for (const std::wstring& song : songs) audioBefore.push_back(qvtest::ReadFileBytes(music.File(song)));

    TagOptionForm->Options().OverwriteOption = TOverwriteOption::Overwrite;
    MessageAnswers answers;
    const std::vector<std::wstring> summary = Run(IDC_btnSearchNSave);
    // Twelve found; eleven saved: the later of the case pair is found, not saved.
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"12", L"0", L"12", L"12", L"0", L"0", L"11"})) << service.Log();
    // Said once after the summary: which song's lyric took the name.
    ASSERT_EQ(answers.Calls.size(), 1u);
    EXPECT_NE(answers.Calls[0].Text.find(
                  L"이번 검색의 다른 곡과 같아 저장하지 않은 파일: 1개\n  -> Case.mp3  (먼저 저장한 곡: case.mp3)\n"),
              std::wstring::npos)
        << WideToUtf8(answers.Calls[0].Text);

    size_t lrcFiles = 0;
    for (size_t i = 0; i < songs.size(); ++i) {
        SCOPED_TRACE(WideToUtf8(songs[i]));
        EXPECT_EQ(qvtest::ReadFileBytes(music.File(songs[i])), audioBefore[i]);
        const std::wstring lrc = songs[i].substr(0, songs[i].size() - 4) + L".lrc";
        const std::wstring folder = music.File(lrc.substr(0, lrc.find_last_of(L'\\') + 1));
        const std::wstring name = lrc.substr(lrc.find_last_of(L'\\') + 1);
        // Names as the disk holds them, letter case included.
        const std::vector<std::wstring> names = qvtest::FolderNames(folder);
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        ++lrcFiles;
        EXPECT_EQ(qvtest::ReadFileBytes(music.File(lrc)), lyricBytes[i]);
    }
    EXPECT_EQ(lrcFiles, 11u);
    EXPECT_TRUE(qvtest::FileExists(music.File(L"R.E.M.\\Automatic.lrc")));
}

// A found lyric that is not saved says why, after the summary: another song
// of the run wrote that .lrc name (a.mp3 beside a.ogg), the name is a folder
// or a FIFO, or the write failed. The counts stay as they were.
TEST_F(FolderSearchTest, AFoundLyricNotSavedSaysWhyAfterTheSummary) {
    const std::string mp3 = qvtest::ReadFileBytes(qvtest::DataFile(L"mp3-cbr-id3v23.mp3"));
    const std::vector<std::wstring> names = {L"a.mp3", L"fifo.mp3", L"folder.mp3", L"failing.mp3"};
    for (size_t i = 0; i < names.size(); ++i) {
        std::string bytes = mp3;
        bytes.back() = static_cast<char>('a' + i);
        ASSERT_TRUE(qvtest::WriteFileBytes(music.File(names[i]), bytes));
        AddLyric(L"Artist", names[i], L"Album", LinesC, Checksum(music.File(names[i])));
    }
    const std::wstring ogg = music.CopyFixture(L"ogg-ffmpeg.ogg", L"a.ogg");
    AddLyric(L"Artist", L"a.ogg", L"Album", LinesE, Checksum(ogg));
    ASSERT_EQ(qvtest::RunHostCommand("mkfifo " + HostQuoted(music.File(L"fifo.lrc"))), 0);
    ASSERT_TRUE(::CreateDirectoryW(music.File(L"folder.lrc").c_str(), nullptr));
    SetBeforeReplaceHook([](const std::wstring&, const std::wstring& target) {
        if (target.ends_with(L"failing.lrc")) throw std::runtime_error("disk full");
    });
    struct THookGone {
        ~THookGone() { SetBeforeReplaceHook({}); }
    } hookGone;

    TagOptionForm->Options().OverwriteOption = TOverwriteOption::Overwrite;
    MessageAnswers answers;
    const std::vector<std::wstring> summary = Run(IDC_btnSearchNSave);
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"5", L"0", L"5", L"5", L"0", L"0", L"1"})) << service.Log();
    EXPECT_EQ(qvtest::ReadFileBytes(music.File(L"a.lrc")), LrcBytes(L"Artist", L"a.mp3", L"Album", LinesC));
    EXPECT_TRUE(qvtest::FolderNames(music.File(L"folder.lrc")).empty());
    EXPECT_FALSE(qvtest::FileExists(music.File(L"failing.lrc")));
    EXPECT_EQ(qvtest::RunHostCommand("test -p " + HostQuoted(music.File(L"fifo.lrc"))), 0) << "the FIFO is kept";

    ASSERT_EQ(answers.Calls.size(), 1u);
    const std::wstring& told = answers.Calls[0].Text;
    for (const wchar_t* part : {
             L"이번 검색의 다른 곡과 같아 저장하지 않은 파일: 1개\n  -> a.ogg  (먼저 저장한 곡: a.mp3)\n",
             L"다른 항목이 쓰고 있어 저장하지 못한 파일: 2개\n  -> fifo.mp3\n  -> folder.mp3\n",
             L"가사 파일을 쓰지 못한 파일: 1개\n  -> failing.mp3\n",
         })
        EXPECT_NE(told.find(part), std::wstring::npos) << WideToUtf8(part) << "\n" << WideToUtf8(told);
}

// A song whose name is at the 255 bytes a Linux disk takes for a name (83
// Hangul syllables and "ab.mp3", as a tagger that cuts long titles makes it)
// gets its .lrc file of 255 bytes with its own lyric, as a song of a plain
// name does; nothing else is left in the folder. A folder whose short name
// holds a colon ("Re: Why Not?" gets "RE:_~LBK", which Wine never looks
// up) is not entered and is told after the summary as a folder no short
// name reaches, with what to do: not as gone, and no write said to have
// failed for want of rights or room.
TEST_F(FolderSearchTest, ASongWhoseNameIsAtTheLimitGetsItsLrcFileBesideAFolderNoShortNameReaches) {
    const qvtest::EmptiedByHostAtEnd cleanUp{music.Path()};
    const std::wstring song = qvtest::NamesAtTheLimit(L".mp3")[1];
    const std::string name = WideToUtf8(song.substr(0, song.size() - 4));
    ASSERT_EQ(name.size() + 4, 255u);
    ASSERT_TRUE(qvtest::MakeFolderUnderByteName(music.Path(), "Re: Why Not?"));
    const std::wstring longLyric = PlaceSong(name + ".mp3", 0);
    const std::wstring plainLyric = PlaceSong("plain.mp3", 1);
    PlaceSong("Re: Why Not?/song.mp3", 2);

    TagOptionForm->Options().OverwriteOption = TOverwriteOption::Overwrite;
    MessageAnswers answers;
    const std::vector<std::wstring> summary = Run(IDC_btnSearchNSave);
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"2", L"0", L"2", L"2", L"0", L"0", L"2"})) << service.Log();
    EXPECT_EQ(HostText(name + ".lrc"), longLyric);
    EXPECT_EQ(HostText("plain.lrc"), plainLyric);
    std::vector<std::string> files = qvtest::HostFileList(music.Path());
    EXPECT_EQ(TakeLrcFiles(files), (std::vector<std::string>{"plain.lrc", name + ".lrc"}));
    EXPECT_EQ(files.size(), 3u) << testing::PrintToString(files);  // the songs alone

    ASSERT_EQ(answers.Calls.size(), 1u);
    const std::wstring& told = answers.Calls[0].Text;
    EXPECT_NE(told.find(L"이름에 Windows에서 쓸 수 없는 글자가 들어 있어 열지 못한 폴더: 1개\n  -> Re: Why Not?\n  "
                        L"Windows에서는 그 이름으로 폴더를 열 수 없고"),
              std::wstring::npos)
        << WideToUtf8(told);
    EXPECT_NE(told.find(L"폴더 이름에서 그 글자를 바꾼 뒤 다시 검색하십시오."), std::wstring::npos) << WideToUtf8(told);
    for (const wchar_t* wrong : {L"사라진", L"목록을", L"쓰지 못한", L"convmv"})
        EXPECT_EQ(told.find(wrong), std::wstring::npos) << WideToUtf8(wrong) << "\n" << WideToUtf8(told);
}

// A chain of folders named with a character Windows forbids, deeper than
// the host lets a path be: each is entered by its short name, so the path
// the system is given stays short while the host's grows past its limit.
// The folder the system then cannot list is told as too long (the host holds
// the real names), not with the general reason.
TEST_F(FolderSearchTest, AChainOfForbiddenNamesTooDeepForTheHostIsToldTooLong) {
    const qvtest::EmptiedByHostAtEnd cleanUp{music.Path()};
    const std::wstring plainLyric = PlaceSong("plain.mp3", 0);
    const std::wstring made = work.File(L"deep.mp3");
    ASSERT_TRUE(qvtest::WriteFileBytes(made, qvtest::ReadFileBytes(qvtest::DataFile(L"mp3-cbr-id3v23.mp3"))));
    ASSERT_TRUE(qvtest::PlaceBelowTooDeepAPath(made, music.Path(), 25, "Why? " + std::string(195, 'd')));

    MessageAnswers answers;
    const std::vector<std::wstring> summary = Run(IDC_btnSearchNSave);
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"1", L"0", L"1", L"1", L"0", L"0", L"1"})) << service.Log();
    EXPECT_EQ(HostText("plain.lrc"), plainLyric);
    ASSERT_EQ(answers.Calls.size(), 1u);
    const std::wstring& told = answers.Calls[0].Text;
    EXPECT_NE(told.find(L"경로가 너무 길어 목록을 읽을 수 없는 폴더: 1개\n  -> Why? ddd"), std::wstring::npos)
        << WideToUtf8(told);
    EXPECT_EQ(told.find(L"시스템이 폴더의 목록을 주지 않았습니다"), std::wstring::npos) << WideToUtf8(told);
}

// Names a Linux disk holds that Windows cannot spell: CP949 bytes from an
// old Windows disk (listed as U+FFFD, and opened as whichever entry matches
// first), a backslash inside a name, and a folder deeper than the host lets
// a path be. No song is searched under another's name or given an .lrc file
// under a name it does not have; a CP949 folder its name alone reaches is
// searched as usual; the counts match the disk, and one message after the
// summary says what could not be reached, why, and what to do.
TEST_F(FolderSearchTest, NamesWindowsCannotUseAreCountedSkippedAndTold) {
    const std::string ga = "\xB0\xA1", gak = "\xB0\xA2", iu = "\xBE\xC6\xC0\xCC\xC0\xAF", eumak = "\xC0\xBD\xBE\xC7";
    const qvtest::EmptiedByHostAtEnd cleanUp{music.Path()};
    for (const std::string& folder : {eumak, ga, gak, std::string("AC\\DC"), std::string("Live")})
        ASSERT_TRUE(qvtest::MakeFolderUnderByteName(music.Path(), folder)) << folder;
    // Raw names below the music folder; each song has audio of its own and,
    // but for one, its own lyric in the service.
    struct TSong {
        std::string Name;
        bool Lyric;
    };
    const std::vector<TSong> songs = {
        {ga + ".mp3", true},          {gak + ".mp3", false},      {iu + ".mp3", true},
        {eumak + "/track.mp3", true}, {ga + "/song.mp3", true},   {gak + "/song.mp3", true},
        {"plain.mp3", true},          {"AC\\DC - Thunder.mp3", true}, {"AC\\DC/Back.mp3", true},
        {"Live\\Encore.mp3", true},   {"Live/Encore.mp3", true},  {"", true},  // "": below the too deep path
    };
    const std::string audio = qvtest::ReadFileBytes(qvtest::DataFile(L"mp3-cbr-id3v23.mp3"));
    std::map<std::string, std::wstring> lyricOf;  // the .lrc text each song's lyric gives
    for (size_t i = 0; i < songs.size(); ++i) {
        std::string bytes = audio;
        bytes.back() = static_cast<char>('A' + i);
        const std::wstring made = work.File(L"made.mp3");
        ASSERT_TRUE(qvtest::WriteFileBytes(made, bytes));
        const std::wstring title = L"Song " + std::to_wstring(i);
        const std::vector<std::wstring> lines = {L"[00:01.00]lyric of " + title};
        if (songs[i].Lyric) AddLyric(L"Artist", title, L"Album", lines, Checksum(made));
        lyricOf[songs[i].Name] = Utf8ToWide(LrcBytes(L"Artist", title, L"Album", lines));
        if (songs[i].Name.empty())
            ASSERT_TRUE(qvtest::PlaceBelowTooDeepAPath(made, music.Path(), 25));
        else
            ASSERT_TRUE(qvtest::PlaceUnderByteName(made, music.Path(), songs[i].Name)) << songs[i].Name;
    }
    const std::vector<std::string> before = qvtest::HostFileList(music.Path());
    ASSERT_EQ(before.size(), songs.size() - 1);  // the deep song is out of the host's reach too

    TagOptionForm->Options().OverwriteOption = TOverwriteOption::Overwrite;
    MessageAnswers answers;
    const std::vector<std::wstring> summary = Run(IDC_btnSearchNSave);
    // Eight songs listed; the five whose names reach no song of their own
    // skipped; track.mp3 in the CP949 folder, plain.mp3 and Live/Encore.mp3
    // found and saved. The twin folders, AC\DC and the deep folder are not
    // entered: their songs are not counted.
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"8", L"5", L"3", L"3", L"0", L"0", L"3"})) << service.Log();

    // Every song as it was; an .lrc file only under a name a song has.
    std::vector<std::string> after = qvtest::HostFileList(music.Path());
    const std::vector<std::string> lrcFiles = TakeLrcFiles(after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(lrcFiles, (std::vector<std::string>{"Live/Encore.lrc", "\\xc0\\xbd\\xbe\\xc7/track.lrc", "plain.lrc"}));
    const std::wstring eumakShown(4, L'\xFFFD');
    const auto lrcText = [](const std::wstring& file) { return Utf8ToWide(qvtest::ReadFileBytes(file)); };
    EXPECT_EQ(lrcText(music.File(eumakShown + L"\\track.lrc")), lyricOf[eumak + "/track.mp3"]);
    EXPECT_EQ(lrcText(music.File(L"plain.lrc")), lyricOf["plain.mp3"]);
    EXPECT_EQ(lrcText(music.File(L"Live\\Encore.lrc")), lyricOf["Live/Encore.mp3"]);

    // The tree: the skipped songs keep their pending picture (none is shown
    // with another's result); the songs of folders not entered are absent.
    std::multimap<std::wstring, int> shown;
    for (const TreeNode& node : Tree()) shown.emplace(node.Caption, node.Image);
    const auto imagesOf = [&](const std::wstring& caption) {
        std::vector<int> images;
        for (auto [at, end] = shown.equal_range(caption); at != end; ++at) images.push_back(at->second);
        return images;
    };
    EXPECT_EQ(imagesOf(std::wstring(2, L'\xFFFD') + L".mp3"), (std::vector<int>{niPending, niPending}));
    EXPECT_EQ(imagesOf(std::wstring(6, L'\xFFFD') + L".mp3"), std::vector<int>{niPending});
    EXPECT_EQ(imagesOf(L"AC\\DC - Thunder.mp3"), std::vector<int>{niPending});
    EXPECT_EQ(imagesOf(L"Live\\Encore.mp3"), std::vector<int>{niPending});
    EXPECT_EQ(imagesOf(L"Encore.mp3"), std::vector<int>{niSaved});
    EXPECT_EQ(imagesOf(L"track.mp3"), std::vector<int>{niSaved});
    EXPECT_TRUE(imagesOf(L"song.mp3").empty());
    EXPECT_TRUE(imagesOf(L"Back.mp3").empty());

    // One message after the summary: each kind counted, with what to do.
    ASSERT_EQ(answers.Calls.size(), 1u);
    const MessageBoxRequest& told = answers.Calls[0];
    EXPECT_EQ(told.Caption, L"알림");
    for (const std::wstring& part :
         {std::wstring(L"이름을 읽을 수 없어 검색하지 않은 파일: 3개"), std::wstring(L"이름을 읽을 수 없어 열지 않은 폴더: 2개"),
          std::wstring(L"이름에 \\ 또는 / 가 들어 있어 쓸 수 없는 파일과 폴더: 3개"),
          std::wstring(L"경로가 너무 길어 목록을 읽을 수 없는 폴더: 1개"),
          std::wstring(L"convmv -f cp949 -t utf-8 -r --notest"), std::wstring(L"  -> AC\\DC\n"),
          std::wstring(L"  -> Live\\Encore.mp3\n")})
        EXPECT_NE(told.Text.find(part), std::wstring::npos) << WideToUtf8(part) << "\n" << WideToUtf8(told.Text);

    // A box is as wide as its longest line: the deep folder's path of some
    // 5,000 characters is shown shortened.
    std::wistringstream lines(told.Text);
    for (std::wstring line; std::getline(lines, line);)
        if (line.starts_with(L"  -> ")) {
            EXPECT_LE(line.size(), 120u) << WideToUtf8(line.substr(0, 200));
        }

    // The tree's tag editing refuses such a song: its name would open the
    // other Encore.mp3's tag.
    EXPECT_FALSE(TagEditShowsADialog(L"Live\\Encore.mp3"));
    ASSERT_EQ(answers.Calls.size(), 2u);
    EXPECT_NE(answers.Calls[1].Text.find(L"이름으로 열 수 없어 열지 않았습니다.\n  -> " + music.File(L"Live\\Encore.mp3")),
              std::wstring::npos)
        << WideToUtf8(answers.Calls[1].Text);
}

// Names holding a character Windows forbids, as a tagger writes titles on
// Linux: Wine lists them and refuses them in every call, but the listing's
// short name reaches the entry. A folder so named is entered by its short
// name and its songs are saved as any other, under their own names; a song
// so named cannot have an .lrc file under its name: it is counted, skipped
// and told. A folder without a short name (a tab in its name) is told as
// such, not as too long, forbidden or gone.
TEST_F(FolderSearchTest, NamesWithCharactersWindowsForbidsAreReachedByShortNamesOrTold) {
    const qvtest::EmptiedByHostAtEnd cleanUp{music.Path()};
    for (const char* folder : {"What?", "F**k Off", "Tab\tFolder"})
        ASSERT_TRUE(qvtest::MakeFolderUnderByteName(music.Path(), folder)) << folder;
    const std::vector<std::string> names = {"plain.mp3",     "Why?.mp3",   "Say \"Hi\".mp3",
                                            "pipe|song.mp3", "<Live>.mp3", "Live.mp3",
                                            "What?/inner.mp3", "F**k Off/Track.mp3", "Tab\tFolder/deep.mp3"};
    std::map<std::string, std::wstring> lyricOf;
    for (size_t i = 0; i < names.size(); ++i) lyricOf[names[i]] = PlaceSong(names[i], static_cast<int>(i));
    // An .lrc file already there, in the folder reached by its short name:
    // the question names it by its real name.
    const std::wstring oldLrc = work.File(L"old.lrc");
    ASSERT_TRUE(qvtest::WriteFileBytes(oldLrc, "old"));
    ASSERT_TRUE(qvtest::PlaceUnderByteName(oldLrc, music.Path(), "What?/inner.lrc"));
    std::vector<std::string> before = qvtest::HostFileList(music.Path());
    TakeLrcFiles(before);

    MessageAnswers answers;
    answers.Queue({IDYES});
    const std::vector<std::wstring> summary = Run(IDC_btnSearchNSave);
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"8", L"4", L"4", L"4", L"0", L"0", L"4"})) << service.Log();

    std::vector<std::string> after = qvtest::HostFileList(music.Path());
    const std::vector<std::string> lrcFiles = TakeLrcFiles(after);
    EXPECT_EQ(after, before) << "every song as it was";
    EXPECT_EQ(lrcFiles, (std::vector<std::string>{"F**k Off/Track.lrc", "Live.lrc", "What?/inner.lrc", "plain.lrc"}));
    EXPECT_EQ(HostText("plain.lrc"), lyricOf["plain.mp3"]);
    EXPECT_EQ(HostText("Live.lrc"), lyricOf["Live.mp3"]);
    EXPECT_EQ(HostText("What?/inner.lrc"), lyricOf["What?/inner.mp3"]);
    EXPECT_EQ(HostText("F**k Off/Track.lrc"), lyricOf["F**k Off/Track.mp3"]);

    // The tree shows the real names.
    std::map<std::wstring, int> shown;
    for (const TreeNode& node : Tree()) shown[node.Caption] = node.Image;
    EXPECT_EQ(shown[L"What?"], niFolderWithFiles);
    EXPECT_EQ(shown[L"inner.mp3"], niSaved);
    EXPECT_EQ(shown[L"Track.mp3"], niSaved);
    EXPECT_EQ(shown[L"Why?.mp3"], niPending);
    EXPECT_EQ(shown[L"<Live>.mp3"], niPending);
    EXPECT_EQ(shown.count(L"deep.mp3"), 0u);

    ASSERT_EQ(answers.Calls.size(), 2u);
    EXPECT_EQ(answers.Calls[0].Text, L"같은 이름의 가사 파일이 이미 있습니다.\n  -> " + music.File(L"What?\\inner.lrc") +
                                         L"\n\n덮어쓰겠습니까 ?");
    const std::wstring& told = answers.Calls[1].Text;
    for (const wchar_t* part : {
             L"Windows에서 쓸 수 없는 글자(? * \" < > | 또는 제어 문자)가 들어 있어 가사 파일을 만들 수 없는 파일: 4개\n"
             L"  -> <Live>.mp3\n  -> pipe|song.mp3\n  -> Say \"Hi\".mp3\n  -> Why?.mp3\n",
             L"Windows 호환 파일 이름",
             L"이름에 Windows에서 쓸 수 없는 글자가 들어 있어 열지 못한 폴더: 1개\n  -> Tab\tFolder\n",
         })
        EXPECT_NE(told.find(part), std::wstring::npos) << WideToUtf8(part) << "\n" << WideToUtf8(told);
    for (const wchar_t* wrong : {L"목록을", L"convmv", L"What?", L"F**k"})
        EXPECT_EQ(told.find(wrong), std::wstring::npos) << WideToUtf8(wrong) << "\n" << WideToUtf8(told);

    // The tree's tag editing opens inner.mp3 through the short name and
    // shows it by its real one.
    HWND tree = form->Control(IDC_FileTree);
    HTREEITEM what = qvtest::RootChildByCaption(tree, L"What?");
    ASSERT_NE(what, nullptr);
    TreeView_SelectItem(tree, TreeView_GetChild(tree, what));
    std::wstring shownFile;
    qvtest::DialogDriver::Arm(L"MPEG 파일 정보 & 태그편집", [&](HWND dialog) {
        shownFile = WindowText(::GetDlgItem(dialog, IDC_edFileName));
        ::EndDialog(dialog, IDCANCEL);
    });
    ::SendMessageW(::GetParent(tree), WM_COMMAND, IDC_menuTagEdit, 0);
    EXPECT_TRUE(shownFile.ends_with(L"What?\\inner.mp3")) << WideToUtf8(shownFile);

    // A song whose own name Windows forbids gets no tag dialog: the user is
    // told why, as the run told it.
    EXPECT_FALSE(TagEditShowsADialog(L"Why?.mp3"));
    ASSERT_EQ(answers.Calls.size(), 3u);
    const std::wstring& refused = answers.Calls[2].Text;
    for (const std::wstring& part : {L"이름으로 열 수 없어 열지 않았습니다.\n  -> " + music.File(L"Why?.mp3") + L"\n",
                                     std::wstring(L"Windows 호환 파일 이름")})
        EXPECT_NE(refused.find(part), std::wstring::npos) << WideToUtf8(part) << "\n" << WideToUtf8(refused);
}

// The run's own folder and the folder it saves into follow the rule of the
// folders below: a name that reaches another entry (CP949 twins, or the
// short name twins share, which the settings keep for a name the code page
// cannot spell) stops the run before it lists or writes anything; a
// forbidden name is reached by its short name.
TEST_F(FolderSearchTest, ARunFolderOrLyricsFolderThatDoesNotReachItsOwnEntryStopsTheRun) {
    const qvtest::EmptiedByHostAtEnd cleanUp{music.Path()};
    const std::string ga = "\xB0\xA1", gak = "\xB0\xA2";
    // Case twins share a short name too, though their names are UTF-8.
    const std::string athens = "\xE1\xBC\x88\xCE\xB8\xE1\xBF\x86\xCE\xBD\xCE\xB1\xCE\xB9",   // Ἀθῆναι
        athensLower = "\xE1\xBC\x80\xCE\xB8\xE1\xBF\x86\xCE\xBD\xCE\xB1\xCE\xB9";         // ἀθῆναι
    for (const std::string& folder : {ga, gak, athens, athensLower, std::string("What?"), std::string("F**k Off"),
                                      std::string("Tab\tFolder"), std::string("Re: Why Not?")})
        ASSERT_TRUE(qvtest::MakeFolderUnderByteName(music.Path(), folder));
    PlaceSong(ga + "/song.mp3", 0);
    PlaceSong(gak + "/song.mp3", 1);
    const std::wstring innerLyric = PlaceSong("What?/inner.mp3", 2);
    // The short names the listing gives, by the shown names.
    std::map<std::wstring, std::wstring> shortNames;
    WIN32_FIND_DATAW found{};
    UniqueFindHandle find(::FindFirstFileW(ExtendedPath(music.File(L"*")).c_str(), &found));
    ASSERT_TRUE(find);
    do
        shortNames[found.cFileName] = found.cAlternateFileName;
    while (::FindNextFileW(find.get(), &found));
    const std::wstring twins = music.File(std::wstring(2, L'\xFFFD'));
    const std::wstring twinsShortName = shortNames[std::wstring(2, L'\xFFFD')];
    const std::wstring athensShortName = shortNames[Utf8ToWide(athens)];
    ASSERT_FALSE(twinsShortName.empty());
    ASSERT_FALSE(athensShortName.empty());
    ASSERT_EQ(athensShortName, shortNames[Utf8ToWide(athensLower)]);

    enum class TTold { Nothing, Forbidden, Twins, Shared };
    const struct {
        std::wstring Folder, LyricsFolder;  // LyricsFolder empty: beside the songs
        const wchar_t* Told;                // the refusal, or null: the run goes
        TTold Why;                          // twins and shared names may take another's files; twins get convmv
        int Button = IDC_btnSearchNSave;
        bool ExcludeHasLyricsFile = false;
    } cases[] = {
        {twins, L"", L"검색할 폴더에 이르는 폴더를", TTold::Twins},
        {music.File(twinsShortName), L"", L"검색할 폴더에 이르는 폴더를", TTold::Twins},
        {twins + L"\\sub", L"", L"검색할 폴더에 이르는 폴더를", TTold::Twins},
        {music.File(L"What?"), twins, L"가사파일 저장용으로 설정된 폴더에 이르는 폴더를", TTold::Twins},
        {music.File(athensShortName), L"", L"검색할 폴더에 이르는 폴더를", TTold::Shared},
        // A name Windows forbids with no short name the system looks up
        // (a tab, a colon) opens nothing.
        {music.File(L"Tab\tFolder"), L"", L"검색할 폴더에 이르는 폴더를", TTold::Forbidden},
        {music.File(L"Re: Why Not?"), L"", L"검색할 폴더에 이르는 폴더를", TTold::Forbidden},
        {music.File(L"What?"), music.File(L"Re: Why Not?"), L"가사파일 저장용으로 설정된 폴더에 이르는 폴더를",
         TTold::Forbidden},
        {music.File(L"What?"), L"", nullptr, TTold::Nothing},
        {music.File(L"What?"), music.File(L"F**k Off"), nullptr, TTold::Nothing},
        // A search-only run reads the lyrics folder only to skip the songs
        // whose .lrc file is there.
        {music.File(L"What?"), twins, nullptr, TTold::Nothing, IDC_btnSearchFolder},
        {music.File(L"What?"), twins, L"가사파일 저장용으로 설정된 폴더에 이르는 폴더를", TTold::Twins,
         IDC_btnSearchFolder, true},
    };
    TagOptionForm->Options().OverwriteOption = TOverwriteOption::Overwrite;
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Folder + L" / " + c.LyricsFolder) + (c.Button == IDC_btnSearchNSave ? "" : " search only"));
        const std::vector<std::string> before = qvtest::HostFileList(music.Path());
        form->SetLastFolder(c.Folder);
        TagOptionForm->Options().SaveInSpecified = !c.LyricsFolder.empty();
        TagOptionForm->Options().LyricsFolder = c.LyricsFolder;
        TagOptionForm->Options().ExcludeHasLyricsFile = c.ExcludeHasLyricsFile;
        MessageAnswers answers;
        const std::vector<std::wstring> summary = Run(c.Button);
        qvtest::DialogDriver::Clear();
        if (c.Told) {
            EXPECT_TRUE(summary.empty());
            EXPECT_EQ(qvtest::HostFileList(music.Path()), before) << "nothing written";
            ASSERT_EQ(answers.Calls.size(), 1u);
            const std::wstring& told = answers.Calls[0].Text;
            EXPECT_NE(told.find(c.Told), std::wstring::npos) << WideToUtf8(told);
            const bool mayTakeAnother = c.Why == TTold::Twins || c.Why == TTold::Shared;
            EXPECT_EQ(told.find(L"고르지 않은 폴더에 가사 파일이 쓰일 수 있습니다") != std::wstring::npos, mayTakeAnother)
                << WideToUtf8(told);
            EXPECT_EQ(told.find(L"convmv -f cp949") != std::wstring::npos, c.Why == TTold::Twins) << WideToUtf8(told);
            EXPECT_EQ(told.find(L"UTF-8이 아닌 바이트") != std::wstring::npos, c.Why == TTold::Twins) << WideToUtf8(told);
            EXPECT_EQ(told.find(L"그 이름에 답하는 폴더가 옆에 둘 이상") != std::wstring::npos, c.Why == TTold::Shared)
                << WideToUtf8(told);
            EXPECT_EQ(told.find(L"그 폴더에만 닿는 짧은 이름(8.3 이름)도 없습니다") != std::wstring::npos,
                      c.Why == TTold::Forbidden)
                << WideToUtf8(told);
            continue;
        }
        EXPECT_TRUE(answers.Calls.empty());
        EXPECT_EQ(Tree().front().Caption, L"What?");
        if (c.Button != IDC_btnSearchNSave) {
            EXPECT_EQ(summary, (std::vector<std::wstring>{L"1", L"0", L"1", L"1", L"0", L"0", L"0"})) << service.Log();
            EXPECT_EQ(qvtest::HostFileList(music.Path()), before) << "nothing written";
            continue;
        }
        EXPECT_EQ(summary, (std::vector<std::wstring>{L"1", L"0", L"1", L"1", L"0", L"0", L"1"})) << service.Log();
        EXPECT_EQ(HostText(c.LyricsFolder.empty() ? "What?/inner.lrc" : "F**k Off/inner.lrc"), innerLyric);
    }
}

// What could not be read is said with the message that a folder holds no
// songs, convmv's advice with it.
TEST_F(FolderSearchTest, AFolderWithNoSongItCanReachSaysWhatItCouldNotRead) {
    const qvtest::EmptiedByHostAtEnd cleanUp{music.Path()};
    int tag = 0;
    for (const std::string& folder : {std::string("\xB0\xA1"), std::string("\xB0\xA2"), std::string("AC\\DC")}) {
        ASSERT_TRUE(qvtest::MakeFolderUnderByteName(music.Path(), folder));
        PlaceSong(folder + "/song.mp3", tag++);
    }
    MessageAnswers answers;
    EXPECT_TRUE(Run(IDC_btnSearchNSave).empty());
    qvtest::DialogDriver::Clear();
    ASSERT_EQ(answers.Calls.size(), 1u);
    const std::wstring& told = answers.Calls[0].Text;
    EXPECT_TRUE(told.starts_with(L"지정한 폴더(또는 하위 폴더)에 MP3 파일이 없습니다.\n\n폴더 검색에서 처리하지 못한"))
        << WideToUtf8(told);
    for (const std::wstring& part : {
             std::wstring(L"이름을 읽을 수 없어 열지 않은 폴더: 2개\n"),
             std::wstring(L"이름에 \\ 또는 / 가 들어 있어 쓸 수 없는 파일과 폴더: 1개\n  -> AC\\DC\n"),
             std::wstring(L"convmv -f cp949 -t utf-8 -r --notest"),
         })
        EXPECT_NE(told.find(part), std::wstring::npos) << WideToUtf8(part) << "\n" << WideToUtf8(told);
}

// An old library's box would hold hundreds of lines: five paths of a kind,
// each below the run's folder, then the count of the rest.
TEST_F(FolderSearchTest, TheMessageNamesFivePathsOfAKindBelowTheRunsFolderAndCountsTheRest) {
    const qvtest::EmptiedByHostAtEnd cleanUp{music.Path()};
    ASSERT_TRUE(qvtest::MakeFolderUnderByteName(music.Path(), "Old"));
    std::string name;
    for (int i = 0; i < 7; ++i) {
        name += "\xB0\xA1";  // 가, 가가, ...: seven names of their own lengths
        PlaceSong("Old/" + name + ".mp3", i, false);
    }
    MessageAnswers answers;
    const std::vector<std::wstring> summary = Run(IDC_btnSearchNSave);
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"7", L"7", L"0", L"0", L"0", L"0", L"0"}));
    ASSERT_EQ(answers.Calls.size(), 1u);
    const std::wstring& told = answers.Calls[0].Text;
    std::vector<std::wstring> named;
    std::wistringstream lines(told);
    for (std::wstring line; std::getline(lines, line);)
        if (line.starts_with(L"  -> ")) named.push_back(line.substr(5));
    ASSERT_EQ(named.size(), 5u) << WideToUtf8(told);
    for (const std::wstring& path : named) EXPECT_TRUE(path.starts_with(L"Old\\\xFFFD\xFFFD")) << WideToUtf8(path);
    EXPECT_NE(told.find(L"이름을 읽을 수 없어 검색하지 않은 파일: 7개\n"), std::wstring::npos) << WideToUtf8(told);
    EXPECT_NE(told.find(L"\n  ... 외 2개\n"), std::wstring::npos) << WideToUtf8(told);
}

namespace {

// Does `action` once, the first time lbl_Progress shows `text`: between two
// nodes of a run, where the page shows its progress (a folder node shows
// the count of the file before it again).
class WhenProgress {
public:
    WhenProgress(TLyricsSearchForm* form, std::wstring text, std::function<void()> action) {
        Form() = form;
        Text() = std::move(text);
        Action() = std::move(action);
        FHook = ::SetWindowsHookExW(WH_CALLWNDPROC, &WhenProgress::Watch, nullptr, ::GetCurrentThreadId());
    }
    ~WhenProgress() {
        ::UnhookWindowsHookEx(FHook);
        Action() = nullptr;
    }

private:
    static TLyricsSearchForm*& Form() {
        static TLyricsSearchForm* form = nullptr;
        return form;
    }
    static std::wstring& Text() {
        static std::wstring text;
        return text;
    }
    static std::function<void()>& Action() {
        static std::function<void()> action;
        return action;
    }
    static LRESULT CALLBACK Watch(int code, WPARAM wParam, LPARAM lParam) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && call->message == WM_SETTEXT && call->hwnd == Form()->Control(IDC_lbl_Progress) &&
            Text() == reinterpret_cast<const wchar_t*>(call->lParam) && Action()) {
            const std::function<void()> action = std::move(Action());
            Action() = nullptr;
            action();
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    HHOOK FHook;
};

// Presses "검색 중단" as a posted click.
void PressAbort(TLyricsSearchForm* form) {
    HWND abort = form->Control(IDC_btnAbort);
    ::PostMessageW(::GetParent(abort), WM_COMMAND, MAKEWPARAM(IDC_btnAbort, BN_CLICKED), reinterpret_cast<LPARAM>(abort));
}

} // namespace

TEST_F(FolderSearchTest, AbortAfterTheThirdOfTenFilesShowsTheCountsReached) {
    for (int i = 0; i < 10; ++i) music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"song " + std::to_wstring(i) + L".mp3");
    AddLyric(L"Artist A", L"Title A", L"Album A", LinesA, Checksum(music.File(L"song 0.mp3")));
    std::vector<std::wstring> summary;
    {
        WhenProgress abort(form, L"2/10", [this] { PressAbort(form); });
        summary = Run(IDC_btnSearchNSave);
    }
    // Ten found music files; three searched, found and saved.
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"10", L"0", L"3", L"3", L"0", L"0", L"3"})) << service.Log();
    const std::vector<TreeNode> tree = Tree();
    ASSERT_EQ(tree.size(), 11u);
    for (size_t i = 1; i < tree.size(); ++i) EXPECT_EQ(tree[i].Image, i <= 3 ? niSaved : niPending) << i;
    EXPECT_TRUE(qvtest::FileExists(music.File(L"song 2.lrc")));
    EXPECT_FALSE(qvtest::FileExists(music.File(L"song 3.lrc")));
    EXPECT_EQ(WindowText(form->Control(IDC_lbl_Progress)), L"3/10");
}

TEST_F(FolderSearchTest, TheFolderRenamedMidRunEndsTheRunWithOneMessage) {
    // The first file, in the first subfolder, is found and saved; then
    // another program renames the run's folder. The rest, in a subfolder and
    // beside it, is no longer there.
    ASSERT_TRUE(::CreateDirectoryW(music.File(L"가").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(music.File(L"나").c_str(), nullptr));
    const std::wstring first = music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"가\\1 first.mp3");
    music.CopyFixture(L"flac-picture.flac", L"나\\2 second.flac");
    music.CopyFixture(L"ogg-ffmpeg.ogg", L"3 third.ogg");
    AddLyric(L"Artist A", L"Title A", L"Album A", LinesA, Checksum(first));
    const std::wstring moved = work.File(L"moved");
    MessageAnswers answers;
    std::vector<std::wstring> summary;
    {
        WhenProgress rename(form, L"1/3", [&] { ASSERT_TRUE(::MoveFileW(music.Path().c_str(), moved.c_str())); });
        summary = Run(IDC_btnSearchNSave);
    }
    ASSERT_FALSE(qvtest::FileExists(music.File(L"3 third.ogg")));
    // Found 3 = searched 1 (found and saved) + skipped 2.
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"3", L"2", L"1", L"1", L"0", L"0", L"1"})) << service.Log();
    ASSERT_EQ(answers.Calls.size(), 1u);
    EXPECT_EQ(answers.Calls[0].Text, L"검색 중인 폴더가 더 이상 존재하지 않습니다. (이름이 바뀌었거나 다른 곳으로 "
                                     L"옮겨졌습니다.)\n  -> " +
                                         music.Path() + L"\n\n폴더 검색을 중단합니다.");
    EXPECT_EQ(answers.Calls[0].Caption, L"확인");
    EXPECT_EQ(answers.Calls[0].Type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    const std::vector<TreeNode> tree = Tree();
    ASSERT_EQ(tree.size(), 6u);
    EXPECT_EQ(tree[2], (TreeNode{L"1 first.mp3", niSaved}));
    EXPECT_EQ(tree[4], (TreeNode{L"2 second.flac", niPending}));
    EXPECT_EQ(tree[5], (TreeNode{L"3 third.ogg", niPending}));
    EXPECT_EQ(WindowText(form->Control(IDC_lbl_Progress)), L"3/3");
    // The .lrc file written before went with the folder, whole.
    EXPECT_EQ(qvtest::ReadFileBytes(moved + L"\\가\\1 first.lrc"), LrcBytes(L"Artist A", L"Title A", L"Album A", LinesA));
    EXPECT_EQ(qvtest::FolderNames(moved + L"\\가"), (std::vector<std::wstring>{L"1 first.lrc", L"1 first.mp3"}));
    EXPECT_EQ(qvtest::FolderNames(moved + L"\\나"), (std::vector<std::wstring>{L"2 second.flac"}));
}

TEST_F(FolderSearchTest, AFileDeletedMidRunIsSkippedWithoutAMessage) {
    const std::wstring first = music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"1 first.mp3");
    music.CopyFixture(L"mp3-mpeg1-cbr-stereo.mp3", L"2 notag.mp3");
    const std::wstring deleted = music.CopyFixture(L"ogg-ffmpeg.ogg", L"3 deleted.ogg");
    const std::wstring last = music.CopyFixture(L"flac-picture.flac", L"4 last.flac");
    AddLyric(L"Artist A", L"Title A", L"Album A", LinesA, Checksum(first));
    AddLyric(L"Artist B", L"Title B", L"Album B", LinesB, Checksum(last));
    MessageAnswers answers;
    std::vector<std::wstring> summary;
    {
        WhenProgress remove(form, L"1/4", [&] { ASSERT_TRUE(::DeleteFileW(deleted.c_str())); });
        summary = Run(IDC_btnSearchNSave);
    }
    // Found 4 = searched 3 (two found and saved, one without a title) +
    // skipped 1; the run went on to the end.
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"4", L"1", L"3", L"2", L"1", L"1", L"2"})) << service.Log();
    EXPECT_TRUE(answers.Calls.empty()) << WideToUtf8(answers.Calls.empty() ? L"" : answers.Calls[0].Text);
    const std::vector<TreeNode> tree = Tree();
    const std::wstring root = music.Path().substr(music.Path().find_last_of(L'\\') + 1);
    EXPECT_EQ(tree, (std::vector<TreeNode>{{root, niFolderWithFiles},
                                           {L"1 first.mp3", niSaved},
                                           {L"2 notag.mp3", niNoTagTitle},
                                           {L"3 deleted.ogg", niPending},
                                           {L"4 last.flac", niSaved}}));
    EXPECT_EQ(WindowText(form->Control(IDC_lbl_Progress)), L"4/4");
    EXPECT_EQ(qvtest::ReadFileBytes(music.File(L"1 first.lrc")), LrcBytes(L"Artist A", L"Title A", L"Album A", LinesA));
    EXPECT_EQ(qvtest::ReadFileBytes(music.File(L"4 last.lrc")), LrcBytes(L"Artist B", L"Title B", L"Album B", LinesB));
    EXPECT_FALSE(qvtest::FileExists(music.File(L"3 deleted.lrc")));
}

namespace {

// The program's candidate chooser, except that a file, or the folder it is
// in, goes away just as the chooser is about to read the file's tag: after
// the run saw the file and its checksum found nothing.
class VanishingChooser : public TCandidateChooser {
public:
    VanishingChooser(TCandidateChooser& real, std::wstring victim, std::function<void()> vanish)
        : FReal(real), FVictim(std::move(victim)), FVanish(std::move(vanish)) {}
    void LoadFileInfo(const std::wstring& FileName, TFileInfo& Info) override {
        if (FileName == FVictim) FVanish();
        FReal.LoadFileInfo(FileName, Info);
    }
    int SearchLyrics(const std::wstring& Artist, const std::wstring& Title) override {
        return FReal.SearchLyrics(Artist, Title);
    }
    void ChooseLyrics(bool Automatic) override { FReal.ChooseLyrics(Automatic); }
    bool ALyricsSeleted(TLyricResultInfo& Info, std::wstring& Text) override {
        return FReal.ALyricsSeleted(Info, Text);
    }
    bool StopSearchChecked() const override { return FReal.StopSearchChecked(); }
    void SetStopSearch(bool Checked) override { FReal.SetStopSearch(Checked); }

private:
    TCandidateChooser& FReal;
    std::wstring FVictim;
    std::function<void()> FVanish;
};

} // namespace

namespace {

// A window of the test's thread (the window's thread) that answers 1 while
// the folder page lists: the run is busy and its tree still empty (it is
// filled once the listing ends).
class ListingProbe {
public:
    explicit ListingProbe(TLyricsSearchForm* form)
        : FWindow(qvtest::CreateMessageWindow(L"Quenvarel2.Tests.ListingProbe", &ListingProbe::Proc, form)) {}
    HWND Handle() const { return FWindow.get(); }
    // From any thread: gives the window's thread the focus on `control`
    // (nil: leaves it) and says where the focus is then.
    HWND FocusAfter(HWND control) const {
        DWORD_PTR focus = 0;
        ::SendMessageTimeoutW(Handle(), WM_APP + 1, reinterpret_cast<WPARAM>(control), 0, SMTO_NORMAL, 5000, &focus);
        return reinterpret_cast<HWND>(focus);
    }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        const auto* form = reinterpret_cast<const TLyricsSearchForm*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_APP + 1) {
            if (wParam) ::SetFocus(reinterpret_cast<HWND>(wParam));
            return reinterpret_cast<LRESULT>(::GetFocus());
        }
        if (msg != WM_APP || !form) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
        return form->SearchBusy() && TreeView_GetCount(form->Control(IDC_FileTree)) == 0;
    }
    UniqueWindow FWindow;
};

// Tells, from any thread, whether the folder page took the abort button's
// command (a click, or Enter on the focused button).
class AbortWatch {
public:
    explicit AbortWatch(HWND abortButton) : FPage(::GetParent(abortButton)) {
        ::SetWindowSubclass(FPage, &AbortWatch::Proc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    ~AbortWatch() { ::RemoveWindowSubclass(FPage, &AbortWatch::Proc, 0); }
    AbortWatch(const AbortWatch&) = delete;
    AbortWatch& operator=(const AbortWatch&) = delete;
    bool Pressed() const { return FPressed; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self) {
        if (msg == WM_COMMAND && LOWORD(wParam) == IDC_btnAbort && HIWORD(wParam) == BN_CLICKED)
            reinterpret_cast<AbortWatch*>(self)->FPressed = true;
        return ::DefSubclassProc(hwnd, msg, wParam, lParam);
    }
    HWND FPage;
    std::atomic<bool> FPressed{false};
};

// A key pressed and released in a control, as the keyboard posts it.
void PostKey(HWND control, UINT key) {
    const LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageW(control, WM_KEYDOWN, key, scan | 1);
    ::PostMessageW(control, WM_KEYUP, key, scan | 0xC0000001);
}

} // namespace

TEST_F(FolderSearchTest, AFileGoneWhileItIsSearchedIsSkippedWithoutAMessage) {
    const std::wstring first = music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"1 first.mp3");
    const std::wstring victim = music.CopyFixture(L"ogg-ffmpeg.ogg", L"2 victim.ogg");
    music.CopyFixture(L"ogg-oggenc.ogg", L"3 rain.ogg");  // no lyric by checksum or title
    AddLyric(L"Artist A", L"Title A", L"Album A", LinesA, Checksum(first));
    const std::wstring moved = work.File(L"moved");
    const struct {
        const char* Way;
        std::function<void()> Vanish;
        bool FolderGone;
        int Skipped, NotFound;
        int ThirdImage;
    } cases[] = {
        {"the file deleted", [&] { ::DeleteFileW(victim.c_str()); }, false, 1, 1, niNoLyrics},
        {"the folder renamed", [&] { ::MoveFileW(music.Path().c_str(), moved.c_str()); }, true, 2, 0, niPending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Way);
        ASSERT_TRUE(qvtest::FileExists(victim));
        ::DeleteFileW(music.File(L"1 first.lrc").c_str());
        TFileList list = ListFolder(music.Path(), true);
        ASSERT_EQ(list.FileCount(), 3);
        TBatchSettings settings;
        settings.SaveMode = true;
        settings.ResearchOnFail = true;
        settings.Encoding = UTF_8;
        TBatchHooks hooks;
        hooks.WriteLrcFile = [](const std::wstring& text, const TLyricResultInfo& info, TEncoding_ encoding,
                                const std::wstring& fileName) {
            return WriteResultLrcFile(text, TLrcHeader{info.Artist, info.Title, info.Album}, TDuplicateRule::SaveAsIs,
                                      encoding, fileName);
        };
        VanishingChooser chooser(*LyricsSelForm, victim, c.Vanish);
        MessageAnswers answers;
        const TBatchCounts counts = RunFolderBatch(list, settings, hooks, chooser, LyricsClientResults());
        EXPECT_TRUE(answers.Calls.empty()) << WideToUtf8(answers.Calls.empty() ? L"" : answers.Calls[0].Text);
        EXPECT_EQ(counts.FolderGone, c.FolderGone);
        EXPECT_EQ(counts.Total, 3);
        EXPECT_EQ(counts.Found, 1);
        EXPECT_EQ(counts.Saved, 1);
        EXPECT_EQ(counts.NotFound, c.NotFound);
        EXPECT_EQ(counts.Skipped, c.Skipped);
        EXPECT_EQ(counts.NoTitle, 0);
        EXPECT_EQ(counts.Found + counts.NotFound + counts.Skipped, counts.Total);
        EXPECT_EQ(list.Nodes[1].Image, niSaved);
        EXPECT_EQ(list.Nodes[2].Image, niPending);
        EXPECT_EQ(list.Nodes[3].Image, c.ThirdImage);
        if (c.FolderGone) {
            ASSERT_TRUE(::MoveFileW(moved.c_str(), music.Path().c_str()));
        }
        EXPECT_EQ(qvtest::ReadFileBytes(music.File(L"1 first.lrc")), LrcBytes(L"Artist A", L"Title A", L"Album A", LinesA));
        music.CopyFixture(L"ogg-ffmpeg.ogg", L"2 victim.ogg");
    }
}

// Another program moves a song's folder away just as the song's lyric is
// written (found by its checksum, or by its title): the song counts with the
// songs gone during the run (skipped, its picture pending, not told as a
// failed write) and the run goes on; nothing is written in the moved folder
// or anywhere else, and its songs are unchanged. When the run's own folder
// goes, the run ends there.
TEST_F(FolderSearchTest, ASongWhoseFolderGoesAsItsLyricIsWrittenCountsAsGone) {
    ASSERT_TRUE(::CreateDirectoryW(music.File(L"가").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(music.File(L"나").c_str(), nullptr));
    const std::wstring first = music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"가\\1 first.mp3");
    const std::wstring byChecksum = music.CopyFixture(L"flac-picture.flac", L"나\\2 checksum.flac");
    music.CopyFixture(L"ogg-oggenc.ogg", L"나\\3 title.ogg");  // found by its tag's artist and title
    const std::wstring last = music.CopyFixture(L"ogg-ffmpeg.ogg", L"4 last.ogg");
    const std::vector<std::wstring> wellTimed = {L"[00:01.00]1", L"[00:02.00]2", L"[00:03.00]3", L"[00:04.00]4",
                                                 L"[00:05.00]5"};
    AddLyric(L"Artist A", L"Title A", L"Album A", LinesA, Checksum(first));
    AddLyric(L"Artist B", L"Title B", L"Album B", LinesB, Checksum(byChecksum));
    AddLyric(L"Quenvarel Demo", L"Evening Rain", L"Timed Rain", wellTimed);
    AddLyric(L"Artist E", L"Title E", L"Album E", LinesE, Checksum(last));
    const std::wstring moved = work.File(L"moved");
    const auto songBytes = [](const std::wstring& folder) {
        std::map<std::wstring, std::string> bytes;
        for (const std::wstring& name : qvtest::FolderNames(folder))
            if (!name.ends_with(L".lrc")) bytes[name] = qvtest::ReadFileBytes(folder + L"\\" + name);
        return bytes;
    };
    const auto songsOfB = songBytes(music.File(L"나"));
    ASSERT_EQ(songsOfB.size(), 2u);

    const struct {
        const char* Way;
        std::wstring WrittenLrc;   // the lyric whose write the move meets
        std::wstring From, To;     // the folder moved away
        std::wstring BNow;         // where the folder 나 is afterwards
        bool FolderGone;
        int Found, Skipped, Saved;
        int Images[4];             // the songs' pictures, in tree order
        std::vector<std::wstring> InB;
    } cases[] = {
        {"the song's folder, as a lyric found by checksum is written", music.File(L"나\\2 checksum.lrc"),
         music.File(L"나"), moved, moved, false, 2, 2, 2, {niSaved, niPending, niPending, niSaved},
         {L"2 checksum.flac", L"3 title.ogg"}},
        {"the song's folder, as a lyric found by title is written", music.File(L"나\\3 title.lrc"),
         music.File(L"나"), moved, moved, false, 3, 1, 3, {niSaved, niSaved, niPending, niSaved},
         {L"2 checksum.flac", L"2 checksum.lrc", L"3 title.ogg"}},
        {"the run's folder", music.File(L"나\\2 checksum.lrc"), music.Path(), moved, moved + L"\\나", true, 1, 3, 1,
         {niSaved, niPending, niPending, niPending}, {L"2 checksum.flac", L"3 title.ogg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Way);
        TFileList list = ListFolder(music.Path(), true);
        ASSERT_EQ(list.Nodes.size(), 7u);
        TBatchSettings settings;
        settings.SaveMode = true;
        settings.ResearchOnFail = true;
        settings.AutoSelect = true;
        settings.Encoding = UTF_8;
        TBatchHooks hooks;
        bool movedAway = false;
        hooks.WriteLrcFile = [&](const std::wstring& text, const TLyricResultInfo& info, TEncoding_ encoding,
                                 const std::wstring& fileName) {
            if (fileName == c.WrittenLrc) movedAway = ::MoveFileW(c.From.c_str(), c.To.c_str()) != FALSE;
            return WriteResultLrcFile(text, TLrcHeader{info.Artist, info.Title, info.Album}, TDuplicateRule::SaveAsIs,
                                      encoding, fileName);
        };
        MessageAnswers answers;
        const TBatchCounts counts = RunFolderBatch(list, settings, hooks, *LyricsSelForm, LyricsClientResults());
        ASSERT_TRUE(movedAway);
        EXPECT_TRUE(answers.Calls.empty()) << WideToUtf8(answers.Calls.empty() ? L"" : answers.Calls[0].Text);
        EXPECT_EQ(counts.FolderGone, c.FolderGone);
        EXPECT_EQ(counts.Total, 4);
        EXPECT_EQ(counts.Found, c.Found);
        EXPECT_EQ(counts.NotFound, 0);
        EXPECT_EQ(counts.Skipped, c.Skipped);
        EXPECT_EQ(counts.Saved, c.Saved);
        const int songs[] = {2, 4, 5, 6};
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(list.Nodes[static_cast<size_t>(songs[i])].Image, c.Images[i]) << i;
        for (const TFileNode& node : list.Nodes) EXPECT_EQ(node.Note, TNodeNote::None) << WideToUtf8(node.Caption);

        // The moved folder holds its songs as they were and what was written
        // before it went; nothing took the lyric's name elsewhere.
        EXPECT_EQ(qvtest::FolderNames(c.BNow), c.InB);
        EXPECT_EQ(songBytes(c.BNow), songsOfB);
        EXPECT_FALSE(qvtest::FileExists(c.WrittenLrc));
        ASSERT_TRUE(::MoveFileW(c.To.c_str(), c.From.c_str()));
        EXPECT_EQ(qvtest::FolderNames(music.File(L"가")), (std::vector<std::wstring>{L"1 first.lrc", L"1 first.mp3"}));
        EXPECT_EQ(qvtest::FolderNames(music.Path()),
                  c.FolderGone ? (std::vector<std::wstring>{L"4 last.ogg", L"가", L"나"})
                               : (std::vector<std::wstring>{L"4 last.lrc", L"4 last.ogg", L"가", L"나"}));
        for (const wchar_t* lrc : {L"가\\1 first.lrc", L"나\\2 checksum.lrc", L"4 last.lrc"}) ::DeleteFileW(music.File(lrc).c_str());
    }
}

// Presses a run button and, once the probe has answered five times that
// the folder is still being listed, stops the listing from another thread
// as `how` says (delayMs later): the abort button's click; Tab from the run
// button to the abort button, then Enter, as a keyboard user does; or a
// quit message. Returns the summary, when one was shown (a quit ends it
// unread); `interrupted` tells whether the listing ran long enough to be
// stopped.
std::vector<std::wstring> FolderSearchTest::RunInterruptedWhileListing(int button, Interruption how,
                                                                       bool& interrupted, DWORD delayMs) {
    ListingProbe probe(form);
    HWND runButton = form->Control(button);
    HWND abortButton = form->Control(IDC_btnAbort);
    const AbortWatch abortWatch(abortButton);
    const DWORD windowThread = ::GetCurrentThreadId();
    // The user pressed the run button with the keyboard: it has the focus.
    probe.FocusAfter(runButton);
    std::atomic<bool> runEnded{false}, answered{false}, finished{false}, tabbed{false};
    std::thread interrupter([&] {
        const ULONGLONG until = ::GetTickCount64() + 60000;
        int answers = 0;
        while (!runEnded && ::GetTickCount64() < until) {
            DWORD_PTR listing = 0;
            if (::SendMessageTimeoutW(probe.Handle(), WM_APP, 0, 0, SMTO_NORMAL, 5000, &listing) && listing &&
                ++answers == 5) {
                answered = true;
                ::Sleep(delayMs);
                if (how == Interruption::QuitMessage) {
                    ::PostThreadMessageW(windowThread, WM_QUIT, 3, 0);
                } else if (how == Interruption::AbortButton) {
                    ::PostMessageW(::GetParent(abortButton), WM_COMMAND, MAKEWPARAM(IDC_btnAbort, BN_CLICKED),
                                   reinterpret_cast<LPARAM>(abortButton));
                } else {
                    // Another test program may take the activation, and the
                    // focus with it, before a posted key is taken: the Tab
                    // is tried again from the run button when the focus
                    // went meanwhile, and Enter goes to the abort button
                    // focused anew until the page took its command.
                    for (int attempt = 0; attempt < 5 && !tabbed; ++attempt) {
                        probe.FocusAfter(runButton);
                        PostKey(runButton, VK_TAB);
                        for (int wait = 0; wait < 500 && !tabbed; ++wait) {
                            tabbed = probe.FocusAfter(nullptr) == abortButton;
                            if (!tabbed) ::Sleep(1);
                        }
                    }
                    for (int attempt = 0; attempt < 5 && tabbed && !abortWatch.Pressed() && !runEnded; ++attempt) {
                        PostKey(probe.FocusAfter(abortButton), VK_RETURN);
                        for (int wait = 0; wait < 500 && !abortWatch.Pressed() && !runEnded; ++wait) ::Sleep(1);
                    }
                }
                break;
            }
            ::Sleep(1);
        }
        finished = true;
    });
    const std::vector<std::wstring> summary = Run(button);
    runEnded = true;
    while (!finished) qvtest::PumpMessages(10);
    interrupter.join();
    interrupted = answered;
    if (how == Interruption::Keyboard) {
        EXPECT_TRUE(tabbed) << "Tab did not reach the abort button";
        EXPECT_TRUE(abortWatch.Pressed()) << "Enter did not reach the abort button";
    }
    return summary;
}

// A large tree whose one audio file lies deep in its last folder: while it
// is listed the window answers a message sent from another thread, and the
// abort button, the keyboard or a quit message ends the listing before any
// file was listed. No file is searched, and the summary (not the message
// that the folder has no audio files) shows that none was. The next run
// lists the whole tree.
TEST_F(FolderSearchTest, TheWindowAnswersWhileATreeIsListedAndAnAbortEndsTheListing) {
    // Folders cost the listing most: 80 with 50 empty ones in each, listed
    // one after the other, then the last one with the music file (enough
    // for the keyboard's Tab and Enter to land while it is listed, also on
    // a machine busy with other test programs).
    constexpr int Outer = 80, Inner = 50;
    for (int i = 0; i < Outer; ++i) {
        const std::wstring outer = L"folder " + std::to_wstring(i);
        ASSERT_TRUE(::CreateDirectoryW(music.File(outer).c_str(), nullptr));
        for (int j = 0; j < Inner; ++j)
            ASSERT_TRUE(::CreateDirectoryW(music.File(outer + L"\\" + std::to_wstring(j)).c_str(), nullptr));
    }
    ASSERT_TRUE(::CreateDirectoryW(music.File(L"zz last").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(music.File(L"zz last\\deep").c_str(), nullptr));
    music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"zz last\\deep\\song.mp3");
    const size_t fullTree = 1 + Outer + Outer * Inner + 2 + 1;

    const struct {
        const char* Name;
        Interruption How;
    } interruptions[] = {{"the abort button", Interruption::AbortButton},
                         {"Tab to the abort button and Enter", Interruption::Keyboard},
                         {"a quit message", Interruption::QuitMessage}};
    for (const auto& interruption : interruptions) {
        SCOPED_TRACE(interruption.Name);
        bool interrupted = false;
        const std::vector<std::wstring> summary =
            RunInterruptedWhileListing(IDC_btnSearchFolder, interruption.How, interrupted);
        EXPECT_TRUE(interrupted);
        // Stopped before the last folder, and no file searched.
        const std::vector<TreeNode> tree = Tree();
        EXPECT_LT(tree.size(), fullTree);
        for (const TreeNode& node : tree)
            EXPECT_TRUE(node.Image == niFolder || node.Image == niFolderWithFiles || node.Image == niPending)
                << WideToUtf8(node.Caption) << " " << node.Image;
        MSG quit{};
        const bool quitKept = ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        if (interruption.How == Interruption::QuitMessage) {
            // Kept for the program's own loop (the summary, shown meanwhile,
            // ended with it, unread).
            EXPECT_TRUE(quitKept);
            EXPECT_EQ(quit.wParam, 3u);
            qvtest::DialogDriver::Clear();
        } else {
            EXPECT_FALSE(quitKept);
            // No file listed, none searched, found or saved.
            EXPECT_EQ(summary, (std::vector<std::wstring>{L"0", L"0", L"0", L"0", L"0", L"0", L"0"}));
        }
    }

    // Nothing stops the next run: the whole tree, its one file searched.
    const std::vector<std::wstring> summary = Run(IDC_btnSearchFolder);
    EXPECT_EQ(Tree().size(), fullTree);
    ASSERT_EQ(summary.size(), 7u);
    EXPECT_EQ(summary[0], L"1");
    EXPECT_EQ(summary[2], L"1");
}

// A flat folder, so the first node after the folder is a file: an abort
// while it is listed still searches no file, and the saving run writes no
// .lrc file although every file's lyric would be found.
TEST_F(FolderSearchTest, AnAbortWhileAFlatFolderIsListedSearchesNoFile) {
    constexpr int Files = 30000;
    const std::wstring first = music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"00000.mp3");
    AddLyric(L"Artist A", L"Title A", L"Album A", LinesA, Checksum(first));
    // The same file under many names, made and removed by the host at once
    // (through Wine each would cost a round trip).
    struct TLinksGone {
        std::wstring Folder;
        ~TLinksGone() { qvtest::RunHostCommand("find " + HostQuoted(Folder) + " -name '*.mp3' -links +1 -delete"); }
    } linksGone{music.Path()};
    std::string out;
    ASSERT_EQ(qvtest::RunHostCommand("python3 -c \"import os,sys; [os.link(sys.argv[1], '%s/%05d.mp3' % (sys.argv[2], i)) "
                                     "for i in range(1, int(sys.argv[3]))]\" " +
                                         HostQuoted(first) + " " + HostQuoted(music.Path()) + " " + std::to_string(Files),
                                     &out),
              0)
        << out;
    // The folder is read whole before its first entry is looked at: the
    // abort comes a little later each time until it lands after a file was
    // listed (and well before the listing would end).
    ULONGLONG listing = ::GetTickCount64();
    ASSERT_EQ(ListFolder(music.Path(), true).FileCount(), Files);
    listing = ::GetTickCount64() - listing;
    std::vector<std::wstring> summary;
    std::vector<TreeNode> tree;
    for (DWORD delay = 0; delay < listing && tree.size() <= 1; delay += static_cast<DWORD>(listing / 20) + 1) {
        bool interrupted = false;
        summary = RunInterruptedWhileListing(IDC_btnSearchNSave, Interruption::AbortButton, interrupted, delay);
        EXPECT_TRUE(interrupted);
        tree = Tree();
    }
    ASSERT_GT(tree.size(), 1u) << "no file listed before the abort";
    EXPECT_LT(tree.size(), static_cast<size_t>(Files) + 1);
    for (size_t i = 1; i < tree.size(); ++i) EXPECT_EQ(tree[i].Image, niPending) << WideToUtf8(tree[i].Caption);
    // The files listed; none searched, found or saved.
    ASSERT_EQ(summary.size(), 7u);
    EXPECT_EQ(summary[0], std::to_wstring(tree.size() - 1));
    EXPECT_EQ(std::vector<std::wstring>(summary.begin() + 1, summary.end()),
              (std::vector<std::wstring>{L"0", L"0", L"0", L"0", L"0", L"0"}));
    WIN32_FIND_DATAW found{};
    UniqueFindHandle lrc(::FindFirstFileW(music.File(L"*.lrc").c_str(), &found));
    EXPECT_FALSE(lrc) << WideToUtf8(found.cFileName);
}

TEST_F(FolderSearchTest, SearchOnlyWritesNothingAndStillCountsFilesWithoutTitle) {
    const std::wstring found = music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"a found.mp3");
    music.CopyFixture(L"ogg-oggenc.ogg", L"b rain.ogg");
    music.CopyFixture(L"mp3-mpeg1-cbr-stereo.mp3", L"c notag.mp3");
    AddLyric(L"Artist A", L"Title A", L"Album A", LinesA, Checksum(found));
    AddLyric(L"Quenvarel Demo", L"Evening Rain", L"Rain 1", RainFirst);  // no second search here
    MessageAnswers answers;
    const std::vector<std::wstring> summary = Run(IDC_btnSearchFolder);
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"3", L"0", L"3", L"1", L"2", L"1", L"0"}));
    const std::vector<TreeNode> tree = Tree();
    ASSERT_EQ(tree.size(), 4u);
    EXPECT_EQ(tree[1], (TreeNode{L"a found.mp3", niFoundNotSaved}));
    EXPECT_EQ(tree[2], (TreeNode{L"b rain.ogg", niNoLyrics}));
    EXPECT_EQ(tree[3], (TreeNode{L"c notag.mp3", niNoTagTitle}));
    for (const wchar_t* lrc : {L"a found.lrc", L"b rain.lrc", L"c notag.lrc"})
        EXPECT_FALSE(qvtest::FileExists(music.File(lrc))) << WideToUtf8(lrc);
    EXPECT_TRUE(answers.Calls.empty());
}

TEST_F(FolderSearchTest, ExcludedFilesAreSkippedAndKeptFilesAreNotAskedFor) {
    const std::wstring excluded = music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"a excluded.mp3");
    const std::wstring kept = music.CopyFixture(L"flac-picture.flac", L"b kept.flac");
    ASSERT_TRUE(qvtest::WriteFileBytes(music.File(L"a excluded.lrc"), "mine"));
    // With the specified folder the .lrc files go there, and it is there
    // that an existing one is looked for.
    qvtest::TempDir lyrics;
    ASSERT_TRUE(qvtest::WriteFileBytes(lyrics.File(L"b kept.lrc"), "kept"));
    AddLyric(L"Artist A", L"Title A", L"Album A", LinesA, Checksum(excluded));
    AddLyric(L"Artist B", L"Title B", L"Album B", LinesB, Checksum(kept));
    TTagOptions& options = TagOptionForm->Options();
    options.ExcludeHasLyricsFile = true;
    options.OverwriteOption = TOverwriteOption::Skip;
    MessageAnswers answers;

    // A missing save folder stops the run before it starts.
    options.SaveInSpecified = true;
    options.LyricsFolder = lyrics.File(L"gone");
    HWND page = ::GetParent(form->Control(IDC_btnSearchNSave));
    qvtest::ClickButton(page, IDC_btnSearchNSave);
    ASSERT_EQ(answers.Calls.size(), 1u);
    EXPECT_EQ(answers.Calls[0].Text, L"가사파일 저장용으로 설정된 폴더가 존재하지 않습니다.\n\n옵션 설정화면에서 가사파일 저장 "
                                     L"폴더를 재설정하십시요.");
    EXPECT_FALSE(form->SearchBusy());

    options.LyricsFolder = lyrics.Path();
    ASSERT_TRUE(qvtest::WriteFileBytes(lyrics.File(L"a excluded.lrc"), "mine too"));
    // Both have an .lrc file in the save folder: both skipped, unsearched.
    std::vector<std::wstring> summary = Run(IDC_btnSearchNSave);
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"2", L"2", L"0", L"0", L"0", L"0", L"0"}));
    std::vector<TreeNode> tree = Tree();
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[1], (TreeNode{L"a excluded.mp3", niPending}));
    EXPECT_EQ(tree[2], (TreeNode{L"b kept.flac", niPending}));

    // Not excluded, but kept: found, not written, nothing asked.
    options.ExcludeHasLyricsFile = false;
    summary = Run(IDC_btnSearchNSave);
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"2", L"0", L"2", L"2", L"0", L"0", L"0"}));
    tree = Tree();
    EXPECT_EQ(tree[1], (TreeNode{L"a excluded.mp3", niFoundNotSaved}));
    EXPECT_EQ(tree[2], (TreeNode{L"b kept.flac", niFoundNotSaved}));
    EXPECT_EQ(qvtest::ReadFileBytes(lyrics.File(L"b kept.lrc")), "kept");
    EXPECT_EQ(qvtest::ReadFileBytes(lyrics.File(L"a excluded.lrc")), "mine too");
    EXPECT_FALSE(qvtest::FileExists(music.File(L"b kept.lrc")));
    EXPECT_EQ(answers.Calls.size(), 1u);
}

TEST_F(FolderSearchTest, StoppingSecondSearchesOnceAndTheAutomaticChoice) {
    music.CopyFixture(L"ogg-oggenc.ogg", L"a rain.ogg");
    music.CopyFixture(L"flac-picture.flac", L"b river.flac");
    const std::vector<std::wstring> wellTimed = {L"[00:01.00]1", L"[00:02.00]2", L"[00:03.00]3", L"[00:04.00]4",
                                                 L"[00:05.00]5"};
    const std::vector<std::wstring> tooShort = {L"[00:01.00]1", L"[00:02.00]2"};
    AddLyric(L"Quenvarel Demo", L"Evening Rain", L"Short Rain", tooShort);
    AddLyric(L"Quenvarel Demo", L"Evening Rain", L"Timed Rain", wellTimed);
    AddLyric(L"Quenvarel Demo", L"River Song", L"Short River", tooShort);

    // The user ticks "2차 검색 중단" in the first dialog and skips: the second
    // file gets no second search.
    qvtest::DialogDriver::Arm(L"가사 선택 / 저장", [](HWND dialog) {
        ::SendMessageW(::GetDlgItem(dialog, IDC_LyricsSel_cbStopSearch), BM_SETCHECK, BST_CHECKED, 0);
        qvtest::ClickButton(dialog, IDC_LyricsSel_cbStopSearch);
        qvtest::ClickButton(dialog, IDC_LyricsSel_btnCancel);
    });
    std::vector<std::wstring> summary = Run(IDC_btnSearchNSave);
    EXPECT_EQ(qvtest::DialogDriver::PendingCount(), 0u);
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"2", L"0", L"2", L"1", L"1", L"0", L"0"}));
    std::vector<TreeNode> tree = Tree();
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[1].Image, niFoundNotSaved);
    EXPECT_EQ(tree[2].Image, niNoLyrics);

    // The next saving run unticks the box; now the program chooses: the well
    // timed rain lyric whatever the order, and nothing for the river.
    TagOptionForm->Options().AutoSelect = true;
    for (int first : {0, 1}) {
        const TRandomSource previous = SetRandomSource([first](int n) { return first % n; });
        ::DeleteFileW(music.File(L"a rain.lrc").c_str());
        summary = Run(IDC_btnSearchNSave);
        SetRandomSource(previous);
        EXPECT_EQ(summary, (std::vector<std::wstring>{L"2", L"0", L"2", L"2", L"0", L"0", L"1"})) << first;
        tree = Tree();
        EXPECT_EQ(tree[1].Image, niSaved);
        EXPECT_EQ(tree[2].Image, niFoundNotSaved);
        EXPECT_EQ(qvtest::ReadFileBytes(music.File(L"a rain.lrc")),
                  LrcBytes(L"Quenvarel Demo", L"Evening Rain", L"Timed Rain", wellTimed));
        EXPECT_FALSE(qvtest::FileExists(music.File(L"b river.lrc")));
    }
}

TEST_F(FolderSearchTest, AmpersandsInTagsAreSearchedAndWrittenAsTheyAre) {
    // Through the real client and service: a title search of "A &amp; B"
    // would find nothing stored under "A & B", and the reply's fields come
    // as XML text that the .lrc header must not keep.
    const std::wstring file = music.CopyFixture(L"ogg-oggenc.ogg", L"amp.ogg");
    {
        TOggVorbis ogg;
        ASSERT_TRUE(ogg.ReadFromFile(file));
        ogg.Artist = L"Tom & Jerry";
        ogg.Title = L"Rock & Roll <Live>";
        ASSERT_TRUE(ogg.SaveTag(file));
    }
    const std::vector<std::wstring> wellTimed = {L"[00:01.00]1", L"[00:02.00]2", L"[00:03.00]3", L"[00:04.00]4",
                                                 L"[00:05.00]5"};
    AddLyric(L"Tom & Jerry", L"Rock & Roll <Live>", L"Live & Loud", wellTimed);
    TagOptionForm->Options().AutoSelect = true;
    const std::vector<std::wstring> summary = Run(IDC_btnSearchNSave);
    EXPECT_EQ(summary, (std::vector<std::wstring>{L"1", L"0", L"1", L"1", L"0", L"0", L"1"}));
    EXPECT_EQ(qvtest::ReadFileBytes(music.File(L"amp.lrc")),
              LrcBytes(L"Tom & Jerry", L"Rock & Roll <Live>", L"Live & Loud", wellTimed));
}

TEST_F(FolderSearchTest, TheFolderPickerSetsTheFolderAndARunNeedsOne) {
    MessageAnswers answers;
    form->SetLastFolder(L"");
    HWND page = ::GetParent(form->Control(IDC_btnSearchNSave));
    qvtest::ClickButton(page, IDC_btnSearchFolder);
    ASSERT_EQ(answers.Calls.size(), 1u);
    EXPECT_EQ(answers.Calls[0].Text, L"검색할 폴더가 설정되어 있지 않습니다.\n\n\"폴더 변경\" 버턴을 이용하여 검색할 폴더를 "
                                     L"설정하십시요.");
    EXPECT_EQ(answers.Calls[0].Caption, L"확인");

    std::wstring title;
    const BrowseFolderHandler previous = SetBrowseFolderHandler([&](TBrowseFolder& picker) {
        title = picker.Title;
        picker.Path = music.Path();
        return true;
    });
    qvtest::ClickButton(page, IDC_btnFolderSel);
    SetBrowseFolderHandler(previous);
    EXPECT_EQ(title, L"가사를 검색할 폴더를 지정합니다.");
    EXPECT_EQ(form->LastFolder(), music.Path());
    EXPECT_EQ(TagOptionForm->GetLastFolder(), music.Path());
    EXPECT_FALSE(WindowText(form->Control(IDC_edFolder)).empty());

    // An empty folder: no run.
    qvtest::ClickButton(page, IDC_btnSearchFolder);
    ASSERT_EQ(answers.Calls.size(), 2u);
    EXPECT_EQ(answers.Calls[1].Text, L"지정한 폴더(또는 하위 폴더)에 MP3 파일이 없습니다.");
    EXPECT_FALSE(::IsWindowVisible(form->Control(IDC_ProgressBar)));
}

// A run's folder the settings cannot keep is used as chosen, and the user is
// told so on choosing it.
TEST_F(FolderSearchTest, AFolderTheSettingsCannotKeepIsUsedAndToldWhenChosen) {
    const qvtest::EmptiedByHostAtEnd emptied{music.Path()};
    ASSERT_TRUE(qvtest::MakeFolderUnderByteName(music.Path(), "\xE0\xB8\x81: Live"));
    const std::wstring unkept = music.File(L"\x0E01: Live");
    HWND page = ::GetParent(form->Control(IDC_btnSearchNSave));
    for (const std::wstring& folder : {unkept, music.Path()}) {
        SCOPED_TRACE(WideToUtf8(folder));
        MessageAnswers answers;
        const BrowseFolderHandler previous = SetBrowseFolderHandler([&](TBrowseFolder& picker) {
            picker.Path = folder;
            return true;
        });
        qvtest::ClickButton(page, IDC_btnFolderSel);
        SetBrowseFolderHandler(previous);
        EXPECT_EQ(form->LastFolder(), folder);
        EXPECT_EQ(TagOptionForm->GetLastFolder(), folder);
        const std::vector<std::wstring> expected =
            folder == unkept ? std::vector<std::wstring>{UnkeptFolderMessage(unkept)} : std::vector<std::wstring>{};
        std::vector<std::wstring> texts;
        for (const auto& call : answers.Calls) texts.push_back(call.Text);
        EXPECT_EQ(texts, expected);
    }
}

// After a restart, a run's folder or lyrics folder the settings could not
// keep is never looked for: the run does not start, names it as the
// settings spell it and says how to choose it again. Nothing goes into a
// sibling literally named as it is spelt (which its short name reaches),
// nor anywhere else. Chosen again, it is used.
TEST_F(FolderSearchTest, AFolderTheSettingsCouldNotKeepIsAskedForAgainAfterARestart) {
    const qvtest::EmptiedByHostAtEnd emptied{music.Path()};
    // Below a name Windows forbids the system gives no short form: the
    // settings can only spell "What?\<Thai> Live" as "What?\? Live".
    for (const char* folder : {"What?", "What?/\xE0\xB8\x81 Live", "What?/? Live", "What?/\xE0\xB8\x81 Lyrics",
                               "What?/? Lyrics", "Plain"})
        ASSERT_TRUE(qvtest::MakeFolderUnderByteName(music.Path(), folder));
    const std::wstring liveLyric = PlaceSong("What?/\xE0\xB8\x81 Live/song.mp3", 0);
    PlaceSong("What?/? Live/song.mp3", 1);
    const std::wstring plainLyric = PlaceSong("Plain/song.mp3", 2);
    const struct {
        std::wstring Folder, LyricsFolder;  // LyricsFolder empty: beside the songs
        std::wstring Spelt;                 // how the run names the one not kept
        const wchar_t* ChooseAgain;
        const char* Written;                // where the .lrc goes once it is chosen again
        const std::wstring& Lyric;
    } cases[] = {
        {music.File(L"What?\\\x0E01 Live"), L"", music.File(L"What?\\? Live"),
         L"\"폴더 변경\" 버턴으로 검색할 폴더를 다시 고르십시요.", "What?/\xE0\xB8\x81 Live/song.lrc", liveLyric},
        {music.File(L"Plain"), music.File(L"What?\\\x0E01 Lyrics"), music.File(L"What?\\? Lyrics"),
         L"옵션 설정화면의 \"폴더 설정\" 버턴으로 가사파일 저장 폴더를 다시 고르십시요.",
         "What?/\xE0\xB8\x81 Lyrics/song.lrc", plainLyric},
    };
    TagOptionForm->Options().OverwriteOption = TOverwriteOption::Overwrite;
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Folder + L" / " + c.LyricsFolder));
        auto choose = [&] {
            form->SetLastFolder(c.Folder);
            TagOptionForm->SetLastFolder(c.Folder);
            TagOptionForm->Options().SaveInSpecified = !c.LyricsFolder.empty();
            TagOptionForm->Options().LyricsFolder = c.LyricsFolder;
        };
        choose();
        ASSERT_NO_FATAL_FAILURE(Restart());
        const std::vector<std::string> before = qvtest::HostFileList(music.Path());
        {
            MessageAnswers answers;
            EXPECT_TRUE(Run(IDC_btnSearchNSave).empty());
            qvtest::DialogDriver::Clear();
            EXPECT_EQ(qvtest::HostFileList(music.Path()), before) << "nothing written";
            ASSERT_EQ(answers.Calls.size(), 1u);
            const std::wstring& told = answers.Calls[0].Text;
            EXPECT_NE(told.find(L"전에 고른 폴더는 설정에 남길 수 없는 이름이어서"), std::wstring::npos) << WideToUtf8(told);
            EXPECT_NE(told.find(L"\n  -> " + c.Spelt + L"\n"), std::wstring::npos) << WideToUtf8(told);
            EXPECT_NE(told.find(c.ChooseAgain), std::wstring::npos) << WideToUtf8(told);
        }
        choose();
        MessageAnswers answers;
        EXPECT_EQ(Run(IDC_btnSearchNSave), (std::vector<std::wstring>{L"1", L"0", L"1", L"1", L"0", L"0", L"1"}))
            << service.Log();
        EXPECT_TRUE(answers.Calls.empty());
        EXPECT_EQ(HostText(c.Written), c.Lyric);
    }
    EXPECT_EQ(qvtest::HostFilesEndingIn(music.Path(), ".lrc").size(), 2u);
}

TEST_F(FolderSearchTest, TheTreeMenuOffersTagEditingOnAFileFromTheMouseAndTheKeyboard) {
    music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"a.mp3");
    music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"b.mp3");
    Run(IDC_btnSearchFolder);
    HWND tree = form->Control(IDC_FileTree);
    HWND page = ::GetParent(tree);
    HTREEITEM root = TreeView_GetRoot(tree);
    HTREEITEM first = TreeView_GetChild(tree, root);
    HTREEITEM second = TreeView_GetNextSibling(tree, first);
    ASSERT_NE(second, nullptr);

    // Opens the menu in one of the ways below and reads it, with the place
    // it came up at, before closing it. The menu runs its own loop: the
    // opening returns once it is closed.
    struct TMenu {
        std::vector<std::wstring> Items;
        POINT At{};
    };
    static TMenu shown;
    static int ticksLeft;
    auto openMenu = [&](const std::function<void()>& open) {
        shown = TMenu{};
        ticksLeft = 250;
        // Only this thread's menu: another program may show one meanwhile.
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
            HWND menu = ThreadWindowOfClass(L"#32768");
            if (!menu && --ticksLeft > 0) return;
            HMENU handle = menu ? reinterpret_cast<HMENU>(::SendMessageW(menu, MN_GETHMENU, 0, 0)) : nullptr;
            for (int i = 0; handle && i < ::GetMenuItemCount(handle); ++i) {
                wchar_t text[64] = {};
                ::GetMenuStringW(handle, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
                shown.Items.push_back(text);
            }
            RECT rc{};
            if (menu && ::GetWindowRect(menu, &rc)) shown.At = POINT{rc.left, rc.top};
            ticksLeft = 0;
            ::EndMenu();
        });
        open();
        ::KillTimer(nullptr, timer);
        return shown;
    };
    // The screen point under the node's caption, where a keyboard menu opens.
    auto underCaption = [&](HTREEITEM node) {
        RECT rc{};
        TreeView_GetItemRect(tree, node, &rc, TRUE);
        POINT at{rc.left, rc.bottom};
        ::ClientToScreen(tree, &at);
        return at;
    };
    // The right click: the tree tells its page. The cursor is shared by every
    // program on the desktop: a test program beside this one (the cp949 run
    // of this very test) may move it, so the place-and-click holds a lock
    // they share.
    auto rightClick = [&](HTREEITEM node) {
        RECT rc{};
        TreeView_GetItemRect(tree, node, &rc, TRUE);
        POINT at{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ::ClientToScreen(tree, &at);
        CursorLock cursor;
        EXPECT_TRUE(cursor.Held());
        ::SetCursorPos(at.x, at.y);
        POINT now{};
        ::GetCursorPos(&now);
        EXPECT_TRUE(now.x == at.x && now.y == at.y);
        NMHDR header{tree, IDC_FileTree, static_cast<UINT>(NM_RCLICK)};
        return openMenu([&] { ::SendMessageW(page, WM_NOTIFY, IDC_FileTree, reinterpret_cast<LPARAM>(&header)); });
    };
    EXPECT_EQ(rightClick(second).Items, (std::vector<std::wstring>{L"태그 편집"}));
    EXPECT_EQ(TreeView_GetSelection(tree), second);
    // A folder node is selected but offers nothing.
    EXPECT_TRUE(rightClick(root).Items.empty());
    EXPECT_EQ(TreeView_GetSelection(tree), root);

    // From the keyboard the menu opens once, on the selected node, under its
    // caption.
    const struct {
        const char* Way;
        void (*Press)(HWND tree);
    } keys[] = {
        {"Shift+F10",
         [](HWND t) {
             BYTE state[256] = {};
             ::GetKeyboardState(state);
             const BYTE shift = state[VK_SHIFT];
             state[VK_SHIFT] = 0x80;
             ::SetKeyboardState(state);
             ::SendMessageW(t, WM_SYSKEYDOWN, VK_F10, 1);
             state[VK_SHIFT] = shift;
             ::SetKeyboardState(state);
         }},
        {"the menu key",
         [](HWND t) {
             ::SendMessageW(t, WM_KEYDOWN, VK_APPS, 1);
             ::SendMessageW(t, WM_KEYUP, VK_APPS, 0xC0000001);
         }},
        {"WM_CONTEXTMENU", [](HWND t) { ::SendMessageW(t, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(t), -1); }},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.Way);
        TreeView_SelectItem(tree, first);
        const TMenu menu = openMenu([&] { key.Press(tree); });
        EXPECT_EQ(menu.Items, (std::vector<std::wstring>{L"태그 편집"}));
        const POINT at = underCaption(first);
        EXPECT_EQ(menu.At.x, at.x);
        EXPECT_EQ(menu.At.y, at.y);
        EXPECT_EQ(TreeView_GetSelection(tree), first);
        // On a folder node, and while a run is busy: no menu.
        TreeView_SelectItem(tree, root);
        EXPECT_TRUE(openMenu([&] { key.Press(tree); }).Items.empty());
        TreeView_SelectItem(tree, first);
        form->SetBusy(true);
        EXPECT_TRUE(openMenu([&] { key.Press(tree); }).Items.empty());
        form->SetBusy(false);
    }
}

TEST_F(FolderSearchTest, TheOptionsShownBeforeARunDecideIt) {
    music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"top.mp3");
    ASSERT_TRUE(::CreateDirectoryW(music.File(L"sub").c_str(), nullptr));
    music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"sub\\below.mp3");
    TagOptionForm->Options().ShowOptionOnSearch = true;
    bool folderPageShown = false;
    // The user unticks "include subfolders" on the page the run opens.
    qvtest::DialogDriver::Arm(L"옵션 설정", [&](HWND dialog) {
        HWND subfolders = TagOptionForm->Control(IDC_cbIncSubFolder);
        folderPageShown = ::IsWindowVisible(subfolders) != FALSE;
        ::SendMessageW(subfolders, BM_SETCHECK, BST_UNCHECKED, 0);
        ::SendMessageW(::GetParent(subfolders), WM_COMMAND, MAKEWPARAM(IDC_cbIncSubFolder, BN_CLICKED),
                       reinterpret_cast<LPARAM>(subfolders));
        qvtest::ClickButton(dialog, IDC_TagOption_btnClose);
    });
    const std::vector<std::wstring> summary = Run(IDC_btnSearchFolder);
    EXPECT_TRUE(folderPageShown);
    EXPECT_EQ(summary.size(), 7u);
    EXPECT_FALSE(TagOptionForm->Options().IncSubFolder);
    const std::vector<TreeNode> tree = Tree();
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[1].Caption, L"top.mp3");
}

// What file permissions refuse, met as an ordinary user meets it: a song of
// mode 000, folders of modes 000 and 111, a song of mode 444 in a folder of
// mode 555. No box stops the run; the readable song gets its own lyric; the
// message after the summary names each refused one with its reason. Every
// file and mode stays as it was.
TEST_F(FolderSearchTest, WhatPermissionsRefuseIsToldAfterTheSummaryWithoutStoppingTheRun) {
    QV_NEEDS_PERMISSIONS();
    for (const wchar_t* folder : {L"ok", L"noread", L"nolist", L"rofolder"}) ASSERT_TRUE(::CreateDirectoryW(music.File(folder).c_str(), nullptr));
    const std::wstring openLyric = PlaceSong("ok/Open.mp3", 0);
    PlaceSong("Locked.mp3", 1);
    PlaceSong("noread/Hidden.mp3", 2);
    PlaceSong("nolist/Unlisted.mp3", 3);
    PlaceSong("rofolder/Fixed.mp3", 4);
    const std::vector<std::string> before = qvtest::HostFileList(music.Path());
    std::vector<std::unique_ptr<qvtest::HostMode>> modes;
    for (const auto& [name, mode] : std::vector<std::pair<const wchar_t*, const char*>>{
             {L"Locked.mp3", "000"}, {L"noread", "000"}, {L"nolist", "111"}, {L"rofolder\\Fixed.mp3", "444"},
             {L"rofolder", "555"}})
        modes.push_back(std::make_unique<qvtest::HostMode>(music.File(name), mode));

    // Three songs listed: one saved, one found and not written, one skipped.
    const std::wstring told = SavingRunTold(
        {L"3", L"1", L"2", L"2", L"0", L"0", L"1"},
        {
            L"읽을 권한이 없어 목록을 읽을 수 없는 폴더: 2개\n  -> nolist\n  -> noread\n",
            L"읽을 권한이 없어 검색하지 않은 파일: 1개\n  -> Locked.mp3\n  파일의 권한을 확인한 뒤 다시 검색하십시오.\n",
            L"가사를 찾았지만 쓸 권한이 없거나 읽기 전용 디스크라 가사 파일을 쓰지 못한 파일: 1개\n  -> rofolder\\Fixed.mp3\n",
        });
    EXPECT_EQ(HostText("ok/Open.lrc"), openLyric);
    EXPECT_EQ(told.find(L"남은 공간"), std::wstring::npos) << "permissions, not room" << WideToUtf8(told);

    modes.clear();
    std::vector<std::string> after = qvtest::HostFileList(music.Path());
    EXPECT_EQ(TakeLrcFiles(after), std::vector<std::string>{"ok/Open.lrc"});
    EXPECT_EQ(after, before);
}

// What other programs hold, as a tagger or a download holds a song (writing
// it, sharing reading and writing) and players read lyrics (sharing reading
// and writing, one even the file's removal, which Wine's move over an open
// file refuses all the same): the held song is skipped and named after the
// summary as held, never searched nor counted not found; each held .lrc is
// named held; the free song gets its lyric. Nothing held changes.
TEST_F(FolderSearchTest, WhatAnotherProgramHoldsIsToldHeldAfterTheSummary) {
    const std::wstring freeLyric = PlaceSong("Free.mp3", 0);
    PlaceSong("Written.mp3", 1);
    PlaceSong("Playing.mp3", 2);
    PlaceSong("Sharing.mp3", 3);
    for (const wchar_t* lrc : {L"Playing.lrc", L"Sharing.lrc"})
        ASSERT_TRUE(qvtest::WriteFileBytes(music.File(lrc), "old lyric"));
    const std::string song = qvtest::ReadFileBytes(music.File(L"Written.mp3"));
    const UniqueFileHandle writer(::CreateFileW(music.File(L"Written.mp3").c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    const UniqueFileHandle player(::CreateFileW(music.File(L"Playing.lrc").c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    const UniqueFileHandle sharer(::CreateFileW(music.File(L"Sharing.lrc").c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer && player && sharer);
    TagOptionForm->Options().OverwriteOption = TOverwriteOption::Overwrite;

    // Four listed: one skipped, three searched and found, one saved.
    SavingRunTold({L"4", L"1", L"3", L"3", L"0", L"0", L"1"},
                  {
                      L"다른 프로그램이 열고 있어 읽지 못해 검색하지 않은 파일: 1개\n  -> Written.mp3\n",
                      L"가사를 찾았지만 다른 프로그램이 가사 파일을 열고 있어 쓰지 못한 파일: 2개\n  -> Playing.mp3\n  "
                      L"-> Sharing.mp3\n",
                  });
    EXPECT_EQ(HostText("Free.lrc"), freeLyric);
    for (const wchar_t* lrc : {L"Playing.lrc", L"Sharing.lrc"})
        EXPECT_EQ(qvtest::ReadFileBytes(music.File(lrc)), "old lyric");
    EXPECT_EQ(qvtest::ReadFileBytes(music.File(L"Written.mp3")), song);
    EXPECT_EQ(qvtest::FolderNames(music.Path()).size(), 7u) << "nothing left beside them";
}

// A song folder that takes new files and lets none go (append-only): its
// song's lyric is found and cannot be written, for the new file built
// beside cannot take the .lrc name; the note after the summary says why and
// what to do, not only to check the folder. The song stays as it was; the
// folder keeps what it would not let go. An append-only folder needs root.
TEST_F(FolderSearchTest, ALyricNotWrittenIntoAnAppendOnlySongFolderIsToldSo) {
    ASSERT_TRUE(::CreateDirectoryW(music.File(L"keeping").c_str(), nullptr));
    const std::wstring freeLyric = PlaceSong("Free.mp3", 0);
    PlaceSong("keeping/Kept.mp3", 1);
    const std::string song = qvtest::ReadFileBytes(music.File(L"keeping\\Kept.mp3"));
    const qvtest::HostAppendOnly appendOnly(music.File(L"keeping"));
    QV_NEEDS_APPEND_ONLY(appendOnly);

    const std::wstring told = SavingRunTold(
        {L"2", L"0", L"2", L"2", L"0", L"0", L"1"},
        {
            L"가사를 찾았지만 폴더가 파일을 바꾸지 못하게 되어 있어 가사 파일을 쓰지 못한 파일: 1개\n  -> "
            L"keeping\\Kept.mp3\n",
            L"(추가 전용 폴더)",
        });
    for (const wchar_t* other : {L"권한", L"이름과 폴더를 확인"})
        EXPECT_EQ(told.find(other), std::wstring::npos) << WideToUtf8(told);
    EXPECT_EQ(HostText("Free.lrc"), freeLyric);
    EXPECT_EQ(qvtest::ReadFileBytes(music.File(L"keeping\\Kept.mp3")), song);
    EXPECT_FALSE(qvtest::FileExists(music.File(L"keeping\\Kept.lrc")));
}

// A full disk is told as such, not as permissions.
TEST_F(FolderSearchTest, ALyricNotWrittenForAFullDiskSaysSo) {
    PlaceSong("Full.mp3", 0);
    const qvtest::FailingNewFiles full(4);
    MessageAnswers answers;
    Run(IDC_btnSearchNSave);
    ASSERT_EQ(answers.Calls.size(), 1u);
    const std::wstring& told = answers.Calls[0].Text;
    EXPECT_NE(told.find(L"디스크의 남은 공간이 부족해 가사 파일을 쓰지 못한 파일: 1개\n  -> Full.mp3\n"), std::wstring::npos)
        << WideToUtf8(told);
    EXPECT_EQ(told.find(L"권한"), std::wstring::npos) << WideToUtf8(told);
    EXPECT_FALSE(qvtest::FileExists(music.File(L"Full.lrc")));
}

// A saving run whose lyrics folder takes no file (mode 555), or takes new
// files and lets none go (append-only: no save's new file could take its
// place), stops before it lists, naming that folder and why, as a missing
// one does. An append-only folder needs root (chattr +a), which the test
// command keeps for root.
TEST_F(FolderSearchTest, ALyricsFolderThatCannotBeWrittenStopsTheRunAtTheStart) {
    QV_NEEDS_PERMISSIONS();
    PlaceSong("One.mp3", 0);
    const struct {
        const wchar_t* folder;
        const char* refuse;
        const char* restore;
        const wchar_t* why;
    } cases[] = {
        {L"lyrics", "chmod 555", "chmod 755", L"폴더에 쓸 권한이 없거나, 폴더가 읽기 전용 디스크"},
        {L"keeping", "chattr +a", "chattr -a", L"이 폴더는 새 파일은 받지만 있는 파일을 지우거나 바꾸지 못하게"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuse);
        const std::wstring lyrics = work.File(c.folder);
        ASSERT_TRUE(::CreateDirectoryW(lyrics.c_str(), nullptr));
        const std::string host = " " + HostQuoted(lyrics);
        if (qvtest::RunHostCommand(c.refuse + host) != 0) {
            ASSERT_NE(qvtest::RunHostCommand("test \"$(id -u)\" = 0"), 0) << "root could not " << c.refuse;
            std::printf("[  SKIPPED ] %s: needs root\n", c.refuse);
            continue;
        }
        struct TRestored {
            std::string Command;
            ~TRestored() { qvtest::RunHostCommand(Command); }
        } restored{c.restore + host};
        TagOptionForm->Options().SaveInSpecified = true;
        TagOptionForm->Options().LyricsFolder = lyrics;
        MessageAnswers answers;
        EXPECT_TRUE(Run(IDC_btnSearchNSave).empty());
        qvtest::DialogDriver::Clear();
        ASSERT_EQ(answers.Calls.size(), 1u);
        EXPECT_TRUE(answers.Calls[0].Text.starts_with(L"가사파일 저장용으로 설정된 폴더에 쓸 수 없어 검색을 시작하지 "
                                                      L"않습니다.\n  -> " + lyrics + L"\n\n" + c.why))
            << WideToUtf8(answers.Calls[0].Text);
        for (const std::wstring& name : qvtest::FolderNames(lyrics))
            EXPECT_TRUE(name.starts_with(L"~qv-write-check-")) << "only the check's own file, where none can go";
        EXPECT_EQ(TreeView_GetCount(form->Control(IDC_FileTree)), 0u) << "nothing listed";
    }
}
