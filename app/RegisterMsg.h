// The three window messages another program uses to ask this one for lyrics.
// Registered once at start-up, before any window exists.
#pragma once

#include <windows.h>

namespace qv {

extern const UINT MsgStarted;       // "Process for Lyrics Data I/O Started"
extern const UINT MsgTerminated;    // "Process for Lyrics Data I/O Terminated"
extern const UINT MsgDataTransfer;  // "Process for Lyrics Data I/O Data Transfer"

// Posts msg to all applications' top-level windows (wParam: our window).
void BroadcastToApplications(UINT msg, HWND window, LPARAM lParam);

} // namespace qv
