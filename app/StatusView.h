// The summary dialog at the end of a folder search: the folder and the
// counts of the run. The values live in the object; the window, shown
// modally, is filled from them.
#pragma once

#include <array>
#include <string>

#include "base/Dialog.h"

namespace qv {

class TSearchStatusForm : public TDialog {
public:
    TSearchStatusForm();

    // The searched count shown is Fail + Success.
    void SetResult(const std::wstring& Folder, int Total, int Success, int Fail, int Saved, int NoTitle, int Skipped);

protected:
    BOOL OnInitDialog() override;
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void FormShow();
    void btnCloseClick();
    void FillControls() const;

    std::wstring FFolder;
    // Total, Skipped, Searched, Success, Fail, NoTitle, Saved.
    std::array<int, 7> FValues{};
};

} // namespace qv
