/*
 * Registers the three lyrics message ids during static initialisation and posts a message to all
 * applications.
 */
#include "app/RegisterMsg.h"

namespace qv {

// Registered during static initialisation, in this order.
const UINT MsgStarted = ::RegisterWindowMessageW(L"Process for Lyrics Data I/O Started");
const UINT MsgTerminated = ::RegisterWindowMessageW(L"Process for Lyrics Data I/O Terminated");
const UINT MsgDataTransfer = ::RegisterWindowMessageW(L"Process for Lyrics Data I/O Data Transfer");

void BroadcastToApplications(UINT msg, HWND window, LPARAM lParam) {
    // recipients is passed in and out. BSF_POSTMESSAGE posts the message, so the call does not
    // wait for any receiver.
    DWORD recipients = BSM_APPLICATIONS;
    ::BroadcastSystemMessageW(BSF_POSTMESSAGE, &recipients, msg, reinterpret_cast<WPARAM>(window), lParam);
}

} // namespace qv
