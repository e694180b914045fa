/*
 * Keeps one instance of each of the four tag information dialogs for the object's lifetime and
 * runs the edit step both tag commands share. Edit reads the file with the caller's reader for its
 * type; a file that cannot be read gets an error box and an answer not taken, otherwise the
 * matching dialog is filled and shown modally through ShowDialog. The answer carries the dialog's
 * artist and title only when it was not closed by its cancel button. The readers belong to the
 * caller, so after Edit they hold what was read from Path.
 */
#include "app/TagDialogCommands.h"

#include "app/OpenedFile.h"
#include "base/MessageBoxes.h"
#include "tag_dialogs/FLACInfoBox_Han.h"
#include "tag_dialogs/MPEGInfoBox_Han.h"
#include "tag_dialogs/OGGInfoBox_Han.h"
#include "tag_dialogs/WMAInfoBox_Han.h"
#include "tags/FLACfile.h"
#include "tags/MPEGaudio.h"
#include "tags/OggVorbis.h"
#include "tags/WMATagIO.h"

namespace qv {

namespace {

// A file that could not be read: the system's refusal when it gave one,
// else the reader's verdict.
void InvalidFile(HWND owner, const std::wstring& path, TFileType type) {
    // An empty text means the system gave no refusal, so the type's own invalid-file message is
    // shown instead.
    const std::wstring refused = ReadRefusalMessage(path, path);
    ShowMessageBox(owner, refused.empty() ? std::wstring(InvalidFileMessage(type)) : refused, L"확인",
                   MB_OK | MB_ICONERROR);
}

// Fits any form with ShowModal, ClosedByCancelBtn, ArtistText and TitleText; on cancel the default
// answer, with Taken false, is returned.
template <class Form>
TTagDialogAnswer ShowDialog(Form& form, HWND owner) {
    TTagDialogAnswer answer;
    form.ShowModal(owner);
    if (form.ClosedByCancelBtn()) return answer;
    answer.Taken = true;
    answer.Artist = form.ArtistText();
    answer.Title = form.TitleText();
    return answer;
}

} // namespace

TTagDialogs::TTagDialogs()
    : FMPEG(std::make_unique<TMPEGFileInfoForm>()), FWMA(std::make_unique<TWMAInfoForm>()),
      FOgg(std::make_unique<TOggVorbisInfoForm>()), FFLAC(std::make_unique<TFLACInfoForm_Han>()) {}

TTagDialogs::~TTagDialogs() = default;

TTagDialogAnswer TTagDialogs::Edit(HWND owner, std::wstring Path, TFileType Type, TAudioReaders& Readers) {
    switch (Type) {
    case TFileType::MP3:
        // A failed read and a read that leaves the reader invalid are both treated as unreadable,
        // and no dialog is shown.
        if (!Readers.Mpeg->ReadFromFile(Path) || !Readers.Mpeg->Valid()) {
            InvalidFile(owner, Path, TFileType::MP3);
            return {};
        }
        FMPEG->SetAttributes(Path, Readers.Mpeg.get(), nullptr, false, 0, 0, false);
        return ShowDialog(*FMPEG, owner);
    case TFileType::WMA:
        // Only the WMA data is cleared before reading, so it starts empty for this file rather
        // than holding an earlier file's values.
        Readers.Wma->Clear();
        if (!ReadWmaFile(Path, *Readers.Wma) || !Readers.Wma->Valid) {
            InvalidFile(owner, Path, TFileType::WMA);
            return {};
        }
        FWMA->SetAttributes(Path, *Readers.Wma);
        return ShowDialog(*FWMA, owner);
    case TFileType::OGG:
        if (!Readers.Ogg->ReadFromFile(Path) || !Readers.Ogg->Valid()) {
            InvalidFile(owner, Path, TFileType::OGG);
            return {};
        }
        FOgg->SetAttributes(Path, Readers.Ogg.get());
        return ShowDialog(*FOgg, owner);
    case TFileType::FLAC:
        if (!Readers.Flac->ReadFromFile(Path) || !Readers.Flac->Valid()) {
            InvalidFile(owner, Path, TFileType::FLAC);
            return {};
        }
        FFLAC->SetAttributes(Path, Readers.Flac.get());
        return ShowDialog(*FFLAC, owner);
    // Any other file type gets no dialog and no message, only an answer not taken.
    default: return {};
    }
}

} // namespace qv
