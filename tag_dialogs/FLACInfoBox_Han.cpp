/*
 * Runs the FLAC information dialog on top of TInfoDialog. It fills the edits, labels,
 * extra-comment list and cover page from the TFLACfile given to SetAttributes, compares them
 * against that object to detect changes, and writes tags and the picture back through it. The save
 * button runs the pre-write refusal check and FileStillReadable before it changes anything, then
 * writes the tags, rereads the file, and writes the picture change last. A file stamp taken when
 * the dialog fills and again after each save lets a later save notice changes made from outside.
 */
#include "tag_dialogs/FLACInfoBox_Han.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "base/MessageBoxes.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tag_dialogs/FLACInfoBox_HanRes.h"

namespace qv {

namespace {

constexpr wchar_t NoticeCaption[] = L"알림";
// Index of the extra-comments tab; the cover page is index 1, matching the order of FPages and of
// the tab captions.
constexpr int PageExtra = 0;
// Picture type given to a newly added cover; filling also looks for this type first.
constexpr uint32_t FrontCover = 3;
constexpr char JpegMime[] = "image/jpeg";

constexpr UINT NoticeType = MB_OK | MB_ICONINFORMATION;

// Every notice of this dialog has the same caption, an information icon and an OK button.
void Notice(HWND owner, const std::wstring& text) { ShowMessageBox(owner, text, NoticeCaption, NoticeType); }

// A save of the dialog: the FLAC writer clears a read-only attribute for its
// write and puts it back; a player that holds the file is told as such.
TTagSave FlacSave(const wchar_t* what) {
    return TTagSave{what, std::wstring(what) + L"\n\nFLAC 화일을 사용중(연주 대기상태 포함)이 아닌지 확인하십시요.", true,
                    false};
}

constexpr wchar_t TagSaveFailed[] = L"태그 정보 갱신에 실패하였습니다.";

} // namespace

TFLACInfoForm_Han::TFLACInfoForm_Han() : TInfoDialog(L"FLACINFOFORM"), FExtraPage(L"FLACPAGE_EXTRA") {
    // FPages must list the pages in tab order, because ShowTabPage shows the page whose position
    // equals the tab index, and Ctl searches the pages for control ids.
    FPages = {&FExtraPage, &FPicturePage};
    static const TBind<TFLACInfoForm_Han> table[] = {
        {IDC_Flac_btnSaveTag, BN_CLICKED, &TFLACInfoForm_Han::btnSaveTagClick},
        {IDC_FlacBtnCancel, BN_CLICKED, &TFLACInfoForm_Han::btnCancelClick},
        {IDC_FlacBtnUndo, BN_CLICKED, &TFLACInfoForm_Han::btnUndoClick},
        {IDC_btnAdd, BN_CLICKED, &TFLACInfoForm_Han::btnAddNewClick},
        {IDC_btnModify, BN_CLICKED, &TFLACInfoForm_Han::btnModifyClick},
        {IDC_btnDeleteTag, BN_CLICKED, &TFLACInfoForm_Han::btnDeleteClick},
    };
    BindCommands(this, table);
}

TFLACInfoForm_Han::~TFLACInfoForm_Han() = default;

void TFLACInfoForm_Han::SetAttributes(const std::wstring& StreamName, TFLACfile* FLAC_file) {
    FStreamName = StreamName;
    FLACfile = FLAC_file;
}

// While the dialog window exists the edit is read directly; after it closes, the copy taken in
// OnDestroy is returned.
std::wstring TFLACInfoForm_Han::TitleText() const { return Handle() ? Text(IDC_Flac_edTitle) : FLastTitle; }
std::wstring TFLACInfoForm_Han::ArtistText() const { return Handle() ? Text(IDC_Flac_edArtist) : FLastArtist; }

BOOL TFLACInfoForm_Han::OnInitDialog() {
    // An unreadable file closes the dialog as cancelled before any tab page is created.
    if (CloseIfUnreadable()) return TRUE;
    CreateTabPages(IDC_Flac_PageControl1, {L"보조 정보", L"표지 그림"});
    ShowPage(PageExtra);
    // Cleared on each open so that an earlier cancel does not stop CloseAsking from asking about
    // unsaved changes.
    FClosedByCancel = false;
    FillByFileContents();
    return TRUE;
}

bool TFLACInfoForm_Han::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    if (msg == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Only a selection change of this dialog's tab control is handled here; every other
        // message returns false.
        if (header->idFrom == IDC_Flac_PageControl1 && header->code == TCN_SELCHANGE) {
            PageControlChange();
            result = TRUE;
            return true;
        }
    }
    return false;
}

