#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "controls/ZVDialogsRes.h"
#include "controls/ZVOpenDialog.h"
#include "controls/ZVSaveDialog.h"
#include "base/FileDialogs.h"
#include "base/TextConv.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using qvtest::ModalDriver;

namespace {

// The shown file dialog of this thread when its caption is `title`.
HWND ShownDialog(const std::wstring& title) {
    HWND dialog = ModalDriver::ThreadDialog();
    return dialog && WindowText(dialog) == title ? dialog : nullptr;
}

RECT ClientRectOn(HWND window, HWND dialog) {
    RECT rc{};
    ::GetWindowRect(window, &rc);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// Counts popup menus made while it lives and closes each at once (a menu's
// own loop dispatches the timer).
class MenuWatch {
public:
    MenuWatch() {
        Current = this;
        FHook = ::SetWindowsHookExW(WH_CBT, &MenuWatch::Cbt, nullptr, ::GetCurrentThreadId());
        FTimer = ::SetTimer(nullptr, 0, 20, &MenuWatch::Tick);
    }
    ~MenuWatch() {
        ::UnhookWindowsHookEx(FHook);
        ::KillTimer(nullptr, FTimer);
        Current = nullptr;
    }
    int Menus() const { return FMenus; }

private:
    static LRESULT CALLBACK Cbt(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_CREATEWND && Current) {
            const auto* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam);
            const LPCWSTR cls = create->lpcs->lpszClass;
            if (cls == MAKEINTATOM(0x8000) || (!IS_INTRESOURCE(cls) && std::wstring(cls) == L"#32768")) ++Current->FMenus;
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) { ::EndMenu(); }

    static inline MenuWatch* Current = nullptr;
    HHOOK FHook = nullptr;
    UINT_PTR FTimer = 0;
    int FMenus = 0;
};

} // namespace

