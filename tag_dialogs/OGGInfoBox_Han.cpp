/*
 * Shows and edits the main window's TOggVorbis object in place. FillByFileContents writes the
 * object's stream properties and comments into the controls. HasUnsavedChanges and btnUpdateClick
 * compare the trimmed control text with the object's fields; a save copies the edits into the
 * object, calls SaveTag and rereads the file. Extra comments live as NAME=value items in a list
 * box and are edited through TTAGEditForm_Han. The file stamp taken when filling lets a save
 * detect a file replaced in the meantime, and after OnDestroy, TitleText and ArtistText answer
 * from copies.
 */
#include "tag_dialogs/OGGInfoBox_Han.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "base/MessageBoxes.h"
#include "base/TextConv.h"
#include "tag_dialogs/ExtraComments.h"
#include "tag_dialogs/OGGInfoBox_HanRes.h"
#include "tags/OggVorbis.h"

namespace qv {

namespace {

// These comments have their own edits; btnAddNewClick refuses them as extra names after
// uppercasing.
constexpr const wchar_t* ReservedFieldNames[] = {L"TITLE", L"ARTIST",  L"ALBUM",     L"TRACKNUMBER", L"DATE",
                                                 L"GENRE", L"COMMENT", L"PERFORMER", L"DESCRIPTION"};

constexpr wchar_t PlainCaption[] = L"Quenvarel2";

// The Ogg writer clears a read-only attribute for its write and puts it back.
const TTagSave OggSave{L"태그 정보를 수정할 수 없습니다.",
                       L"연주 중 또는 연주 대기 중인 화일의 태그 정보를 수정할 수 없습니다.", true, false};

void ErrorBox(HWND owner, const wchar_t* text) { ShowMessageBox(owner, text, L"에러", MB_OK | MB_ICONERROR); }

// The integer value of a trimmed text, 0 when it is not an integer.
uint16_t TrackValue(const std::wstring& text) {
    const std::wstring t = Trim(text);
    if (t.empty()) return 0;
    // One leading sign is allowed, but a text that is only a sign gives 0.
    size_t i = (t[0] == L'-' || t[0] == L'+') ? 1 : 0;
    if (i == t.size()) return 0;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < L'0' || t[k] > L'9') return 0;
    // More than five digits gives 0 before conversion, so wcstol cannot overflow; "70000" converts
    // but is above 65535 and gives 0, and "-3" gives 0 too.
    if (t.size() - i > 5) return 0;
    const long value = std::wcstol(t.c_str(), nullptr, 10);
    return value < 0 || value > 65535 ? 0 : static_cast<uint16_t>(value);
}

} // namespace

TOggVorbisInfoForm::TOggVorbisInfoForm() : TInfoDialog(L"OGGINFOFORM") {
    // Maps each button's BN_CLICKED to its handler; the static table is built once and shared by
    // every instance.
    static const TBind<TOggVorbisInfoForm> table[] = {
        {IDC_OggBtnUpdate, BN_CLICKED, &TOggVorbisInfoForm::btnUpdateClick},
        {IDC_OggBtnCancel, BN_CLICKED, &TOggVorbisInfoForm::btnCancelClick},
        {IDC_OggBtnUndo, BN_CLICKED, &TOggVorbisInfoForm::btnUndoClick},
        {IDC_btnAddNew, BN_CLICKED, &TOggVorbisInfoForm::btnAddNewClick},
        {IDC_OggBtnModify, BN_CLICKED, &TOggVorbisInfoForm::btnModifyClick},
        {IDC_OggBtnDelete, BN_CLICKED, &TOggVorbisInfoForm::btnDeleteClick},
    };
    BindCommands(this, table);
}

TOggVorbisInfoForm::~TOggVorbisInfoForm() = default;

void TOggVorbisInfoForm::SetAttributes(const std::wstring& StreamName, TOggVorbis* OGG_Info) {
    FStreamName = StreamName;
    FOgg = OGG_Info;
}

// While the window exists, the edit is read live; after OnDestroy the saved copy answers.
std::wstring TOggVorbisInfoForm::TitleText() const { return Handle() ? ItemText(IDC_Tag_Title) : FLastTitle; }
std::wstring TOggVorbisInfoForm::ArtistText() const { return Handle() ? ItemText(IDC_Tag_Artist) : FLastArtist; }