void TFLACInfoForm_Han::OnDestroy() {
    // Taken while the edits still exist, so TitleText and ArtistText keep working after the window
    // is gone.
    FLastTitle = TitleText();
    FLastArtist = ArtistText();
}

void TFLACInfoForm_Han::PageControlChange() { ShowPage(TabCtrl_GetCurSel(Item(IDC_Flac_PageControl1))); }

void TFLACInfoForm_Han::ShowPage(int index) {
    ShowTabPage(IDC_Flac_PageControl1, index);
}

void TFLACInfoForm_Han::FillByFileContents() {
    ShowShortenedPath(Item(IDC_FlacEdFileName), FStreamName);
    // The stamp is taken even without a TFLACfile, so FileStillReadable always has one to compare
    // against.
    FStamp = FileStampOf(FStreamName);
    // Without a parsed file only the path is shown, and the labels and fields keep their resource
    // text.
    if (!FLACfile) return;
    const TFLACfile& f = *FLACfile;
    SetText(IDC_FlacLbFileSize, L"파일 크기: " + Thousands(f.FileSize()) + L" 바이트");
    // Duration is in seconds and is truncated to whole milliseconds; e.g. 215.4567 s becomes
    // 215456 ms, shown as 3 minutes 35 seconds.
    SetText(IDC_FlacLbLength, L"재생시간: " + FormatDuration(static_cast<int64_t>(std::trunc(f.Duration() * 1000))));
    // Thousands returns an empty string for zero, so a zero bit rate shows only the label and the
    // unit.
    SetText(IDC_FlacLbBitrate, L"비트레이트: " + Thousands(f.BitRate()) + L" KBPS");
    SetText(IDC_FlacLbChannels, L"채널수: " + std::to_wstring(f.Channels()));
    SetText(IDC_lblBPS, L"샘플당 비트 수: " + std::to_wstring(f.BitsPerSample()));
    SetText(IDC_lbSamplingRate, L"샘플링레이트: " + Thousands(f.SampleRate()) + L" Hz");
    wchar_t ratio[32] = {};
    // One decimal place, e.g. a ratio of 57.26 shows as "57.3 %"; the %% prints the percent sign.
    swprintf(ratio, 32, L"%.1f %%", f.CompressRatio());
    SetText(IDC_lblCompressRatio, std::wstring(L"압축율: ") + ratio);
    FillTagFields();
}

void TFLACInfoForm_Han::FillTagFields() {
    // Called only with FLACfile set: FillByFileContents returns earlier without one, and
    // btnUndoClick checks first.
    const TFLACfile& f = *FLACfile;
    SetText(IDC_Flac_edArtist, f.Artist);
    SetText(IDC_Flac_edTitle, f.Title);
    SetText(IDC_edAlbum, f.Album);
    SetText(IDC_edGenre, f.Genre);
    SetText(IDC_edDate, f.Date);
    SetText(IDC_memoComment, f.Comment);
    SetText(IDC_edTrack, f.Track);
    HWND list = Ctl(IDC_lbExtraTags);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const std::wstring& itemText : ExtraTagStringToList(f.ExtraTag))
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(itemText.c_str()));

    // The shown-picture state is reset before a picture is chosen, so CheckForChanges2 stays false
    // when the file has no picture or it cannot be shown.
    FPicturePage.ClearPicture();
    FPictureShown = false;
    FPicInfo = {};
    // GetPictureNo can return a negative number when no picture matches; ShowPicture then returns
    // false at once.
    if (FLACfile->NumPictures() > 0) ShowPicture(FLACfile->GetPictureNo(FrontCover, JpegMime, L"*"));
}

