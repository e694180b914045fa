// The options dialog and the program's settings store. The settings live in
// a model that outlives the dialog's windows; other units read them here.
#pragma once

#include <string>

#include "base/Dialog.h"

namespace qv {

// The reply waiting times the options offer, in radio-button order.
enum class TWaitTime { None = -1, TwoSec, ThreeSec, FiveSec, EightSec, TenSec };

struct TTagOptions {
    int InitPosX = -1;
    int InitPosY = -1;
    TWaitTime WaitTime = TWaitTime::FiveSec;
    int RetryCount = 1;
    std::wstring LastSearchFolder;
    int Encoding = 0;  // TEncoding_ index of cbEncoding
};

class TTagOptionForm : public TDialog {
public:
    TTagOptionForm();

    std::wstring GetLastFolder() const { return FOptions.LastSearchFolder; }
    POINT GetInitPos() const { return POINT{FOptions.InitPosX, FOptions.InitPosY}; }
    void SetInitPos(POINT pos) { FOptions.InitPosX = pos.x; FOptions.InitPosY = pos.y; }
    int GetRetryCount() const { return FOptions.RetryCount; }
    // Milliseconds of the checked waiting-time radio button; 0 when none.
    int WaitTimeMs() const;
    int EncodingIndex() const { return FOptions.Encoding; }

    TTagOptions& Options() { return FOptions; }

private:
    void btnCloseClick();
    TTagOptions FOptions;
};

} // namespace qv
