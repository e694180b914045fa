#pragma once

#include "base/Dialog.h"

namespace qv {

class TLyricsSelForm : public TDialog {
public:
    TLyricsSelForm();
};

} // namespace qv
