// The Ogg Vorbis information dialog: stream properties, the standard
// comments, the plain lyrics and the other comments, on the main window's
// TOggVorbis in place.
#pragma once

#include <string>

#include "tag_dialogs/InfoDialogCommon.h"
#include "tag_dialogs/TAGEdit_Han.h"
#include "tag_dialogs/WMATagWork.h"

namespace qv {

class TOggVorbis;

class TOggVorbisInfoForm : public TInfoDialog {
public:
    TOggVorbisInfoForm();
    ~TOggVorbisInfoForm() override;

    void SetAttributes(const std::wstring& StreamName, TOggVorbis* OGG_Info);

    // Tag_Title and Tag_Artist (while open, or as they were when it closed).
    std::wstring TitleText() const;
    std::wstring ArtistText() const;

    void btnUpdateClick();
    void btnCancelClick();
    void btnUndoClick();
    void btnAddNewClick();
    void btnModifyClick();
    void btnDeleteClick();

protected:
    BOOL OnInitDialog() override;
    void OnDestroy() override;
    bool HasUnsavedChanges() override;
    std::wstring UnsavedQuestion() const override;
    std::wstring UnsavedCaption() const override;

private:
    void FillByFileContents();
    void FillTagFields();
    bool TagFieldsChanged() const;
    bool ExtraTagsChangedNow() const;
    bool FileStillReadable();

    TOggVorbis* FOgg = nullptr;
    TFileStamp FStamp;
    std::wstring FLastTitle, FLastArtist;
    TTAGEditForm_Han FTagEdit;
};

} // namespace qv