// The lyric-file save dialog, shown for real: the encoding panel sits below
// the platform's controls, and the choice made there and the typed name come
// back; typed text in the combo reads as ANSI_; cancelling returns false.
TEST(SaveDialog1, RealDialogShowsTheEncodingPanelAndReturnsTheChoice) {
    qvtest::TempDir dir;
    TSaveDialog1 dialog;
    dialog.Title = L"저장할 가사파일 지정";
    dialog.DefaultExt = L"lrc";
    dialog.Filter = L"LRC 가사파일 (*.lrc)|*.LRC";
    dialog.InitialDir = dir.Path();
    dialog.Options.Include(TOpenOption::ofOverwritePrompt);
    ASSERT_NE(dialog.Form(), nullptr);
    HWND form = dialog.Form()->Handle();
    HWND combo = dialog.Form()->Item(IDC_cbEncoding);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(WindowText(dialog.Form()->Item(IDC_Label1)), L"인코딩:");
    EXPECT_EQ(::SendMessageW(combo, CB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(dialog.Encoding(), ANSI_);

    bool shown = false, panelBelow = false, panelInside = false, patched = false;
    {
        ModalDriver driver([&] {
            HWND shownDialog = ShownDialog(dialog.Title);
            if (!shownDialog) return false;
            shown = ::IsWindowVisible(form) && ::GetAncestor(form, GA_ROOT) == shownDialog &&
                    dialog.Handle() == shownDialog;
            RECT client{};
            ::GetClientRect(shownDialog, &client);
            const RECT panel = ClientRectOn(form, shownDialog);
            const RECT ok = ClientRectOn(::GetDlgItem(shownDialog, IDOK), shownDialog);
            const RECT name = ClientRectOn(ModalDriver::FileNameBox(shownDialog), shownDialog);
            panelBelow = panel.top >= ok.bottom && panel.top >= name.bottom && panel.left == 0;
            panelInside = panel.bottom <= client.bottom + 1 && panel.right <= client.right + 1 &&
                          panel.right - panel.left >= (ok.right - ok.left) && panel.bottom - panel.top == 30;
            patched = MsgPatchList().IndexOf(combo) >= 0;

            ::SendMessageW(combo, CB_SETCURSEL, UTF_8, 0);
            ::SendMessageW(ModalDriver::FileNameBox(shownDialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"새 가사"));
            ModalDriver::Click(::GetDlgItem(shownDialog, IDOK));
            return true;
        });
        ASSERT_TRUE(dialog.Execute());
        ASSERT_TRUE(driver.Finished());
    }
    EXPECT_TRUE(shown) << "the designed form is not shown inside the dialog";
    EXPECT_TRUE(panelBelow) << "the panel is not below the standard controls";
    EXPECT_TRUE(panelInside) << "the panel is not wholly inside the dialog";
    EXPECT_TRUE(patched) << "the form's controls were not patched while shown";
    EXPECT_EQ(dialog.FileName, dir.File(L"새 가사.lrc"));
    EXPECT_EQ(dialog.Encoding(), UTF_8);
    EXPECT_EQ(MsgPatchList().IndexOf(combo), -1);
    EXPECT_FALSE(::IsWindowVisible(form));

    // Typing into the combo leaves no item chosen; then Cancel.
    {
        ModalDriver driver([&] {
            HWND shownDialog = ShownDialog(dialog.Title);
            if (!shownDialog) return false;
            HWND edit = ::FindWindowExW(combo, nullptr, L"Edit", nullptr);
            ::SendMessageW(edit, EM_SETSEL, 0, -1);
            for (wchar_t c : std::wstring(L"utf")) ::SendMessageW(edit, WM_CHAR, c, 1);
            ModalDriver::Click(::GetDlgItem(shownDialog, IDCANCEL));
            return true;
        });
        EXPECT_FALSE(dialog.Execute());
        ASSERT_TRUE(driver.Finished());
    }
    EXPECT_EQ(WindowText(combo), L"utf");
    EXPECT_EQ(dialog.Encoding(), ANSI_);
    EXPECT_EQ(dialog.FileName, dir.File(L"새 가사.lrc")) << "a cancel changed the file name";

    dialog.SetEncoding(U_BEndian);
    EXPECT_EQ(WindowText(combo), L"유니코드(Big Endian)");
    EXPECT_EQ(dialog.Encoding(), U_BEndian);
}

// While the dialog shows: the combo's edit field gives the standard edit
// menu, the label and the form itself give none.
TEST(SaveDialog1, ContextMenusOnlyForEditFields) {
    TSaveDialog1 dialog;
    dialog.Title = L"menus";
    HWND combo = dialog.Form()->Item(IDC_cbEncoding);
    HWND edit = ::FindWindowExW(combo, nullptr, L"Edit", nullptr);
    ASSERT_NE(edit, nullptr);
    int labelMenus = -1, formMenus = -1, editMenus = -1;
    {
        ModalDriver driver([&] {
            HWND shownDialog = ShownDialog(dialog.Title);
            if (!shownDialog) return false;
            const LPARAM at = MAKELPARAM(10, 10);
            {
                MenuWatch watch;
                HWND label = dialog.Form()->Item(IDC_Label1);
                ::SendMessageW(label, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(label), at);
                labelMenus = watch.Menus();
            }
            {
                MenuWatch watch;
                ::SendMessageW(dialog.Form()->Handle(), WM_CONTEXTMENU,
                               reinterpret_cast<WPARAM>(dialog.Form()->Handle()), at);
                formMenus = watch.Menus();
            }
            {
                MenuWatch watch;
                ::SendMessageW(edit, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit), at);
                editMenus = watch.Menus();
            }
            ModalDriver::Click(::GetDlgItem(shownDialog, IDCANCEL));
            return true;
        });
        EXPECT_FALSE(dialog.Execute());
        ASSERT_TRUE(driver.Finished());
    }
    EXPECT_EQ(labelMenus, 0);
    EXPECT_EQ(formMenus, 0);
    EXPECT_EQ(editMenus, 1);
}

// Through the seam: the request carries the dialog's fields and encoding, an
// answer sets the file name and encoding, a cancel changes nothing.
TEST(SaveDialog1, AskTheSeamFirst) {
    std::vector<FileDialogRequest> requests;
    FileDialogAnswer next{true, L"C:\\x\\a.lrc", 1, U_LEndian};
    const FileDialogHandler previous = SetFileDialogHandler([&](const FileDialogRequest& r) {
        requests.push_back(r);
        return next;
    });
    TSaveDialog1 dialog;
    dialog.Title = L"t";
    dialog.DefaultExt = L"lrc";
    dialog.Filter = L"LRC|*.LRC";
    dialog.FileName = L"old.lrc";
    dialog.SetEncoding(UTF_8);
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, L"C:\\x\\a.lrc");
    EXPECT_EQ(dialog.Encoding(), U_LEndian);
    next = FileDialogAnswer{};
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, L"C:\\x\\a.lrc");
    EXPECT_EQ(dialog.Encoding(), U_LEndian);

    TZVOpenDialog open;
    open.Filter = L"MP3|*.MP3";
    open.FilterIndex = 2;
    next = FileDialogAnswer{true, L"C:\\x\\b.mp3", 1, ANSI_};
    EXPECT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName, L"C:\\x\\b.mp3");
    SetFileDialogHandler(previous);

    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[0].Save);
    EXPECT_TRUE(requests[0].HasEncoding);
    EXPECT_EQ(requests[0].Encoding, UTF_8);
    EXPECT_EQ(requests[0].Title, L"t");
    EXPECT_EQ(requests[0].DefaultExt, L"lrc");
    EXPECT_EQ(requests[0].Filter, L"LRC|*.LRC");
    EXPECT_EQ(requests[0].FileName, L"old.lrc");
    EXPECT_FALSE(requests[2].Save);
    EXPECT_FALSE(requests[2].HasEncoding);
    EXPECT_EQ(requests[2].FilterIndex, 2);
}

