/*
 * Runs the options dialog modally while a ModalDriver callback inspects and clicks its controls
 * from inside the modal loop, then checks what the dialog left behind: its options, the settings
 * file, message boxes and the running lyrics client. Each driver callback returns false until the
 * window it needs is there, and true once it has done its work and closed that window, so the
 * driver is always built before ShowModal or Execute is called. PickerAnswers swaps the folder
 * picker for a recorder that answers with a preset path, while BrowseFolderTest drives the real
 * picker. The settings file the tests read is the one SettingsFilePath() names, which the form
 * writes when it is destroyed.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <memory>

#include "app/TagOption.h"
#include "app/TagOptionRes.h"
#include "controls/BrwsFldr.h"
#include "base/Handles.h"
#include "base/ProgramFolder.h"
#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using qvtest::ModalDriver;

namespace {

// One expected control, looked up by Id: its window class, its caption (null: the caption is not
// compared, as for the description memo) and its check state.
struct ControlCase {
    int Id;
    const wchar_t* ClassName;
    const wchar_t* Caption;
    // For 0 and 1 the test compares (BM_GETCHECK == BST_CHECKED) with (Checked == 1), so an
    // indeterminate box counts as 0.
    int Checked;  // -1: not a check box or radio button
};

// Every control of the three pages with its caption and its state in a run
// without a settings file.
const ControlCase OptionControls[] = {
    {IDC_TagOption_btnClose, L"Button", L"닫   기", -1},
    {IDC_TagOption_GroupBox1, L"Button", L" 가사 검색 요청 후 응답 대기 시간 ", -1},
    {IDC_rb_TwoSec, L"Button", L" 2초", 0},
    {IDC_rb_ThreeSec, L"Button", L" 3초", 0},
    {IDC_rb_FiveSec, L"Button", L" 5초", 1},
    {IDC_rb_EightSec, L"Button", L" 8초", 0},
    {IDC_rb_TenSec, L"Button", L" 10초", 0},
    {IDC_TagOption_GroupBox5, L"Button", L" 가사 검색 요청에 무응답시 재시도 횟수 ", -1},
    {IDC_rb_NoRetry, L"Button", L"없음", 0},
    {IDC_rb_Retry1, L"Button", L"1회", 1},
    {IDC_rb_Retry2, L"Button", L"2회", 0},
    {IDC_rb_Retry3, L"Button", L"3회", 0},
    {IDC_rb_Retry4, L"Button", L"4회", 0},
    {IDC_TagOption_GroupBox2, L"Button", L" 가사파일로 저장시 동일시간의 중복가사 처리 ", -1},
    {IDC_rbSaveAsIs, L"Button", L" 그대로 저장", 1},
    {IDC_rbSaveAsMerged, L"Button", L" \"/\" 로 구분하여 한줄로 합침", 0},
    {IDC_rbSaveFirstLine, L"Button", L" 첫번째 가사만 저장", 0},
    {IDC_rbSaveLastLine, L"Button", L" 끝번째 가사만 저장 (번역문만 취함)", 0},
    {IDC_rbSaveFirstNLastLine, L"Button", L" 첫번째 가사 + \" / \" + 끝번째 가사", 0},
    {IDC_TagOption_Label2, L"Static", L"(원문 + \"/\" + 번역문 형태로 저장)", -1},
    {IDC_cbShowOptionOnSearch, L"Button", L"폴더 단위 검색/저장 시작시 옵션 설정 화면 띄움", 1},
    {IDC_TagOption_GroupBox3, L"Button", L" 검색 옵션 ", -1},
    {IDC_cbIncSubFolder, L"Button", L"하위 폴더도 검색 대상에 포함함", 1},
    {IDC_cbExcludeHasLyricsFile, L"Button", L"가사파일이 있는 음악파일은 가사 검색을 하지 않음", 1},
    {IDC_cbResearchOnFail, L"Button", L"검색실패시 \"가수-제목\"으로 2차 검색을 실시함", 0},
    {IDC_TagOption_Label1, L"Static", L"(2차 검색 설정은 \"검색 및 저장\"을 할 경우만 적용됨)", -1},
    {IDC_cbAutoSelect, L"Button", L"2차 검색시 프로그램에서 자동으로 저장할 가사 선택", 0},
    {IDC_TagOption_GroupBox4, L"Button", L" 저장 옵션 ", -1},
    {IDC_TagOption_Label5, L"Static", L"인코딩", -1},
    {IDC_TagOption_cbEncoding, L"ComboBox", L"ANSI", -1},
    {IDC_cbSaveInSpecified, L"Button", L"지정한 폴더에 가사파일 저장", 0},
    {IDC_edSaveFolder, L"Edit", L"", -1},
    {IDC_TagOption_btnFolderSel, L"Button", L"폴더 설정", -1},
    {IDC_TagOption_RadioGroup1, L"Button", L" 기존 가사파일이 있을 경우 처리 ", -1},
    {IDC_rbAfterQuery, L"Button", L"사용자에게 물어 봄", 1},
    {IDC_rbSkip, L"Button", L"기존 가사 유지", 0},
    {IDC_rbOverwrite, L"Button", L"덮어 씀", 0},
    {IDC_lbl_Lang, L"Static", L"표기 언어", -1},
    {IDC_cbLanguageSel, L"ComboBox", L"한국어 (kor)", -1},
    {IDC_cbForGomAudio, L"Button", L"곰오디오 호환방식으로 기록", 0},
    {IDC_DescrMemo, L"Edit", nullptr, -1},
};

// If GetClassNameW fails the zeroed buffer stays empty, so an empty name comes back and the class
// comparison fails instead of reading garbage.
std::wstring ClassOf(HWND h) {
    wchar_t name[64] = {};
    ::GetClassNameW(h, name, 64);
    return name;
}

bool Checked(const TTagOptionForm& form, int id) {
    // Only BST_CHECKED gives true; BST_INDETERMINATE reads as unchecked.
    return ::SendMessageW(form.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::wstring ComboText(HWND combo) { return WindowText(combo); }

// Records the folder pickers asked for and answers them.
class PickerAnswers {
public:
    PickerAnswers() {
        // The handler is installed for the object's whole life and the previous one is kept for
        // the destructor, so a PickerAnswers must be declared before any form that can open a
        // picker; it then outlives that form.
        FPrevious = SetBrowseFolderHandler([this](TBrowseFolder& picker) {
            Starts.push_back(picker.Path);
            Titles.push_back(picker.Title);
            // An empty Answer reports a cancel and leaves picker.Path as it came in; Starts and
            // Titles still record the request.
            if (Answer.empty()) return false;
            picker.Path = Answer;
            return true;
        });
    }
    ~PickerAnswers() { SetBrowseFolderHandler(FPrevious); }
    // Each picker request appends once to both vectors, in order, so tests index them by request
    // number.
    std::vector<std::wstring> Starts, Titles;
    std::wstring Answer;  // empty: cancel

private:
    BrowseFolderHandler FPrevious;
};

// The program registers the common controls at start; so do these tests.
class OptionsDialogTest : public ::testing::Test {
protected:
    // Registering the Win95 classes (tab control among them) has to happen before any dialog is
    // created.
    void SetUp() override {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        ASSERT_TRUE(::InitCommonControlsEx(&controls));
    }
};

TEST_F(OptionsDialogTest, ShowsEveryControlWithItsCaptionAndDefaults) {
    TTagOptionForm form;
    bool checked = false;
    // The first run checks the dialog as it opens with no settings file; the callback sets checked
    // only after every expectation has run.
    ModalDriver driver([&] {
        if (!form.Handle() || !::IsWindowVisible(form.Handle())) return false;
        HWND tabs = form.Item(IDC_TagOption_PageControl1);
        EXPECT_EQ(TabCtrl_GetItemCount(tabs), 3);
        const wchar_t* captions[] = {L"일반", L"폴더 단위 검색/저장 ", L"파일 태그기록"};
        for (int i = 0; i < 3; ++i) {
            wchar_t text[64] = {};
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = 64;
            TabCtrl_GetItem(tabs, i, &item);
            EXPECT_EQ(std::wstring(text), captions[i]);
        }
        EXPECT_EQ(WindowText(form.Handle()), L"옵션 설정");
        for (const ControlCase& c : OptionControls) {
            SCOPED_TRACE(c.Id);
            HWND h = form.Control(c.Id);
            EXPECT_NE(h, nullptr);
            EXPECT_EQ(ClassOf(h), c.ClassName);
            if (c.Caption) {
                EXPECT_EQ(WindowText(h), c.Caption);
            }
            if (c.Checked >= 0) {
                EXPECT_EQ(Checked(form, c.Id), c.Checked == 1);
            }
        }
        // Every control id the form binds must resolve to a window, not just the ones listed in
        // OptionControls.
        for (int id : form.BoundIds()) EXPECT_NE(form.Control(id), nullptr) << id;
        HWND encoding = form.Control(IDC_TagOption_cbEncoding);
        // Both combo boxes are filled with four items; the later restart test selects index 3 and
        // index 2 in them.
        EXPECT_EQ(::SendMessageW(encoding, CB_GETCOUNT, 0, 0), 4);
        HWND language = form.Control(IDC_cbLanguageSel);
        EXPECT_EQ(::SendMessageW(language, CB_GETCOUNT, 0, 0), 4);
        EXPECT_FALSE(WindowText(form.Control(IDC_DescrMemo)).empty());
        // Only the first page shows; the close button has the focus.
        EXPECT_TRUE(::IsWindowVisible(form.Control(IDC_rb_TwoSec)));
        // A control of the second page is hidden, which proves the first page is the one shown.
        EXPECT_FALSE(::IsWindowVisible(form.Control(IDC_cbIncSubFolder)));
        // Another test program running beside this one may have taken the
        // activation; active again, the dialog gives the focus back to its
        // control.
        if (::GetForegroundWindow() != form.Handle()) ::SetForegroundWindow(form.Handle());
        EXPECT_EQ(::GetFocus(), form.Item(IDC_TagOption_btnClose));
        checked = true;
        // The close button ends ShowModal with IDOK and sets OKPressed.
        ModalDriver::Click(form.Item(IDC_TagOption_btnClose));
        return true;
    });
    EXPECT_EQ(form.ShowModal(nullptr), IDOK);

    EXPECT_TRUE(checked);
    EXPECT_TRUE(form.OKPressed());

    // Closed in another way: the changes count, OKPressed is false. The
    // folder search opens the dialog on its second page.
    ModalDriver cancel([&] {
        if (!form.Handle() || !::IsWindowVisible(form.Handle())) return false;
        EXPECT_TRUE(::IsWindowVisible(form.Control(IDC_cbIncSubFolder)));
        ModalDriver::Click(form.Control(IDC_rbSkip));
        ::SendMessageW(form.Handle(), WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    // PageFolder opens on the second page, which is why cbIncSubFolder must be visible here.
    form.ShowModalAt(nullptr, TTagOptionForm::PageFolder);
    EXPECT_FALSE(form.OKPressed());
    EXPECT_EQ(form.Options().OverwriteOption, TOverwriteOption::Skip);
}

TEST_F(OptionsDialogTest, ChangesAreKeptAcrossARestart) {
    {
        // Held in a unique_ptr inside a scope so the form is destroyed, and the file written,
        // before the bytes are read.
        auto form = std::make_unique<TTagOptionForm>();
        ModalDriver driver([&] {
            if (!form->Handle()) return false;
            // Radio clicks select; IncSubFolder and ShowOptionOnSearch start checked (see
            // OptionControls), so clicking clears them and they are saved as 0, while AutoSelect
            // and ForGomAudio become 1.
            for (int id : {IDC_rb_EightSec, IDC_rb_Retry3, IDC_rbSaveLastLine, IDC_cbIncSubFolder, IDC_cbAutoSelect,
                           IDC_rbOverwrite, IDC_cbForGomAudio, IDC_cbShowOptionOnSearch})
                ModalDriver::Click(form->Control(id));
            ModalDriver::SelectItem(form->Control(IDC_TagOption_cbEncoding), 3);
            ModalDriver::SelectItem(form->Control(IDC_cbLanguageSel), 2);
            ModalDriver::Click(form->Item(IDC_TagOption_btnClose));
            return true;
        });
        form->ShowModal(nullptr);
        // Set after the dialog closes; the form still saves these values when it is destroyed.
        form->SetInitPos(POINT{120, 80});
        form->SetLastFolder(L"C:\\no\\such\\folder");
    }  // destroyed: the settings file is written
    const std::string text = qvtest::ReadFileBytes(SettingsFilePath());
    // Each line is searched with CRLF on both sides, so a key cannot match inside another key or a
    // longer value.
    for (const char* line : {"\r\nMAINFORM_LOC_X=120\r\n", "\r\nWAITING_RESPONSE_TIME=8\r\n", "\r\nRETRY_COUNT=3\r\n",
                             "\r\nDUPLICATE_LYRICS_OUTPUT=3\r\n", "\r\nSHOW_OPTION_ON_FOLDERSEARCH=0\r\n",
                             "\r\nLYRICS_ENCODING=3\r\n", "\r\nINCLUDE_SUBFOLDER=0\r\n", "\r\nAUTO_SELECT_ALYRICS=1\r\n",
                             "\r\nOVERWRITE_OPTION=2\r\n", "\r\nLANGUAGE_SELECTION=2\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The last key has no line break after it: 24 = 2 (CRLF) + 20 (GOM_AUDIO_COMPATIBLE) + 2
    // ("=1").
    EXPECT_EQ(text.substr(text.size() - 24), "\r\nGOM_AUDIO_COMPATIBLE=1");

    TTagOptionForm again;
    EXPECT_EQ(again.GetInitPos().x, 120);
    EXPECT_EQ(again.GetRetryCount(), 3);
    // The stored 8 is in seconds: 8 × 1000 = 8000 ms.
    EXPECT_EQ(again.WaitTimeMs(), 8000);
    EXPECT_EQ(again.GetLastFolder(), ProgramFolderWithoutBackslash());  // the stored one is gone
    ModalDriver driver([&] {
        if (!again.Handle()) return false;
        for (int id : {IDC_rb_EightSec, IDC_rb_Retry3, IDC_rbSaveLastLine, IDC_cbAutoSelect, IDC_rbOverwrite,
                       IDC_cbForGomAudio})
            EXPECT_TRUE(Checked(again, id)) << id;
        // FiveSec lost the selection to EightSec, and the two cleared check boxes came back
        // cleared.
        for (int id : {IDC_rb_FiveSec, IDC_cbIncSubFolder, IDC_cbShowOptionOnSearch})
            EXPECT_FALSE(Checked(again, id)) << id;
        EXPECT_EQ(ComboText(again.Control(IDC_TagOption_cbEncoding)), L"UTF-8");
        EXPECT_EQ(ComboText(again.Control(IDC_cbLanguageSel)), L"일본어 (jpn)");
        ModalDriver::Click(again.Item(IDC_TagOption_btnClose));
        return true;
    });
    again.ShowModal(nullptr);
}

TEST_F(OptionsDialogTest, ASettingsFileThatCannotBeWrittenIsReportedAndKept) {
    const std::wstring file = SettingsFilePath();
    ASSERT_TRUE(qvtest::WriteFileBytes(file, "[QUENVAREL2_SETUP]\r\nRETRY_COUNT=3"));
    qvtest::MessageBoxRecorder boxes;
    {
        TTagOptionForm form;
        EXPECT_EQ(form.GetRetryCount(), 3);
        // Options() is writable; the changed count is saved by SaveINIFIle or by the destructor.
        form.Options().RetryCount = 4;
        {
            // Share mode 0 opens the file exclusively, so no write or replace can reach it while
            // the handle is held.
            UniqueFileHandle held(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(held);
            EXPECT_FALSE(form.SaveINIFIle());
        }
        EXPECT_EQ(qvtest::ReadFileBytes(file), "[QUENVAREL2_SETUP]\r\nRETRY_COUNT=3");
    }
    // Written when the form goes, now that nothing holds the file.
    EXPECT_NE(qvtest::ReadFileBytes(file).find("\r\nRETRY_COUNT=4\r\n"), std::string::npos);
    // Exactly one box: the explicit save that failed. The save in the destructor succeeds once the
    // handle is closed.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Caption, L"에러");
    EXPECT_EQ(boxes.Calls()[0].Text, L"설정 파일을 저장할 수 없습니다.\n\n" + file);
}

TEST_F(OptionsDialogTest, ASettingsFileThatCouldNotBeReadIsNotOverwritten) {
    const std::wstring file = SettingsFilePath();
    ASSERT_TRUE(qvtest::WriteFileBytes(file, "[QUENVAREL2_SETUP]\r\nRETRY_COUNT=3"));
    {
        std::unique_ptr<TTagOptionForm> form;
        {
            // The exclusive handle makes the constructor's read fail; it is closed before the form
            // goes away.
            UniqueFileHandle held(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(held);
            form = std::make_unique<TTagOptionForm>();
        }
        // The value the file holds (3) is not taken, and the form keeps its own defaults.
        EXPECT_EQ(form->GetRetryCount(), 1);  // the defaults of this run
    }
    // The form's destruction leaves a file it could not read untouched.
    EXPECT_EQ(qvtest::ReadFileBytes(file), "[QUENVAREL2_SETUP]\r\nRETRY_COUNT=3");
}

TEST_F(OptionsDialogTest, WaitingTimeAndRetriesReachTheRunningClientAtOnce) {
    // LyricsStart must run first; LyricsSearchClient() may still be null, which the driver checks
    // before reading it.
    ASSERT_TRUE(LyricsStart());
    TTagOptionForm form;
    unsigned timeout = 0;
    int retries = -1;
    ModalDriver driver([&] {
        if (!form.Handle()) return false;
        ModalDriver::Click(form.Control(IDC_rb_TwoSec));
        ModalDriver::Click(form.Control(IDC_rb_Retry4));
        // Sampled between clicks: each radio click pushes its value to the client at once, not
        // only when the dialog closes.
        if (TLyricsSearch* client = LyricsSearchClient()) {
            timeout = client->Timeout;
            retries = client->Retries;
        }
        ModalDriver::Click(form.Control(IDC_rb_TenSec));
        ModalDriver::Click(form.Control(IDC_rb_NoRetry));
        ModalDriver::Click(form.Item(IDC_TagOption_btnClose));
        return true;
    });
    form.ShowModal(nullptr);
    // The two-second radio gives 2 × 1000 = 2000 ms; Retry4 gives 4.
    EXPECT_EQ(timeout, 2000u);
    EXPECT_EQ(retries, 4);
    ASSERT_NE(LyricsSearchClient(), nullptr);
    // The last clicks (TenSec, NoRetry) are what the client keeps: 10000 ms and 0 retries.
    EXPECT_EQ(LyricsSearchClient()->Timeout, 10000u);
    EXPECT_EQ(LyricsSearchClient()->Retries, 0);
    LyricsStop();
}

TEST_F(OptionsDialogTest, SaveFolderComesFromThePicker) {
    qvtest::TempDir dir;
    // Declared before the form, so its handler is in place for the form's whole life.
    PickerAnswers picker;
    TTagOptionForm form;  // started without a settings file: the check box still asks
    ModalDriver driver([&] {
        if (!form.Handle()) return false;
        HWND box = form.Control(IDC_cbSaveInSpecified);
        HWND edit = form.Control(IDC_edSaveFolder);
        // Checked with no folder: the picker starts at the program's folder.
        picker.Answer = dir.Path();
        // First request: the edit is empty, so the picker starts at the program folder (Starts[0])
        // and its answer fills the edit.
        ModalDriver::Click(box);
        EXPECT_EQ(WindowText(edit), dir.Path());
        // Unchecked and checked again with an existing folder: no picker.
        ModalDriver::Click(box);
        ModalDriver::Click(box);
        // Cancelled: the box stays checked and the edit as it was.
        ::SetWindowTextW(edit, L"");
        // The box is checked, so this click clears it; the next one checks it with an empty edit
        // and asks the picker (Starts[1]), which is cancelled.
        ModalDriver::Click(box);
        picker.Answer.clear();
        ModalDriver::Click(box);
        EXPECT_TRUE(Checked(form, IDC_cbSaveInSpecified));
        EXPECT_EQ(WindowText(edit), L"");
        // The folder button starts at the edit's folder when it exists, at
        // the picker's previous folder when it is gone.
        picker.Answer = dir.Path();
        ModalDriver::Click(form.Control(IDC_TagOption_btnFolderSel));
        // The edit now holds the answered folder, so this request starts there (Starts[3]).
        ModalDriver::Click(form.Control(IDC_TagOption_btnFolderSel));
        ::SetWindowTextW(edit, L"C:\\no\\such\\folder");
        // The edit names a missing folder, so the start falls back to the picker's previous folder
        // (Starts[4]).
        ModalDriver::Click(form.Control(IDC_TagOption_btnFolderSel));
        ModalDriver::Click(form.Item(IDC_TagOption_btnClose));
        return true;
    });
    form.ShowModal(nullptr);
    const std::wstring program = ProgramFolderWithoutBackslash();
    // Five requests: two from the check box and three from the folder button.
    ASSERT_EQ(picker.Starts.size(), 5u);
    EXPECT_EQ(picker.Starts[0], program);
    EXPECT_EQ(picker.Starts[1], program);
    EXPECT_EQ(picker.Starts[2], program);    // empty edit
    EXPECT_EQ(picker.Starts[3], dir.Path()); // the edit's folder
    EXPECT_EQ(picker.Starts[4], dir.Path()); // the picker's previous folder
    EXPECT_EQ(picker.Titles[0], L"가사화일을 저장할 폴더를 지정합니다.");
    EXPECT_TRUE(form.Options().SaveInSpecified);
    EXPECT_EQ(form.Options().LyricsFolder, dir.Path());
}

// A lyrics folder the settings cannot keep (no name the code page spells
// reaches it) is taken as chosen, and the user is told so on choosing it; a
// folder named with a character Windows forbids is there, found by its
// short name, so checking the box asks no picker.
TEST_F(OptionsDialogTest, AChosenFolderTheSettingsCannotKeepIsTakenAndTold) {
    qvtest::TempDir dir;
    const qvtest::EmptiedByHostAtEnd emptied{dir.Path()};
    ASSERT_TRUE(qvtest::MakeFolderUnderByteName(dir.Path(), "\xE0\xB8\x81: Live"));
    ASSERT_TRUE(qvtest::MakeFolderUnderByteName(dir.Path(), "What?"));
    const std::wstring unkept = dir.File(L"\x0E01: Live"), forbidden = dir.File(L"What?");
    qvtest::MessageBoxRecorder boxes;
    PickerAnswers picker;
    TTagOptionForm form;
    ModalDriver driver([&] {
        if (!form.Handle()) return false;
        picker.Answer = unkept;
        // Choosing the folder the settings cannot keep still fills the edit, and it raises the one
        // message box checked below.
        ModalDriver::Click(form.Control(IDC_TagOption_btnFolderSel));
        EXPECT_EQ(WindowText(form.Control(IDC_edSaveFolder)), unkept);
        picker.Answer = forbidden;
        ModalDriver::Click(form.Control(IDC_TagOption_btnFolderSel));
        picker.Answer.clear();
        // The edit now holds the forbidden-name folder, which is found to exist, so checking the
        // box asks no picker; Starts stays at 2.
        ModalDriver::Click(form.Control(IDC_cbSaveInSpecified));
        ModalDriver::Click(form.Item(IDC_TagOption_btnClose));
        return true;
    });
    form.ShowModal(nullptr);
    EXPECT_EQ(picker.Starts.size(), 2u);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Text, UnkeptFolderMessage(unkept));
    EXPECT_EQ(form.Options().LyricsFolder, forbidden);
    EXPECT_TRUE(form.Options().SaveInSpecified);
}

// The real folder picker, driven in its own dialog.
class BrowseFolderTest : public OptionsDialogTest {
protected:
    // A folder the picker's tree lists (the temporary folder is hidden).
    void SetUp() override {
        OptionsDialogTest::SetUp();
        // The process id keeps test programs running side by side from colliding; RemoveDirectoryW
        // in TearDown only removes it while it is empty.
        FFolder = L"C:\\qvpicker-" + std::to_wstring(::GetCurrentProcessId());
        ASSERT_TRUE(::CreateDirectoryW(FFolder.c_str(), nullptr));
    }
    void TearDown() override { ::RemoveDirectoryW(FFolder.c_str()); }
    std::wstring FFolder;
};

TEST_F(BrowseFolderTest, OpensWithThePreselectedFolderAndConfirmsIt) {
    TBrowseFolder picker;
    picker.Title = L"가사화일을 저장할 폴더를 지정합니다.";
    picker.NewDialogStyle = true;
    picker.Path = FFolder;
    std::vector<std::wstring> changes;
    // The driver waits until the last reported selection equals FFolder, compared in lower case,
    // before it clicks OK.
    picker.OnSelChanged = [&](TObject*, const std::wstring& path, bool& enable) { changes.push_back(path); };
    bool positioned = false;
    // The handler is given the dialog's size and may move it; the driver later reads the window
    // rect to confirm the move to (10, 20).
    picker.OnSetPosition = [&](TObject*, int& left, int& top, int width, int height) {
        positioned = width > 0 && height > 0;
        left = 10;
        top = 20;
    };
    RECT placed{};
    ModalDriver driver([&] {
        HWND dialog = ModalDriver::ThreadDialog();
        if (!dialog || changes.empty() || LowerCase(changes.back()) != LowerCase(FFolder)) return false;
        ::GetWindowRect(dialog, &placed);
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, IDOK)));
        ModalDriver::Click(::GetDlgItem(dialog, IDOK));
        return true;
    });
    ASSERT_TRUE(picker.Execute());
    // GaveUp false means the callback really ran and clicked OK, not that the dialog closed some
    // other way.
    EXPECT_FALSE(driver.GaveUp());
    EXPECT_EQ(LowerCase(picker.Path), LowerCase(FFolder));
    EXPECT_FALSE(picker.DisplayName.empty());
    EXPECT_TRUE(positioned);
    EXPECT_EQ(placed.left, 10);
    EXPECT_EQ(placed.top, 20);
    // After Execute returns, the picker no longer holds a window.
    EXPECT_EQ(picker.Handle(), nullptr);
}

TEST_F(BrowseFolderTest, OkIsDisabledOnAVirtualItemAndCancelKeepsPath) {
    TBrowseFolder picker;
    // Rooted at the virtual "My Computer" folder, so the root has no file-system path while each
    // drive below it has one.
    picker.Folder = CSIDL_DRIVES;  // "My Computer": a virtual root with drives below
    picker.Path = L"C:\\kept";
    std::vector<std::pair<std::wstring, bool>> changes;
    // Each selection is recorded with the enable flag the picker passes to the handler.
    picker.OnSelChanged = [&](TObject*, const std::wstring& path, bool& enable) { changes.push_back({path, enable}); };
    bool driveEnabled = false, rootDisabled = false;
    ModalDriver driver([&] {
        HWND dialog = ModalDriver::ThreadDialog();
        HWND tree = dialog ? ModalDriver::Descendant(dialog, WC_TREEVIEWW) : nullptr;
        HTREEITEM root = tree ? TreeView_GetRoot(tree) : nullptr;
        if (!root) return false;
        // Expanding the root fills in its children so they can be selected.
        TreeView_Expand(tree, root, TVE_EXPAND);
        // A drive under it is a file-system folder; the root is not.
        for (HTREEITEM child = TreeView_GetChild(tree, root); child; child = TreeView_GetNextSibling(tree, child)) {
            TreeView_SelectItem(tree, child);
            if (!changes.empty() && changes.back().second) {
                driveEnabled = ::IsWindowEnabled(::GetDlgItem(dialog, IDOK)) != FALSE;
                break;
            }
        }
        // Selecting the root again must disable OK.
        TreeView_SelectItem(tree, root);
        rootDisabled = !::IsWindowEnabled(::GetDlgItem(dialog, IDOK));
        ModalDriver::Click(::GetDlgItem(dialog, IDCANCEL));
        return true;
    });
    // Cancel makes Execute return false.
    EXPECT_FALSE(picker.Execute());
    EXPECT_FALSE(driver.GaveUp());
    EXPECT_TRUE(driveEnabled);
    EXPECT_TRUE(rootDisabled);
    ASSERT_FALSE(changes.empty());
    // The root is reported with an empty path and enable false.
    EXPECT_EQ(changes.back().first, L"");
    EXPECT_FALSE(changes.back().second);
    // A cancelled picker leaves Path as it was set before Execute.
    EXPECT_EQ(picker.Path, L"C:\\kept");
}

} // namespace
