// The synchronous layer of the socket: waits for a flag that an event
// handler sets, running the message loop meanwhile.
#include "net/TarnwickZylWSocket.h"

#include <algorithm>

namespace qv {

namespace {
// The wait sleeps at most this long between looks at the flag.
constexpr DWORD WaitSlice = 50;
} // namespace

int TCustomSyncWSocket::Synchronize(const std::function<void()>& Proc, bool& DoneFlag) {
    DoneFlag = false;
    if (Proc) Proc();
    return WaitUntilReady(DoneFlag);
}

int TCustomSyncWSocket::WaitUntilReady(bool& DoneFlag) {
    const DWORD start = ::GetTickCount();
    while (!DoneFlag) {
        const DWORD elapsed = ::GetTickCount() - start;
        if (FTimeout > 0 && elapsed > static_cast<DWORD>(FTimeout)) return WaitTimedOut;
        if (Terminated()) return WaitTimedOut;
        MessagePump();
        if (DoneFlag) break;
        // Sleeps until a message comes (the network events arrive as
        // messages) instead of spinning.
        // elapsed <= FTimeout here: the test above returned otherwise.
        const DWORD slice = FTimeout > 0 ? std::min<DWORD>(WaitSlice, static_cast<DWORD>(FTimeout) - elapsed + 1) : WaitSlice;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, slice, QS_ALLINPUT);
    }
    return 0;
}

} // namespace qv
