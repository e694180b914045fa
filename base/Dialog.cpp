/*
 * Connects dialog templates to TDialog objects. The static DialogProc finds the object through the
 * window's DWLP_USER slot, which is set at WM_INITDIALOG and cleared at WM_NCDESTROY, and passes
 * each message to Dispatch. Dispatch offers the message to HandleMessage first, then matches
 * WM_COMMAND against the binding table, and falls back to OnUnboundCommand. Command messages run
 * inside a per-thread counter that CommandsRunning reads.
 */
#include "base/Dialog.h"

#include <exception>

namespace qv {

namespace {
// Null until SetResourceModule is called, and Module then falls back to the executable's own
// module.
HINSTANCE ResourceModuleHandle = nullptr;
HINSTANCE Module() { return ResourceModuleHandle ? ResourceModuleHandle : ::GetModuleHandleW(nullptr); }

// Handlers running on this thread, nested ones counted each.
thread_local int RunningCommands = 0;

// What a user's command arrives as: a button, a menu item, an edit's change,
// a control's notification (a tree's right click), the keyboard's menu.
bool IsCommandMessage(UINT msg) { return msg == WM_COMMAND || msg == WM_NOTIFY || msg == WM_CONTEXTMENU; }

// The counter goes back down in the destructor, so a handler that throws still leaves it balanced
// when DialogProc catches the exception.
struct TCommandScope {
    bool Counted;
    explicit TCommandScope(bool counted) : Counted(counted) {
        if (Counted) ++RunningCommands;
    }
    ~TCommandScope() {
        if (Counted) --RunningCommands;
    }
    TCommandScope(const TCommandScope&) = delete;
    TCommandScope& operator=(const TCommandScope&) = delete;
};
} // namespace

int TDialog::CommandsRunning() { return RunningCommands; }

void TDialog::SetResourceModule(HINSTANCE instance) { ResourceModuleHandle = instance; }

HINSTANCE TDialog::ResourceModule() { return Module(); }

TDialog::TDialog(std::wstring templateName) : FTemplateName(std::move(templateName)) {}

TDialog::~TDialog() { DestroyHandle(); }

// FHandle is filled in by DialogProc during the creation call itself, so afterwards it is nullptr
// only if creation failed. An existing window is returned instead of a second one being made.
HWND TDialog::CreateModeless(HWND parent) {
    if (FHandle) return FHandle;
    FModal = false;
    ::CreateDialogParamW(Module(), FTemplateName.c_str(), parent, &TDialog::DialogProc,
                         reinterpret_cast<LPARAM>(this));
    return FHandle;  // set at WM_INITDIALOG
}

INT_PTR TDialog::ShowModal(HWND parent) {
    // A window already open for this object makes a second showing return -1.
    if (FHandle) return -1;
    FModal = true;
    const INT_PTR result = ::DialogBoxParamW(Module(), FTemplateName.c_str(), parent, &TDialog::DialogProc,
                                             reinterpret_cast<LPARAM>(this));
    FModal = false;
    return result;
}

// Modal windows end through EndDialog and modeless ones through DestroyWindow, and each of the two
// calls ignores the other kind of window.
void TDialog::EndModal(INT_PTR result) {
    if (FHandle && FModal) ::EndDialog(FHandle, result);
}

void TDialog::DestroyHandle() {
    if (FHandle && !FModal) ::DestroyWindow(FHandle);
}

std::wstring WindowText(HWND window) {
    if (!window) return {};
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    // Resized to the count GetWindowTextW actually copied, which drops the terminator and copes
    // with text shorter than the length first asked.
    text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

void SetListBoxLines(HWND listBox, const std::vector<std::wstring>& lines, bool keepPlace) {
    if (!listBox) return;
    const LRESULT top = keepPlace ? ::SendMessageW(listBox, LB_GETTOPINDEX, 0, 0) : 0;
    const LRESULT selected = keepPlace ? ::SendMessageW(listBox, LB_GETCURSEL, 0, 0) : LB_ERR;
    // Each line is counted with its terminator in characters, while LB_INITSTORAGE is given bytes.
    size_t chars = 0;
    for (const std::wstring& line : lines) chars += line.size() + 1;
    ::SendMessageW(listBox, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(listBox, LB_RESETCONTENT, 0, 0);
    ::SendMessageW(listBox, LB_INITSTORAGE, lines.size(), chars * sizeof(wchar_t));
    for (const std::wstring& line : lines)
        ::SendMessageW(listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    if (keepPlace) {
        // The selection is put back only when one existed before the reset.
        if (selected != LB_ERR) ::SendMessageW(listBox, LB_SETCURSEL, selected, 0);
        ::SendMessageW(listBox, LB_SETTOPINDEX, top, 0);
    }
    ::SendMessageW(listBox, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(listBox, nullptr, TRUE);
}

std::wstring TDialog::ItemText(int id) const { return WindowText(Item(id)); }

void TDialog::SetItemText(int id, const std::wstring& text) const { ::SetDlgItemTextW(FHandle, id, text.c_str()); }

void TDialog::EnableItem(int id, bool enabled) const { ::EnableWindow(Item(id), enabled ? TRUE : FALSE); }

std::vector<int> TDialog::BoundIds() const {
    std::vector<int> ids;
    for (const auto& b : FBindings) ids.push_back(b.Id);
    return ids;
}

bool TDialog::HandleMessage(UINT, WPARAM, LPARAM, INT_PTR&) { return false; }

void TDialog::OnUnboundCommand(int id, UINT, HWND) {
    if (id == IDCANCEL && FModal) EndModal(IDCANCEL);
}

void TDialog::OnHandlerError(const char* what) {
    ::OutputDebugStringA(what ? what : "unknown error in a dialog handler");
}

void TDialog::SetMessageResult(LONG_PTR value) const { ::SetWindowLongPtrW(FHandle, DWLP_MSGRESULT, value); }

INT_PTR CALLBACK TDialog::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TDialog* self = nullptr;
    // Messages that arrive before WM_INITDIALOG find nothing in DWLP_USER and return FALSE
    // untouched.
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<TDialog*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        self->FHandle = hwnd;
    } else {
        self = reinterpret_cast<TDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!self) return FALSE;
    INT_PTR result = FALSE;
    // Every exception stops here, so none crosses into the system's callback, and the message then
    // returns FALSE.
    try {
        result = self->Dispatch(msg, wParam, lParam);
    } catch (const std::exception& e) {
        self->OnHandlerError(e.what());
    } catch (...) {
        self->OnHandlerError(nullptr);
    }
    // This is the last message a window gets, and clearing the slot and FHandle lets the object
    // open a new window afterwards.
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->FHandle = nullptr;
    }
    return result;
}

INT_PTR TDialog::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    // Answered before the command scope is entered, so initialisation never counts as a running
    // command.
    if (msg == WM_INITDIALOG) return OnInitDialog();
    const TCommandScope command(IsCommandMessage(msg));
    if (HandleMessage(msg, wParam, lParam, result)) return result;
    switch (msg) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        // The first binding with a matching id and code wins, and any later duplicates never run.
        for (const auto& b : FBindings) {
            if (b.Id == id && b.Code == code) {
                b.Handler();
                return TRUE;
            }
        }
        OnUnboundCommand(id, code, reinterpret_cast<HWND>(lParam));
        return TRUE;
    }
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace qv