// The old-style dialog has no room for a designed form.
TEST(ZVOpenDialog, OldStyleMakesNoForm) {
    TZVOpenDialog oldStyle({TOpenOption::ofOldStyleDialog});
    EXPECT_EQ(oldStyle.Form(), nullptr);
    TZVOpenDialog newStyle;
    ASSERT_NE(newStyle.Form(), nullptr);
    EXPECT_FALSE(::IsWindowVisible(newStyle.Form()->Handle()));
}

namespace {

void SelectListItem(HWND list, const wchar_t* text) {
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = text;
    const int index = static_cast<int>(::SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = 0;
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

} // namespace

// The open dialog with its panel at the right: selecting files reports each
// existing file once, however often the selection is announced, and never a
// folder.
TEST(ZVOpenDialog, RealDialogReportsEachSelectedFileOnce) {
    qvtest::TempDir dir;
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File(L"a.mp3"), "a"));
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File(L"b.mp3"), "b"));
    ASSERT_TRUE(::CreateDirectoryW(dir.File(L"sub").c_str(), nullptr));
    TZVOpenDialog dialog;
    dialog.Title = L"open";
    dialog.InitialDir = dir.Path();
    // A control on the designed form, so it has something to show.
    ASSERT_NE(::CreateWindowExW(0, L"Static", L"preview", WS_CHILD | WS_VISIBLE, 8, 8, 120, 20,
                                dialog.Form()->Handle(), nullptr, nullptr, nullptr),
              nullptr);
    std::vector<std::wstring> selected;
    dialog.OnSelectFile = [&](TObject*, const std::wstring& name) { selected.push_back(name); };
    bool panelRight = false;
    {
        ModalDriver driver([&] {
            HWND shownDialog = ShownDialog(dialog.Title);
            if (!shownDialog) return false;
            HWND form = dialog.Form()->Handle();
            HWND hook = ::GetParent(::GetParent(form));
            const RECT panel = ClientRectOn(form, shownDialog);
            const RECT cancel = ClientRectOn(::GetDlgItem(shownDialog, IDCANCEL), shownDialog);
            RECT client{};
            ::GetClientRect(shownDialog, &client);
            panelRight = ::IsWindowVisible(form) && panel.left >= cancel.right && panel.top == 0 &&
                         panel.right - panel.left == TZVOpenDialog::DefaultClientWidth && panel.right <= client.right + 1;

            HWND list = ModalDriver::Descendant(shownDialog, L"SysListView32");
            EXPECT_NE(list, nullptr);
            OFNOTIFYW again{};
            again.hdr = {shownDialog, 0, static_cast<UINT>(CDN_SELCHANGE)};
            SelectListItem(list, L"a.mp3");
            ::SendMessageW(hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&again));
            SelectListItem(list, L"sub");
            SelectListItem(list, L"b.mp3");
            ::SendMessageW(hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&again));
            ModalDriver::Click(::GetDlgItem(shownDialog, IDOK));
            return true;
        });
        ASSERT_TRUE(dialog.Execute());
        ASSERT_TRUE(driver.Finished());
    }
    EXPECT_TRUE(panelRight) << "the panel is not at the right of the standard controls";
    EXPECT_EQ(selected, (std::vector<std::wstring>{dir.File(L"a.mp3"), dir.File(L"b.mp3")}));
    EXPECT_EQ(dialog.FileName, dir.File(L"b.mp3"));
}

