// The MP3 information dialog: stream properties, the ID3v1 tag, the main
// ID3v2 frames, the front cover and (on its lyrics page) the SYLT frames.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tag_dialogs/InfoDialogCommon.h"
#include "tag_dialogs/LyricsSaveOption.h"
#include "tag_dialogs/MPEGTagWork.h"

namespace qv {

class TMPEGaudio;
class TAACfile;
class TID3v1;
class TID3v2;

class TMPEGFileInfoForm : public TInfoDialog {
public:
    TMPEGFileInfoForm();
    ~TMPEGFileInfoForm() override;

    // The AAC reader and the values after it are accepted for the contract;
    // the main window passes nil, False, 0, 0, False, and they are not used.
    void SetAttributes(const std::wstring& StreamName, TMPEGaudio* MPEG_Info, TAACfile* AAC_Info,
                       bool WorkOnAACYag, uint32_t Duration, uint32_t BitRate, bool UseGivenData);

    // The title and artist the caller copies after a close that was not a
    // cancel: the ID3v2 edit, or the ID3v1 edit when that is empty (read
    // while the dialog is open, or as they were when it closed).
    std::wstring TitleText() const;
    std::wstring ArtistText() const;

    // Handlers.
    void cbID3v1TagClick();
    void cbID3v2TagClick();
    void btnCopyToClick();
    void btnCopyFromClick();
    void btnUndoClick();
    void btnCancelClick();
    void btnUpdateClick();
    void cbLyricsSelChange();
    void btnReadFromClick();
    void btnSaveToTagClick();
    void btnEraseClick();
    void PageControlChange();

    // The SYLT text form ([mm:ss:mmm] tags) as display lines: each entry is
    // its tag, a blank and its text; an entry ending a line is followed by
    // a line holding a single blank.
    static std::vector<std::wstring> SyncTextLines(const std::wstring& RawSyncLyrics);

protected:
    BOOL OnInitDialog() override;
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    void OnDestroy() override;
    bool HasUnsavedChanges() override;
    std::wstring UnsavedQuestion() const override;
    std::wstring UnsavedCaption() const override;

private:
    bool IsChecked(int id) const;
    void SetChecked(int id, bool checked) const;
    void ShowPage(int index);

    void FormShow();
    void FillByFileContents();
    void FillTagFields(const TID3v1& ID3V1, const TID3v2& ID3V2);
    void ClearTag1Fields();
    void ClearTag2Fields();
    void EnableTag1Fields();
    void DisableTag1Fields();
    void EnableTag2Fields();
    void DisableTag2Fields();
    void SetTag2FieldsEnabled(bool enabled);
    void DrawPictureData(const std::wstring& FilePath);
    void DisplayLyricData(const std::wstring& RawSyncLyrics);
    void ReadSyncLyricFrames();
    void FillLyricsList(int select);

    bool ID3v1Differs() const;
    bool ID3v2Differs() const;
    bool PictureDiffers() const;
    TID3v2Fields Tag2Fields() const;
    bool SaveID3v1();
    bool SaveID3v2();
    // What: the write that failed, "ID3v2 태그를 변경할 수 없습니다."; the
    // message says why when the system tells it.
    void ShowTagWorkFailure(TTagWork result, const wchar_t* what);
    // Before a write and its question: true, after saying why, when the
    // system would refuse it.
    bool Refused(const TTagSave& save);

    TMPEGaudio* FMPEG = nullptr;
    TAACfile* FAAC = nullptr;
    bool FWorkOnAAC = false;
    uint32_t FDuration = 0;
    uint32_t FBitRate = 0;
    bool FUseGivenData = false;

    bool FHadID3v1 = false;
    bool FHadID3v2 = false;
    std::wstring FTag1GenreText;
    TFrontCover FCover;  // has-picture flag and the shown frame
    TSyncTags FSyncTags;
    bool FLyricsLoaded = false;
    std::wstring FLastTitle, FLastArtist;

    TTabPage FPageGeneral;
    TTabPage FPageSync;
    TCoverPage FPageCover{MpegCoverPage};
    TLyricsSaveOptionForm FSaveOption;
};

} // namespace qv
