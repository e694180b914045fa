// Drives a modal dialog from inside its own message loop: a timer on this
// thread runs a step every 20 ms until the step reports it is done. A step
// that never finishes gives up after a bounded time and cancels every dialog
// of the thread, so a failing test ends instead of hanging.
#pragma once

#include <windows.h>
#include <dlgs.h>

#include <functional>
#include <string>

namespace qvtest {

class ModalDriver {
public:
    explicit ModalDriver(std::function<bool()> step, unsigned limitMs = 10000) {
        Current() = this;
        FStep = std::move(step);
        FTicksLeft = limitMs / 20;
        FTimer = ::SetTimer(nullptr, 0, 20, &ModalDriver::Tick);
    }
    ~ModalDriver() {
        if (FTimer) ::KillTimer(nullptr, FTimer);
        Current() = nullptr;
    }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;
    bool Finished() const { return FTimer == 0 && !FGaveUp; }
    bool GaveUp() const { return FGaveUp; }

    // The first visible dialog window (class #32770) of this thread other
    // than `except`.
    static HWND ThreadDialog(HWND except = nullptr) {
        struct Search {
            HWND Except;
            HWND Found = nullptr;
        } search{except};
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                wchar_t name[16] = {};
                ::GetClassNameW(hwnd, name, 16);
                if (hwnd != s->Except && std::wstring(name) == L"#32770" && ::IsWindowVisible(hwnd)) {
                    s->Found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.Found;
    }

    // A descendant window of that class (first found, depth first).
    static HWND Descendant(HWND parent, const wchar_t* className) {
        struct Search {
            const wchar_t* Name;
            HWND Found = nullptr;
        } search{className};
        ::EnumChildWindows(
            parent,
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                wchar_t name[64] = {};
                ::GetClassNameW(hwnd, name, 64);
                if (std::wstring(name) == s->Name) {
                    s->Found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.Found;
    }

    // The name box of a shown file dialog (an edit or a combo, as the
    // platform makes it).
    static HWND FileNameBox(HWND dialog) {
        if (HWND combo = ::GetDlgItem(dialog, cmb13)) return combo;
        return ::GetDlgItem(dialog, edt1);
    }

    // A click as the user makes it (the control notifies its parent).
    static void Click(HWND button) { ::SendMessageW(button, BM_CLICK, 0, 0); }
    // Selects a combo item and tells the parent, as a user's choice would.
    static void SelectItem(HWND combo, int index) {
        ::SendMessageW(combo, CB_SETCURSEL, index, 0);
        ::SendMessageW(::GetParent(combo), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(combo), CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(combo));
    }

private:
    static ModalDriver*& Current() {
        static ModalDriver* current = nullptr;
        return current;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        ModalDriver* self = Current();
        if (!self || self->FTimer != id || self->FRunning) return;
        self->FRunning = true;
        const bool done = self->FStep();
        self->FRunning = false;
        if (done || --self->FTicksLeft <= 0) {
            ::KillTimer(nullptr, self->FTimer);
            self->FTimer = 0;
            if (!done) {
                self->FGaveUp = true;
                while (HWND dialog = ThreadDialog()) ::EndDialog(dialog, IDCANCEL);  // hides it
            }
        }
    }

    std::function<bool()> FStep;
    int FTicksLeft = 0;
    UINT_PTR FTimer = 0;
    bool FRunning = false;
    bool FGaveUp = false;
};

// Counts the questions a real file dialog of this thread asks in message
// boxes of its own while it lives ("file exists, replace?"): under the null
// driver such a box never returns, so each is refused as it is made and the
// dialog goes on as if answered yes.
class FileDialogQuestions {
public:
    FileDialogQuestions() {
        Current() = this;
        FHook = ::SetWindowsHookExW(WH_CBT, &FileDialogQuestions::Cbt, nullptr, ::GetCurrentThreadId());
    }
    ~FileDialogQuestions() {
        ::UnhookWindowsHookEx(FHook);
        Current() = nullptr;
    }
    FileDialogQuestions(const FileDialogQuestions&) = delete;
    FileDialogQuestions& operator=(const FileDialogQuestions&) = delete;
    size_t Count() const { return FCount; }

private:
    static FileDialogQuestions*& Current() {
        static FileDialogQuestions* current = nullptr;
        return current;
    }
    static LRESULT CALLBACK Cbt(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_CREATEWND && Current()) {
            const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
            // A dialog box (class #32770) of its own, not a child, owned by a file dialog.
            if (create->lpszClass == MAKEINTATOM(0x8002) && !(create->style & WS_CHILD) && create->hwndParent &&
                ModalDriver::FileNameBox(create->hwndParent)) {
                ++Current()->FCount;
                return 1;
            }
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    HHOOK FHook = nullptr;
    size_t FCount = 0;
};

} // namespace qvtest
