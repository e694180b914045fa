#include "net/TarnwickZylThreadTimer.h"

#include "base/TextConv.h"
#include "net/TarnwickZylLibrary.h"
#include "net/TarnwickZylWndControl.h"

namespace qv {

UINT ThreadTimerMessage() {
    static const UINT message = [] {
        const UINT m = ::RegisterWindowMessageW(ThreadTimerMessageName);
        if (m == 0) throw EZylTimerException(WideToUtf8(SysErrorMessage(::GetLastError())));
        return m;
    }();
    return message;
}

namespace {
// Registered at start-up, as the other units' tables are.
const UINT StartupRegistration = [] {
    try {
        return ThreadTimerMessage();
    } catch (...) {
        return 0u;
    }
}();
} // namespace

} // namespace qv