BOOL TOggVorbisInfoForm::OnInitDialog() {
    // A file that cannot be read closes the dialog before any control is filled.
    if (CloseIfUnreadable()) return TRUE;
    ::SendMessageW(Item(IDC_OggFLyrics), EM_SETLIMITTEXT, 0, 0);
    FClosedByCancel = false;
    FillByFileContents();
    return TRUE;
}

void TOggVorbisInfoForm::OnDestroy() {
    // The text is copied while the controls still exist, so the caller can read it after the modal
    // close.
    FLastTitle = TitleText();
    FLastArtist = ArtistText();
}

void TOggVorbisInfoForm::FillByFileContents() {
    ShowShortenedPath(Item(IDC_OggEdFileName), FStreamName);
    // The stamp is taken here and compared in FileStillReadable at save time.
    FStamp = FileStampOf(FStreamName);
    // Without an object only the file name is shown, and the edit handlers return early.
    if (!FOgg) return;
    const TOggVorbis& o = *FOgg;
    // Duration is in seconds and is truncated to whole milliseconds, so 12.3456 s gives 12345.
    SetItemText(IDC_OggLbLength, L"재생시간: " + FormatDuration(static_cast<int64_t>(std::trunc(o.Duration() * 1000))));
    SetItemText(IDC_lbAverageBitrate, L"비트레이트: " + std::to_wstring(o.BitRate()) + L" KBPS");
    SetItemText(IDC_OggLbFileSize, L"파일크기: " + Thousands(o.FileSize()) + L" 바이트");
    SetItemText(IDC_OggLbChannels, L"채널: " + o.ChannelMode());
    SetItemText(IDC_OggLbSamplingRate, L"샘플링레이트: " + Thousands(o.SampleRate()) + L" Hz");
    SetItemText(IDC_lblCopyright, L"저작권: " + o.Copyright);
    FillTagFields();
}

void TOggVorbisInfoForm::FillTagFields() {
    const TOggVorbis& o = *FOgg;
    // A track of 0 shows as "0", so an untouched field compares as unchanged.
    SetItemText(IDC_Tag_TrackNo, std::to_wstring(o.Track));
    SetItemText(IDC_Tag_Title, o.Title);
    SetItemText(IDC_Tag_Artist, o.Artist);
    SetItemText(IDC_Tag_Album, o.Album);
    SetItemText(IDC_Tag_Date, o.Date);
    SetItemText(IDC_Tag_Genre, o.Genre);
    SetItemText(IDC_Tag_Comment, o.Comment);
    SetItemText(IDC_OggFLyrics, o.Lyrics);
    HWND list = Item(IDC_ExtraTagList);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // The list is rebuilt from the stored string each time, so Undo drops items that were added,
    // modified or deleted.
    for (const std::wstring& text : ExtraTagStringToList(o.ExtraTag))
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool TOggVorbisInfoForm::TagFieldsChanged() const {
    if (!FOgg) return false;
    const TOggVorbis& o = *FOgg;
    // Each edit is trimmed before comparing, so spacing alone is no change; the track compares as
    // text, so "07" against 7 counts as changed.
    return Trim(ItemText(IDC_Tag_TrackNo)) != std::to_wstring(o.Track) || Trim(ItemText(IDC_Tag_Title)) != o.Title ||
           Trim(ItemText(IDC_Tag_Artist)) != o.Artist || Trim(ItemText(IDC_Tag_Album)) != o.Album ||
           Trim(ItemText(IDC_Tag_Date)) != o.Date || Trim(ItemText(IDC_Tag_Genre)) != o.Genre ||
           Trim(ItemText(IDC_Tag_Comment)) != o.Comment || Trim(ItemText(IDC_OggFLyrics)) != o.Lyrics;
}

bool TOggVorbisInfoForm::ExtraTagsChangedNow() const {
    return FOgg && ExtraTagsChanged(FOgg->ExtraTag, ListBoxItems(Item(IDC_ExtraTagList)));
}

bool TOggVorbisInfoForm::HasUnsavedChanges() { return TagFieldsChanged() || ExtraTagsChangedNow(); }

std::wstring TOggVorbisInfoForm::UnsavedQuestion() const {
    return L"현재 화일에 대해 저장하지 않은 변경사항이 있습니다.\n\n그대로 종료하시겠습니까 ?";
}

std::wstring TOggVorbisInfoForm::UnsavedCaption() const { return L"Confirm"; }

void TOggVorbisInfoForm::btnCancelClick() { CloseCancelled(); }

void TOggVorbisInfoForm::btnUndoClick() {
    // Undo reloads from the object, which matches the file again after a failed save reread it.
    if (FOgg) FillTagFields();
}

void TOggVorbisInfoForm::btnAddNewClick() {
    FTagEdit.TAGNameText.clear();
    FTagEdit.TAGValueText.clear();
    FTagEdit.TAGNameReadOnly = false;
    // The fields are cleared and the name unlocked first, so no earlier entry carries over into a
    // new one.
    if (FTagEdit.ShowModal(Handle()) != IDOK) return;
    // Entries that are blank after trimming are ignored without a message.
    if (Trim(FTagEdit.TAGNameText).empty() || Trim(FTagEdit.TAGValueText).empty()) return;
    std::wstring name = FTagEdit.TAGNameText;
    // Names are stored in upper case, so "title" is caught as the reserved TITLE.
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return static_cast<wchar_t>(towupper(c)); });
    for (const wchar_t* reserved : ReservedFieldNames)
        if (name == reserved) {
            ErrorBox(Handle(), L"기본으로 정의되어 있는 태그 ID 입니다.");
            return;
        }
    for (const std::wstring& existing : ListBoxItems(Item(IDC_ExtraTagList)))
        if (ExtraTagName(existing) == name) {
            ErrorBox(Handle(), L"이미 사용한 태그 ID 입니다.");
            return;
        }
    // The value is kept untrimmed after the NAME= prefix.
    const std::wstring itemText = name + L"=" + FTagEdit.TAGValueText;
    ::SendMessageW(Item(IDC_ExtraTagList), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(itemText.c_str()));
}

