/*
 * Shows an MP3 file's stream properties and lets the user edit its ID3v1 and ID3v2 tags, front
 * cover and SYLT synchronized lyrics on three tab pages. FormShow and FillByFileContents fill the
 * controls from the TMPEGaudio reader, and FHadID3v1, FHadID3v2 and FTag1GenreText record what the
 * file held so the Differs tests and HasUnsavedChanges can compare against it. btnUpdateClick runs
 * SaveID3v1 and then SaveID3v2; each writes only when its checkbox or controls differ from the
 * file, and updates the reader after a successful write. The lyrics page reads FSyncTags from the
 * file, shows one frame as timestamped lines, loads .lrc files into the memo, and writes or erases
 * frames using TLyricsSaveOptionForm's choices, rereading the frames after each write.
 */
#include "tag_dialogs/MPEGInfoBox_Han.h"

#include <commctrl.h>

#include <algorithm>

#include "base/MessageBoxes.h"
#include "base/TextConv.h"
#include "tag_dialogs/MPEGInfoBox_HanRes.h"
#include "tags/MPEGaudio.h"
#include "tags/Morvessel.h"

namespace qv {

namespace {

constexpr wchar_t ConfirmCaption[] = L"확인";
// Messages of the class library's plain box carry the program's name.
constexpr wchar_t PlainCaption[] = L"Quenvarel2";
// Pipe-separated description and pattern pair handed to AskFileName.
constexpr wchar_t LrcFilter[] = L"가사 화일 (*.lrc)|*.lrc;";
// Tab index of the general page, the first of the three tabs OnInitDialog creates.
constexpr int PageGeneral = 0;

// A save of the dialog: a file another program holds is told "화일이 열려있어 "
// and what could not be done. Only the ID3v1 writer clears a read-only
// attribute (and puts it back); the ID3v2 writer builds a file that cannot
// take a read-only one's place.
TTagSave Mp3Save(const wchar_t* what, bool writerClearsReadOnly = false) {
    // Both message fields are built from the same `what`, so the held-file text and the plain
    // failure text always name the same action.
    return TTagSave{what, std::wstring(L"화일이 열려있어 ") + what, writerClearsReadOnly, false};
}

// The ID3v1 controls that are cleared, enabled and disabled together; the genre combo is included,
// so ClearTag1Fields blanks its text and then sets its selection separately.
const int Tag1Edits[] = {IDC_Tag1_TrackNo, IDC_Tag1_Title, IDC_Tag1_Artist, IDC_Tag1_Album,
                         IDC_Tag1_Year, IDC_Tag1_Genre, IDC_Tag1_Comment};
// The twelve ID3v2 controls handled as one set, genre combo included; Tag2Fields reads the same
// controls.
const int Tag2Edits[] = {IDC_Tag2_TrackNo, IDC_Tag2_Title, IDC_Tag2_Artist, IDC_Tag2_Album,
                         IDC_Tag2_Year, IDC_Tag2_Genre, IDC_Tag2_Comment, IDC_Tag2_Composer,
                         IDC_Tag2_OrigArtist, IDC_Tag2_Copyright, IDC_Tag2_URL, IDC_Tag2_Encodedby};

// Selects the first item from index 1 on whose text is `text` (-1: none).
int SelectExact(HWND combo, const std::wstring& text) {
    // Starts at index 1 to skip the empty first item that OnInitDialog adds. An empty `text` never
    // matches, so -1 goes to CB_SETCURSEL and clears the selection. Example: with items "", "Rock"
    // and "Pop", the text "Pop" selects and returns 2.
    int found = -1;
    const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 1; i < count && found < 0 && !text.empty(); ++i) {
        const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // CB_ERR (-1) for an unusable index is skipped rather than sized.
        if (length < 0) continue;
        // One extra character for the terminating null that CB_GETLBTEXT writes; the resize drops
        // it before comparing.
        std::wstring item(static_cast<size_t>(length) + 1, L'\0');
        ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
        item.resize(static_cast<size_t>(length));
        if (item == text) found = i;
    }
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
    return found;
}

// A parsed [mm:ss:mmm] tag at `at`; false when the punctuation or a field
// does not fit. `shape` tells whether the punctuation was there.
bool SyncTagAt(const std::wstring& text, size_t at, bool& shape) {
    // The tag is exactly 11 characters: brackets at offsets 0 and 10, colons at 3 and 6. A tag
    // starting fewer than 11 characters before the end is never matched.
    shape = at + 11 <= text.size() && text[at] == L'[' && text[at + 3] == L':' && text[at + 6] == L':' &&
            text[at + 10] == L']';
    if (!shape) return false;
    // Only digits are checked, not ranges: "[01:23:456]" passes, and so does "[99:99:999]".
    for (size_t i : {1, 2, 4, 5, 7, 8, 9})
        if (text[at + i] < L'0' || text[at + i] > L'9') return false;
    return true;
}

} // namespace

