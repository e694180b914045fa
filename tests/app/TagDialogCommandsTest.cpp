// The main window's tag commands: the single-file page's button and the
// folder tree's menu open the file's information dialog, take back what it
// shows unless it was cancelled, and do nothing while a folder run is busy.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/Forms.h"
#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/NodePictures.h"
#include "app/Program.h"
#include "app/TagSettings.h"
#include "tag_dialogs/FLACInfoBox_HanRes.h"
#include "tag_dialogs/MPEGInfoBox_HanRes.h"
#include "tag_dialogs/OGGInfoBox_HanRes.h"
#include "tag_dialogs/WMAInfoBox_HanRes.h"
#include "base/Handles.h"
#include "base/MessageBoxes.h"
#include "lyrics_client/LyricsClient.h"
#include "tags/FLACfile.h"
#include "tags/WMATagIO.h"
#include "tests/app/DialogDriver.h"
#include "tests/app/PeerTestSupport.h"
#include "tests/app/ScopedSettingsFile.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

HWND Find(HWND dialog, int id) { return qvtest::FindControl(dialog, id); }

void Click(HWND dialog, int id) { qvtest::ClickControl(dialog, id); }

class TagDialogCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.CreateForms());
        form = program.MainForm();
        form->Show();
    }
    void TearDown() override {
        qvtest::DialogDriver::Clear();
        program.DestroyForms();
        qvtest::PumpMessages(20);
    }

    std::wstring Text(int id) const { return WindowText(form->Control(id)); }
    void PressTagEdit() { qvtest::ClickButton(form->Handle(), IDC_btnTagEdit); }

    // Selects the tree's file node with that caption and uses its menu item.
    HTREEITEM TreeTagEdit(const std::wstring& caption) {
        HWND tree = form->Control(IDC_FileTree);
        HTREEITEM found = qvtest::RootChildByCaption(tree, caption);
        EXPECT_NE(found, nullptr) << caption;
        TreeView_SelectItem(tree, found);
        ::SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(IDC_menuTagEdit, 0), 0);
        return found;
    }
    int Image(HTREEITEM node) const {
        TVITEMW tv{};
        tv.mask = TVIF_HANDLE | TVIF_IMAGE;
        tv.hItem = node;
        TreeView_GetItem(form->Control(IDC_FileTree), &tv);
        return tv.iImage;
    }

    qvtest::TempDir work;
    const qvtest::ScopedSettingsFile settingsFile{work.File(L"Quenvarel2.INI")};
    TProgram program;
    TLyricsSearchForm* form = nullptr;
};

} // namespace

