// The WMA information dialog: stream properties, the twelve string fields
// of the tag, the first synchronised lyrics (shown, erased, loaded from an
// .lrc file, exported to one) and the JPEG front cover. Everything is
// written through the WMA tag unit, which shows its own failure messages.
#pragma once

#include <string>

#include "tag_dialogs/InfoDialogCommon.h"
#include "tag_dialogs/SaveDialogEx2.h"
#include "tag_dialogs/WMATagWork.h"
#include "tags/WMATagIO.h"

namespace qv {

class TWMAInfoForm : public TInfoDialog {
public:
    TWMAInfoForm();
    ~TWMAInfoForm() override;

    // The dialog works on its own copy of the record.
    void SetAttributes(const std::wstring& StreamName, const TWMAProperty& WMA_Info);

    // fTitle and fArtist (while open, or as they were when it closed).
    std::wstring TitleText() const;
    std::wstring ArtistText() const;

    // The export's save dialog (its encoding is kept between uses).
    TSaveDialogEx& SaveDialog() { return FSaveDialog; }

    void btnUpdateClick();
    void btnCancelClick();
    void btnUndoClick();
    void btnReadFromClick();
    void btnSaveToFileClick();
    void btnEraseClick();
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

    void FormShow();
    void FillTags();
    void ShowFirstSyncLyrics();
    void SetLyricsButtons(bool enabled);
    TTagsData EditedTags() const;
    bool CheckForChanges() const;
    bool CheckForChanges2() const;
    bool CheckForChanges3() const;
    bool FileStillReadable();
    bool WritePicture();
    void WriteLyrics();

    TWMAProperty FWMA;
    TTagsData TagsData;
    TFileStamp FStamp;
    bool FHasSyncLyrics = false;
    bool FLyricsFromFile = false;
    bool FHasPicture = false;
    std::wstring FPicDescription;
    std::wstring FLastTitle, FLastArtist;

    TTabPage FAuxTags;
    TTabPage FSyncLyrics;
    TCoverPage FPicSheet{WmaFlacCoverPage};
    TSaveDialogEx FSaveDialog;
};

} // namespace qv
