#include "app/TagOption.h"

#include "app/TagOptionRes.h"

namespace qv {

TTagOptionForm::TTagOptionForm() : TDialog(L"TAGOPTIONFORM") {
    static const TBind<TTagOptionForm> bindings[] = {
        {IDC_TagOption_btnClose, BN_CLICKED, &TTagOptionForm::btnCloseClick},
    };
    BindCommands(this, bindings);
}

int TTagOptionForm::WaitTimeMs() const {
    switch (FOptions.WaitTime) {
    case TWaitTime::TwoSec: return 2000;
    case TWaitTime::ThreeSec: return 3000;
    case TWaitTime::FiveSec: return 5000;
    case TWaitTime::EightSec: return 8000;
    case TWaitTime::TenSec: return 10000;
    default: return 0;
    }
}

void TTagOptionForm::btnCloseClick() { EndModal(IDOK); }

} // namespace qv