// A plain open dialog has an empty designed form: no blank panel widens it,
// and the hook still reports the selection.
TEST(ZVOpenDialog, EmptyFormShowsNoPanel) {
    qvtest::TempDir dir;
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File(L"a.mp3"), "a"));
    TZVOpenDialog dialog;
    dialog.Title = L"plain";
    dialog.InitialDir = dir.Path();
    std::vector<std::wstring> selected;
    dialog.OnSelectFile = [&](TObject*, const std::wstring& name) { selected.push_back(name); };
    bool noPanel = false;
    {
        ModalDriver driver([&] {
            HWND shownDialog = ShownDialog(dialog.Title);
            if (!shownDialog) return false;
            noPanel = !::IsWindowVisible(dialog.Form()->Handle()) &&
                      ::GetAncestor(dialog.Form()->Handle(), GA_ROOT) != shownDialog;
            SelectListItem(ModalDriver::Descendant(shownDialog, L"SysListView32"), L"a.mp3");
            ModalDriver::Click(::GetDlgItem(shownDialog, IDOK));
            return true;
        });
        ASSERT_TRUE(dialog.Execute());
        ASSERT_TRUE(driver.Finished());
    }
    EXPECT_TRUE(noPanel);
    EXPECT_EQ(selected, std::vector<std::wstring>{dir.File(L"a.mp3")});
}

