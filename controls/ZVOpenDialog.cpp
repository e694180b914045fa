/*
 * Shows the platform's open and save dialogs with a designed form docked beside the standard
 * controls. The constructor builds a hidden parking popup, a panel inside it and a hidden modeless
 * form inside the panel. Run first offers the request to AnswerFileDialog, and only otherwise
 * fills OPENFILENAMEW with DialogHook and, when the form has controls, the child template. The
 * hook keeps the object in DWLP_USER. At CDN_INITDONE, DoShow widens the dialog, moves the panel
 * into the template window and patches the form's windows. At WM_DESTROY, DoClose parks the panel
 * again and unpatches.
 */
#include "controls/ZVOpenDialog.h"

#include <commdlg.h>
#include <dlgs.h>

#include <algorithm>
#include <utility>

#include "base/ExtendedPath.h"

namespace qv {

namespace {

constexpr wchar_t PanelClassName[] = L"TZVPanel";
// The child template that lets the platform dialog take our panel.
constexpr wchar_t DialogTemplateName[] = L"ZVOpenDialog";
// The designed form of a plain TZVOpenDialog: empty.
constexpr wchar_t EmptyFormTemplateName[] = L"ZVDIALOGFORM";

bool RegisterPanelClass() {
    // The static local runs the registration once per process and caches the result, a failure
    // included; an already registered class counts as success.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        // Neither the panel nor the parking window handles anything itself, so the default
        // procedure is enough; COLOR_BTNFACE + 1 is the platform's way to name a system colour as
        // a class brush.
        wc.lpfnWndProc = &::DefWindowProcW;
        wc.lpszClassName = PanelClassName;
        return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// ofOldStyleDialog has no entry here, so it adds no flag; Run handles it by leaving out
// OFN_EXPLORER and the hook.
DWORD OptionFlags(TOpenDialogOptions options) {
    static const std::pair<TOpenOption, DWORD> map[] = {
        {TOpenOption::ofReadOnly, OFN_READONLY},
        {TOpenOption::ofOverwritePrompt, OFN_OVERWRITEPROMPT},
        {TOpenOption::ofHideReadOnly, OFN_HIDEREADONLY},
        {TOpenOption::ofNoChangeDir, OFN_NOCHANGEDIR},
        {TOpenOption::ofPathMustExist, OFN_PATHMUSTEXIST},
        {TOpenOption::ofFileMustExist, OFN_FILEMUSTEXIST},
        {TOpenOption::ofCreatePrompt, OFN_CREATEPROMPT},
        {TOpenOption::ofNoReadOnlyReturn, OFN_NOREADONLYRETURN},
        {TOpenOption::ofEnableSizing, OFN_ENABLESIZING},
        {TOpenOption::ofDontAddToRecent, OFN_DONTADDTORECENT},
    };
    DWORD flags = 0;
    for (const auto& [option, flag] : map)
        if (options.Contains(option)) flags |= flag;
    return flags;
}

// "Text|*.txt|All|*.*" as the platform wants it: parts ended by NUL, and one
// more NUL at the end.
std::wstring PlatformFilter(const std::wstring& filter) {
    // An empty filter stays empty so that Run passes nullptr. Example: "Text|*.txt" becomes
    // "Text\0*.txt\0\0".
    if (filter.empty()) return {};
    std::wstring result = filter;
    std::replace(result.begin(), result.end(), L'|', L'\0');
    result.push_back(L'\0');
    result.push_back(L'\0');
    return result;
}

bool IsEditControl(HWND window) {
    // Longer class names are cut to 15 characters, which can never equal "Edit", so only edit
    // controls match (case-insensitively).
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    return ::lstrcmpiW(name, L"Edit") == 0;
}

} // namespace

// ---- TZVDialogForm ----

TZVDialogForm::TZVDialogForm(std::wstring templateName) : TDialog(std::move(templateName)) {}

// Members are destroyed after this body runs, so without this the window would outlive the fonts
// and brush it still selects.
TZVDialogForm::~TZVDialogForm() {
    // The window goes before the fonts and brush it uses.
    DestroyHandle();
}

void TZVDialogForm::SetColor(COLORREF color) {
    FColor = color;
    // With DefaultColor there is no brush, so HandleMessage leaves the colour messages to the
    // system; reset deletes the previous brush.
    FBrush.reset(color == DefaultColor ? nullptr : ::CreateSolidBrush(color));
    if (Handle()) ::InvalidateRect(Handle(), nullptr, TRUE);
}

void TZVDialogForm::SetFont(const LOGFONTW& font) {
    HFONT handle = ::CreateFontIndirectW(&font);
    // Without a window the new font is deleted again, so SetFont before the form exists has no
    // effect.
    if (!handle || !Handle()) {
        if (handle) ::DeleteObject(handle);
        return;
    }
    // Kept until the form dies, because a control given a font by WM_SETFONT does not delete it;
    // only direct children get the font below.
    FFonts.emplace_back(handle);
    ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(handle), TRUE);
    for (HWND child = ::GetWindow(Handle(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(handle), TRUE);
}

void TZVDialogForm::SetItemFont(int id, const wchar_t* faceName, int points) {
    HWND item = Item(id);
    if (!item) return;
    LOGFONTW font{};
    {
        HDC screen = ::GetDC(nullptr);
        // A negative height asks for that character height in pixels. Example: 9 points at 96 dpi
        // gives MulDiv(9, 96, 72) = 12, so lfHeight is -12.
        font.lfHeight = -::MulDiv(points, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
        ::ReleaseDC(nullptr, screen);
    }
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    ::lstrcpynW(font.lfFaceName, faceName, LF_FACESIZE);
    HFONT handle = ::CreateFontIndirectW(&font);
    if (!handle) return;
    FFonts.emplace_back(handle);
    ::SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(handle), TRUE);
}

bool TZVDialogForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (msg) {
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        // Without a custom brush the message falls through to the default handling; with one, the
        // brush handle is the dialog procedure's result.
        if (!FBrush) return false;
        if (msg == WM_CTLCOLORSTATIC) ::SetBkColor(reinterpret_cast<HDC>(wParam), FColor);
        result = reinterpret_cast<INT_PTR>(FBrush.get());
        return true;
    default:
        break;
    }
    // The cases below apply only while the form sits in a shown platform dialog.
    if (!Docked()) return false;
    switch (msg) {
    case WM_PAINT:
        for (HWND child = ::GetWindow(Handle(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
            ::RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN);
        // Returning false after invalidating lets the form's own painting still run.
        return false;
    case WM_CLOSE:
        ::PostMessageW(FPlatformDialog, WM_CLOSE, 0, 0);
        result = TRUE;
        return true;
    case WM_CONTEXTMENU:
        // The form has no menu of its own; the dialog's would not fit here.
        result = TRUE;
        return true;
    default:
        return false;
    }
}

// ---- TMsgPatchList ----

TMsgPatchList& MsgPatchList() {
    // Created on first use and kept until the program ends.
    static TMsgPatchList list;
    return list;
}

int TMsgPatchList::IndexOf(HWND Wnd) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Wnd == Wnd) return static_cast<int>(i);
    return -1;
}

void TMsgPatchList::PatchOne(const TObject* Dialog, HWND Wnd) {
    // A window is patched once only, so OldProc can never be PatchedProc itself, which would
    // recurse forever.
    if (IndexOf(Wnd) >= 0) return;
    const auto old = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(Wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TMsgPatchList::PatchedProc)));
    // SetWindowLongPtrW returns 0 when it fails, and such a window gets no entry.
    if (!old) return;
    FItems.push_back({Dialog, Wnd, old});
}

