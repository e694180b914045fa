// Answers the program's file dialogs through their seam while it lives, and
// records what they were asked.
#pragma once

#include <string>
#include <vector>

#include "base/FileDialogs.h"

namespace qvtest {

class DialogAnswers {
public:
    DialogAnswers() {
        FPrevious = qv::SetFileDialogHandler([this](const qv::FileDialogRequest& request) {
            Requests.push_back(request);
            qv::FileDialogAnswer answer;
            answer.Ok = !FileName.empty();
            answer.FileName = FileName;
            answer.Encoding = Encoding;
            return answer;
        });
    }
    ~DialogAnswers() { qv::SetFileDialogHandler(FPrevious); }
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    std::vector<qv::FileDialogRequest> Requests;
    std::wstring FileName;  // empty: cancel
    qv::TEncoding_ Encoding = qv::UTF_8;

private:
    qv::FileDialogHandler FPrevious;
};

} // namespace qvtest