bool TFLACInfoForm_Han::ShowPicture(int PicNo) {
    if (PicNo < 0) return false;
    uint32_t type = 0;
    std::string mime;
    std::wstring description;
    TPictureInfo info;
    TMemoryStream data;
    // A read failure, or bytes that do not decode as JPEG, leaves FPictureShown false and FPicInfo
    // at its reset values.
    if (!FLACfile->GetPicture(static_cast<uint32_t>(PicNo), type, mime, description, info, data)) return false;
    if (!FPicturePage.ShowPicture(data.Data())) return false;
    FPictureShown = true;
    // Number, type, MIME and description are kept so a later save can find this same picture again
    // and replace or delete it.
    FPicInfo.PicNo = PicNo;
    FPicInfo.PicType = type;
    FPicInfo.MIME = mime;
    FPicInfo.Description = description;
    return true;
}

std::vector<std::wstring> TFLACInfoForm_Han::ExtraItems() const { return ListBoxItems(Ctl(IDC_lbExtraTags)); }

bool TFLACInfoForm_Han::CheckForChanges() const {
    if (!FLACfile) return false;
    const TFLACfile& f = *FLACfile;
    // The edits are trimmed before comparing, so added surrounding spaces alone are not a change.
    if (Trim(Text(IDC_Flac_edArtist)) != f.Artist || Trim(Text(IDC_Flac_edTitle)) != f.Title ||
        Trim(Text(IDC_edAlbum)) != f.Album || Trim(Text(IDC_edGenre)) != f.Genre ||
        Trim(Text(IDC_edDate)) != f.Date || Trim(Text(IDC_edTrack)) != f.Track ||
        Trim(Text(IDC_memoComment)) != f.Comment)
        return true;
    // The extra comments are compared only once every standard field matched.
    return ExtraTagsChanged(f.ExtraTag, ExtraItems());
}

bool TFLACInfoForm_Han::CheckForChanges2() const {
    // A change is one of three cases: the shown picture was removed, a picture is present where
    // none was shown, or loaded bytes wait to be written (only a load fills them).
    return (FPictureShown && !FPicturePage.HasPicture()) || (!FPictureShown && FPicturePage.HasPicture()) ||
           !FPicturePage.PictureData().empty();
}

bool TFLACInfoForm_Han::HasUnsavedChanges() { return CheckForChanges() || CheckForChanges2(); }

std::wstring TFLACInfoForm_Han::UnsavedQuestion() const {
    return L"저장하지 않은 변경사항이 있습니다.\n\n그대로 종료하시겠습니까 ?";
}

std::wstring TFLACInfoForm_Han::UnsavedCaption() const { return L"Confirm"; }

void TFLACInfoForm_Han::btnCancelClick() { CloseCancelled(); }

void TFLACInfoForm_Han::btnUndoClick() {
    // Undo refills from the object, which holds the file's values because every save and every
    // failed save rereads the file.
    if (FLACfile) FillTagFields();
}

// ---------------------------------------------------------------------------
// Extra comments

void TFLACInfoForm_Han::btnAddNewClick() {
    FTagEdit.TAGNameText.clear();
    FTagEdit.TAGValueText.clear();
    // The entry dialog opens empty with the name editable, unlike the modify path, where the name
    // is fixed.
    FTagEdit.TAGNameReadOnly = false;
    if (FTagEdit.ShowModal(Handle()) != IDOK) return;
    std::wstring name = Trim(FTagEdit.TAGNameText);
    // Names are stored upper-case, e.g. " album " becomes "ALBUM".
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return static_cast<wchar_t>(towupper(c)); });
    // Entries 1 to FlacFieldCount of FlacFieldNames are compared; a name equal to one of them is
    // refused and nothing is added.
    for (int i = 1; i <= FlacFieldCount; ++i)
        if (name == AnsiToWide(FlacFieldNames[i])) {
            Notice(Handle(), L"동작이 취소되었습니다(기본 태그에서 정의된 태그 이름)");
            return;
        }
    // The name is compared exactly, case included, with the part before "=" of each existing item.
    for (const std::wstring& existing : ExtraItems())
        if (ExtraTagName(existing) == name) {
            Notice(Handle(), L"동작이 취소되었습니다(이미 정의된 확장 태그 이름).");
            return;
        }
    // The value is trimmed but may be empty, which gives an item such as "MOOD=".
    const std::wstring itemText = name + L"=" + Trim(FTagEdit.TAGValueText);
    ::SendMessageW(Ctl(IDC_lbExtraTags), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(itemText.c_str()));
}

