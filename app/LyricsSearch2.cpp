#include "app/LyricsSearch2.h"

#include <windows.h>
#include <commctrl.h>

#include "app/Forms.h"
#include "app/LyricsSearch2Res.h"
#include "app/PathText.h"
#include "app/RegisterMsg.h"
#include "app/TagOption.h"
#include "base/Handles.h"

namespace qv {

struct TLyricsSearchForm::TPathCanvas {
    UniqueDC DC;
    HGDIOBJ OldFont = nullptr;
    explicit TPathCanvas(HWND edit) : DC(::CreateCompatibleDC(nullptr)) {
        HFONT font = reinterpret_cast<HFONT>(::SendMessageW(edit, WM_GETFONT, 0, 0));
        if (DC && font) OldFont = ::SelectObject(DC.get(), font);
    }
    ~TPathCanvas() {
        if (OldFont) ::SelectObject(DC.get(), OldFont);
    }
};

namespace {
constexpr int PageFileUnit = 0;
constexpr int PageFolder = 1;

std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

int ClientWidth(HWND control) {
    RECT rc{};
    ::GetClientRect(control, &rc);
    return rc.right - rc.left;
}
} // namespace

TLyricsSearchForm::TLyricsSearchForm() : TDialog(L"LYRICSSEARCHFORM") {
    static const TBind<TLyricsSearchForm> bindings[] = {
        {IDC_btnClose, BN_CLICKED, &TLyricsSearchForm::btnCloseClick},
        {IDC_btnShowOption, BN_CLICKED, &TLyricsSearchForm::btnShowOptionClick},
    };
    BindCommands(this, bindings);
}

TLyricsSearchForm::~TLyricsSearchForm() { Destroy(); }

bool TLyricsSearchForm::FormCreate() {
    // The owned objects (file dialogs, format readers, information dialogs)
    // join here as their units arrive.
    return CreateModeless(nullptr) != nullptr;
}

BOOL TLyricsSearchForm::OnInitDialog() {
    HWND tabs = Item(IDC_PageControl1);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(L"개별 파일");
    TabCtrl_InsertItem(tabs, PageFileUnit, &item);
    item.pszText = const_cast<wchar_t*>(L"폴더 단위");
    TabCtrl_InsertItem(tabs, PageFolder, &item);
    FTabFileUnit.CreateOver(Handle(), tabs);
    FTabFolder.CreateOver(Handle(), tabs);

    HWND parity = Control(IDC_cbParitySel);
    ::SendMessageW(parity, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"빠르게"));
    ::SendMessageW(parity, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"늦게"));
    ::SendMessageW(parity, CB_SETCURSEL, 0, 0);
    ShowPage(PageFileUnit);
    FPeerMessagesAttached = true;
    return TRUE;
}

HWND TLyricsSearchForm::Control(int id) const {
    if (HWND h = Item(id)) return h;
    if (FTabFileUnit.Handle())
        if (HWND h = FTabFileUnit.Item(id)) return h;
    if (FTabFolder.Handle())
        if (HWND h = FTabFolder.Item(id)) return h;
    return nullptr;
}

std::wstring TLyricsSearchForm::ControlText(int id) const {
    HWND h = Control(id);
    if (!h) return {};
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(h)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
    return text;
}

void TLyricsSearchForm::Show() {
    if (!Handle()) return;
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    ::ShowWindow(Handle(), SW_SHOW);
}

void TLyricsSearchForm::FormShow() {
    // 1. A clean start.
    for (int id : {IDC_edFile, IDC_edArtist, IDC_edTitle, IDC_edNumLyrics}) ::SetWindowTextW(Control(id), L"");
    FOpenedFile.clear();
    ::SendMessageW(Control(IDC_DisplayMemo), LB_RESETCONTENT, 0, 0);
    // 2, 3. Where we run from, and which version we are.
    FCurrentFolder = ProgramFolder();
    FProgramVersion = ProgramVersionValue;
    const std::wstring version = std::to_wstring(FProgramVersion >> 24) + L"." +
                                 std::to_wstring((FProgramVersion >> 16) & 0xFF) + L"." +
                                 std::to_wstring((FProgramVersion >> 8) & 0xFF) + L"." +
                                 std::to_wstring(FProgramVersion & 0xFF);
    ::SetWindowTextW(Control(IDC_lbl_ProgVersion), version.c_str());
    // 4. The lyrics client.
    FClientStarted = true;
    // 5. The second version line is not used.
    ::ShowWindow(Control(IDC_lbl_VersionNote), SW_HIDE);
    ::ShowWindow(Control(IDC_lbl_DLLVersion), SW_HIDE);
    // 7, 8. Path canvases and the folder page's folder.
    CreatePathCanvases();
    if (TagOptionForm) FLastFolder = TagOptionForm->GetLastFolder();
    if (FFolderCanvas)
        ::SetWindowTextW(Control(IDC_edFolder),
                         MinimizeName(FLastFolder, FFolderCanvas->DC.get(), ClientWidth(Control(IDC_edFolder)) - 6)
                             .c_str());
    // 11. Tell peers we are here.
    BroadcastToApplications(MsgStarted, Handle(), 1);
}

