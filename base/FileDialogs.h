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

// The real dialogs take paths by the Win32 rules, which drop a trailing dot
// or blank of a segment: shown "Z:\Music\R.E.M.\Drive.lrc", a dialog starts
// in another folder and its answer names a file beside the wrong one. Such a
// path goes to the dialog in its short form ("Z:\Music\R_E~~PZ3.M_\Drive.lrc"),
// which those rules leave alone: the path itself when its folder has none
// (or no segment needs it), the short form of its folder and its own name when
// only the file is missing (a name the dialog is to create).
std::wstring PathForDialog(const std::wstring& path);

// Where a real dialog starts for a proposed file: a device name ("CON.lrc")
// in a full path sends the dialog to the device (it starts in another folder
// with no name), so such a file is given as its folder to start in and its
// bare name, which the dialog takes as a name in that folder. Other files
// keep the given folder and their full path. Both go through PathForDialog.
struct DialogStart {
    std::wstring InitialDir;
    std::wstring FileName;
    // False for a device name: the dialog would ask to replace the device,
    // so the program asks instead (ConfirmReplacingWhatTheDialogMissed).
    bool DialogAsksToReplace = true;
};
DialogStart DialogStartFor(const std::wstring& initialDir, const std::wstring& fileName);

// A save dialog asked to confirm a replacement looks for the trimmed name of
// such a path, finds nothing and never asks (nor in a folder whose name
// Windows forbids, which it cannot read); a dialog given a device name
// ("CON.lrc") was not asked to confirm (it would ask for the device). This
// asks in its place (a message box owned by `owner`, captioned as the dialog)
// when `answer` names an existing file that the dialog did not see, or any
// existing file when `dialogAsked` is false. False: not to be replaced.
bool ConfirmReplacingWhatTheDialogMissed(HWND owner, const std::wstring& caption, const std::wstring& answer,
                                         bool dialogAsked = true);

// A dialog's answer with every short segment ("R_E~~PZ3.M_") of an existing
// folder or file back in its long form, as the user knows it.
std::wstring PathFromDialog(const std::wstring& path);

} // namespace qv
