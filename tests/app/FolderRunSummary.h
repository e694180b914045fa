// A folder run started from the folder page as a user starts it, with the
// summary that ends it read and closed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/LyricsSearch2.h"
#include "app/StatusViewRes.h"
#include "base/Dialog.h"
#include "tests/app/DialogDriver.h"

namespace qvtest {

// Presses a run button of form's folder page; returns the summary's counts
// (total, skipped, searched, found, not found, without title, saved), empty
// when no summary came.
inline std::vector<std::wstring> RunFolderSearch(qv::TLyricsSearchForm* form, int button) {
    std::vector<std::wstring> summary;
    DialogDriver::Arm(L"가사 검색 결과", [&summary](HWND dialog) {
        for (int id : {IDC_StatusView_edNumTotal, IDC_StatusView_edNumSkipped, IDC_StatusView_edNumSearched,
                       IDC_StatusView_edNumSuccess, IDC_StatusView_edNumFail, IDC_StatusView_edNumNoTitle,
                       IDC_StatusView_edNumSaved})
            summary.push_back(qv::WindowText(::GetDlgItem(dialog, id)));
        ClickButton(dialog, IDC_StatusView_btnClose);
    });
    HWND page = ::GetParent(form->Control(button));
    ClickButton(page, button);
    return summary;
}

} // namespace qvtest
