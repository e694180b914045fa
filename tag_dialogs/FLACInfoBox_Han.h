// The FLAC information dialog: stream properties, the seven standard Vorbis
// comments, the other comments as a list of NAME=value items, and the JPEG
// front cover. It works on the main window's TFLACfile in place.
#pragma once

#include <string>
#include <vector>

#include "tag_dialogs/ExtraComments.h"
#include "tag_dialogs/InfoDialogCommon.h"
#include "tag_dialogs/TAGEdit_Han.h"
#include "tag_dialogs/WMATagWork.h"
#include "tags/FLACfile.h"

namespace qv {

class TFLACInfoForm_Han : public TInfoDialog {
public:
    TFLACInfoForm_Han();
    ~TFLACInfoForm_Han() override;

    void SetAttributes(const std::wstring& StreamName, TFLACfile* FLAC_file);

    // edTitle and edArtist (while open, or as they were when it closed).
    std::wstring TitleText() const;
    std::wstring ArtistText() const;

    void btnSaveTagClick();
    void btnCancelClick();
    void btnUndoClick();
    void btnAddNewClick();
    void btnModifyClick();
    void btnDeleteClick();
    void PageControlChange();

protected:
    BOOL OnInitDialog() override;
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    void OnDestroy() override;
    bool HasUnsavedChanges() override;
    std::wstring UnsavedQuestion() const override;
    std::wstring UnsavedCaption() const override;

private:
    void ShowPage(int index);

    void FillByFileContents();
    void FillTagFields();
    bool ShowPicture(int PicNo);
    std::vector<std::wstring> ExtraItems() const;
    bool CheckForChanges() const;
    bool CheckForChanges2() const;
    bool FileStillReadable();
    bool SavePictureChange();
    // What the user is told when the picture change waiting to be written fails.
    const wchar_t* PictureChangeFailure() const;

    TFLACfile* FLACfile = nullptr;
    TFileStamp FStamp;
    bool FPictureShown = false;
    struct {
        int PicNo = -1;
        uint32_t PicType = 0;
        std::string MIME;
        std::wstring Description;
    } FPicInfo;
    std::wstring FLastTitle, FLastArtist;

    TTabPage FExtraPage;
    TCoverPage FPicturePage{WmaFlacCoverPage};
    TTAGEditForm_Han FTagEdit;
};

} // namespace qv
