// Opens the MP3 information dialog on the file named on the command line, as
// the main window will: read the file, SetAttributes, modal show. For trying
// the dialog by hand or with uidrive until the main window opens it.
#include <windows.h>
#include <commctrl.h>

#include "base/MessageBoxes.h"
#include "tag_dialogs/MPEGInfoBox_Han.h"
#include "tags/MPEGaudio.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    std::wstring path = commandLine ? commandLine : L"";
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
    qv::TMPEGaudio mpeg;
    if (!mpeg.ReadFromFile(path) || !mpeg.Valid()) {
        qv::ShowMessageBox(nullptr, L"MPEG 화일이 아닙니다: " + path, L"확인", MB_OK | MB_ICONINFORMATION);
        return 1;
    }
    qv::TMPEGFileInfoForm form;
    form.SetAttributes(path, &mpeg, nullptr, false, 0, 0, false);
    form.ShowModal(nullptr);
    return form.ClosedByCancelBtn() ? 2 : 0;
}
