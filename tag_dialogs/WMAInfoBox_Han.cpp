/*
 * Shows one WMA file's stream properties and tag in a tabbed dialog, and writes back edits to the
 * twelve string fields, the front cover and the first synchronised lyrics. SetAttributes stores
 * the file name and property record, and OnInitDialog builds the tabs and calls FormShow. FormShow
 * copies the record's tag into TagsData, takes the file stamp and calls FillTags, which fills the
 * edits and reads lyrics and cover from the file itself. TagsData, FHasPicture and FHasSyncLyrics
 * are the baseline that the three change tests compare the controls against. btnUpdateClick writes
 * only the changed parts, then moves the baseline and stamp forward before closing.
 */
#include "tag_dialogs/WMAInfoBox_Han.h"

#include <commctrl.h>

#include "base/MessageBoxes.h"
#include "base/ProgramFolder.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tag_dialogs/WMAInfoBox_HanRes.h"

namespace qv {

namespace {

constexpr wchar_t ConfirmCaption[] = L"Confirm";
constexpr wchar_t LrcFilter[] = L"가사 화일 (*.lrc)|*.lrc";
constexpr wchar_t ExportTitle[] = L"저장할 가사화일 지정";
constexpr wchar_t ExportFilter[] = L"LRC 가사화일 (*.lrc)|*.LRC";
// The first of the three tabs created in OnInitDialog, the one shown when the dialog opens.
constexpr int PageAux = 0;
// Every read and write of the cover passes this picture type together with JpegMime.
constexpr uint32_t FrontCover = 3;
constexpr wchar_t JpegMime[] = L"image/jpeg";

// The WMA writer builds the file anew beside the song and cannot take a
// read-only one's place; the file and its folder are asked before anything is
// written, and the reason named.
const TTagSave WmaSave{L"WMA 태그를 변경할 수 없습니다.", L"", false, true};

// Cuts off the extension and appends .lrc, e.g. "D:\m\song.wma" gives "D:\m\song.lrc"; when the
// extension part is empty, .lrc is appended to the whole name.
std::wstring LrcNameOf(const std::wstring& audioFile) {
    const std::wstring extension = ExtractFileExt(audioFile);
    return audioFile.substr(0, audioFile.size() - extension.size()) + L".lrc";
}

} // namespace

TWMAInfoForm::TWMAInfoForm() : TInfoDialog(L"WMAINFOFORM"), FAuxTags(L"WMAPAGE_AUX"), FSyncLyrics(L"WMAPAGE_SYNC") {
    // The order matches the three captions passed to CreateTabPages in OnInitDialog.
    FPages = {&FAuxTags, &FSyncLyrics, &FPicSheet};
    // Static, so one table is shared by every dialog; each entry maps a button's click to its
    // handler.
    static const TBind<TWMAInfoForm> table[] = {
        {IDC_Wma_btnUpdate, BN_CLICKED, &TWMAInfoForm::btnUpdateClick},
        {IDC_Wma_btnCancel, BN_CLICKED, &TWMAInfoForm::btnCancelClick},
        {IDC_Wma_btnUndo, BN_CLICKED, &TWMAInfoForm::btnUndoClick},
        {IDC_Wma_btnReadFrom, BN_CLICKED, &TWMAInfoForm::btnReadFromClick},
        {IDC_btnSaveToFile, BN_CLICKED, &TWMAInfoForm::btnSaveToFileClick},
        {IDC_Wma_btnErase, BN_CLICKED, &TWMAInfoForm::btnEraseClick},
    };
    BindCommands(this, table);
    // ANSI_ is only the starting encoding: btnSaveToFileClick reads Encoding() back after Execute.
    FSaveDialog.SetEncoding(ANSI_);
    FSaveDialog.Title = ExportTitle;
    FSaveDialog.DefaultExt = L"lrc";
    FSaveDialog.Filter = ExportFilter;
}

TWMAInfoForm::~TWMAInfoForm() = default;

// Must come before the dialog opens, since FormShow reads both members.
void TWMAInfoForm::SetAttributes(const std::wstring& StreamName, const TWMAProperty& WMA_Info) {
    FStreamName = StreamName;
    FWMA = WMA_Info;
}


// After OnDestroy the window is gone, so the values captured there are returned instead.
std::wstring TWMAInfoForm::TitleText() const { return Handle() ? Text(IDC_fTitle) : FLastTitle; }
std::wstring TWMAInfoForm::ArtistText() const { return Handle() ? Text(IDC_fArtist) : FLastArtist; }

BOOL TWMAInfoForm::OnInitDialog() {
    // Returns before any tab page is created when the file cannot be read.
    if (CloseIfUnreadable()) return TRUE;
    CreateTabPages(IDC_WmaPages, {L"보조 정보", L"동기 가사", L"표지 그림"});
    // A limit of 0 lifts the edit control's default text limit for the three multi-line fields.
    for (int id : {IDC_fSyncLyrics, IDC_fLyrics, IDC_fComments}) ::SendMessageW(Ctl(id), EM_SETLIMITTEXT, 0, 0);
    ShowPage(PageAux);
    FormShow();
    return TRUE;
}

bool TWMAInfoForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    if (msg == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // For WM_NOTIFY, lParam points to the NMHDR; only the tab control's selection change is
        // answered, and every other message returns false.
        if (header->idFrom == IDC_WmaPages && header->code == TCN_SELCHANGE) {
            PageControlChange();
            result = TRUE;
            return true;
        }
    }
    return false;
}