// Each kind from the single-file page: the dialog's artist and title come
// back; cancelled, nothing does; an ID3v1-only MP3 gives its ID3v1 title.
TEST_F(TagDialogCommandsTest, SingleFilePageTakesBackArtistAndTitleUnlessCancelled) {
    qvtest::MessageBoxRecorder boxes;
    struct Case {
        const wchar_t* fixture;
        const wchar_t* caption;
        int title, artist, confirm, cancel;
    } cases[] = {
        {L"mp3-vbr-id3v1.mp3", L"MPEG 파일 정보 & 태그편집", IDC_Tag2_Title, IDC_Tag2_Artist, IDC_btnUpdate, IDC_btnCancel},
        {L"wma-ffmpeg.wma", L"WMA 파일 정보 & 태그편집", IDC_fTitle, IDC_fArtist, IDC_Wma_btnUpdate, IDC_Wma_btnCancel},
        {L"ogg-comments.ogg", L"Ogg 파일 정보 & 태그편집", IDC_Tag_Title, IDC_Tag_Artist, IDC_OggBtnUpdate,
         IDC_OggBtnCancel},
        {L"flac-comments.flac", L"FLAC 파일 정보 & 태그편집", IDC_Flac_edTitle, IDC_Flac_edArtist, IDC_Flac_btnSaveTag,
         IDC_FlacBtnCancel},
    };
    for (const Case& c : cases) {
        const std::wstring file = work.CopyFixture(c.fixture);
        bool opened = false;
        form->SetupOpenedFileInfo(file, false, opened);
        ASSERT_TRUE(opened) << c.fixture;
        const std::wstring artistBefore = Text(IDC_edArtist), titleBefore = Text(IDC_edTitle);

        qvtest::DialogDriver::Arm(c.caption, [&](HWND d) {
            ::SetWindowTextW(Find(d, c.title), L"바뀐 제목");
            Click(d, c.cancel);
        });
        PressTagEdit();
        EXPECT_EQ(qvtest::DialogDriver::PendingCount(), 0u) << c.fixture;
        EXPECT_EQ(Text(IDC_edTitle), titleBefore) << c.fixture;
        EXPECT_EQ(Text(IDC_edArtist), artistBefore) << c.fixture;

        std::wstring shownTitle;
        qvtest::DialogDriver::Arm(c.caption, [&](HWND d) {
            shownTitle = WindowText(Find(d, c.title));
            if (shownTitle.empty()) shownTitle = WindowText(Find(d, IDC_Tag1_Title));  // the MP3's ID3v1 title
            ::SetWindowTextW(Find(d, c.artist), L"새 가수");
            Click(d, c.confirm);
        });
        PressTagEdit();
        EXPECT_EQ(qvtest::DialogDriver::PendingCount(), 0u) << c.fixture;
        EXPECT_EQ(Text(IDC_edArtist), L"새 가수") << c.fixture;
        EXPECT_EQ(Text(IDC_edTitle), shownTitle) << c.fixture;
        // The MP3 file has only an ID3v1 tag: its title is the one taken.
        if (c.title == IDC_Tag2_Title) {
            EXPECT_EQ(shownTitle, L"Morning Light");
        }
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

// From the tree: a file without a tag title whose title is saved turns into
// one without lyrics; the tree opens the file it was filled with, also
// after the folder changed; bad files give their kind's message; nothing
// happens while a run is busy.
TEST_F(TagDialogCommandsTest, TreeMenuOpensTheNodesOwnFile) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir music, other;
    const std::wstring file = music.CopyFixture(L"flac-comments.flac", L"song.flac");
    const std::wstring sameName = other.CopyFixture(L"flac-comments.flac", L"song.flac");
    const std::string otherBytes = qvtest::ReadFileBytes(sameName);
    for (const wchar_t* bad : {L"bad.mp3", L"bad.wma", L"bad.ogg", L"bad.flac"})
        ASSERT_TRUE(qvtest::WriteFileBytes(music.File(bad), std::string(4096, 'x')));
    form->SetLastFolder(music.Path());
    ASSERT_EQ(form->FolderPage().FillFileTree(music.Path(), false), 5);
    form->SetLastFolder(other.Path());  // "폴더 변경" after the fill

    const std::wstring artistBefore = Text(IDC_edArtist);
    HTREEITEM node = nullptr;
    qvtest::DialogDriver::Arm(L"FLAC 파일 정보 & 태그편집", [&](HWND d) {
        ::SetWindowTextW(Find(d, IDC_Flac_edTitle), L"트리에서 고친 제목");
        ::SetWindowTextW(Find(d, IDC_Flac_edArtist), L"트리 가수");
        Click(d, IDC_Flac_btnSaveTag);
    });
    node = TreeTagEdit(L"song.flac");
    EXPECT_EQ(qvtest::DialogDriver::PendingCount(), 0u);
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(file));
    EXPECT_EQ(flac.Title, L"트리에서 고친 제목");
    EXPECT_EQ(qvtest::ReadFileBytes(sameName), otherBytes);
    EXPECT_EQ(Text(IDC_edArtist), artistBefore);  // the single-file page is not touched

    form->FolderPage().SetImageIndex(node, niNoTagTitle);
    qvtest::DialogDriver::Arm(L"FLAC 파일 정보 & 태그편집", [&](HWND d) { Click(d, IDC_Flac_btnSaveTag); });
    TreeTagEdit(L"song.flac");
    EXPECT_EQ(Image(node), niNoLyrics);
    form->FolderPage().SetImageIndex(node, niNoTagTitle);
    qvtest::DialogDriver::Arm(L"FLAC 파일 정보 & 태그편집", [&](HWND d) { Click(d, IDC_FlacBtnCancel); });
    TreeTagEdit(L"song.flac");
    EXPECT_EQ(Image(node), niNoTagTitle);

    struct Bad {
        const wchar_t* caption;
        const wchar_t* message;
    } bads[] = {
        {L"bad.mp3", L"유효한 MP3 파일이 아닙니다."},
        {L"bad.wma", L"유효한 WMA 파일이 아닙니다."},
        {L"bad.ogg", L"유효한 OGG 파일이 아닙니다."},
        {L"bad.flac", L"유효한 FLAC 파일이 아닙니다."},
    };
    for (const Bad& b : bads) {
        const size_t before = boxes.Count();
        TreeTagEdit(b.caption);
        ASSERT_EQ(boxes.Count(), before + 1) << b.caption;
        EXPECT_EQ(boxes.Calls().back().Text, b.message);
        EXPECT_EQ(boxes.Calls().back().Caption, L"확인");
    }

    // Busy: neither command does anything (no dialog, no message).
    const size_t before = boxes.Count();
    form->SetBusy(true);
    TreeTagEdit(L"bad.mp3");
    PressTagEdit();
    form->SetBusy(false);
    EXPECT_EQ(boxes.Count(), before);
}

