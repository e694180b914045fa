/*
 * Runs the modal entry of one extra comment. OnInitDialog loads the public name and value into the
 * edits and locks the name when asked. OK validates the input and copies it back, while Cancel
 * leaves the fields unchanged.
 */
#include "tag_dialogs/TAGEdit_Han.h"

#include "base/MessageBoxes.h"
#include "base/TextConv.h"
#include "tag_dialogs/InfoDialogCommon.h"
#include "tag_dialogs/TAGEdit_HanRes.h"

namespace qv {

namespace {
constexpr wchar_t NoticeCaption[] = L"알림";
} // namespace

TTAGEditForm_Han::TTAGEditForm_Han() : TDialog(L"TAGEDITFORM_HAN") {
    static const TBind<TTAGEditForm_Han> table[] = {
        {IDOK, BN_CLICKED, &TTAGEditForm_Han::btnOKClick},
        {IDCANCEL, BN_CLICKED, &TTAGEditForm_Han::btnCancelClick},
    };
    BindCommands(this, table);
}

BOOL TTAGEditForm_Han::OnInitDialog() {
    SetItemText(IDC_TAGName, TAGNameText);
    SetItemText(IDC_TAGValue, TagToMemoText(TAGValueText));
    ::SendMessageW(Item(IDC_TAGName), EM_SETREADONLY, TAGNameReadOnly ? TRUE : FALSE, 0);
    return TRUE;
}

std::wstring TTAGEditForm_Han::NameProblem(const std::wstring& name) {
    // Field names of Vorbis comments: printable ASCII without "=" and "~".
    for (wchar_t c : name)
        if (c < 32 || c > 125 || c == L'=')
            return L"태그 이름으로 유효하지 않은 문자가 있습니다.\n\n(한글, 특수문자는 허용되지 않습니다.)";
    if (Trim(name).empty()) return L"태그 이름을 입력하십시요.";
    return {};
}

void TTAGEditForm_Han::btnOKClick() {
    const std::wstring name = ItemText(IDC_TAGName);
    const std::wstring value = ItemText(IDC_TAGValue);
    std::wstring problem = NameProblem(name);
    // The value is only checked once the name passes, so one message shows at a time.
    if (problem.empty() && Trim(value).empty()) problem = L"태그 값을 입력하십시요.";
    if (!problem.empty()) {
        ShowMessageBox(Handle(), problem, NoticeCaption, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The fields are copied untrimmed; callers trim only to test for blanks.
    TAGNameText = name;
    TAGValueText = value;
    EndModal(IDOK);
}

void TTAGEditForm_Han::btnCancelClick() { EndModal(IDCANCEL); }

} // namespace qv