void TWMAInfoForm::OnDestroy() {
    // Runs while the edit controls still exist, so later calls to TitleText and ArtistText get
    // what the user last saw.
    FLastTitle = TitleText();
    FLastArtist = ArtistText();
}

void TWMAInfoForm::PageControlChange() { ShowPage(TabCtrl_GetCurSel(Item(IDC_WmaPages))); }

void TWMAInfoForm::ShowPage(int index) {
    ShowTabPage(IDC_WmaPages, index);
}

// ---------------------------------------------------------------------------
// Filling

void TWMAInfoForm::FormShow() {
    FClosedByCancel = false;
    ShowShortenedPath(Item(IDC_Wma_edFileName), FStreamName);
    SetText(IDC_lbSamplingrate, L"샘플링레이트 : " + Thousands(FWMA.SampleRate) + L" Hz");
    SetText(IDC_lbChannels, L"채널수 : " + std::to_wstring(FWMA.Channels));
    for (int id : {IDC_Wma_btnUpdate, IDC_Wma_btnUndo, IDC_Wma_btnReadFrom}) ::EnableWindow(Ctl(id), TRUE);
    SetText(IDC_lbSize, L"파일 크기 : " + Thousands(FWMA.Filesize) + L" 바이트");
    SetText(IDC_Wma_lbLength, L"재생시간 : " + FormatDuration(FWMA.Duration));
    // Integer division: 128000 gives "128 KBPS" and 127999 gives "127 KBPS".
    SetText(IDC_lbBitrate, L"비트레이트 : " + std::to_wstring(FWMA.Bitrate / 1000) + L" KBPS");
    SetText(IDC_lbVBR, FWMA.VBR ? L"가변 비트레이트 : 예" : L"가변 비트레이트 : 아니오");
    SetText(IDC_lbVersion, L"WMF SDK 버전 : " + FWMA.Version);
    // The baseline for the change tests and for Undo.
    TagsData = FWMA.Tag;
    // Compared again in FileStillReadable before any write.
    FStamp = FileStampOf(FStreamName);
    FillTags();
}

