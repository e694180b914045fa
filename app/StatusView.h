#pragma once

#include "base/Dialog.h"

namespace qv {

class TSearchStatusForm : public TDialog {
public:
    TSearchStatusForm();
};

} // namespace qv
