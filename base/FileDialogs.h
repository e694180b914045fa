// Every common open/save dialog of the program asks this seam first. The
// program shows the real dialog; tests install a handler that records the
// request and answers it (so a workflow test needs no dialog driving).
#pragma once

#include <functional>
#include <string>

#include "base/Handles.h"
#include "base/LyricEncoding.h"

namespace qv {

struct FileDialogRequest {
    bool Save = false;
    HWND Owner = nullptr;
    std::wstring Title;
    std::wstring Filter;      // "Name|*.ext|..." as the dialog components take it
    int FilterIndex = 1;
    std::wstring InitialDir;
    std::wstring FileName;    // proposed name
    std::wstring DefaultExt;
    bool HasEncoding = false; // the dialog carries an encoding selector
    TEncoding_ Encoding = ANSI_;
};

struct FileDialogAnswer {
    bool Ok = false;
    std::wstring FileName;
    int FilterIndex = 1;
    TEncoding_ Encoding = ANSI_;
};

using FileDialogHandler = std::function<FileDialogAnswer(const FileDialogRequest&)>;

// When a handler is installed, fills `answer` from it and returns true; the
// caller then shows no real dialog. Returns false when none is installed.
bool AnswerFileDialog(const FileDialogRequest& request, FileDialogAnswer& answer);

// Installs a handler for all threads; an empty handler restores the real
// dialogs. Returns the handler that was installed before.
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);

} // namespace qv