// Also used by Undo: every edit is refilled from TagsData, and lyrics and cover are read afresh
// from the file.
void TWMAInfoForm::FillTags() {
    SetText(IDC_fEncoder, TagsData.Encoder);
    SetText(IDC_fGenre, TagsData.Genre);
    SetText(IDC_fArtist, TagsData.Author);
    SetText(IDC_fComposer, TagsData.Composer);
    SetText(IDC_fTitle, TagsData.Title);
    SetText(IDC_fAlbum, TagsData.Album);
    SetText(IDC_fYear, TagsData.Year);
    SetText(IDC_fTrack, TagsData.Track);
    SetText(IDC_fUrl, TagsData.Url);
    SetText(IDC_fComments, TagsData.Comments);
    SetText(IDC_fLyrics, TagsData.Lyrics);
    SetText(IDC_fCopyright, TagsData.CopyRight);

    ShowFirstSyncLyrics();

    // Cleared first, so a failed or empty read leaves no picture and FHasPicture false.
    FPicSheet.ClearPicture();
    FHasPicture = false;
    FPicDescription.clear();
    if (TagsData.NumPictures > 0) {
        TMemoryStream picture;
        // Whatever the read leaves here is kept in FPicDescription and passed again when the cover
        // is replaced.
        std::wstring description = L"*";
        if (ReadWmaPicture(FStreamName, FrontCover, JpegMime, description, &picture) &&
            FPicSheet.ShowPicture(picture.Data())) {
            FHasPicture = true;
            FPicDescription = description;
        }
    }
}

// The file's first synchronised lyrics in the memo, read-only; or an empty
// memo when there are none or they cannot be read.
void TWMAInfoForm::ShowFirstSyncLyrics() {
    // Loaded .lrc text is dropped and the memo goes back to read-only.
    FLyricsFromFile = false;
    FHasSyncLyrics = false;
    ::SendMessageW(Ctl(IDC_fSyncLyrics), EM_SETREADONLY, TRUE, 0);
    std::wstring descriptor, text;
    // Short-circuit: with a count of 0 the file is not read at all.
    if (TagsData.NumSyncLyrics > 0 && ReadSyncLyrics(FStreamName, 0, descriptor, text)) {
        SetText(IDC_fSyncLyrics, text);
        FHasSyncLyrics = true;
        SetLyricsButtons(true);
    } else {
        SetText(IDC_fSyncLyrics, L"");
        SetLyricsButtons(false);
    }
}

void TWMAInfoForm::SetLyricsButtons(bool enabled) {
    ::EnableWindow(Ctl(IDC_btnSaveToFile), enabled);
    ::EnableWindow(Ctl(IDC_Wma_btnErase), enabled);
}

// ---------------------------------------------------------------------------
// Change tests

TTagsData TWMAInfoForm::EditedTags() const {
    // Starts from the baseline, so the picture and lyrics counts carry over unchanged.
    TTagsData tags = TagsData;
    tags.Encoder = Trim(Text(IDC_fEncoder));
    tags.Genre = Trim(Text(IDC_fGenre));
    tags.Author = Trim(Text(IDC_fArtist));
    tags.Composer = Trim(Text(IDC_fComposer));
    tags.Title = Trim(Text(IDC_fTitle));
    tags.Album = Trim(Text(IDC_fAlbum));
    tags.Year = Trim(Text(IDC_fYear));
    // The only field taken untrimmed, so spaces typed around the track number count as a change.
    tags.Track = Text(IDC_fTrack);
    tags.Url = Trim(Text(IDC_fUrl));
    tags.Comments = Trim(Text(IDC_fComments));
    tags.Lyrics = Trim(Text(IDC_fLyrics));
    tags.CopyRight = Trim(Text(IDC_fCopyright));
    return tags;
}

bool TWMAInfoForm::CheckForChanges() const {
    const TTagsData e = EditedTags();
    const TTagsData& t = TagsData;
    // Trimmed edits are compared with the stored values; a stored value with surrounding spaces
    // therefore counts as changed even if it is left alone.
    return e.Encoder != t.Encoder || e.Genre != t.Genre || e.Author != t.Author || e.Composer != t.Composer ||
           e.Title != t.Title || e.Album != t.Album || e.Year != t.Year || e.Track != t.Track || e.Url != t.Url ||
           e.Comments != t.Comments || e.Lyrics != t.Lyrics || e.CopyRight != t.CopyRight;
}

