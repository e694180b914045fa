// A peer's request while the user works in a modal window: the real main
// window in this process (its dialogs driven from inside their own loops),
// the lyrics service and the test peer as second processes. The request
// waits until the window is closed; the window's save writes its own file
// only; then the peer gets its one reply.
#include <gtest/gtest.h>

#include <windows.h>
#include <dlgs.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/OpenedFile.h"
#include "app/Program.h"
#include "app/TagSettings.h"
#include "base/FileDialogs.h"
#include "base/MessageBoxes.h"
#include "lyrics_client/LyricsClient.h"
#include "tag_dialogs/FLACInfoBox_HanRes.h"
#include "tag_dialogs/OGGInfoBox_HanRes.h"
#include "tags/FLACfile.h"
#include "tags/OggVorbis.h"
#include "tests/app/ShownMainWindow.h"
#include "tests/app/DialogDriver.h"
#include "tests/app/PeerTestSupport.h"
#include "tests/app/ScopedSettingsFile.h"
#include "tests/support/LyricsServiceProcess.h"
#include "tests/support/ModalDriver.h"

using namespace qv;
using namespace qvtest;

namespace {

// The audio checksum the program sends for a file.
std::string ChecksumOf(const std::wstring& file) {
    TAudioReaders readers;
    TOpenOptions options;
    options.StoredLyrics = false;
    TOpenedAudio info;
    return OpenAudioFile(file, readers, options, info) ? info.Checksum : std::string();
}

// The synchronised lyrics stored in an MP3 file's tag, joined.
std::wstring StoredLyricsOf(const std::wstring& file) {
    TAudioReaders readers;
    TOpenedAudio info;
    if (!OpenAudioFile(file, readers, TOpenOptions{}, info)) return std::wstring();
    std::wstring text;
    for (const TStoredLyric& lyric : info.StoredLyrics) text += lyric.Text;
    return text;
}

// Answers the open dialog of "save into the tag" with one file.
class TagTargetAnswer {
public:
    explicit TagTargetAnswer(const std::wstring& file) {
        FPrevious = SetFileDialogHandler([file](const FileDialogRequest&) {
            FileDialogAnswer answer;
            answer.Ok = true;
            answer.FileName = file;
            return answer;
        });
    }
    ~TagTargetAnswer() { SetFileDialogHandler(FPrevious); }

private:
    FileDialogHandler FPrevious;
};

class PeerModalTest : public ::testing::Test {
protected:
    void SetUp() override {
        mp3A = dir.CopyFixture(L"mp3-cbr-id3v23.mp3", L"a.mp3");
        mp3B = {dir.CopyFixture(L"mp3-vbr-id3v1.mp3", L"b.mp3"), L"B 앨범", {L"[00:01.00] 비 노래 가사"}};
        flacA = dir.CopyFixture(L"flac-nopadding.flac", L"a.flac");
        flacB = {dir.CopyFixture(L"flac-comments.flac", L"b.flac"), L"FLAC Album", {L"[00:00.50] the flac song"}};
        oggA = dir.CopyFixture(L"ogg-comments.ogg", L"a.ogg");
        oggB = dir.CopyFixture(L"ogg-oggenc.ogg", L"b.ogg");  // the service does not know it
        const struct {
            const wchar_t* Name;
            std::string Text;
            std::wstring File;
        } imports[] = {
            {L"a.lrc", "[ar:Peer]\n[ti:A]\n[al:A 앨범]\n[00:01.00]에이 노래 가사\n[00:02.00]둘째 줄\n", mp3A},
            {L"b.lrc", "[ar:Peer]\n[ti:B]\n[al:B 앨범]\n[00:01.00]비 노래 가사\n", mp3B.File},
            {L"f.lrc", "[ar:Peer]\n[ti:F]\n[al:FLAC Album]\n[00:00.50]the flac song\n", flacB.File},
        };
        std::string out;
        for (const auto& lyric : imports) {
            const std::string checksum = ChecksumOf(lyric.File);
            ASSERT_EQ(checksum.size(), 32u);
            ASSERT_TRUE(WriteFileBytes(dir.File(lyric.Name), lyric.Text));
            ASSERT_EQ(service.ImportLrc(dir.File(lyric.Name), checksum, &out), 0)
                << out;
        }
        ASSERT_TRUE(service.Start()) << service.Log();

        ASSERT_NO_FATAL_FAILURE(ShowMainWindow(program, form, service.Host()));
        FPreviousBoxes = SetMessageBoxHandler([this](const MessageBoxRequest& request) { return Box(request); });
    }
    void TearDown() override {
        SetMessageBoxHandler(FPreviousBoxes);
        program.DestroyForms();
        LyricsStop();
        LyricsSetHost(L"");
        PumpMessages(20);
    }