namespace {

// One show of a real open or save dialog given a proposed file in a folder
// below `dir` (or none, and a name typed into its name box).
struct TDialogCase {
    const wchar_t* Folder;
    TZVOpenDialog& Dialog;
    const wchar_t* Title;
    const wchar_t* Proposed;  // the name the dialog is given, or none
    const wchar_t* Typed;     // the name typed into its name box, or none
    int Reply;                // to the question whether to replace, 0: none asked
};

// Shows the case's dialog starting in `initialDir`: it must start in the
// case's folder with the proposed name in its name box, answer the file there
// (or nothing when the replacement is refused), ask whether to replace only
// as the case says, and never ask a question of its own.
void CheckDialogCase(const qvtest::TempDir& dir, const TDialogCase& c, const std::wstring& initialDir) {
    SCOPED_TRACE(qv::WideToUtf8(std::wstring(c.Title) + L" in " + c.Folder));
    const std::wstring folder = dir.File(c.Folder);
    c.Dialog.Title = c.Title;
    c.Dialog.InitialDir = initialDir;
    c.Dialog.FileName = c.Proposed ? folder + L"\\" + c.Proposed : std::wstring();
    std::wstring lookIn, name;
    qvtest::MessageBoxRecorder questions(c.Reply);
    qvtest::FileDialogQuestions platformQuestions;
    {
        ModalDriver driver([&] {
            HWND shownDialog = ShownDialog(c.Title);
            if (!shownDialog) return false;
            lookIn = WindowText(::GetDlgItem(shownDialog, cmb2));
            name = WindowText(ModalDriver::FileNameBox(shownDialog));
            if (c.Typed)
                ::SendMessageW(ModalDriver::FileNameBox(shownDialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.Typed));
            // Elsewhere, the dialog is cancelled: the name might be refused
            // there with a message box of its own.
            ModalDriver::Click(::GetDlgItem(shownDialog, lookIn == c.Folder ? IDOK : IDCANCEL));
            return true;
        });
        EXPECT_EQ(c.Dialog.Execute(), c.Reply != IDNO);
        ASSERT_TRUE(driver.Finished());
    }
    EXPECT_EQ(lookIn, c.Folder);
    EXPECT_EQ(name, c.Proposed ? c.Proposed : L"");
    if (c.Reply != IDNO) {
        EXPECT_EQ(c.Dialog.FileName, folder + L"\\" + (c.Typed ? c.Typed : c.Proposed));
    }
    EXPECT_EQ(platformQuestions.Count(), 0u);
    ASSERT_EQ(questions.Count(), c.Reply ? 1u : 0u);
    if (c.Reply) {
        EXPECT_EQ(questions.Calls()[0].Text, L"파일은 이미 존재합니다.\n파일을 교체하시겠습니까?");
        EXPECT_EQ(questions.Calls()[0].Caption, c.Title);
    }
}

} // namespace

// A folder whose name ends in a dot or a blank ("R.E.M.", "Live "), given as
// the folder to start in and as the folder of the proposed name: the real
// open and save dialogs start there and answer a file in it under the
// folder's own name (the Win32 rules, which the dialogs follow, would trim
// the name: the dialog would start elsewhere and answer a file there), and
// replacing a file in R.E.M. (which the dialog does not see) is asked first,
// as anywhere else. Wine's dialog lists nothing inside such a folder; a name
// typed there counts.
TEST(ZVOpenDialog, RealDialogsStartInAFolderEndingInADotOrABlankAndAnswerAFileThere) {
    qvtest::TempDir dir;
    for (const wchar_t* folderName : {L"R.E.M.", L"Live "}) {
        ASSERT_TRUE(qvtest::MakeFolder(dir.File(folderName)));
        ASSERT_TRUE(qvtest::WriteFileBytes(dir.File(folderName) + L"\\Drive.mp3", "audio"));
    }
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File(L"R.E.M.\\Old.lrc"), "lyric"));
    TZVOpenDialog open;
    TSaveDialog1 save;
    save.Options.Include(TOpenOption::ofOverwritePrompt);
    const TDialogCase cases[] = {
        {L"R.E.M.", open, L"open here", nullptr, L"Drive.mp3", 0},
        {L"R.E.M.", save, L"save here", L"Drive.lrc", nullptr, 0},
        {L"R.E.M.", save, L"replace here", L"Old.lrc", nullptr, IDYES},
        {L"R.E.M.", save, L"keep here", L"Old.lrc", nullptr, IDNO},
        {L"Live ", open, L"open here", nullptr, L"Drive.mp3", 0},
        {L"Live ", save, L"save here", L"Drive.lrc", nullptr, 0},
    };
    for (const TDialogCase& c : cases) CheckDialogCase(dir, c, dir.File(c.Folder) + L"\\");
}