TMPEGFileInfoForm::TMPEGFileInfoForm()
    : TInfoDialog(L"MPEGFILEINFOFORM"), FPageGeneral(L"MPEGPAGE_GENERAL"), FPageSync(L"MPEGPAGE_SYNC") {
    // Same order as the tab captions CreateTabPages gets in OnInitDialog, so the tab index picks
    // the matching page.
    FPages = {&FPageGeneral, &FPageSync, &FPageCover};
    // Maps each control ID and notification code to its handler; BindCommands routes WM_COMMAND
    // through this table.
    static const TBind<TMPEGFileInfoForm> table[] = {
        {IDC_cbID3v1Tag, BN_CLICKED, &TMPEGFileInfoForm::cbID3v1TagClick},
        {IDC_cbID3v2Tag, BN_CLICKED, &TMPEGFileInfoForm::cbID3v2TagClick},
        {IDC_btnCopyTo, BN_CLICKED, &TMPEGFileInfoForm::btnCopyToClick},
        {IDC_btnCopyFrom, BN_CLICKED, &TMPEGFileInfoForm::btnCopyFromClick},
        {IDC_btnUndo, BN_CLICKED, &TMPEGFileInfoForm::btnUndoClick},
        {IDC_btnCancel, BN_CLICKED, &TMPEGFileInfoForm::btnCancelClick},
        {IDC_btnUpdate, BN_CLICKED, &TMPEGFileInfoForm::btnUpdateClick},
        {IDC_cbLyricsSel, CBN_SELCHANGE, &TMPEGFileInfoForm::cbLyricsSelChange},
        {IDC_btnReadFrom, BN_CLICKED, &TMPEGFileInfoForm::btnReadFromClick},
        {IDC_btnSaveToTag, BN_CLICKED, &TMPEGFileInfoForm::btnSaveToTagClick},
        {IDC_btnErase, BN_CLICKED, &TMPEGFileInfoForm::btnEraseClick},
    };
    BindCommands(this, table);
}

TMPEGFileInfoForm::~TMPEGFileInfoForm() = default;

// Only FStreamName and FMPEG are read by the fill and save code; the AAC reader, durations and
// flags are stored and not used by it.
void TMPEGFileInfoForm::SetAttributes(const std::wstring& StreamName, TMPEGaudio* MPEG_Info, TAACfile* AAC_Info,
                                      bool WorkOnAACYag, uint32_t Duration, uint32_t BitRate, bool UseGivenData) {
    FStreamName = StreamName;
    FMPEG = MPEG_Info;
    FAAC = AAC_Info;
    FWorkOnAAC = WorkOnAACYag;
    FDuration = Duration;
    FBitRate = BitRate;
    FUseGivenData = UseGivenData;
}

// ---------------------------------------------------------------------------
// Controls

bool TMPEGFileInfoForm::IsChecked(int id) const {
    return ::SendMessageW(Ctl(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}
void TMPEGFileInfoForm::SetChecked(int id, bool checked) const {
    ::SendMessageW(Ctl(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::wstring TMPEGFileInfoForm::TitleText() const {
    // Once the window is gone, returns the value OnDestroy kept. Otherwise the ID3v2 title wins,
    // and the ID3v1 title is used when the ID3v2 edit is empty.
    if (!Handle()) return FLastTitle;
    const std::wstring title = Text(IDC_Tag2_Title);
    return title.empty() ? Text(IDC_Tag1_Title) : title;
}

std::wstring TMPEGFileInfoForm::ArtistText() const {
    if (!Handle()) return FLastArtist;
    const std::wstring artist = Text(IDC_Tag2_Artist);
    return artist.empty() ? Text(IDC_Tag1_Artist) : artist;
}

BOOL TMPEGFileInfoForm::OnInitDialog() {
    // An unreadable file closes the dialog, and none of the setup below runs.
    if (CloseIfUnreadable()) return TRUE;
    // FormCreate's part: pages, genre lists.
    CreateTabPages(IDC_PageControl, {L"일반", L"동기 가사", L"표지 그림"});
    // Each genre combo gets an empty item at index 0 meaning no genre, then ID3v1Genres in order,
    // so item i+1 is genre i. SelectExact and btnCopyFromClick's index copy both rely on this
    // layout.
    for (int id : {IDC_Tag1_Genre, IDC_Tag2_Genre}) {
        HWND combo = Ctl(id);
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L""));
        for (const char* genre : ID3v1Genres)
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(AnsiToWide(genre).c_str()));
        ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
    }
    ::SendMessageW(Ctl(IDC_LyricsDisplay), EM_SETLIMITTEXT, 0, 0);
    ShowPage(PageGeneral);
    FormShow();
    return TRUE;
}

bool TMPEGFileInfoForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    // Tab changes arrive as WM_NOTIFY; any other message returns false and is left to the base
    // dialog.
    if (msg == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == IDC_PageControl && header->code == TCN_SELCHANGE) {
            PageControlChange();
            result = TRUE;
            return true;
        }
    }
    return false;
}

void TMPEGFileInfoForm::OnDestroy() {
    // Taken while the controls still exist, so TitleText and ArtistText still answer after the
    // window closes.
    FLastTitle = TitleText();
    FLastArtist = ArtistText();
}

void TMPEGFileInfoForm::PageControlChange() { ShowPage(TabCtrl_GetCurSel(Item(IDC_PageControl))); }

void TMPEGFileInfoForm::ShowPage(int index) {
    ShowTabPage(IDC_PageControl, index);
}

// ---------------------------------------------------------------------------
// Filling

void TMPEGFileInfoForm::FormShow() {
    // Each showing starts with no .lrc loaded; the save-to-tag button stays disabled until
    // btnReadFromClick reads valid lines.
    FClosedByCancel = false;
    FLyricsLoaded = false;
    ::EnableWindow(Ctl(IDC_btnSaveToTag), FALSE);
    // The AAC reader never comes from the main window: the MPEG fill serves.
    FillByFileContents();
}

