// Drives modal dialogs on the test's own thread: a thread timer finds each
// armed dialog by its caption once it is up and runs the test's action on it
// (setting controls with real messages, pressing its buttons). Actions run
// in the order armed; a dialog shown several times needs one action per show.
// A dialog that does not come up within the limit fails the test, drops the
// remaining actions and cancels the thread's dialogs, so the test ends
// instead of hanging in a modal loop.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "tests/support/ModalDriver.h"

#include <deque>
#include <functional>
#include <string>
#include <utility>

namespace qvtest {

class DialogDriver {
public:
    static constexpr ULONGLONG kLimitMs = 60000;

    static void Arm(std::wstring caption, std::function<void(HWND)> action, ULONGLONG limitMs = kLimitMs) {
        if (Pending().empty()) WaitingSince() = ::GetTickCount64();
        Pending().push_back({std::move(caption), std::move(action), limitMs});
        if (!Timer()) Timer() = ::SetTimer(nullptr, 0, 20, &DialogDriver::Tick);
    }
    static size_t PendingCount() { return Pending().size(); }
    static void Clear() {
        Pending().clear();
        if (Timer()) ::KillTimer(nullptr, Timer());
        Timer() = 0;
    }

private:
    struct TAction {
        std::wstring Caption;
        std::function<void(HWND)> Action;
        ULONGLONG LimitMs;
    };
    static std::deque<TAction>& Pending() {
        static std::deque<TAction> pending;
        return pending;
    }
    // When the action at the front started waiting for its dialog.
    static ULONGLONG& WaitingSince() {
        static ULONGLONG since = 0;
        return since;
    }
    static UINT_PTR& Timer() {
        static UINT_PTR timer = 0;
        return timer;
    }
    // Only this thread's dialogs: another test program running beside this
    // one may show a dialog with the same caption.
    static HWND ThreadDialog(const std::wstring& caption) {
        struct Search {
            const std::wstring* Caption;
            HWND Found = nullptr;
        } search{&caption};
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                wchar_t name[16] = {}, text[256] = {};
                ::GetClassNameW(hwnd, name, 16);
                ::GetWindowTextW(hwnd, text, 256);
                if (std::wstring(name) != L"#32770" || *s->Caption != text) return TRUE;
                s->Found = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.Found;
    }
    static void GiveUp() {
        ADD_FAILURE() << "the dialog \"" << Pending().front().Caption << "\" did not come up within "
                      << Pending().front().LimitMs / 1000.0 << " s";
        Clear();
        while (HWND dialog = ModalDriver::ThreadDialog()) ::EndDialog(dialog, IDCANCEL);  // hides it
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (Pending().empty()) {
            Clear();
            return;
        }
        HWND dialog = ThreadDialog(Pending().front().Caption);
        if (!dialog || !::IsWindowVisible(dialog)) {
            if (::GetTickCount64() - WaitingSince() > Pending().front().LimitMs) GiveUp();
            return;
        }
        TAction next = std::move(Pending().front());
        Pending().pop_front();
        if (Pending().empty()) Clear();
        WaitingSince() = ::GetTickCount64();
        next.Action(dialog);
    }
};

inline void ClickButton(HWND dialog, int id) {
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

inline void SelectComboItem(HWND dialog, int id, int index) {
    HWND combo = ::GetDlgItem(dialog, id);
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

// A control of a dialog or of one of its pages (any depth), by its id.
inline HWND FindControl(HWND dialog, int id) {
    struct Search {
        int Id;
        HWND Found = nullptr;
    } search{id};
    ::EnumChildWindows(
        dialog,
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (::GetDlgCtrlID(hwnd) != s->Id) return TRUE;
            s->Found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// A click on a button of the dialog or of one of its pages: the button's
// parent hears of it, as from the user.
inline void ClickControl(HWND dialog, int id) {
    HWND button = FindControl(dialog, id);
    ::SendMessageW(::GetParent(button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The node with that caption among the children of the tree's root, or null.
inline HTREEITEM RootChildByCaption(HWND tree, const std::wstring& caption) {
    for (HTREEITEM child = TreeView_GetChild(tree, TreeView_GetRoot(tree)); child;
         child = TreeView_GetNextSibling(tree, child)) {
        wchar_t text[MAX_PATH] = {};
        TVITEMW item{};
        item.mask = TVIF_HANDLE | TVIF_TEXT;
        item.hItem = child;
        item.pszText = text;
        item.cchTextMax = MAX_PATH;
        if (TreeView_GetItem(tree, &item) && caption == text) return child;
    }
    return nullptr;
}

} // namespace qvtest