void TFLACInfoForm_Han::btnModifyClick() { ModifySelectedExtraTag(Handle(), Ctl(IDC_lbExtraTags), FTagEdit); }

void TFLACInfoForm_Han::btnDeleteClick() {
    // With nothing selected the user gets a notice and the list is unchanged.
    if (!DeleteSelectedExtraTag(Ctl(IDC_lbExtraTags))) Notice(Handle(), L"삭제할 항목을 선택하십시요.");
}

// ---------------------------------------------------------------------------
// Saving

// The file changed since the dialog read it: read it again (the picture
// numbers may have moved); one that no longer parses is not written.
bool TFLACInfoForm_Han::FileStillReadable() {
    // An unchanged stamp means the object still matches the file, and nothing is reread.
    if (FileStampOf(FStreamName) == FStamp) return true;
    TFLACfile fresh;
    // The file is parsed into a separate object first, so the dialog's object stays intact when
    // the new content is not valid FLAC.
    if (!fresh.ReadFromFile(FStreamName)) {
        Notice(Handle(), L"파일이 바뀌어 FLAC 파일로 읽을 수 없습니다. 저장하지 않았습니다.");
        return false;
    }
    // Keep the comments of the dialog's object (they are about to be set
    // from the edits anyway) and take the fresh block layout.
    const std::wstring fields[] = {FLACfile->Title, FLACfile->Artist, FLACfile->Album, FLACfile->Track,
                                   FLACfile->Date, FLACfile->Genre, FLACfile->Comment, FLACfile->ExtraTag};
    // The dialog's object is reread so that its block layout and picture numbers match the file
    // about to be written.
    FLACfile->ReadFromFile(FStreamName);
    FLACfile->Title = fields[0];
    FLACfile->Artist = fields[1];
    FLACfile->Album = fields[2];
    FLACfile->Track = fields[3];
    FLACfile->Date = fields[4];
    FLACfile->Genre = fields[5];
    FLACfile->Comment = fields[6];
    FLACfile->ExtraTag = fields[7];
    if (FPictureShown) {
        // The shown picture is found again by its type, MIME and description; when it is gone, the
        // save that follows adds a picture instead of replacing one.
        FPicInfo.PicNo = FLACfile->GetPictureNo(FPicInfo.PicType, FPicInfo.MIME, FPicInfo.Description);
        if (FPicInfo.PicNo < 0) FPictureShown = false;
    }
    // A fresh stamp lets a second save with no outside change skip the reread.
    FStamp = FileStampOf(FStreamName);
    return true;
}

const wchar_t* TFLACInfoForm_Han::PictureChangeFailure() const {
    // The three cases follow the same tests as SavePictureChange: removal, replacement of a shown
    // picture, or a first picture added.
    if (FPictureShown && !FPicturePage.HasPicture()) return L"표지 그림을 지우지 못했습니다.";
    return FPictureShown ? L"표지 그림을 바꾸지 못했습니다." : L"표지 그림을 넣지 못했습니다.";
}