void TMsgPatchList::Patch(const TObject* Dialog, HWND Control) {
    // Depth first: each child is patched before its own children.
    for (HWND child = ::GetWindow(Control, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        PatchOne(Dialog, child);
        Patch(Dialog, child);
    }
}

void TMsgPatchList::Unpatch(const TObject* Dialog) {
    // Walking backwards keeps the lower indices valid while entries are erased, and restores
    // procedures in the reverse order of patching.
    for (size_t i = FItems.size(); i-- > 0;) {
        const TEntry entry = FItems[i];
        if (entry.Dialog != Dialog) continue;
        // A window destroyed while patched has already left the list at WM_NCDESTROY; IsWindow
        // guards any other handle that has gone.
        if (::IsWindow(entry.Wnd))
            ::SetWindowLongPtrW(entry.Wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry.OldProc));
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

LRESULT CALLBACK TMsgPatchList::PatchedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TMsgPatchList& list = MsgPatchList();
    const int index = list.IndexOf(hwnd);
    const WNDPROC old = index >= 0 ? list.FItems[static_cast<size_t>(index)].OldProc : nullptr;
    // Context menus stop here for every window except a listed edit control, unlisted windows
    // included, so the message never climbs to the platform dialog.
    if (msg == WM_CONTEXTMENU && !(old && IsEditControl(hwnd))) return 0;
    // A window that still runs this procedure but has no entry gets default handling.
    if (!old) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    // The entry goes before the old procedure handles the last message, so the list never keeps a
    // dead handle; index is valid because old is non-null only for a found entry.
    if (msg == WM_NCDESTROY) {
        // A window that goes while patched leaves the list with its procedure back.
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        list.FItems.erase(list.FItems.begin() + index);
    }
    return ::CallWindowProcW(old, hwnd, msg, wParam, lParam);
}

// ---- TZVOpenDialog ----

TZVOpenDialog::TZVOpenDialog(TOpenDialogOptions options) : TZVOpenDialog(EmptyFormTemplateName, options) {}

TZVOpenDialog::TZVOpenDialog(const wchar_t* formTemplate, TOpenDialogOptions options) : Options(options) {
    // With the old-style dialog, or if the class cannot be registered, FForm stays null and
    // FormInUse is false.
    if (Options.Contains(TOpenOption::ofOldStyleDialog) || !RegisterPanelClass()) return;
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    // Created without WS_VISIBLE and with no size, so the parking window is never seen.
    FParking.reset(::CreateWindowExW(0, PanelClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, module, nullptr));
    if (!FParking) return;
    FPanel.reset(::CreateWindowExW(WS_EX_CONTROLPARENT, PanelClassName, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0,
                                   ClientWidth, ClientHeight, FParking.get(), nullptr, module, nullptr));
    if (!FPanel) return;
    auto form = std::make_unique<TZVDialogForm>(formTemplate);
    // If the form's window cannot be made, the form is dropped and FForm stays null.
    if (!form->CreateModeless(FPanel.get())) return;
    ::MoveWindow(form->Handle(), 0, 0, ClientWidth, ClientHeight, FALSE);
    ::ShowWindow(form->Handle(), SW_HIDE);
    FForm = std::move(form);
}

TZVOpenDialog::~TZVOpenDialog() {
    // Exceptions from the handler are swallowed, because a destructor must not let them escape.
    if (OnDestroy) {
        try {
            OnDestroy(this);
        } catch (...) {
        }
    }
    // The form's windows get their procedures back before the form is destroyed.
    MsgPatchList().Unpatch(this);
    FForm.reset();
}

bool TZVOpenDialog::Execute() { return Run(false); }

bool TZVSaveDialog::Execute() { return Run(true); }

bool TZVOpenDialog::FormInUse() const {
    // An empty designed form would only widen the dialog by a blank panel.
    return FForm && FForm->Handle() && ::GetWindow(FForm->Handle(), GW_CHILD) &&
           !Options.Contains(TOpenOption::ofOldStyleDialog);
}

bool TZVOpenDialog::Run(bool save) {
    // A second call while GetOpenFileNameW or GetSaveFileNameW is still running, from a handler
    // for example, returns false at once.
    if (FRunning) return false;  // one show at a time
    FileDialogRequest request;
    request.Save = save;
    request.Owner = Owner;
    request.Title = Title;
    request.Filter = Filter;
    request.FilterIndex = FilterIndex;
    request.InitialDir = InitialDir;
    request.FileName = FileName;
    request.DefaultExt = DefaultExt;
    FillRequest(request);
    FileDialogAnswer answer;
    // When the seam answers, its answer decides and no real dialog shows; the name is cut to the
    // same limit as the dialog's buffer.
    if (AnswerFileDialog(request, answer)) {
        if (!answer.Ok) return false;
        FileName = answer.FileName.substr(0, MaxFileNameChars - 1);
        FilterIndex = answer.FilterIndex;
        TakeAnswer(answer);
        return true;
    }

    // Folders such as "R.E.M." reach the real dialog in their short form, a
    // file named like a device as a bare name in its folder.
    const DialogStart start = DialogStartFor(InitialDir, FileName);
    const std::wstring& proposed = start.FileName;
    const std::wstring& initialDir = start.InitialDir;
    const bool dialogAsks = start.DialogAsksToReplace;
    std::vector<wchar_t> file(MaxFileNameChars, L'\0');
    // At most MaxFileNameChars - 1 characters are copied, so the buffer always keeps a terminating
    // NUL.
    std::copy_n(proposed.begin(), std::min(proposed.size(), MaxFileNameChars - 1), file.begin());
    const std::wstring filter = PlatformFilter(Filter);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = Owner;
    ofn.hInstance = TDialog::ResourceModule();
    ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    // A negative FilterIndex is passed as 0.
    ofn.nFilterIndex = static_cast<DWORD>(std::max(FilterIndex, 0));
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
    ofn.lpstrDefExt = DefaultExt.empty() ? nullptr : DefaultExt.c_str();
    ofn.Flags = OptionFlags(Options);
    // When DialogStartFor reports that the dialog will not ask about replacing, its prompt is
    // switched off, and the confirmation after it returns is told so through dialogAsks.
    if (!dialogAsks) ofn.Flags &= ~static_cast<DWORD>(OFN_OVERWRITEPROMPT);
    if (!Options.Contains(TOpenOption::ofOldStyleDialog)) {
        ofn.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK;
        ofn.lpfnHook = &TZVOpenDialog::DialogHook;
        ofn.lCustData = reinterpret_cast<LPARAM>(this);
        // The child template is used only when the form has controls; otherwise the dialog shows
        // without a panel.
        if (FormInUse()) {
            ofn.Flags |= OFN_ENABLETEMPLATE;
            ofn.lpTemplateName = DialogTemplateName;
        }
    }

    FRunning = true;
    const BOOL ok = save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
    FRunning = false;
    if (!ok) return false;
    // wcsnlen stops at the buffer's end even if the dialog left no NUL.
    const std::wstring chosen = PathFromDialog(std::wstring(file.data(), ::wcsnlen(file.data(), file.size())));
    // If the user declines to replace the file, the call fails and FileName and FilterIndex keep
    // their old values.
    if (save && Options.Contains(TOpenOption::ofOverwritePrompt) &&
        !ConfirmReplacingWhatTheDialogMissed(Owner, Title, chosen, dialogAsks))
        return false;
    FileName = chosen;
    FilterIndex = static_cast<int>(ofn.nFilterIndex);
    return true;
}

UINT_PTR CALLBACK TZVOpenDialog::DialogHook(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        // For WM_INITDIALOG, lParam is the OPENFILENAMEW given to the dialog, so lCustData carries
        // the object stored by Run.
        if (msg == WM_INITDIALOG) {
            auto* self = reinterpret_cast<TZVOpenDialog*>(reinterpret_cast<OPENFILENAMEW*>(lParam)->lCustData);
            ::SetWindowLongPtrW(hdlg, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
            if (self) self->FHookWnd = hdlg;
            return TRUE;
        }
        auto* self = reinterpret_cast<TZVOpenDialog*>(::GetWindowLongPtrW(hdlg, DWLP_USER));
        // Messages with no stored object, including those after WM_DESTROY clears it, are ignored.
        if (!self) return 0;
        if (msg == WM_NOTIFY) {
            const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
            if (notify->hdr.code == CDN_INITDONE)
                self->DoShow();
            else if (notify->hdr.code == CDN_SELCHANGE)
                self->DoSelectionChange();
        } else if (msg == WM_DESTROY) {
            // Before the template window's children go: the panel leaves first.
            self->DoClose();
            ::SetWindowLongPtrW(hdlg, DWLP_USER, 0);
        }
    } catch (...) {
    }
    // Returning 0 leaves every message to the dialog's default handling.
    return 0;
}

void TZVOpenDialog::DoShow() {
    // The hook's window is the template child, and its parent is the platform dialog itself.
    FHandle = ::GetParent(FHookWnd);
    FSavedFilename.clear();
    if (!FormInUse() || !FHandle) return;

    // The platform stretches the placeholder over its standard controls.
    RECT staticRect{};
    // The stc32 placeholder is mapped into the template window's coordinates; without one, the
    // dialog's whole client area stands in.
    if (HWND placeholder = ::GetDlgItem(FHookWnd, stc32)) {
        ::GetWindowRect(placeholder, &staticRect);
        ::MapWindowPoints(nullptr, FHookWnd, reinterpret_cast<POINT*>(&staticRect), 2);
    } else {
        ::GetClientRect(FHandle, &staticRect);
    }
    // The frame around the client area, as this dialog has it.
    RECT window{}, client{};
    ::GetWindowRect(FHandle, &window);
    ::GetClientRect(FHandle, &client);
    // The frame is what the window rect adds to the client rect, so the new outer size equals the
    // wanted client size plus the frame.
    const int frameWidth = (window.right - window.left) - (client.right - client.left);
    const int frameHeight = (window.bottom - window.top) - (client.bottom - client.top);

    int left = 0, top = 0;
    // Example: placeholder right 400, bottom 300, ClientWidth 200 and a 16 by 39 frame give a 616
    // by 339 window with the panel at (400, 0), 200 by 300; ClientHeight keeps the 300 after the
    // dialog closes.
    if (ClientPosition == cpRight) {
        ClientHeight = staticRect.bottom;
        left = staticRect.right;
        ::SetWindowPos(FHandle, nullptr, 0, 0, staticRect.right + ClientWidth + frameWidth, staticRect.bottom + frameHeight,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        ClientWidth = staticRect.right;
        top = staticRect.bottom;
        ::SetWindowPos(FHandle, nullptr, 0, 0, staticRect.right + frameWidth, staticRect.bottom + ClientHeight + frameHeight,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    ::SetParent(FPanel.get(), FHookWnd);
    ::SetWindowPos(FPanel.get(), HWND_TOP, left, top, ClientWidth, ClientHeight, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    ::MoveWindow(FForm->Handle(), 0, 0, ClientWidth, ClientHeight, TRUE);
    ::ShowWindow(FForm->Handle(), SW_SHOW);
    FForm->Dock(FHandle);
    // Patching follows docking, so the form's windows are subclassed only while they sit in the
    // shown dialog.
    MsgPatchList().Patch(this, FForm->Handle());
}

void TZVOpenDialog::DoSelectionChange() {
    if (!FHandle) return;
    std::vector<wchar_t> path(MaxFileNameChars, L'\0');
    const LRESULT length = ::SendMessageW(FHandle, CDM_GETFILEPATH, static_cast<WPARAM>(path.size()),
                                          reinterpret_cast<LPARAM>(path.data()));
    // A negative result means the dialog could not give the path.
    if (length < 0) return;
    const std::wstring name = PathFromDialog(std::wstring(path.data(), ::wcsnlen(path.data(), path.size())));
    // The same path is not reported twice in a row; FSavedFilename is cleared at each DoShow.
    if (name == FSavedFilename) return;
    FSavedFilename = name;
    const DWORD attributes = ::GetFileAttributesW(ExtendedPath(name).c_str());
    // Only existing files reach OnSelectFile; folders and names that cannot be read are skipped.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (OnSelectFile) OnSelectFile(this, name);
}

void TZVOpenDialog::DoClose() {
    // When no form was docked, only the handles are cleared.
    if (FForm && FForm->Docked()) {
        FForm->Undock();
        ::ShowWindow(FForm->Handle(), SW_HIDE);
        ::ShowWindow(FPanel.get(), SW_HIDE);
        ::SetParent(FPanel.get(), FParking.get());
        MsgPatchList().Unpatch(this);
    }
    FHookWnd = nullptr;
    FHandle = nullptr;
}

} // namespace qv