// A song of mode 000 in the tree, and one another program writes (sharing
// reading and writing): its tag dialog is not opened, and the message says
// it cannot be read and why, naming it, not that it is invalid.
TEST_F(TagDialogCommandsTest, TheTreeMenuOnASongThatMayNotBeReadSaysSo) {
    QV_NEEDS_PERMISSIONS();
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir music;
    const std::wstring locked = music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"Locked.mp3");
    const std::wstring written = music.CopyFixture(L"mp3-cbr-id3v23.mp3", L"Written.mp3");
    form->SetLastFolder(music.Path());
    ASSERT_EQ(form->FolderPage().FillFileTree(music.Path(), false), 2);
    const qvtest::HostMode noRead(locked, "000");
    const UniqueFileHandle writer(::CreateFileW(written.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    const struct {
        const wchar_t* caption;
        std::wstring path;
        const wchar_t* why;
    } cases[] = {
        {L"Locked.mp3", locked, L"파일을 읽을 권한이 없습니다. 파일의 권한을 확인하십시오."},
        {L"Written.mp3", written, L"다른 프로그램이 파일을 열고 있습니다. 그 프로그램을 닫은 뒤 다시 하십시오."},
    };
    for (const auto& [caption, path, why] : cases) {
        SCOPED_TRACE(WideToUtf8(caption));
        bool shown = false;
        qvtest::DialogDriver::Arm(L"MPEG 파일 정보 & 태그편집", [&](HWND d) {
            shown = true;
            ::EndDialog(d, IDCANCEL);
        });
        const size_t before = boxes.Count();
        TreeTagEdit(caption);
        qvtest::DialogDriver::Clear();
        EXPECT_FALSE(shown);
        ASSERT_EQ(boxes.Count(), before + 1);
        EXPECT_EQ(boxes.Calls().back().Text, L"이 파일은 읽을 수 없어 열지 않았습니다.\n  -> " + path + L"\n\n" + why);
    }
}

// Without an opened file, and with a file of another kind.
TEST_F(TagDialogCommandsTest, NoFileOpened) {
    qvtest::MessageBoxRecorder boxes;
    PressTagEdit();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Text, L"파일이 지정되지 않았습니다.");
    EXPECT_EQ(boxes.Calls()[0].Caption, L"확인");
}