bool TWMAInfoForm::CheckForChanges2() const {
    // True when the cover was removed, added, or new picture data waits in the sheet.
    return (FHasPicture && !FPicSheet.HasPicture()) || (!FHasPicture && FPicSheet.HasPicture()) ||
           !FPicSheet.PictureData().empty();
}

bool TWMAInfoForm::CheckForChanges3() const {
    const bool empty = Text(IDC_fSyncLyrics).empty();
    // True when shown lyrics were erased, or when the memo holds text loaded from an .lrc file.
    return (FHasSyncLyrics && empty) || (!FHasSyncLyrics && !empty) || FLyricsFromFile;
}

bool TWMAInfoForm::HasUnsavedChanges() { return CheckForChanges() || CheckForChanges2() || CheckForChanges3(); }

std::wstring TWMAInfoForm::UnsavedQuestion() const {
    return L"현재 화일에 대해 저장하지 않은 변경사항이 있습니다.\n\n그대로 종료하시겠습니까 ?";
}

std::wstring TWMAInfoForm::UnsavedCaption() const { return ConfirmCaption; }

// ---------------------------------------------------------------------------
// Buttons

void TWMAInfoForm::btnCancelClick() { CloseCancelled(); }

void TWMAInfoForm::btnUndoClick() { FillTags(); }

// The file changed since the dialog read it: read it again; one that no
// longer parses is not written at all.
bool TWMAInfoForm::FileStillReadable() {
    // An unchanged size and write time are taken to mean the file is the one that was read.
    if (FileStampOf(FStreamName) == FStamp) return true;
    TWMAProperty fresh;
    // Read again only to learn whether it still parses; fresh is discarded and TagsData stays as
    // first read.
    if (ReadWmaFile(FStreamName, fresh)) {
        // Renewed so that later checks compare against the file as it is now.
        FStamp = FileStampOf(FStreamName);
        return true;
    }
    ShowMessageBox(Handle(), L"파일이 바뀌어 WMA 파일로 읽을 수 없습니다. 저장하지 않았습니다.", L"확인",
                   MB_OK | MB_ICONWARNING);
    return false;
}

bool TWMAInfoForm::WritePicture() {
    TMemoryStream data(FPicSheet.PictureData());
    bool written;
    // Three cases: the cover was removed (null data deletes it), replaced (old description kept),
    // or added (empty description).
    if (FHasPicture && !FPicSheet.HasPicture()) {
        written = WriteWmaPicture(FStreamName, FrontCover, JpegMime, FPicDescription, nullptr);
    } else if (FHasPicture) {
        written = WriteWmaPicture(FStreamName, FrontCover, JpegMime, FPicDescription, &data);
    } else {
        written = WriteWmaPicture(FStreamName, FrontCover, JpegMime, L"", &data);
        if (written) FHasPicture = true;
    }
    if (!written) return false;
    if (!FPicSheet.HasPicture()) {
        FHasPicture = false;
        FPicDescription.clear();
    }
    // Dropping the pending data makes CheckForChanges2 false again once FHasPicture matches the
    // sheet.
    FPicSheet.ClearPictureData();
    // Recounted from the file, so the count reflects what was actually stored.
    TagsData.NumPictures = WmaPictureCount(FStreamName);
    return true;
}

void TWMAInfoForm::WriteLyrics() {
    // Not loaded from an .lrc file, so the change can only be that the shown lyrics were erased.
    if (!FLyricsFromFile) {
        // The user erased the shown lyrics.
        if (!WriteSyncLyrics(FStreamName, L"*", L"")) return;
        TagsData.NumSyncLyrics = SyncLyricsCount(FStreamName);
        // Re-reading shows the stored lyrics read-only and clears FLyricsFromFile, so
        // CheckForChanges3 turns false.
        ShowFirstSyncLyrics();
        return;
    }
    const std::wstring text = LrcToSyncText(MemoLines(Ctl(IDC_fSyncLyrics)), true);
    if (!WriteSyncLyrics(FStreamName, L"*", text)) return;
    TagsData.NumSyncLyrics = SyncLyricsCount(FStreamName);
    ShowFirstSyncLyrics();
}

