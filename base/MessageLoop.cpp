/*
 * Runs the message-loop steps: taking messages while bearing a burst of GetMessageW failures,
 * dispatching with dialog keys, and draining waiting messages.
 */
#include "base/MessageLoop.h"

namespace qv {

bool TFailedTakes::Bear() {
    const ULONGLONG now = ::GetTickCount64();
    // The count restarts on the first failure or once FailedTakeWindowMs has passed since the
    // burst began; the take fails at the MaxFailedTakes-th failure inside one window.
    if (FCount == 0 || now - FSince > FailedTakeWindowMs) {
        FCount = 0;
        FSince = now;
    }
    return ++FCount < MaxFailedTakes;
}

bool TakeMessage(MSG& msg, TFailedTakes& failures) {
    for (;;) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got > 0) {
            failures.Clear();
            return true;
        }
        // Zero means WM_QUIT; -1 is retried until Bear gives up.
        if (got == 0 || !failures.Bear()) return false;
    }
}

void DispatchWithDialogKeys(HWND Dialog, MSG& msg) {
    // IsDialogMessageW handles Tab and Enter for the dialog and has already dispatched any message
    // it takes.
    if (Dialog && ::IsDialogMessageW(Dialog, &msg)) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

bool PeekTakeMessage(MSG& msg, HWND window, UINT first, UINT last, UINT remove) {
    return ::PeekMessageW(&msg, window, first, last, remove) > 0;
}

bool DispatchWaitingMessages() {
    MSG msg;
    while (PeekTakeMessage(msg)) {
        // The taken WM_QUIT is posted again so the outer loop still sees it and ends with the same
        // code.
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return true;
}

} // namespace qv
