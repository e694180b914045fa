// A tab page: a child dialog (DS_CONTROL) laid over its form's tab control.
// Its controls' notifications go to the form, so one binding table serves
// the form and all its pages.
#pragma once

#include "base/Dialog.h"

namespace qv {

class TTabPage : public TDialog {
public:
    using TDialog::TDialog;
    // Creates the page inside `form` over the display area of `tabControl`.
    bool CreateOver(HWND form, HWND tabControl);

protected:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
};

} // namespace qv
