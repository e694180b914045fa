// Driving spin buttons with mouse messages in tests. The system sends mouse
// moves of its own, at wherever the one cursor of the desktop happens to be
// (other test programs move it too); a held button would take them as the
// mouse leaving it. While a TSyntheticMouseOnly lives, this thread drops
// every mouse move from the input queue, so only the moves a test sends
// count.
#pragma once

#include <windows.h>

#include "controls/Spin2.h"

namespace qvtest {

class TSyntheticMouseOnly {
public:
    TSyntheticMouseOnly()
        : FHook(::SetWindowsHookExW(WH_GETMESSAGE, &Drop, nullptr, ::GetCurrentThreadId())) {}
    ~TSyntheticMouseOnly() {
        if (FHook) ::UnhookWindowsHookEx(FHook);
    }
    TSyntheticMouseOnly(const TSyntheticMouseOnly&) = delete;
    TSyntheticMouseOnly& operator=(const TSyntheticMouseOnly&) = delete;
    bool Active() const { return FHook != nullptr; }

private:
    static LRESULT CALLBACK Drop(int code, WPARAM wParam, LPARAM lParam) {
        auto* msg = reinterpret_cast<MSG*>(lParam);
        if (code == HC_ACTION && msg->message == WM_MOUSEMOVE) msg->message = WM_NULL;
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    HHOOK FHook;
};

inline void MouseDown(const qv::TTimerSpeedButton* button) {
    ::SendMessageW(button->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
}
inline void MouseUp(const qv::TTimerSpeedButton* button) {
    ::SendMessageW(button->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
}
// One click: press and release.
inline void Click(const qv::TTimerSpeedButton* button) {
    MouseDown(button);
    MouseUp(button);
}

} // namespace qvtest
