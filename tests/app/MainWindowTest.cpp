/*
 * Tests the main window as the program builds it. Each test creates the forms through TProgram,
 * shows the main form, and drives it with sent or posted window messages, with keys handed to
 * DispatchWithDialogKeys, or with a timer running inside the program's own loop. The checks cover
 * the controls and their captions, the starting page and enabled states, the lyrics client that
 * Show starts with the option form's settings and closing stops, refusals while busy, the stored
 * window position, and the broadcasts a second process receives. TagOptionForm and
 * LyricsSearchClient() are reached directly, so a test sets options on TagOptionForm before Show.
 * A test whose close posts WM_QUIT either expects it or removes it, so it cannot end a later
 * test's loop.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <sstream>
#include <vector>

#include "app/Forms.h"
#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/Program.h"
#include "app/RegisterMsg.h"
#include "app/TagOption.h"
#include "app/TagSettings.h"
#include "base/MessageBoxes.h"
#include "base/MessageLoop.h"
#include "lyrics_client/LyricsClient.h"
#include "tests/app/ScopedSettingsFile.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

// One expected control: its id, the window class compared against GetClassNameW, and the caption
// compared against ControlText; a null ClassName or Caption skips that check.
struct ControlCase {
    int Id;
    const wchar_t* ClassName;
    const wchar_t* Caption;  // nullptr: not checked
};

// Every control the main window's workflows name, with its caption.
const ControlCase MainWindowControls[] = {
    {IDC_PageControl1, WC_TABCONTROLW, nullptr},
    {IDC_edArtist, L"Edit", L""},
    {IDC_edTitle, L"Edit", L""},
    {IDC_edFile, L"Edit", L""},
    {IDC_btnFileSel, L"Button", L"열기"},
    {IDC_btnTagEdit, L"Button", L"파일 정보 / 태그 편집"},
    {IDC_btnSearchbyFileID, L"Button", L"파일 식별코드로 가사 검색"},
    {IDC_btnSearchByTitle, L"Button", L"가수 - 제목으로  가사 검색"},
    {IDC_edNumLyrics, L"Edit", L""},
    {IDC_cbLyricsList, L"ComboBox", nullptr},
    {IDC_DisplayMemo, L"ListBox", nullptr},
    {IDC_cbParitySel, L"ComboBox", nullptr},
    {IDC_edSecond, L"TSpinEdit2", L"0"},
    {IDC_edTenMilSec, L"TSpinEdit2", L"0"},
    {IDC_btnSaveLyrics, L"Button", L"가사 파일로 저장"},
    {IDC_btnSaveTag, L"Button", L"파일 태그에 기록"},
    {IDC_edFolder, L"Edit", nullptr},
    {IDC_btnFolderSel, L"Button", L"폴더 변경"},
    {IDC_btnSearchNSave, L"Button", L"가사 검색 및 가사 저장"},
    {IDC_btnSearchFolder, L"Button", L"가사 검색"},
    {IDC_btnAbort, L"Button", L"검색 중단"},
    {IDC_FileTree, WC_TREEVIEWW, nullptr},
    {IDC_ProgressBar, PROGRESS_CLASSW, nullptr},
    {IDC_lbl_Progress, L"Static", L"100/100"},
    {IDC_btnShowOption, L"Button", L"옵션 설정"},
    {IDC_btnClose, L"Button", L"종 료"},
    {IDC_btnTest, L"Button", L"Hash Test"},
    {IDC_lbl_ProgVersion, L"Static", L"1.0.0.1"},
    {IDC_lbl_VersionNote, L"Static", nullptr},
    {IDC_lbl_DLLVersion, L"Static", nullptr},
    {IDC_GroupBox2, L"Button", L" 검색할 폴더 설정 "},
    {IDC_Label5, L"Static", L"주) 마우스 오른쪽 버턴으로 팝업메뉴를 띄워 태그 편집을 할 수 있습니다. "},
};

// The buffer is zeroed, so a failed call yields an empty name; a class name longer than 63
// characters is truncated and would not compare equal.
std::wstring ClassOf(HWND h) {
    wchar_t name[64] = {};
    ::GetClassNameW(h, name, 64);
    return name;
}

// Reads the control's own WS_VISIBLE bit rather than calling IsWindowVisible, so a control counts
// as visible by its own flag even while a parent, such as an unselected page, is hidden.
bool Visible(HWND h) { return (::GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0; }
bool Enabled(HWND h) { return ::IsWindowEnabled(h) != FALSE; }

// Fixture for tests that only need the shown window. An assertion failure in SetUp skips the test
// body, and TearDown pumps the queue after DestroyForms so messages posted during destruction are
// handled before the next test.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.CreateForms());
        form = program.MainForm();
        form->Show();
    }
    void TearDown() override {
        program.DestroyForms();
        qvtest::PumpMessages(20);
    }
    TProgram program;
    TLyricsSearchForm* form = nullptr;
};

} // namespace

// Besides the table, every id the form reports through BoundIds must resolve to a window, so a
// bound id with no control fails here even if it is not listed.
TEST_F(MainWindowTest, EveryControlExistsWithItsCaption) {
    ASSERT_NE(form->Handle(), nullptr);
    wchar_t caption[64] = {};
    ::GetWindowTextW(form->Handle(), caption, 64);
    EXPECT_STREQ(caption, L"Quenvarel2");
    for (const auto& c : MainWindowControls) {
        // Tags each failure inside the loop with the control id being checked.
        SCOPED_TRACE(c.Id);
        HWND h = form->Control(c.Id);
        ASSERT_NE(h, nullptr);
        if (c.ClassName) {
            EXPECT_EQ(ClassOf(h), c.ClassName);
        }
        if (c.Caption) {
            EXPECT_EQ(form->ControlText(c.Id), c.Caption);
        }
    }
    for (int id : form->BoundIds()) EXPECT_NE(form->Control(id), nullptr) << id;
}

TEST_F(MainWindowTest, StartsWithTwoPagesTheParityChoicesAndSavingDisabled) {
    HWND tabs = form->Control(IDC_PageControl1);
    ASSERT_EQ(TabCtrl_GetItemCount(tabs), 2);
    // One 32-character buffer serves both the tab texts and the combo items; CB_GETLBTEXT takes no
    // length, so each item must fit in 32 characters.
    wchar_t text[32];
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 32;
    TabCtrl_GetItem(tabs, 0, &item);
    EXPECT_STREQ(text, L"개별 파일");
    TabCtrl_GetItem(tabs, 1, &item);
    EXPECT_STREQ(text, L"폴더 단위");

    HWND parity = form->Control(IDC_cbParitySel);
    ASSERT_EQ(::SendMessageW(parity, CB_GETCOUNT, 0, 0), 2);
    ::SendMessageW(parity, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, L"빠르게");
    ::SendMessageW(parity, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, L"늦게");

    for (int id : {IDC_edSecond, IDC_edTenMilSec, IDC_btnSaveLyrics, IDC_btnSaveTag})
        EXPECT_FALSE(Enabled(form->Control(id))) << id;
    for (int id : {IDC_btnTest, IDC_lbl_VersionNote, IDC_lbl_DLLVersion, IDC_ProgressBar, IDC_lbl_Progress})
        EXPECT_FALSE(Visible(form->Control(id))) << id;
    EXPECT_TRUE(form->ClientStarted());
    EXPECT_EQ(form->ProgramVersion(), 0x01000001u);
    EXPECT_EQ(form->CurrentFolder().back(), L'\\');
}

// The options must be set before Show, because Show starts the client with them: EightSec becomes
// a Timeout of 8000 and RetryCount 3 becomes Retries 3. After Close the client is cleared, and the
// WM_QUIT the close posted is removed.
TEST(MainWindowClient, ShowStartsTheClientWithTheOptionsAndCloseStopsIt) {
    TProgram program;
    ASSERT_TRUE(program.CreateForms());
    TagOptionForm->Options().WaitTime = TWaitTime::EightSec;
    TagOptionForm->Options().RetryCount = 3;
    program.MainForm()->Show();
    TLyricsSearch* client = LyricsSearchClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Timeout.load(), 8000u);
    EXPECT_EQ(client->Retries.load(), 3);
    ASSERT_TRUE(program.MainForm()->Close());
    EXPECT_EQ(LyricsSearchClient(), nullptr);
    EXPECT_FALSE(program.MainForm()->ClientStarted());
    MSG msg;
    ::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

// With WaitTime None the client keeps its own Timeout of 5000, and DestroyForms alone, without
// Close, also clears the client.
TEST(MainWindowClient, NoWaitingTimeCheckedKeepsTheClientsDefault) {
    TProgram program;
    ASSERT_TRUE(program.CreateForms());
    TagOptionForm->Options().WaitTime = TWaitTime::None;
    program.MainForm()->Show();
    ASSERT_NE(LyricsSearchClient(), nullptr);
    EXPECT_EQ(LyricsSearchClient()->Timeout.load(), 5000u);
    program.DestroyForms();
    EXPECT_EQ(LyricsSearchClient(), nullptr);
}

TEST_F(MainWindowTest, PageChangeAndCloseAreRefusedWhileBusy) {
    HWND tabs = form->Control(IDC_PageControl1);
    // TCN_SELCHANGING asks permission; a nonzero value left in DWLP_MSGRESULT refuses the page
    // change.
    NMHDR changing{tabs, IDC_PageControl1, static_cast<UINT>(TCN_SELCHANGING)};

    form->SetBusy(true);
    // The first refusal while busy; next, the close button and WM_CLOSE must both leave the window
    // shown.
    EXPECT_TRUE(::SendMessageW(form->Handle(), WM_NOTIFY, IDC_PageControl1, reinterpret_cast<LPARAM>(&changing)));
    EXPECT_TRUE(::GetWindowLongPtrW(form->Handle(), DWLP_MSGRESULT)) << "page change allowed while busy";
    ::SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(IDC_btnClose, BN_CLICKED),
                   reinterpret_cast<LPARAM>(form->Control(IDC_btnClose)));
    ::SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(Visible(form->Handle())) << "closed while busy";
    MSG msg;
    // PM_NOREMOVE only looks: no WM_QUIT may have been posted while busy.
    EXPECT_FALSE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));

    form->SetBusy(false);
    ::SendMessageW(form->Handle(), WM_NOTIFY, IDC_PageControl1, reinterpret_cast<LPARAM>(&changing));
    // Once idle, the result is zero, so the page change is allowed, and the close button both
    // hides the window and posts WM_QUIT, which is removed here.
    EXPECT_FALSE(::GetWindowLongPtrW(form->Handle(), DWLP_MSGRESULT));
    ::SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(IDC_btnClose, BN_CLICKED),
                   reinterpret_cast<LPARAM>(form->Control(IDC_btnClose)));
    EXPECT_FALSE(Visible(form->Handle()));
    EXPECT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "message loop not ended";
}

TEST_F(MainWindowTest, StoredPositionIsAppliedOnActivationAndTakenFromTheNormalPlacement) {
    // WM_ACTIVATE applies the option form's stored position, which moves the window's top-left
    // corner to (40, 30).
    TagOptionForm->SetInitPos(POINT{40, 30});
    ::SendMessageW(form->Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    RECT rc;
    ::GetWindowRect(form->Handle(), &rc);
    EXPECT_EQ(rc.left, 40);
    EXPECT_EQ(rc.top, 30);

    // A position on no monitor is not applied.
    TagOptionForm->SetInitPos(POINT{-32000, -32000});
    ::SendMessageW(form->Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    ::GetWindowRect(form->Handle(), &rc);
    EXPECT_EQ(rc.left, 40);

    // Closing a minimised window stores its normal position.
    ::ShowWindow(form->Handle(), SW_MINIMIZE);
    ASSERT_TRUE(form->Close());
    // Read after Close: the stored point is the normal placement, not the minimised rectangle.
    const POINT stored = TagOptionForm->GetInitPos();
    EXPECT_EQ(stored.x, 40);
    EXPECT_EQ(stored.y, 30);
    MSG msg;
    ::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

namespace {
// Runs the program's message loop (the dialog manager sees the keys first)
// for up to `ms` milliseconds; true when the loop was ended.
bool LoopEnds(HWND main, unsigned ms) {
    // Drains the whole queue each round; MsgWaitForMultipleObjects with no handles sleeps up to 10
    // ms or until input arrives. The WM_QUIT that ends the loop is consumed, and it returns false
    // at the deadline.
    const ULONGLONG end = ::GetTickCount64() + ms;
    MSG msg;
    while (::GetTickCount64() < end) {
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return true;
            DispatchWithDialogKeys(main, msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return false;
}

// A key pressed in a control, as the keyboard posts it.
void PostKey(HWND control, UINT message, UINT key, LPARAM flags = 0) {
    ::SetFocus(control);
    // A key message's lParam carries the scan code in bits 16 to 23 and a repeat count of 1 in its
    // low bits; `flags` adds bits such as Alt's context bit (KF_ALTDOWN << 16).
    const LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageW(control, message, key, scan | flags | 1);
}

// A key pressed in a focused control and handed at once to the dispatch the
// program's loop uses. Another test program's activation arrives as a
// message and may take the focus while one is waited for, as it can before
// a posted key is taken: here the focus is given until it holds, and nothing
// is waited for between that and the key.
void PressKey(HWND main, HWND control, UINT key) {
    // Up to five focus attempts. The MSG is built directly and dispatched at once, so it never
    // passes through the queue.
    for (int attempt = 0; attempt < 5 && ::GetFocus() != control; ++attempt) ::SetFocus(control);
    const LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    MSG msg{control, WM_KEYDOWN, key, scan | 1, 0, {}};
    DispatchWithDialogKeys(main, msg);
}
} // namespace

TEST(MainWindowKeys, EscapeLeavesTheWindowOpenWhileTheCloseBoxAltF4AndCloseButtonCloseIt) {
    // Each way either closes the window or leaves it open; the loop below gives every way its own
    // fresh program.
    const struct {
        const char* Way;
        void (*Press)(TLyricsSearchForm& form);
        bool Closes;
    } ways[] = {
        {"Escape in the artist edit",
         [](TLyricsSearchForm& f) { PostKey(f.Control(IDC_edArtist), WM_KEYDOWN, VK_ESCAPE); }, false},
        {"Escape in the parity list",
         [](TLyricsSearchForm& f) { PostKey(f.Control(IDC_cbParitySel), WM_KEYDOWN, VK_ESCAPE); }, false},
        {"IDCANCEL as the dialog manager sends it",
         [](TLyricsSearchForm& f) { ::SendMessageW(f.Handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); },
         false},
        {"the close box", [](TLyricsSearchForm& f) { ::PostMessageW(f.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }, true},
        {"Alt+F4", [](TLyricsSearchForm& f) { PostKey(f.Control(IDC_edArtist), WM_SYSKEYDOWN, VK_F4, KF_ALTDOWN << 16); },
         true},
        {"the close button", [](TLyricsSearchForm& f) { ::PostMessageW(f.Control(IDC_btnClose), BM_CLICK, 0, 0); },
         true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Way);
        TProgram program;
        ASSERT_TRUE(program.CreateForms());
        TLyricsSearchForm& form = *program.MainForm();
        form.Show();
        ::SetWindowTextW(form.Control(IDC_edArtist), L"가수");
        way.Press(form);
        // A closing way has 2000 ms to end the loop; a way that must not close is watched for 300
        // ms, during which the loop must not end.
        EXPECT_EQ(LoopEnds(form.Handle(), way.Closes ? 2000 : 300), way.Closes);
        EXPECT_EQ(Visible(form.Handle()), !way.Closes);
        EXPECT_EQ(form.ClientStarted(), !way.Closes);
        // No way may clear or change the artist edit's text.
        EXPECT_EQ(form.ControlText(IDC_edArtist), L"가수");
    }
}

// A button of the folder page reached by Tab and pressed with Enter works as
// a click: the dialog manager sends Enter's command to the main window, which
// hands the page its own buttons. "가사 검색" without a folder says so.
TEST(MainWindowKeys, EnterOnAFolderPageButtonReachedByTabPressesIt) {
    // Records message boxes instead of showing them, so the count and text can be checked.
    qvtest::MessageBoxRecorder boxes;
    TProgram program;
    ASSERT_TRUE(program.CreateForms());
    TLyricsSearchForm& form = *program.MainForm();
    form.Show();
    // An empty last folder is what makes the search button answer with a message box.
    form.SetLastFolder(L"");
    HWND tabs = form.Control(IDC_PageControl1);
    // TabCtrl_SetCurSel sends no notification, so TCN_SELCHANGE is sent by hand to let the form
    // switch to the folder page.
    TabCtrl_SetCurSel(tabs, 1);
    NMHDR change{tabs, IDC_PageControl1, static_cast<UINT>(TCN_SELCHANGE)};
    ::SendMessageW(form.Handle(), WM_NOTIFY, IDC_PageControl1, reinterpret_cast<LPARAM>(&change));
    // Tab from the search-and-save button must move focus to the search button next in tab order.
    PressKey(form.Handle(), form.Control(IDC_btnSearchNSave), VK_TAB);
    ASSERT_EQ(::GetFocus(), form.Control(IDC_btnSearchFolder));
    EXPECT_EQ(boxes.Count(), 0u);
    PressKey(form.Handle(), form.Control(IDC_btnSearchFolder), VK_RETURN);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Text,
              L"검색할 폴더가 설정되어 있지 않습니다.\n\n\"폴더 변경\" 버턴을 이용하여 검색할 폴더를 설정하십시요.");
}

TEST(MainWindowStart, TheFirstShowingStandsAtTheStoredPlace) {
    const struct {
        const char* Settings;  // nullptr: no settings file
        bool Stored;
    } starts[] = {
        {"[QUENVAREL2_SETUP]\r\nMAINFORM_LOC_X=100\r\nMAINFORM_LOC_Y=80", true},
        {nullptr, false},
    };
    // A settings file of this test's own: the runs under both code pages
    // share the one beside the test program.
    qvtest::TempDir dir;
    const qvtest::ScopedSettingsFile settingsFile(dir.File(L"Quenvarel2.INI"));
    for (const auto& start : starts) {
        SCOPED_TRACE(start.Settings ? start.Settings : "no settings file");
        ::DeleteFileW(SettingsFilePath().c_str());
        ASSERT_FALSE(qvtest::FileExists(SettingsFilePath()));
        if (start.Settings) {
            ASSERT_TRUE(qvtest::WriteFileBytes(SettingsFilePath(), start.Settings));
        }
        // The program's own start: the forms, then its loop, which shows the
        // window; the rectangle is read from inside the loop, which then ends.
        static RECT shown;
        // Statics, because the timer callback is a captureless lambda converted to TIMERPROC and
        // cannot capture locals.
        static bool visible;
        shown = RECT{};
        visible = false;
        TProgram program;
        ASSERT_TRUE(program.CreateForms());
        // A thread timer, since it has no window: its callback runs inside program.Run's loop
        // after the window is shown, records the visibility and rectangle, then posts WM_CLOSE,
        // which ends the loop.
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
            HWND main = LyricsSearchForm->Handle();
            visible = ::IsWindowVisible(main) != FALSE;
            ::GetWindowRect(main, &shown);
            ::PostMessageW(main, WM_CLOSE, 0, 0);
        });
        program.Run();
        ::KillTimer(nullptr, timer);
        EXPECT_TRUE(visible);
        if (start.Stored) {
            EXPECT_EQ(shown.left, 100);
            EXPECT_EQ(shown.top, 80);
        } else {
            // Centred on the work area, as the layout puts it.
            RECT work{};
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            // Compares centres within 1 pixel, because integer halving can round differently on
            // the two sides.
            EXPECT_NEAR((shown.left + shown.right) / 2, (work.left + work.right) / 2, 1);
            EXPECT_NEAR((shown.top + shown.bottom) / 2, (work.top + work.bottom) / 2, 1);
        }
    }
}

TEST(MainWindowPeer, ASecondProcessSeesStartedAndTerminatedWithTheWindowHandle) {
    qvtest::TempDir dir;
    const std::wstring log = dir.File(L"peer.log");
    const std::wstring ready = dir.File(L"ready");
    // The peer receives the log path and the ready-file path; the ready file appearing within
    // 20000 ms is what this test waits for before it starts the forms.
    std::wstring cmd = L"\"" + std::wstring(QV_BINARY_DIR) + L"\\tests\\qv_ipc_peer.exe\" \"" + log + L"\" \"" +
                       ready + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // Owns the process and thread handles from CreateProcessW.
    qv::UniqueKernelHandle process(pi.hProcess), thread(pi.hThread);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return qvtest::FileExists(ready); }, 20000));

    HWND mainWindow = nullptr;
    {
        TProgram program;
        ASSERT_TRUE(program.CreateForms());
        mainWindow = program.MainForm()->Handle();
        program.MainForm()->Show();
        qvtest::PumpMessages(100);
        program.DestroyForms();
    }
    qvtest::PumpMessages(200);
    ::PostThreadMessageW(pi.dwThreadId, WM_QUIT, 0, 0);
    ASSERT_EQ(::WaitForSingleObject(process.get(), 20000), WAIT_OBJECT_0);
    // Other programs (tests running beside this one) may broadcast too:
    // only the lines carrying our window count.
    std::istringstream lines(qvtest::ReadFileBytes(log));
    // The handle as a decimal integer, matched with a space on each side so that a handle whose
    // digits appear inside another number does not match.
    const std::string handle = std::to_string(reinterpret_cast<uintptr_t>(mainWindow));
    std::vector<std::string> ours;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" " + handle + " ") != std::string::npos) ours.push_back(line);
    // The only lines that should carry our handle are exactly one "started" line and then one
    // "terminated" line, both with a trailing 1.
    EXPECT_EQ(ours, (std::vector<std::string>{"started " + handle + " 1", "terminated " + handle + " 1"}));
}
