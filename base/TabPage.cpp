/*
 * Lays a modeless page dialog over a tab control's display area and forwards its WM_COMMAND and
 * WM_NOTIFY messages to the parent form, returning the form's answer.
 */
#include "base/TabPage.h"

#include <windows.h>
#include <commctrl.h>

namespace qv {

bool TTabPage::CreateOver(HWND form, HWND tabControl) {
    if (!CreateModeless(form)) return false;
    RECT area;
    ::GetWindowRect(tabControl, &area);
    ::MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&area), 2);
    TabCtrl_AdjustRect(tabControl, FALSE, &area);
    ::SetWindowPos(Handle(), HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   SWP_NOACTIVATE);
    return true;
}

bool TTabPage::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    if (msg != WM_COMMAND && msg != WM_NOTIFY) return false;
    HWND form = ::GetParent(Handle());
    result = ::SendMessageW(form, msg, wParam, lParam);
    // A WM_NOTIFY answer lives in the form's message result.
    if (msg == WM_NOTIFY) SetMessageResult(::GetWindowLongPtrW(form, DWLP_MSGRESULT));
    return true;
}

} // namespace qv