void TWMAInfoForm::btnUpdateClick() {
    // All three tests run before any write, because each write changes the state they read.
    const bool tagsChanged = CheckForChanges();
    const bool picChanged = CheckForChanges2();
    const bool lyricsChanged = CheckForChanges3();
    // The refusal and readability checks run only when something changed; with no changes the
    // dialog goes straight to closing.
    if ((tagsChanged || picChanged || lyricsChanged) &&
        (RefusedBeforeSave(WmaSave, L"Error", MB_OK | MB_ICONSTOP) || !FileStillReadable()))
        return;
    if (tagsChanged) {
        const TTagsData edited = EditedTags();
        // A failed save keeps the file values: the dialog must not show it
        // as saved.
        if (!WriteWmaTags(FStreamName, edited)) return;
        TagsData = edited;
    }
    // A failed tag or picture write keeps the dialog open; a failed lyrics write still goes on to
    // the close.
    if (picChanged && !WritePicture()) return;
    if (lyricsChanged) WriteLyrics();
    // Taken after the dialog's own writes, so a later save does not mistake them for an outside
    // change.
    FStamp = FileStampOf(FStreamName);
    // Lyrics that could not be written (the tag unit has said why) are still
    // unsaved: the close asks whether to leave them.
    CloseAsking();
}

void TWMAInfoForm::btnEraseClick() {
    SetText(IDC_fSyncLyrics, L"");
    SetLyricsButtons(false);
    // Loaded .lrc text is dropped; if the file held lyrics, FHasSyncLyrics with an empty memo
    // makes a save erase them.
    if (FLyricsFromFile) {
        FLyricsFromFile = false;
        ::SendMessageW(Ctl(IDC_fSyncLyrics), EM_SETREADONLY, TRUE, 0);
    }
}

void TWMAInfoForm::btnReadFromClick() {
    FileDialogRequest request;
    request.Owner = Handle();
    request.Filter = LrcFilter;
    request.FileName = LrcNameOf(FStreamName);
    const FileDialogAnswer answer = AskFileName(request);
    if (!answer.Ok) return;
    std::vector<std::wstring> lines;
    const TLrcReadResult read = ReadLrcFile(answer.FileName, lines);
    // Ignored returns without a message; a too-large file or lines that fail HasValidLrcLines are
    // reported.
    if (read == TLrcReadResult::Ignored) return;
    if (read == TLrcReadResult::TooLarge || !HasValidLrcLines(lines)) {
        ShowInvalidLrcFile(Handle());
        return;
    }
    SetMemoLines(Ctl(IDC_fSyncLyrics), lines);
    ::SendMessageW(Ctl(IDC_fSyncLyrics), EM_SETREADONLY, FALSE, 0);
    ::EnableWindow(Ctl(IDC_btnSaveToFile), FALSE);
    ::EnableWindow(Ctl(IDC_Wma_btnErase), TRUE);
    FLyricsFromFile = true;
}

void TWMAInfoForm::btnSaveToFileClick() {
    FSaveDialog.Owner = Handle();
    FSaveDialog.FileName = LrcNameOf(FStreamName);
    if (!FSaveDialog.Execute()) return;
    // The header comes from TagsData, so it holds the saved tag values, not unsaved edits.
    if (!WriteLrcFile(Text(IDC_fSyncLyrics), FSaveDialog.Encoding(), FSaveDialog.FileName, TagsData))
        ShowMessageBox(Handle(), L"가사 파일을 저장할 수 없습니다.", L"확인", MB_OK | MB_ICONERROR);
}

} // namespace qv