    // A message box: recorded and answered yes; the one a case waits in
    // runs a loop of its own with the main window disabled, as a real one.
    int Box(const MessageBoxRequest& request) {
        boxes.push_back(request.Text);
        if (!boxStep) return IDYES;
        ModalDriver driver(std::exchange(boxStep, nullptr), 60000);
        ::EnableWindow(request.Owner, FALSE);
        PumpUntil([&] { return driver.Finished() || driver.GaveUp(); }, 70000);
        ::EnableWindow(request.Owner, TRUE);
        return IDYES;
    }

    void Open(const std::wstring& file) {
        bool opened = false;
        form->SetupOpenedFileInfo(file, false, opened);
        ASSERT_TRUE(opened);
    }
    void Press(int id) { ::SendMessageW(form->Control(id), BM_CLICK, 0, 0); }
    // Opens the file and shows its first result.
    void OpenAndSearch(const std::wstring& file) {
        Open(file);
        Press(IDC_btnSearchbyFileID);
        ASSERT_EQ(form->LastResultCount(), 1);
    }

    TempDir dir;
    const ScopedSettingsFile settingsFile{dir.File(L"Quenvarel2.INI")};
    LyricsServiceProcess service{dir.File(L"lyrics.sqlite3")};
    TProgram program;
    TLyricsSearchForm* form = nullptr;
    std::wstring mp3A, flacA, oggA, oggB;
    TestLyric mp3B, flacB;
    std::vector<std::wstring> boxes;
    std::function<bool()> boxStep;  // the step of the next message box's loop
    std::unique_ptr<TagTargetAnswer> tagTarget;  // answers "save into the tag" while set

private:
    MessageBoxHandler FPreviousBoxes;
};

} // namespace