// "태그 편집" on a WMA file that another program still holds open for
// writing, while a peer's request for another WMA file waits: the dialog
// shows the user's own file with its own fields (the other file's year,
// genre and composer never appear), its save writes none of them, and the
// peer gets its one reply only once the dialog (or the message that the file
// is held and cannot be read) has closed. Without a waiting request the
// dialog is the same.
TEST_F(TagDialogCommandsTest, AWmaFileHeldOpenElsewhereOpensItsOwnFieldsWhileAPeerWaits) {
    // The peer's file is opened when its request is served; its search
    // needs no service here (without a client it finds nothing, silently).
    LyricsStop();
    qvtest::TempDir music;
    qvtest::ReplyCatcher peer;
    const std::wstring own = music.CopyFixture(L"wma-ffmpeg.wma", L"own.wma");             // no year, genre, composer
    const std::wstring other = music.CopyFixture(L"wma-mutagen-typed.wma", L"other.wma");  // 2026, Ambient, 작곡가
    const std::string otherBytes = qvtest::ReadFileBytes(other);
    form->SetLastFolder(music.Path());
    ASSERT_EQ(form->FolderPage().FillFileTree(music.Path(), false), 2);
    const std::string ownBytes = qvtest::ReadFileBytes(own);

    const struct {
        const char* Name;
        bool FromTree;
        DWORD ReleaseMs;  // INFINITE: never within the command
        bool PeerWaits;
    } cases[] = {
        {"page, released a little later, a request waiting", false, 40, true},
        {"tree, released a little later, a request waiting", true, 40, true},
        {"page, never released, a request waiting", false, INFINITE, true},
        {"tree, never released, a request waiting", true, INFINITE, true},
        {"page, released a little later, no request", false, 40, false},
        {"tree, released a little later, no request", true, 40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(qvtest::WriteFileBytes(own, ownBytes));
        bool opened = false;
        form->SetupOpenedFileInfo(own, false, opened);
        ASSERT_TRUE(opened);
        const int repliesBefore = peer.Count;
        if (c.PeerWaits) {
            ASSERT_EQ(qvtest::AskForFile(form->Handle(), peer.Window, other), 1);
        }

        // What the dialog (or the message) saw, and whether the peer had its
        // reply while it was up.
        std::wstring year = L"-", genre = L"-", composer = L"-";
        int repliesWhileUp = -1;
        auto whileUp = [&] {
            qvtest::PumpMessages(300);
            repliesWhileUp = peer.Count - repliesBefore;
        };
        const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& box) {
            // Held throughout: told as held, naming it, never as invalid.
            EXPECT_EQ(box.Text, L"이 파일은 읽을 수 없어 열지 않았습니다.\n  -> " + own +
                                    L"\n\n다른 프로그램이 파일을 열고 있습니다. 그 프로그램을 닫은 뒤 다시 하십시오.");
            whileUp();
            return IDOK;
        });
        if (c.ReleaseMs != INFINITE)
            qvtest::DialogDriver::Arm(L"WMA 파일 정보 & 태그편집", [&](HWND d) {
                year = WindowText(Find(d, IDC_fYear));
                genre = WindowText(Find(d, IDC_fGenre));
                composer = WindowText(Find(d, IDC_fComposer));
                whileUp();
                ::SetWindowTextW(Find(d, IDC_fTitle), L"내 노래");
                Click(d, IDC_Wma_btnUpdate);
            });
        {
            qvtest::FileHeldOpen holder(own, c.ReleaseMs);
            ASSERT_TRUE(holder.Holding());
            if (c.FromTree)
                TreeTagEdit(L"own.wma");
            else
                PressTagEdit();
        }
        SetMessageBoxHandler(previous);
        EXPECT_EQ(qvtest::DialogDriver::PendingCount(), 0u);
        qvtest::DialogDriver::Clear();
        EXPECT_EQ(repliesWhileUp, 0) << "the peer was served inside the command";

        if (c.ReleaseMs != INFINITE) {
            EXPECT_EQ(year, L"");
            EXPECT_EQ(genre, L"");
            EXPECT_EQ(composer, L"");
            TWMAProperty saved;
            ASSERT_TRUE(ReadWmaFile(own, saved));
            EXPECT_EQ(saved.Tag.Title, L"내 노래");
            EXPECT_EQ(saved.Tag.Year, L"");
            EXPECT_EQ(saved.Tag.Genre, L"");
            EXPECT_EQ(saved.Tag.Composer, L"");
        } else {
            EXPECT_EQ(qvtest::ReadFileBytes(own), ownBytes);
        }
        EXPECT_EQ(qvtest::ReadFileBytes(other), otherBytes);
        // Back in the window's own loop the waiting request is served, once.
        const int expected = c.PeerWaits ? 1 : 0;
        EXPECT_TRUE(qvtest::PumpUntil([&] { return peer.Count - repliesBefore == expected; }, 10000));
        qvtest::PumpMessages(200);
        EXPECT_EQ(peer.Count - repliesBefore, expected);
    }
}