// A file named like a device ("CON.lrc", "aux.lrc", "COM9 .lrc"), given as
// the proposed name: the real open and save dialogs start in its folder with
// its name in the name box, as for any other file (given the full path, the
// dialog took the name for the device: it started in another folder with no
// name), answer the file there, and a replacement is asked about only when
// the file exists (the dialog asked about the device even when no file was
// there). The folder to start in is given as another one: the proposed
// file's folder counts, as for other names.
TEST(ZVOpenDialog, RealDialogsStartBesideAFileNamedLikeADeviceAndAskOnlyWhenItExists) {
    qvtest::TempDir dir;
    for (const wchar_t* folderName : {L"Devices", L"PRN"}) ASSERT_TRUE(qvtest::MakeFolder(dir.File(folderName)));
    ASSERT_TRUE(qvtest::WriteFileBytes(qvtest::LiteralPath(dir.File(L"Devices\\CON.mp3")), "audio"));
    ASSERT_TRUE(qvtest::WriteFileBytes(qvtest::LiteralPath(dir.File(L"Devices\\aux.lrc")), "lyric"));
    TZVOpenDialog open;
    TSaveDialog1 save;
    save.Options.Include(TOpenOption::ofOverwritePrompt);
    const TDialogCase cases[] = {
        {L"Devices", save, L"save new", L"CON.lrc", nullptr, 0},
        {L"PRN", save, L"save new", L"COM9 .lrc", nullptr, 0},
        {L"Devices", save, L"replace", L"aux.lrc", nullptr, IDYES},
        {L"Devices", save, L"keep", L"aux.lrc", nullptr, IDNO},
        {L"Devices", open, L"open", L"CON.mp3", nullptr, 0},
    };
    for (const TDialogCase& c : cases) CheckDialogCase(dir, c, dir.Path() + L"\\");
}

// A proposed name holding a colon: to the path rules "AUX: Intro.lrc",
// "CON:" and "con:x.mp3" name devices as "CON.lrc" does (given such a full
// path, a dialog started with no name), "Live: Intro.lrc" names none. The real
// dialogs start in the name's folder with the name in their name box, as for
// any other name. Pressed, Wine's dialogs refuse every name holding a colon
// with a message of their own, so here they are cancelled once looked at.
TEST(ZVOpenDialog, RealDialogsStartBesideANameHoldingAColon) {
    qvtest::TempDir dir;
    ASSERT_TRUE(qvtest::MakeFolder(dir.File(L"Devices")));
    ASSERT_TRUE(qvtest::WriteFileBytes(qvtest::LiteralPath(dir.File(L"Devices\\con:x.mp3")), "audio"));
    TZVOpenDialog open;
    TSaveDialog1 save;
    save.Options.Include(TOpenOption::ofOverwritePrompt);
    const struct {
        TZVOpenDialog& Dialog;
        const wchar_t* Proposed;
    } cases[] = {{save, L"AUX: Intro.lrc"}, {save, L"CON:"}, {save, L"Live: Intro.lrc"}, {open, L"con:x.mp3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(qv::WideToUtf8(c.Proposed));
        c.Dialog.Title = L"colon";
        c.Dialog.InitialDir = dir.Path() + L"\\";
        c.Dialog.FileName = dir.File(L"Devices") + L"\\" + c.Proposed;
        std::wstring lookIn, name;
        qvtest::FileDialogQuestions platformQuestions;
        {
            ModalDriver driver([&] {
                HWND shownDialog = ShownDialog(c.Dialog.Title);
                if (!shownDialog) return false;
                lookIn = WindowText(::GetDlgItem(shownDialog, cmb2));
                name = WindowText(ModalDriver::FileNameBox(shownDialog));
                ModalDriver::Click(::GetDlgItem(shownDialog, IDCANCEL));
                return true;
            });
            EXPECT_FALSE(c.Dialog.Execute());
            ASSERT_TRUE(driver.Finished());
        }
        EXPECT_EQ(lookIn, L"Devices");
        EXPECT_EQ(name, c.Proposed);
        EXPECT_EQ(platformQuestions.Count(), 0u);
    }
}
