// Every message box of the program goes through ShowMessageBox. The program
// shows a real MessageBoxW; tests install a handler that records the call and
// answers (a real message box never returns under Wine's null driver).
#pragma once

#include <functional>
#include <string>

#include "base/Handles.h"

namespace qv {

struct MessageBoxRequest {
    HWND Owner = nullptr;
    std::wstring Text;
    std::wstring Caption;
    UINT Type = 0;  // MB_ flags: buttons and icon
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows the box (or hands it to the installed handler) and returns the
// button pressed (IDOK, IDYES, ...). Safe to call from any thread.
int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

// Installs a handler for all threads; an empty handler restores MessageBoxW.
// Returns the handler that was installed before.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

} // namespace qv