TEST_F(PeerModalTest, ARequestWaitsUntilTheModalWindowClosesAndItsSaveWritesItsOwnFile) {
    const std::wstring typedGenre = L"피어 장르";
    struct Case {
        const char* Name;
        std::function<void()> Prepare;      // what the user works on
        int Command;                        // the button that opens the modal window
        std::wstring Caption;               // its caption; empty for a message box
        std::function<void(HWND)> Edit;     // the user's pending edit
        std::function<void(HWND)> Confirm;  // the user's OK
        std::wstring Requested;             // the peer's file
        const TestLyric* Reply;             // its lyric; nil for the empty reply
        std::function<void()> Check;        // the window's save wrote its own file
    };
    const std::wstring lrc = dir.File(L"a.lrc saved.lrc");
    const Case cases[] = {
        {"FLAC information dialog with an edit", [&] { Open(flacA); }, IDC_btnTagEdit, L"FLAC 파일 정보 & 태그편집",
         [&](HWND d) { ::SetWindowTextW(FindControl(d, IDC_edGenre), typedGenre.c_str()); },
         [&](HWND d) { ClickControl(d, IDC_Flac_btnSaveTag); }, flacB.File, &flacB,
         [&] {
             TFLACfile flac;
             ASSERT_TRUE(flac.ReadFromFile(flacA));
             EXPECT_EQ(flac.Genre, typedGenre);
         }},
        {"Ogg information dialog with an edit", [&] { Open(oggA); }, IDC_btnTagEdit, L"Ogg 파일 정보 & 태그편집",
         [&](HWND d) { ::SetWindowTextW(FindControl(d, IDC_Tag_Genre), typedGenre.c_str()); },
         [&](HWND d) { ClickControl(d, IDC_OggBtnUpdate); }, oggB, nullptr,
         [&] {
             TOggVorbis ogg;
             ASSERT_TRUE(ogg.ReadFromFile(oggA));
             EXPECT_EQ(ogg.Genre, typedGenre);
         }},
        {"save dialog of the .lrc file", [&] { OpenAndSearch(mp3A); }, IDC_btnSaveLyrics, L"저장할 가사파일 지정",
         [&](HWND d) {
             HWND name = ::GetDlgItem(d, cmb13) ? ::GetDlgItem(d, cmb13) : ::GetDlgItem(d, edt1);
             ::SetWindowTextW(name, lrc.c_str());
         },
         [&](HWND d) { ModalDriver::Click(::GetDlgItem(d, IDOK)); }, flacB.File, &flacB,
         [&] {
             // The shown lyric's two lines, not the requested file's one.
             const std::string text = ReadFileBytes(lrc);
             EXPECT_NE(text.find("[ti:A]"), std::string::npos) << text;
             EXPECT_NE(text.find("[00:02.00]"), std::string::npos) << text;
             EXPECT_EQ(text.find("the flac song"), std::string::npos) << text;
         }},
        {"question before replacing the lyrics in the tag",
         [&] {
             OpenAndSearch(mp3A);
             tagTarget = std::make_unique<TagTargetAnswer>(mp3A);
             Press(IDC_btnSaveTag);  // stores the lyric, so the next save asks
             ASSERT_NE(StoredLyricsOf(mp3A).find(L"에이 노래 가사"), std::wstring::npos);
         },
         IDC_btnSaveTag, L"", [](HWND) {}, [](HWND) {}, mp3B.File, &mp3B,
         [&] {
             const std::wstring stored = StoredLyricsOf(mp3A);
             EXPECT_NE(stored.find(L"에이 노래 가사"), std::wstring::npos) << stored;
             EXPECT_EQ(stored.find(L"비 노래 가사"), std::wstring::npos) << stored;
         }},
    };
    int peers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Prepare();
        const std::string requestedBytes = ReadFileBytes(c.Requested);
        const std::wstring fileBefore = form->ControlText(IDC_edFile);
        const std::wstring go = dir.File(L"go" + std::to_wstring(++peers));
        const std::wstring log = dir.File(L"peer" + std::to_wstring(peers) + L".log");
        Child peer;
        ASSERT_TRUE(StartPeer(log, form->Handle(), {L"await", go, L"unicode", c.Requested}, peer));

        // In the modal loop: the edit, then the request, then a while for it
        // to be served (it must not be), then the user's OK.
        int phase = 0, ticks = 0;
        size_t repliesWhileOpen = 0;
        std::wstring fileWhileOpen;
        const std::function<bool()> step = [&] {
            HWND dialog = c.Caption.empty() ? nullptr : ModalDriver::ThreadDialog();
            if (!c.Caption.empty() && (!dialog || WindowText(dialog) != c.Caption)) return false;
            if (phase == 0) {
                c.Edit(dialog);
                EXPECT_TRUE(WriteFileBytes(go, ""));
                phase = 1;
            } else if (phase == 1) {
                for (const auto& line : PeerLog(ReadFileBytes(log)).Lines)
                    if (line == "result 1") phase = 2;
            } else if (++ticks == 25) {
                repliesWhileOpen = PeerLog(ReadFileBytes(log)).Replies.size();
                fileWhileOpen = form->ControlText(IDC_edFile);
                c.Confirm(dialog);
                return true;
            }
            return false;
        };
        if (c.Caption.empty()) {
            boxStep = step;
            Press(c.Command);
            EXPECT_FALSE(boxStep) << "no message box came";
        } else {
            ModalDriver driver(step, 60000);
            Press(c.Command);
            EXPECT_TRUE(driver.Finished()) << "the dialog was not driven to its end";
        }
        EXPECT_EQ(phase, 2) << "the request did not arrive while the window was open";
        EXPECT_EQ(repliesWhileOpen, 0u) << "served while the window was open";
        EXPECT_EQ(fileWhileOpen, fileBefore);
        EXPECT_EQ(ReadFileBytes(c.Requested), requestedBytes) << "the requested file was written";
        c.Check();

        // Back in the idle loop: the request is served, once.
        EXPECT_TRUE(PumpUntil([&] { return Ended(peer, 0); }, PeerMs));
        const PeerLog result(ReadFileBytes(log));
        ASSERT_TRUE(result.Done()) << testing::PrintToString(result.Lines);
        ASSERT_EQ(result.Replies.size(), 1u);
        if (c.Reply)
            ExpectUnicodeReply(result.Replies[0], *c.Reply);
        else
            EXPECT_EQ(result.Replies[0].Bytes, std::string(4, '\0'));
        tagTarget.reset();
        const std::wstring name = c.Requested.substr(c.Requested.find_last_of(L'\\') + 1);
        EXPECT_NE(form->ControlText(IDC_edFile).find(name), std::wstring::npos) << "the requested file is not shown";
    }
}
