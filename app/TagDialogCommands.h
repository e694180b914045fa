// The main window's four information dialogs and the one step both tag
// commands share: read the file with the kind's reader, show the kind's
// dialog, and hand back its artist and title unless it was cancelled.
#pragma once

#include <memory>
#include <string>

#include "app/OpenedFile.h"
#include "base/Handles.h"

namespace qv {

class TMPEGFileInfoForm;
class TWMAInfoForm;
class TOggVorbisInfoForm;
class TFLACInfoForm_Han;

struct TTagDialogAnswer {
    bool Taken = false;  // a dialog was shown and not cancelled
    std::wstring Artist;
    std::wstring Title;
};

class TTagDialogs {
public:
    TTagDialogs();
    ~TTagDialogs();

    // A file the kind's reader refuses gets the kind's message (caption
    // "확인"); any other kind gives an answer not taken. Path is a copy of
    // its own: the caller's opened file may change while the dialog is up.
    TTagDialogAnswer Edit(HWND owner, std::wstring Path, TFileType Type, TAudioReaders& Readers);

    TMPEGFileInfoForm& MPEGFileInfoForm() { return *FMPEG; }
    TWMAInfoForm& WMAInfoForm() { return *FWMA; }
    TOggVorbisInfoForm& OggVorbisInfoForm() { return *FOgg; }
    TFLACInfoForm_Han& FLACInfoForm() { return *FFLAC; }

private:
    std::unique_ptr<TMPEGFileInfoForm> FMPEG;
    std::unique_ptr<TWMAInfoForm> FWMA;
    std::unique_ptr<TOggVorbisInfoForm> FOgg;
    std::unique_ptr<TFLACInfoForm_Han> FFLAC;
};

} // namespace qv