void TMPEGFileInfoForm::FillByFileContents() {
    ShowShortenedPath(Item(IDC_edFileName), FStreamName);
    // Without a reader only the path is shown, and the tag controls keep their current contents.
    if (!FMPEG) return;
    const TMPEGaudio& mpeg = *FMPEG;
    SetText(IDC_lbFileSize, L"파일 크기: " + Thousands(mpeg.FileLength()) + L" 바이트");
    // Seconds are converted to rounded milliseconds: 3.2567 s becomes 3257.
    SetText(IDC_lbLength, L"재생시간: " + FormatDuration(static_cast<int64_t>(mpeg.Duration() * 1000 + 0.5)));
    SetText(IDC_lbType, L"MPEG 버전: " + mpeg.Version() + L" " + mpeg.Layer());
    SetText(IDC_lbBitFrame, L"비트레이트: " + std::to_wstring(mpeg.BitRate()) + L" KBPS");
    SetText(IDC_lblSamplingRate, L"샘플링레이트: " + Thousands(mpeg.SampleRate()) + L" Hz");
    SetText(IDC_lblChannel, L"채널: " + mpeg.ChannelMode());
    SetText(IDC_lblVBR, mpeg.VBR().Found ? L"가변 비트레이트: 예" : L"가변 비트레이트: 아니오");
    FillTagFields(FMPEG->ID3v1(), FMPEG->ID3v2());
}

void TMPEGFileInfoForm::ClearTag1Fields() {
    for (int id : Tag1Edits) SetText(id, L"");
    ::SendMessageW(Ctl(IDC_Tag1_Genre), CB_SETCURSEL, 0, 0);
}

