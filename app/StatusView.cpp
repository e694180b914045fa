#include "app/StatusView.h"

namespace qv {

TSearchStatusForm::TSearchStatusForm() : TDialog(L"SEARCHSTATUSFORM") {}

} // namespace qv
