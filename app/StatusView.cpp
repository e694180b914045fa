/*
 * Shows the summary dialog at the end of a folder search. SetResult stores the folder and seven
 * counts and writes them into the edit fields only if the window exists; OnInitDialog writes them
 * again once it is created, so SetResult may be called before or after the dialog is shown. The
 * five picture controls are owner-drawn with the node pictures the file tree uses.
 */
#include "app/StatusView.h"

#include "app/NodePictures.h"
#include "app/StatusViewRes.h"

namespace qv {

namespace {

// Same order as FValues, so FValues[i] goes into ValueIds[i]; both hold seven entries.
constexpr int ValueIds[] = {IDC_StatusView_edNumTotal,   IDC_StatusView_edNumSkipped, IDC_StatusView_edNumSearched,
                            IDC_StatusView_edNumSuccess, IDC_StatusView_edNumFail,    IDC_StatusView_edNumNoTitle,
                            IDC_StatusView_edNumSaved};

// The outcome each picture stands for, as in the file tree.
int PictureOf(int id) {
    switch (id) {
    case IDC_StatusView_Image1: return niNoLyrics;
    case IDC_StatusView_Image2: return niFoundNotSaved;
    case IDC_StatusView_Image3: return niSaved;
    case IDC_StatusView_Image4: return niNoTagTitle;
    case IDC_StatusView_Image5: return niPending;
    default: return -1;
    }
}

} // namespace

TSearchStatusForm::TSearchStatusForm() : TDialog(L"SEARCHSTATUSFORM") {
    static const TBind<TSearchStatusForm> bindings[] = {
        {IDC_StatusView_btnClose, BN_CLICKED, &TSearchStatusForm::btnCloseClick},
    };
    BindCommands(this, bindings);
}

void TSearchStatusForm::SetResult(const std::wstring& Folder, int Total, int Success, int Fail, int Saved,
                                  int NoTitle, int Skipped) {
    FFolder = Folder;
    // Reordered into display order, with the searched count derived: Success 5 and Fail 2 show 7
    // searched.
    FValues = {Total, Skipped, Fail + Success, Success, Fail, NoTitle, Saved};
    FillControls();
}

void TSearchStatusForm::FillControls() const {
    // Before the dialog exists there are no controls; OnInitDialog fills them later from the
    // stored values.
    if (!Handle()) return;
    SetItemText(IDC_StatusView_edFolder, FFolder);
    for (size_t i = 0; i < FValues.size(); ++i) SetItemText(ValueIds[i], std::to_wstring(FValues[i]));
}

BOOL TSearchStatusForm::OnInitDialog() {
    FillControls();
    FormShow();
    return FALSE;  // the focus is set
}

void TSearchStatusForm::FormShow() { ::SetFocus(Item(IDC_StatusView_btnClose)); }

void TSearchStatusForm::btnCloseClick() { EndModal(IDOK); }

bool TSearchStatusForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    if (msg != WM_DRAWITEM) return false;
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    const int picture = PictureOf(static_cast<int>(item->CtlID));
    // Only the five picture controls are drawn here; any other owner-drawn item goes to default
    // handling.
    if (picture < 0) return false;
    ::FillRect(item->hDC, &item->rcItem, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    DrawNodePicture(item->hDC, item->rcItem, picture);
    // TRUE tells the dialog manager the item has been drawn.
    result = TRUE;
    return true;
}

} // namespace qv