// The ID3v2 genre is cleared with -1 because its text may be free text, while the ID3v1 genre goes
// to index 0, the empty item.
void TMPEGFileInfoForm::ClearTag2Fields() {
    for (int id : Tag2Edits) SetText(id, L"");
    ::SendMessageW(Ctl(IDC_Tag2_Genre), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

// Everything is reset first, including the lyrics list, FSyncTags and the cover, so a refill from
// Undo leaves nothing from the earlier state.
void TMPEGFileInfoForm::FillTagFields(const TID3v1& ID3V1, const TID3v2& ID3V2) {
    ClearTag1Fields();
    ClearTag2Fields();
    FHadID3v1 = FHadID3v2 = false;
    ::SendMessageW(Ctl(IDC_cbLyricsSel), CB_RESETCONTENT, 0, 0);
    FSyncTags = TSyncTags();
    SetText(IDC_LyricsDisplay, L"");
    FPageCover.ClearPicture();
    FCover = TFrontCover();

    if (ID3V1.Exists()) {
        FHadID3v1 = true;
        SetChecked(IDC_cbID3v1Tag, true);
        EnableTag1Fields();
        SetText(IDC_Tag1_TrackNo, std::to_wstring(ID3V1.Track()));
        SetText(IDC_Tag1_Title, AnsiToWide(ID3V1.Title()));
        SetText(IDC_Tag1_Artist, AnsiToWide(ID3V1.Artist()));
        SetText(IDC_Tag1_Album, AnsiToWide(ID3V1.Album()));
        SetText(IDC_Tag1_Year, AnsiToWide(ID3V1.Year()));
        FTag1GenreText.clear();
        // An ID beyond the list clears the selection and leaves FTag1GenreText empty, so
        // ID3v1Differs compares the genre with an empty text.
        if (ID3V1.GenreID() < ID3v1GenreCount) {
            const std::wstring genre = AnsiToWide(ID3v1Genres[ID3V1.GenreID()]);
            // SelectExact returns either -1 or an index of at least 1, so a value above 0 means
            // the genre was found; FTag1GenreText becomes the baseline for ID3v1Differs.
            if (SelectExact(Ctl(IDC_Tag1_Genre), genre) > 0) FTag1GenreText = genre;
        } else {
            ::SendMessageW(Ctl(IDC_Tag1_Genre), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        }
        SetText(IDC_Tag1_Comment, AnsiToWide(ID3V1.Comment()));
        ::EnableWindow(Ctl(IDC_btnCopyFrom), TRUE);
    } else {
        FTag1GenreText.clear();
        SetChecked(IDC_cbID3v1Tag, false);
        DisableTag1Fields();
        ::EnableWindow(Ctl(IDC_btnCopyFrom), FALSE);
    }

    if (ID3V2.Exists()) {
        FHadID3v2 = true;
        SetChecked(IDC_cbID3v2Tag, true);
        SetText(IDC_Tag2_TrackNo, ID3V2.TrackString());
        SetText(IDC_Tag2_Title, ID3V2.Title());
        SetText(IDC_Tag2_Artist, ID3V2.Artist());
        SetText(IDC_Tag2_Album, ID3V2.Album());
        SetText(IDC_Tag2_Year, ID3V2.Year());
        SetText(IDC_Tag2_Genre, ID3V2.Genre());
        // On a miss SelectExact cleared the combo, so the text is set again to keep a genre that
        // is not in the list.
        if (SelectExact(Ctl(IDC_Tag2_Genre), ID3V2.Genre()) < 0) SetText(IDC_Tag2_Genre, ID3V2.Genre());
        SetText(IDC_Tag2_Comment, TagToMemoText(ID3V2.Comment()));
        SetText(IDC_Tag2_Composer, ID3V2.Composer());
        SetText(IDC_Tag2_OrigArtist, ID3V2.OrigArtist());
        SetText(IDC_Tag2_Copyright, ID3V2.Copyright());
        SetText(IDC_Tag2_URL, ID3V2.Link());
        SetText(IDC_Tag2_Encodedby, ID3V2.Encoder());
        // Lyrics and cover are read only when an ID3v2 tag exists; the first frame is displayed.
        ReadSyncLyricFrames();
        if (FSyncTags.NumLyrics > 0) FillLyricsList(0);
        DrawPictureData(FStreamName);
        // Runs after the frames are read, because SetTag2FieldsEnabled enables the lyrics list
        // only when NumLyrics is above 0.
        EnableTag2Fields();
        ::EnableWindow(Ctl(IDC_btnCopyTo), TRUE);
    } else {
        SetChecked(IDC_cbID3v2Tag, false);
        DisableTag2Fields();
        ::EnableWindow(Ctl(IDC_btnCopyTo), FALSE);
    }
}

void TMPEGFileInfoForm::EnableTag1Fields() {
    for (int id : Tag1Edits) ::EnableWindow(Ctl(id), TRUE);
}

void TMPEGFileInfoForm::DisableTag1Fields() {
    for (int id : Tag1Edits) ::EnableWindow(Ctl(id), FALSE);
}

void TMPEGFileInfoForm::EnableTag2Fields() { SetTag2FieldsEnabled(true); }
void TMPEGFileInfoForm::DisableTag2Fields() { SetTag2FieldsEnabled(false); }

// The ID3v2 set: its edits and the lyrics and picture controls. Disabled
// edits take the button-face colour by themselves.
void TMPEGFileInfoForm::SetTag2FieldsEnabled(bool enabled) {
    // The save-to-tag button also needs a loaded .lrc whose memo lines are valid, so toggling the
    // tag never enables it for a displayed frame.
    for (int id : Tag2Edits) ::EnableWindow(Ctl(id), enabled);
    ::EnableWindow(Ctl(IDC_cbLyricsSel), enabled && FSyncTags.NumLyrics > 0);
    ::EnableWindow(Ctl(IDC_LyricsDisplay), enabled);
    ::EnableWindow(Ctl(IDC_btnReadFrom), enabled);
    ::EnableWindow(Ctl(IDC_btnSaveToTag),
                   enabled && FLyricsLoaded && HasValidLrcLines(MemoLines(Ctl(IDC_LyricsDisplay))));
    ::EnableWindow(Ctl(IDC_btnErase), enabled);
    FPageCover.EnableButtons(enabled);
}

void TMPEGFileInfoForm::cbID3v1TagClick() {
    // Only the controls change here; an existing tag is removed in SaveID3v1 when this box is
    // unchecked at update time.
    const bool on = IsChecked(IDC_cbID3v1Tag);
    on ? EnableTag1Fields() : DisableTag1Fields();
    ::EnableWindow(Ctl(IDC_btnCopyFrom), on);
}

void TMPEGFileInfoForm::cbID3v2TagClick() {
    const bool on = IsChecked(IDC_cbID3v2Tag);
    SetTag2FieldsEnabled(on);
    ::EnableWindow(Ctl(IDC_btnCopyTo), on);
}

void TMPEGFileInfoForm::btnCopyToClick() {
    // Copies ID3v2 values into the ID3v1 edits without shortening them; conversion happens in
    // SaveID3v1.
    SetChecked(IDC_cbID3v1Tag, true);
    EnableTag1Fields();
    SetText(IDC_Tag1_TrackNo, Text(IDC_Tag2_TrackNo));
    SetText(IDC_Tag1_Title, Text(IDC_Tag2_Title));
    SetText(IDC_Tag1_Artist, Text(IDC_Tag2_Artist));
    SetText(IDC_Tag1_Album, Text(IDC_Tag2_Album));
    SetText(IDC_Tag1_Year, Text(IDC_Tag2_Year));
    SetText(IDC_Tag1_Comment, Text(IDC_Tag2_Comment));
    ::SendMessageW(Ctl(IDC_Tag1_Genre), CB_SETCURSEL, 0, 0);
    // The genre is matched by exact text; a free-text ID3v2 genre that is not in the list leaves
    // no ID3v1 genre selected.
    SelectExact(Ctl(IDC_Tag1_Genre), Text(IDC_Tag2_Genre));
    ::EnableWindow(Ctl(IDC_btnCopyFrom), TRUE);
}

void TMPEGFileInfoForm::btnCopyFromClick() {
    SetChecked(IDC_cbID3v2Tag, true);
    EnableTag2Fields();
    SetText(IDC_Tag2_TrackNo, Text(IDC_Tag1_TrackNo));
    SetText(IDC_Tag2_Title, Text(IDC_Tag1_Title));
    SetText(IDC_Tag2_Artist, Text(IDC_Tag1_Artist));
    SetText(IDC_Tag2_Album, Text(IDC_Tag1_Album));
    SetText(IDC_Tag2_Year, Text(IDC_Tag1_Year));
    SetText(IDC_Tag2_Comment, Text(IDC_Tag1_Comment));
    // The genre is copied by index, which is valid because both combos hold the same items in the
    // same order; -1 clears the ID3v2 selection.
    const LRESULT genre = ::SendMessageW(Ctl(IDC_Tag1_Genre), CB_GETCURSEL, 0, 0);
    ::SendMessageW(Ctl(IDC_Tag2_Genre), CB_SETCURSEL, static_cast<WPARAM>(genre), 0);
    ::EnableWindow(Ctl(IDC_btnCopyTo), TRUE);
}

void TMPEGFileInfoForm::DrawPictureData(const std::wstring& FilePath) {
    FCover = ReadFrontCover(FilePath);
    // A cover the page cannot display is forgotten as if the file had none, so PictureDiffers and
    // SaveID3v2 treat the file as coverless.
    if (FCover.Found && !FPageCover.ShowPicture(FCover.Bytes)) FCover = TFrontCover();
}

// ---------------------------------------------------------------------------
// Change tests and the close

bool TMPEGFileInfoForm::ID3v1Differs() const {
    // A missing tag or reader always counts as differing. An empty track edit compares as "0",
    // matching a stored track of 0.
    if (!FHadID3v1 || !FMPEG) return true;
    const TID3v1& tag = FMPEG->ID3v1();
    std::wstring track = Trim(Text(IDC_Tag1_TrackNo));
    if (track.empty()) track = L"0";
    return track != std::to_wstring(tag.Track()) || Trim(Text(IDC_Tag1_Title)) != AnsiToWide(tag.Title()) ||
           Trim(Text(IDC_Tag1_Artist)) != AnsiToWide(tag.Artist()) ||
           Trim(Text(IDC_Tag1_Album)) != AnsiToWide(tag.Album()) ||
           Trim(Text(IDC_Tag1_Year)) != AnsiToWide(tag.Year()) || Trim(Text(IDC_Tag1_Genre)) != FTag1GenreText ||
           Trim(Text(IDC_Tag1_Comment)) != AnsiToWide(tag.Comment());
}

// Every value is trimmed; the comment goes through MemoToTagText first, the reverse of the
// TagToMemoText used when filling.
TID3v2Fields TMPEGFileInfoForm::Tag2Fields() const {
    TID3v2Fields f;
    f.Track = Trim(Text(IDC_Tag2_TrackNo));
    f.Title = Trim(Text(IDC_Tag2_Title));
    f.Artist = Trim(Text(IDC_Tag2_Artist));
    f.Album = Trim(Text(IDC_Tag2_Album));
    f.Year = Trim(Text(IDC_Tag2_Year));
    f.Genre = Trim(Text(IDC_Tag2_Genre));
    f.Comment = Trim(MemoToTagText(Text(IDC_Tag2_Comment)));
    f.Composer = Trim(Text(IDC_Tag2_Composer));
    f.OrigArtist = Trim(Text(IDC_Tag2_OrigArtist));
    f.Copyright = Trim(Text(IDC_Tag2_Copyright));
    f.URL = Trim(Text(IDC_Tag2_URL));
    f.EncodedBy = Trim(Text(IDC_Tag2_Encodedby));
    return f;
}

bool TMPEGFileInfoForm::ID3v2Differs() const {
    if (!FHadID3v2 || !FMPEG) return true;
    const TID3v2& tag = FMPEG->ID3v2();
    const TID3v2Fields f = Tag2Fields();
    return f.Track != tag.TrackString() || f.Title != tag.Title() || f.Artist != tag.Artist() ||
           f.Album != tag.Album() || f.Year != tag.Year() || f.Genre != tag.Genre() || f.Comment != tag.Comment() ||
           f.Composer != tag.Composer() || f.OrigArtist != tag.OrigArtist() || f.Copyright != tag.Copyright() ||
           f.URL != tag.Link() || f.EncodedBy != tag.Encoder();
}

bool TMPEGFileInfoForm::PictureDiffers() const {
    // Differs when the file's cover and the page disagree about having a picture, or when newly
    // loaded picture data is waiting; SaveID3v2 clears that data after writing.
    return (FCover.Found && !FPageCover.HasPicture()) || (!FCover.Found && FPageCover.HasPicture()) ||
           !FPageCover.PictureData().empty();
}

bool TMPEGFileInfoForm::HasUnsavedChanges() {
    // Without a reader there is never anything to ask about.
    if (!FMPEG) return false;
    const bool v1 = IsChecked(IDC_cbID3v1Tag), v2 = IsChecked(IDC_cbID3v2Tag);
    // Unchecking a tag the file has counts as a change, and so does checking one it lacks; the
    // picture counts only while ID3v2 is checked.
    if (!v1 && FHadID3v1) return true;
    if (v1 && (!FHadID3v1 || ID3v1Differs())) return true;
    if (v2 && (!FHadID3v2 || ID3v2Differs() || PictureDiffers())) return true;
    return !v2 && FHadID3v2;
}

std::wstring TMPEGFileInfoForm::UnsavedQuestion() const {
    return L"저장하지 않은 변경사항이 있습니다.\n\n그대로 종료하시겠습니까 ?";
}

std::wstring TMPEGFileInfoForm::UnsavedCaption() const { return ConfirmCaption; }

void TMPEGFileInfoForm::btnCancelClick() { CloseCancelled(); }

void TMPEGFileInfoForm::btnUndoClick() {
    // The refill comes from the reader, which the save methods update after each write, so Undo
    // returns to the last saved values.
    FLyricsLoaded = false;
    ::EnableWindow(Ctl(IDC_btnSaveToTag), FALSE);
    FillByFileContents();
}

// ---------------------------------------------------------------------------
// Saving

bool TMPEGFileInfoForm::SaveID3v1() {
    TID3v1& reader = FMPEG->ID3v1();
    if (IsChecked(IDC_cbID3v1Tag)) {
        // An unchanged existing tag is not rewritten and counts as success.
        if (FHadID3v1 && !ID3v1Differs()) return true;
        // Written through a copy: the reader keeps the file's values until
        // the write succeeded.
        TID3v1 tag = reader;
        const std::wstring trackText = Trim(Text(IDC_Tag1_TrackNo));
        int track = 0;
        try {
            size_t used = 0;
            // "12" gives 12; "12a" stops after two characters and gives 0; a number beyond int
            // makes stoi throw and gives 0; "300" is clamped to 255 below, "-5" to 0.
            track = trackText.empty() ? 0 : std::stoi(trackText, &used);
            if (used != trackText.size()) track = 0;
        } catch (...) {
            track = 0;
        }
        tag.SetTrack(static_cast<uint8_t>(std::clamp(track, 0, 255)));
        tag.SetTitle(WideToAnsi(Trim(Text(IDC_Tag1_Title))));
        tag.SetArtist(WideToAnsi(Trim(Text(IDC_Tag1_Artist))));
        tag.SetAlbum(WideToAnsi(Trim(Text(IDC_Tag1_Album))));
        tag.SetYear(WideToAnsi(Trim(Text(IDC_Tag1_Year))));
        tag.SetComment(WideToAnsi(Trim(Text(IDC_Tag1_Comment))));
        const std::wstring genre = Trim(Text(IDC_Tag1_Genre));
        // The genre ID is set only when an item past the empty one is selected; otherwise the copy
        // keeps the reader's ID.
        if (::SendMessageW(Ctl(IDC_Tag1_Genre), CB_GETCURSEL, 0, 0) > 0) {
            for (size_t i = 0; i < ID3v1GenreCount; ++i)
                if (AnsiToWide(ID3v1Genres[i]) == genre) tag.SetGenreID(static_cast<uint8_t>(i));
        }
        const TTagSave save = Mp3Save(L"ID3v1 태그를 기록할 수 없습니다.", true);
        // Checked before writing; a refusal stops the save and counts as failure.
        if (Refused(save)) return false;
        if (!tag.SaveToFile(FStreamName)) {
            ShowMessageBox(Handle(), WriteFailureMessage(FStreamName, save, ::GetLastError()), PlainCaption, MB_OK);
            return false;
        }
        reader = tag;
        // The copy replaces the reader only after the write succeeded, and is then reread from the
        // file.
        reader.ReadFromFile(FStreamName);  // the values as the file now holds them
        FHadID3v1 = true;
        FTag1GenreText = genre;
        return true;
    }
    // Unchecked and absent from the file: nothing to remove.
    if (!FHadID3v1) return true;
    const TTagSave save = Mp3Save(L"ID3v1 태그를 삭제할 수 없습니다.", true);
    if (Refused(save)) return false;
    // Cancelling this box returns false, so btnUpdateClick asks before closing.
    if (ShowMessageBox(Handle(), L"ID3v1 태그정보를 모두 잃게 됩니다.\n\n        진행하시겠습니까 ?", ConfirmCaption,
                       MB_OKCANCEL | MB_ICONWARNING) != IDOK)
        return false;
    if (!reader.RemoveFromFile(FStreamName, false)) {
        ShowMessageBox(Handle(), WriteFailureMessage(FStreamName, save, ::GetLastError()), PlainCaption, MB_OK);
        return false;
    }
    reader.ResetData();
    FHadID3v1 = false;
    return true;
}

// Open and read failures have their own texts; any other result uses the write-failure text for
// `what`. btnSaveToTagClick's readability check passes an empty `what`.
void TMPEGFileInfoForm::ShowTagWorkFailure(TTagWork result, const wchar_t* what) {
    std::wstring text;
    if (result == TTagWork::OpenFailed) text = L"지정한 MPEG 화일을 열 수 없습니다.";
    else if (result == TTagWork::ReadFailed) text = L"지정한 MPEG 화일의 ID3v2 태그를 읽을 수 없습니다.";
    else if (*what) text = WriteFailureMessage(FStreamName, Mp3Save(what), ::GetLastError());
    ShowMessageBox(Handle(), text, PlainCaption, MB_OK);
}

bool TMPEGFileInfoForm::Refused(const TTagSave& save) { return RefusedBeforeSave(save, PlainCaption, MB_OK); }

bool TMPEGFileInfoForm::SaveID3v2() {
    TID3v2& reader = FMPEG->ID3v2();
    if (IsChecked(IDC_cbID3v2Tag)) {
        // A tag the file lacks always has its fields written; its picture counts only when the
        // page shows one.
        const bool tagChanged = FHadID3v2 ? ID3v2Differs() : true;
        const bool picChanged = FHadID3v2 ? PictureDiffers() : FPageCover.HasPicture();
        if (!tagChanged && !picChanged) return true;
        TPictureChange change = TPictureChange::None;
        // A file cover with nothing shown gives Delete; a file cover with loaded data gives
        // Replace; no file cover with loaded data gives Add; anything else stays None.
        if (picChanged) {
            if (FCover.Found && !FPageCover.HasPicture()) change = TPictureChange::Delete;
            else if (FCover.Found && !FPageCover.PictureData().empty()) change = TPictureChange::Replace;
            else if (!FCover.Found && !FPageCover.PictureData().empty()) change = TPictureChange::Add;
        }
        const wchar_t* what = FHadID3v2 ? L"ID3v2 태그를 변경할 수 없습니다." : L"ID3v2 태그를 기록할 수 없습니다.";
        if (Refused(Mp3Save(what))) return false;
        const TID3v2Fields fields = Tag2Fields();
        TID3v2Fields written;
        // Null fields are passed when only the picture changed.
        const TTagWork result = WriteID3v2(FStreamName, tagChanged ? &fields : nullptr, change, FCover,
                                           FPageCover.PictureData(), &written);
        if (result != TTagWork::Ok) {
            // The loaded picture stays, so the user can try again.
            ShowTagWorkFailure(result, what);
            return false;
        }
        // The reader takes the values WriteID3v2 reports in `written`, not the edits' text.
        reader.SetTrackString(written.Track);
        reader.SetTitle(written.Title);
        reader.SetArtist(written.Artist);
        reader.SetAlbum(written.Album);
        reader.SetYear(written.Year);
        reader.SetGenre(written.Genre);
        reader.SetComment(written.Comment);
        reader.SetComposer(written.Composer);
        reader.SetOrigArtist(written.OrigArtist);
        reader.SetCopyright(written.Copyright);
        reader.SetLink(written.URL);
        reader.SetEncoder(written.EncodedBy);
        FHadID3v2 = true;
        // Rereading the cover and dropping the loaded data makes PictureDiffers report no change
        // afterwards.
        FCover = ReadFrontCover(FStreamName);
        FPageCover.ClearPictureData();
        return true;
    }
    if (!FHadID3v2) return true;
    if (Refused(Mp3Save(L"ID3v2 태그를 삭제할 수 없습니다."))) return false;
    if (ShowMessageBox(Handle(), L"ID3v2 태그정보를 모두 잃게 됩니다.\n\n        진행하시겠습니까 ?", ConfirmCaption,
                       MB_OKCANCEL | MB_ICONWARNING) != IDOK)
        return false;
    // Removal goes through a fresh TID3v2Tag; the reader is reset only after it succeeds.
    TID3v2Tag tag;
    if (tag.RemoveFromFile(FStreamName) != MP3ERR_None) {
        ShowMessageBox(Handle(), WriteFailureMessage(FStreamName, Mp3Save(L"ID3v2 태그를 삭제할 수 없습니다."),
                                                     ::GetLastError()),
                       PlainCaption, MB_OK);
        return false;
    }
    reader.ResetData();
    FHadID3v2 = false;
    return true;
}

void TMPEGFileInfoForm::btnUpdateClick() {
    if (!FMPEG) {
        CloseSaved();
        return;
    }
    // Both saves run even when the first fails; the dialog closes without asking only when both
    // succeed.
    const bool v1 = SaveID3v1();
    const bool v2 = SaveID3v2();
    // Everything written: the file now holds what the controls show.
    if (v1 && v2) CloseSaved();
    else CloseAsking();
}

// ---------------------------------------------------------------------------
// The lyrics page

void TMPEGFileInfoForm::ReadSyncLyricFrames() { FSyncTags = ReadSyncTags(FStreamName); }

void TMPEGFileInfoForm::FillLyricsList(int select) {
    HWND list = Ctl(IDC_cbLyricsSel);
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < FSyncTags.NumLyrics; ++i)
        ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(SyncLyricsItemText(FSyncTags, i).c_str()));
    ::EnableWindow(list, FSyncTags.NumLyrics > 0);
    // An out-of-range `select` leaves the list with no selection and the memo unchanged; with no
    // frames, -1 returns here.
    if (select < 0 || select >= FSyncTags.NumLyrics) return;
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
    DisplayLyricData(FSyncTags.SyncLyrics[select]);
}

std::vector<std::wstring> TMPEGFileInfoForm::SyncTextLines(const std::wstring& RawSyncLyrics) {
    const std::wstring& raw = RawSyncLyrics;
    std::vector<size_t> tags;
    // First pass collects tag positions; a well-punctuated tag with a non-digit is skipped whole,
    // any other mismatch advances by one character.
    for (size_t p = 0; p + 11 <= raw.size();) {
        bool shape = false;
        if (SyncTagAt(raw, p, shape)) {
            tags.push_back(p);
            p += 11;
        } else {
            p += shape ? 11 : 1;
        }
    }
    std::vector<std::wstring> lines;
    // Each tag takes the text up to the next tag, and text before the first tag is dropped.
    // Example: "[00:01:000]Hi\n[00:02:500]Yo" gives "[00:01:000] Hi", " ", "[00:02:500] Yo".
    for (size_t k = 0; k < tags.size(); ++k) {
        const size_t from = tags[k] + 11;
        const size_t to = k + 1 < tags.size() ? tags[k + 1] : raw.size();
        std::wstring text = raw.substr(from, to - from);
        const bool endsLine = !text.empty() && text.back() == L'\n';
        if (endsLine) text.pop_back();
        lines.push_back(raw.substr(tags[k], 11) + L" " + text);
        // A frame line ending in a newline is followed by a blank " " line.
        if (endsLine) lines.push_back(L" ");
    }
    return lines;
}

void TMPEGFileInfoForm::DisplayLyricData(const std::wstring& RawSyncLyrics) {
    SetText(IDC_LyricsDisplay, L"");
    // Showing a stored frame means no .lrc is loaded, so writing needs a fresh read.
    FLyricsLoaded = false;
    ::EnableWindow(Ctl(IDC_btnSaveToTag), FALSE);
    SetMemoLines(Ctl(IDC_LyricsDisplay), SyncTextLines(RawSyncLyrics));
}

void TMPEGFileInfoForm::cbLyricsSelChange() {
    const int i = static_cast<int>(::SendMessageW(Ctl(IDC_cbLyricsSel), CB_GETCURSEL, 0, 0));
    if (i >= 0 && i < FSyncTags.NumLyrics) DisplayLyricData(FSyncTags.SyncLyrics[i]);
}

void TMPEGFileInfoForm::btnReadFromClick() {
    FileDialogRequest request;
    request.Owner = Handle();
    request.Filter = LrcFilter;
    // Offers the MP3's folder and its name with the extension swapped: "C:\m\song.mp3" gives
    // folder "C:\m" and "song.lrc"; a name without a dot just gets ".lrc".
    const size_t slash = FStreamName.find_last_of(L"\\/");
    request.InitialDir = slash == std::wstring::npos ? std::wstring() : FStreamName.substr(0, slash);
    std::wstring name = slash == std::wstring::npos ? FStreamName : FStreamName.substr(slash + 1);
    if (const size_t dot = name.find_last_of(L'.'); dot != std::wstring::npos) name.resize(dot);
    request.FileName = name + L".lrc";
    const FileDialogAnswer answer = AskFileName(request);
    if (!answer.Ok) return;
    std::vector<std::wstring> lines;
    const TLrcReadResult read = ReadLrcFile(answer.FileName, lines);
    // Ignored reads return silently; a file that is too large is reported as invalid.
    if (read == TLrcReadResult::Ignored) return;
    if (read == TLrcReadResult::TooLarge) {
        ShowInvalidLrcFile(Handle());
        return;
    }
    HWND memo = Ctl(IDC_LyricsDisplay);
    SetMemoLines(memo, lines);
    FLyricsLoaded = true;
    // The save-to-tag button is enabled only for valid lines while ID3v2 is checked.
    if (HasValidLrcLines(MemoLines(memo))) {
        if (IsChecked(IDC_cbID3v2Tag)) ::EnableWindow(Ctl(IDC_btnSaveToTag), TRUE);
    } else {
        ShowInvalidLrcFile(Handle());
    }
    // Clearing the selection shows the memo no longer matches a stored frame, so Erase needs a new
    // selection.
    if (::IsWindowEnabled(Ctl(IDC_cbLyricsSel)))
        ::SendMessageW(Ctl(IDC_cbLyricsSel), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void TMPEGFileInfoForm::btnSaveToTagClick() {
    if (!FLyricsLoaded) {
        ShowMessageBox(Handle(), L"기록할 동기가사를 읽어오지 않았습니다", ConfirmCaption, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Order: refusal check, confirmation, readability check, then the options dialog.
    if (Refused(Mp3Save(L"ID3v2 태그를 변경할 수 없습니다."))) return;
    if (ShowMessageBox(Handle(), L"태그에 동기가사를 기록 후 취소나 복구할 수 없습니다\n\n진행하시겠습니까 ?",
                       ConfirmCaption, MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    if (const TTagWork check = CheckTagReadable(FStreamName); check != TTagWork::Ok) {
        ShowTagWorkFailure(check, L"");
        return;
    }
    FSaveOption.Set_cbLyricsSel(FSyncTags);
    FSaveOption.ShowModal(Handle());
    bool add = true, gom = false;
    int langIndex = 0, lyricsIndex = -1;
    std::wstring descr;
    // The options are read after the modal dialog returns, whichever way it closed.
    FSaveOption.GetOptions(add, gom, langIndex, lyricsIndex, descr);
    std::string language;
    std::wstring description;
    int replaceIndex = -1;
    // Add mode, or a replace index outside the frames, writes a new frame with the listed language
    // and the typed description.
    if (add || lyricsIndex < 0 || lyricsIndex >= FSyncTags.NumLyrics) {
        language = LanguageOfIndex(langIndex);
        description = descr;
    } else {
        replaceIndex = lyricsIndex;
        language = FSyncTags.Language[lyricsIndex];
        description = FSyncTags.Description[lyricsIndex];
    }
    // The GOM form writes an empty description and passes false as the converter's second
    // argument.
    if (gom) description.clear();
    const std::wstring text = LrcToSyncText(MemoLines(Ctl(IDC_LyricsDisplay)), !gom);
    const TTagWork result = WriteSyncLyrics(FStreamName, FSyncTags, replaceIndex, language, description, text);
    if (result != TTagWork::Ok) {
        ShowTagWorkFailure(result, L"ID3v2 태그를 변경할 수 없습니다.");
        return;
    }
    ReadSyncLyricFrames();
    // Frames are reread from the file and the last one is selected and shown.
    FillLyricsList(FSyncTags.NumLyrics - 1);
}

void TMPEGFileInfoForm::btnEraseClick() {
    HWND list = Ctl(IDC_cbLyricsSel);
    const int i = static_cast<int>(::SendMessageW(list, CB_GETCURSEL, 0, 0));
    // Needs an enabled list and a selection within the frames; after an .lrc read the selection is
    // -1, so erasing is refused.
    if (!::IsWindowEnabled(list) || i < 0 || i >= FSyncTags.NumLyrics) {
        ShowMessageBox(Handle(), L"동기가사가 없거나 삭제할 동기가사를 지정하지 않았습니다.", ConfirmCaption,
                       MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (Refused(Mp3Save(L"ID3v2 태그를 변경할 수 없습니다."))) return;
    if (ShowMessageBox(Handle(), L"동기가사 삭제는 실행 후 취소나 복구할 수 없습니다\n\n삭제하시겠습니까 ?",
                       ConfirmCaption, MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    const TTagWork result = EraseSyncLyrics(FStreamName, FSyncTags, i);
    if (result != TTagWork::Ok) {
        ShowTagWorkFailure(result, L"ID3v2 태그를 변경할 수 없습니다.");
        return;
    }
    ReadSyncLyricFrames();
    // With frames left the first one is shown; with none the list is emptied and disabled and the
    // memo cleared.
    if (FSyncTags.NumLyrics > 0) {
        FillLyricsList(0);
    } else {
        ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
        ::EnableWindow(list, FALSE);
        SetText(IDC_LyricsDisplay, L"");
    }
}

} // namespace qv