bool TFLACInfoForm_Han::SavePictureChange() {
    // The pending loaded bytes are written as they are; width, height and bit depth come from the
    // decoded image.
    TMemoryStream data(FPicturePage.PictureData());
    TPictureInfo info;
    info.Width = static_cast<uint32_t>(FPicturePage.Image().Width());
    info.Height = static_cast<uint32_t>(FPicturePage.Image().Height());
    info.BitsPerPixel = static_cast<uint32_t>(FPicturePage.Image().BitsPerPixel());
    const TTagSave save = FlacSave(PictureChangeFailure());
    bool done;
    if (FPictureShown && !FPicturePage.HasPicture()) {
        // The shown picture is deleted by the number found at fill time or after a reread.
        done = FLACfile->DeletePicture(static_cast<uint32_t>(FPicInfo.PicNo));
    } else if (FPictureShown) {
        // The new picture takes the shown one's place in one write: never a
        // file with both, nor one with none after a failure.
        FLACfile->InhibitDuplicate = true;
        // The replacement keeps the shown picture's type, MIME and description.
        done = FLACfile->SavePicture(FPicInfo.PicType, FPicInfo.MIME, FPicInfo.Description, info, data);
        FLACfile->InhibitDuplicate = false;
    } else {
        // Without a shown picture, the loaded one is added as a front-cover JPEG with an empty
        // description.
        done = FLACfile->SavePicture(FrontCover, JpegMime, L"", info, data);
    }
    if (!done) {
        // GetLastError is read right after the failed call, before other calls can change it.
        Notice(Handle(), WriteFailureMessage(FStreamName, save, ::GetLastError()));
        return false;
    }
    // The written bytes are dropped so CheckForChanges2 turns false and UpdateControls re-enables
    // Save-to according to the cover style.
    FPicturePage.ClearPictureData();
    FPictureShown = FPicturePage.HasPicture();
    if (FPictureShown) {
        // After an add, FPicInfo still holds no type or MIME, so the lookup uses the front-cover
        // defaults, which are then stored; after a replace, the kept values find the new picture.
        FPicInfo.PicNo = FLACfile->GetPictureNo(FPicInfo.PicType ? FPicInfo.PicType : FrontCover,
                                               FPicInfo.MIME.empty() ? JpegMime : FPicInfo.MIME, FPicInfo.Description);
        if (FPicInfo.MIME.empty()) {
            FPicInfo.PicType = FrontCover;
            FPicInfo.MIME = JpegMime;
        }
    }
    return true;
}

void TFLACInfoForm_Han::btnSaveTagClick() {
    // Nothing is saved without a parsed, valid file.
    if (!FLACfile || !FLACfile->Valid()) return;
    // Both tests run before any field is copied into the object, because copying the edits would
    // make CheckForChanges false.
    const bool tagChanged = CheckForChanges();
    const bool pictureChanged = CheckForChanges2();
    if (tagChanged || pictureChanged) {
        // The failure text used in refusals names what is written first: the tags when they
        // changed, otherwise the picture.
        const TTagSave save = FlacSave(tagChanged ? TagSaveFailed : PictureChangeFailure());
        // With nothing changed, both checks are skipped and the dialog simply closes as saved.
        if (RefusedBeforeSave(save, NoticeCaption, NoticeType) || !FileStillReadable()) return;
    }
    if (tagChanged) {
        // The texts are copied as typed, without trimming.
        FLACfile->Artist = Text(IDC_Flac_edArtist);
        FLACfile->Title = Text(IDC_Flac_edTitle);
        FLACfile->Album = Text(IDC_edAlbum);
        FLACfile->Genre = Text(IDC_edGenre);
        FLACfile->Date = Text(IDC_edDate);
        FLACfile->Track = Text(IDC_edTrack);
        FLACfile->Comment = Text(IDC_memoComment);
        FLACfile->ExtraTag = ExtraTagListToString(ExtraItems());
        if (!FLACfile->SaveTag()) {
            Notice(Handle(), WriteFailureMessage(FStreamName, FlacSave(TagSaveFailed), ::GetLastError()));
            // The object keeps the file's values, so the dialog still sees
            // its edits as unsaved.
            FLACfile->ReadFromFile(FStreamName);
            return;
        }
        // The object now holds what the file holds (SaveTag trims).
        FLACfile->ReadFromFile(FStreamName);
    }
    // The tags are written and reread before the picture, so picture numbers come from the file as
    // it now is; a picture failure leaves the dialog open with the tags already saved.
    if (pictureChanged && !SavePictureChange()) return;
    FStamp = FileStampOf(FStreamName);
    CloseSaved();
}

} // namespace qv
