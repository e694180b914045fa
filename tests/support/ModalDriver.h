// Drives a modal dialog from inside its own message loop: a timer on this
// thread runs a step every 20 ms until the step reports it is done. A step
// that never finishes gives up after a bounded time: the test fails, saying
// which dialogs were shown, and every dialog of the thread is cancelled. Once
// the step is done, the dialogs that came up while it ran must close: one
// still open a while later (a file dialog that kept its place after OK, one
// waiting for an answer of its own) fails the test, saying which, and is
// cancelled. Either way a failing test ends in seconds instead of hanging.
#pragma once

#include <windows.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/Dialog.h"
#include "base/TextConv.h"

namespace qvtest {

class ModalDriver {
public:
    // limitMs: how long the step may take; closeLimitMs: how long its dialogs
    // may stay open once it is done.
    explicit ModalDriver(std::function<bool()> step, unsigned limitMs = 10000, unsigned closeLimitMs = 5000) {
        Current() = this;
        FStep = std::move(step);
        FTicksLeft = limitMs / 20;
        FCloseLimitMs = closeLimitMs;
        FShownBefore = ThreadDialogs();
        FTimer = ::SetTimer(nullptr, 0, 20, &ModalDriver::Tick);
    }
    ~ModalDriver() {
        if (FTimer) ::KillTimer(nullptr, FTimer);
        Current() = nullptr;
    }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;
    bool Finished() const { return FDone && !FGaveUp; }
    bool GaveUp() const { return FGaveUp; }

    // Every visible dialog window (class #32770) of this thread, the topmost first.
    static std::vector<HWND> ThreadDialogs() {
        std::vector<HWND> found;
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND hwnd, LPARAM data) -> BOOL {
                wchar_t name[16] = {};
                ::GetClassNameW(hwnd, name, 16);
                if (std::wstring(name) == L"#32770" && ::IsWindowVisible(hwnd))
                    reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }

    // The first visible dialog window (class #32770) of this thread other
    // than `except`.
    static HWND ThreadDialog(HWND except = nullptr) {
        for (HWND dialog : ThreadDialogs())
            if (dialog != except) return dialog;
        return nullptr;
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
        if (self->FDone) {
            self->WatchClosing();
            return;
        }
        self->FRunning = true;
        self->FDone = self->FStep();
        self->FRunning = false;
        if (self->FDone) {
            self->FTicksLeft = self->FCloseLimitMs / 20;
            self->WatchClosing();
        } else if (--self->FTicksLeft <= 0) {
            self->Stop();
            self->FGaveUp = true;
            std::string shown;
            for (HWND dialog : ThreadDialogs()) shown += " " + Describe(dialog);
            ADD_FAILURE() << "the step driving a dialog did not finish in time (what it waits for did not come); "
                          << "the dialogs shown, now cancelled:" << (shown.empty() ? " none" : shown);
            while (HWND dialog = ThreadDialog()) Cancel(dialog);
        }
    }

    // A dialog's caption, and what its name box reads when it has one.
    static std::string Describe(HWND dialog) {
        std::string text = "\"" + qv::WideToUtf8(qv::WindowText(dialog)) + "\"";
        if (HWND nameBox = FileNameBox(dialog))
            text += " (its name box reads \"" + qv::WideToUtf8(qv::WindowText(nameBox)) + "\")";
        return text;
    }

    // Ends a dialog as cancelled (which hides it). A common file dialog returns
    // what it is ended with as its own result: anything but 0 reads as a name
    // chosen.
    static void Cancel(HWND dialog) { ::EndDialog(dialog, ::GetDlgItem(dialog, cmb2) ? 0 : IDCANCEL); }

    void Stop() {
        ::KillTimer(nullptr, FTimer);
        FTimer = 0;
    }

    // The dialogs that came up while the step ran and are still shown.
    std::vector<HWND> DialogsLeftOpen() const {
        std::vector<HWND> left = ThreadDialogs();
        std::erase_if(left, [&](HWND dialog) {
            return std::find(FShownBefore.begin(), FShownBefore.end(), dialog) != FShownBefore.end();
        });
        return left;
    }

    // After the step: stops once its dialogs have closed; fails and cancels
    // them when they are still open after the limit.
    void WatchClosing() {
        const std::vector<HWND> left = DialogsLeftOpen();
        if (left.empty()) {
            Stop();
            return;
        }
        if (--FTicksLeft > 0) return;
        Stop();
        FGaveUp = true;
        for (HWND dialog : left)
            ADD_FAILURE() << "the dialog " << Describe(dialog) << " was still open " << FCloseLimitMs
                          << " ms after the step that drove it was done: it kept its place or waits for an answer "
                          << "of its own, and was cancelled";
        // Topmost first: a question before the dialog that asked it.
        for (HWND dialog : left) Cancel(dialog);
    }

    std::function<bool()> FStep;
    std::vector<HWND> FShownBefore;  // dialogs already shown when the driver started
    int FTicksLeft = 0;
    unsigned FCloseLimitMs = 0;
    UINT_PTR FTimer = 0;
    bool FRunning = false;
    bool FDone = false;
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