void TLyricsSearchForm::FormActivate() {
    if (!TagOptionForm) return;
    const POINT pos = TagOptionForm->GetInitPos();
    if (pos.x == -1 && pos.y == -1) return;
    // Only a position that lies on a monitor is applied (a stored position
    // from a screen that is gone would hide the window).
    if (!::MonitorFromPoint(pos, MONITOR_DEFAULTTONULL)) return;
    RECT rc{};
    ::GetWindowRect(Handle(), &rc);
    if (rc.left == pos.x && rc.top == pos.y) return;
    ::SetWindowPos(Handle(), nullptr, pos.x, pos.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TLyricsSearchForm::Close() {
    if (FSearchBusy || !Handle()) return false;
    FClientStarted = false;
    // The normal position, also when the window is minimised (then its
    // rectangle would read -32000).
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (TagOptionForm && ::GetWindowPlacement(Handle(), &placement))
        TagOptionForm->SetInitPos(POINT{placement.rcNormalPosition.left, placement.rcNormalPosition.top});
    FreePathCanvases();
    ::ShowWindow(Handle(), SW_HIDE);
    ::PostQuitMessage(0);
    return true;
}

void TLyricsSearchForm::Destroy() {
    if (FDestroyed || !Handle()) return;
    FDestroyed = true;
    FPeerMessagesAttached = false;
    BroadcastToApplications(MsgTerminated, Handle(), 1);
    FreePathCanvases();
    DestroyHandle();
}

void TLyricsSearchForm::SetBusy(bool busy) {
    FSearchBusy = busy;
    FTreePopupAttached = !busy;
    ::SetCursor(::LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

void TLyricsSearchForm::btnCloseClick() {
    if (!FSearchBusy) Close();
}

void TLyricsSearchForm::btnShowOptionClick() {
    if (FSearchBusy || !TagOptionForm) return;
    TagOptionForm->ShowModal(Handle());
}

bool TLyricsSearchForm::PageControl1Changing() { return !FSearchBusy; }

void TLyricsSearchForm::ShowPage(int index) {
    ::ShowWindow(FTabFileUnit.Handle(), index == PageFileUnit ? SW_SHOW : SW_HIDE);
    ::ShowWindow(FTabFolder.Handle(), index == PageFolder ? SW_SHOW : SW_HIDE);
}

void TLyricsSearchForm::CreatePathCanvases() {
    FFileCanvas = std::make_unique<TPathCanvas>(Control(IDC_edFile));
    FFolderCanvas = std::make_unique<TPathCanvas>(Control(IDC_edFolder));
}

void TLyricsSearchForm::FreePathCanvases() {
    FFileCanvas.reset();
    FFolderCanvas.reset();
}

void TLyricsSearchForm::OnUnboundCommand(int id, UINT code, HWND control) {
    // Escape and the close box arrive as IDCANCEL.
    if (id == IDCANCEL) Close();
}

bool TLyricsSearchForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (msg) {
    case WM_CLOSE:
        Close();
        result = TRUE;
        return true;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) FormActivate();
        return false;
    case WM_SETCURSOR:
        if (FSearchBusy) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
            SetMessageResult(TRUE);
            result = TRUE;
            return true;
        }
        return false;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == IDC_PageControl1) {
            if (header->code == TCN_SELCHANGING) {
                SetMessageResult(PageControl1Changing() ? FALSE : TRUE);
                result = TRUE;
                return true;
            }
            if (header->code == TCN_SELCHANGE) {
                ShowPage(TabCtrl_GetCurSel(Item(IDC_PageControl1)));
                result = TRUE;
                return true;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace qv