void TOggVorbisInfoForm::btnModifyClick() { ModifySelectedExtraTag(Handle(), Item(IDC_ExtraTagList), FTagEdit); }

void TOggVorbisInfoForm::btnDeleteClick() { DeleteSelectedExtraTag(Item(IDC_ExtraTagList)); }

// The file changed since the dialog read it: one that no longer reads as
// Ogg Vorbis is not written.
bool TOggVorbisInfoForm::FileStillReadable() {
    // An unchanged stamp means no reread is needed.
    if (FileStampOf(FStreamName) == FStamp) return true;
    TOggVorbis fresh;
    // A failed reread or an invalid stream stops the save with a warning; a file that changed but
    // still reads as valid is written.
    if (!fresh.ReadFromFile(FStreamName) || !fresh.Valid()) {
        ShowMessageBox(Handle(), L"파일이 바뀌어 Ogg Vorbis 파일로 읽을 수 없습니다. 저장하지 않았습니다.", L"확인",
                       MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

void TOggVorbisInfoForm::btnUpdateClick() {
    if (!FOgg) return;
    // Both tests read the current controls; when neither has changed, the dialog simply closes as
    // saved.
    const bool fields = TagFieldsChanged();
    const bool extra = ExtraTagsChangedNow();
    if (fields || extra) {
        // Either refusal stops the save and leaves the dialog open with its edits.
        if (RefusedBeforeSave(OggSave, PlainCaption, MB_OK) || !FileStillReadable()) return;
        if (fields) {
            // The raw edit texts are stored untrimmed, while the change test compared trimmed
            // ones.
            FOgg->Track = TrackValue(ItemText(IDC_Tag_TrackNo));
            FOgg->Title = ItemText(IDC_Tag_Title);
            FOgg->Artist = ItemText(IDC_Tag_Artist);
            FOgg->Album = ItemText(IDC_Tag_Album);
            FOgg->Date = ItemText(IDC_Tag_Date);
            FOgg->Genre = ItemText(IDC_Tag_Genre);
            FOgg->Comment = ItemText(IDC_Tag_Comment);
            FOgg->Lyrics = ItemText(IDC_OggFLyrics);
        }
        if (extra) FOgg->ExtraTag = ExtraTagListToString(ListBoxItems(Item(IDC_ExtraTagList)));
        const bool saved = FOgg->SaveTag(FStreamName);
        // The error code is taken at once, before the reread below can overwrite the code that the
        // failure message explains.
        const DWORD error = ::GetLastError();
        // The object goes back to what the file holds: after a failure the
        // edits stay unsaved in the dialog, after a save they match.
        FOgg->ReadFromFile(FStreamName);
        // On failure the dialog stays open with the edits still in the controls.
        if (!saved) {
            ShowMessageBox(Handle(), WriteFailureMessage(FStreamName, OggSave, error), PlainCaption, MB_OK);
            return;
        }
    }
    // This is also reached when nothing changed, so Update closes without writing an untouched
    // file.
    CloseSaved();
}

} // namespace qv
