// The registered window message of thread timers. No thread-timer class
// exists in this program: the hidden windows drop messages of this number.
#pragma once

#include <windows.h>

namespace qv {

constexpr const wchar_t* ThreadTimerMessageName = L"TARNWICK_ZYL_THREAD_TIMER";

// The message number, registered on first use (EZylTimerException when the
// registration fails).
UINT ThreadTimerMessage();

} // namespace qv
