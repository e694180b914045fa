// The name and value entry dialog of the Ogg Vorbis and FLAC dialogs: one
// extra Vorbis comment. It only checks the input; it changes no file.
#pragma once

#include <string>

#include "base/Dialog.h"

namespace qv {

class TTAGEditForm_Han : public TDialog {
public:
    TTAGEditForm_Han();

    // Set before the modal show; after a result of IDOK they hold what the
    // user entered.
    std::wstring TAGNameText;
    std::wstring TAGValueText;
    // True to modify the value of an existing field: the name is fixed.
    bool TAGNameReadOnly = false;

    void btnOKClick();
    void btnCancelClick();

    // The reason a name is refused (empty when it is fine), checked in the
    // order the dialog checks: characters, then emptiness.
    static std::wstring NameProblem(const std::wstring& name);

protected:
    BOOL OnInitDialog() override;
};

} // namespace qv
