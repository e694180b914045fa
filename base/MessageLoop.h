// Taking messages from the thread's queue in loops that must outlive a
// failed take. Under Wine GetMessageW and PeekMessageW return -1 when a
// message cannot be delivered (a peer's WM_COPYDATA larger than the stack
// that receives it); such a take fills no MSG and must not be dispatched.
#pragma once

#include <windows.h>

namespace qv {

// Failed takes within FailedTakeWindowMs after which a loop takes its queue
// as broken (a broken queue fails at once, a peer's oversized message each
// takes its sender far longer to make).
constexpr unsigned MaxFailedTakes = 100;
constexpr ULONGLONG FailedTakeWindowMs = 1000;

// The failed takes of one loop.
class TFailedTakes {
public:
    // Counts one; false once the queue counts as broken.
    bool Bear();
    void Clear() { FCount = 0; }

private:
    unsigned FCount = 0;
    ULONGLONG FSince = 0;
};

// GetMessageW for a thread's message loop: true with a message; false on
// WM_QUIT (msg holds it) or when the queue is broken. Failed takes are
// borne in between.
bool TakeMessage(MSG& msg, TFailedTakes& failures);

// Dispatches a taken message as the program's loops do: the dialog keys
// (Tab and the arrows between controls, Enter, Escape, the mnemonics) of
// Dialog and its pages go to it first. Dialog may be nil.
void DispatchWithDialogKeys(HWND Dialog, MSG& msg);

// Dispatches every message waiting now, within a long piece of work on the
// window's thread. False when WM_QUIT came: it is posted again for the
// thread's loop, and the work should stop.
bool DispatchWaitingMessages();

// PeekMessageW that counts a failed take as an empty queue.
bool PeekTakeMessage(MSG& msg, HWND window = nullptr, UINT first = 0, UINT last = 0, UINT remove = PM_REMOVE);

} // namespace qv
