// Drives a modal dialog on the test's own thread: a thread timer finds the
// dialog by its caption once it is up and runs the test's action on it
// (setting controls with real messages, pressing its buttons).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

namespace qvtest {

class DialogDriver {
public:
    static void Arm(std::wstring caption, std::function<void(HWND)> action) {
        State().Caption = std::move(caption);
        State().Action = std::move(action);
        ::SetTimer(nullptr, 0, 20, &DialogDriver::Tick);
    }

private:
    struct TState {
        std::wstring Caption;
        std::function<void(HWND)> Action;
    };
    static TState& State() {
        static TState state;
        return state;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        HWND dialog = ::FindWindowW(L"#32770", State().Caption.c_str());
        if (!State().Action) {
            ::KillTimer(nullptr, id);
            return;
        }
        if (!dialog || !::IsWindowVisible(dialog)) return;
        ::KillTimer(nullptr, id);
        auto action = std::move(State().Action);
        State().Action = nullptr;
        action(dialog);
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

} // namespace qvtest
