#include "app/LyricsSearch2.h"

#include <algorithm>

#include <windows.h>
#include <commctrl.h>

#include "app/Forms.h"
#include "app/LrcWriter.h"
#include "app/LyricText.h"
#include "app/LyricsSearch2Res.h"
#include "base/PathText.h"
#include "app/RegisterMsg.h"
#include "app/RunNotes.h"
#include "app/SingleSearch.h"
#include "app/TagDialogCommands.h"
#include "app/NodePictures.h"
#include "app/TagLyricsWriter.h"
#include "app/TagOption.h"
#include "controls/Spin2.h"
#include "controls/ZVOpenDialog.h"
#include "controls/ZVSaveDialog.h"
#include "base/ExtendedPath.h"
#include "base/Handles.h"
#include "base/MessageLoop.h"
#include "base/MessageBoxes.h"
#include "base/NameReach.h"
#include "base/ProgramFolder.h"
#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"

namespace qv {

struct TLyricsSearchForm::TPathCanvas {
    UniqueDC DC;
    HGDIOBJ OldFont = nullptr;
    explicit TPathCanvas(HWND edit) : DC(::CreateCompatibleDC(nullptr)) {
        HFONT font = reinterpret_cast<HFONT>(::SendMessageW(edit, WM_GETFONT, 0, 0));
        if (DC && font) OldFont = ::SelectObject(DC.get(), font);
    }
    ~TPathCanvas() {
        if (OldFont) ::SelectObject(DC.get(), OldFont);
    }
};

namespace {
constexpr int PageFileUnit = 0;
constexpr int PageFolder = 1;
constexpr int ParityEarlier = 0;  // cbParitySel: "빠르게"; 1 is "늦게"
constexpr size_t SpinSecond = 0;
constexpr size_t SpinTenMilSec = 1;
// Display lines before the first lyric line: search key, album, a blank.
constexpr size_t HeaderLineCount = 3;
constexpr wchar_t ConfirmCaption[] = L"확인";
constexpr wchar_t NoticeCaption[] = L"알림";

constexpr wchar_t AudioFileFilter[] =
    L"지원하는 모든 파일 (*.mp3, *.wma, *.ogg, *.flac)|*.mp3;*.wma;*.ogg;*.flac|MP3 파일 (*.mp3)|*.mp3|"
    L"WMA 파일 (*.wma)|*.wma|OGG 파일 (*.ogg)|*.ogg|FLAC 파일 (*.flac)|*.flac";

// "(n) 언어 : language,  설명 : description" as the stored-lyrics list shows it.
std::wstring StoredLyricItem(size_t number, const std::wstring& language, const std::wstring& description) {
    return L"(" + std::to_wstring(number) + L") 언어 : " + language + L",  설명 : " + description;
}

// The folder of a path, with its trailing backslash.
std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// While the user is at work, waiting peer requests are looked at again this
// often until it is over.
constexpr UINT_PTR PeerRetryTimerId = 0x5045;
constexpr UINT PeerRetryMs = 100;
// Posted to the main window for a request refused because too many wait
// (wParam the peer, lParam the kind): its empty reply goes out from there.
constexpr UINT WM_PEER_REFUSED = WM_APP + 0x50;

int ClientWidth(HWND control) {
    RECT rc{};
    ::GetClientRect(control, &rc);
    return rc.right - rc.left;
}
} // namespace

TLyricsSearchForm::TLyricsSearchForm() : TDialog(L"LYRICSSEARCHFORM") {
    static const TBind<TLyricsSearchForm> bindings[] = {
        {IDC_btnTagEdit, BN_CLICKED, &TLyricsSearchForm::btnTagEditClick},
        {IDC_btnClose, BN_CLICKED, &TLyricsSearchForm::btnCloseClick},
        {IDC_btnShowOption, BN_CLICKED, &TLyricsSearchForm::btnShowOptionClick},
        {IDC_cbLyricsList, CBN_SELCHANGE, &TLyricsSearchForm::cbLyricsListChange},
        {IDC_btnFileSel, BN_CLICKED, &TLyricsSearchForm::btnFileSelClick},
        {IDC_btnSearchbyFileID, BN_CLICKED, &TLyricsSearchForm::btnSearchbyFileIDClick},
        {IDC_btnSearchByTitle, BN_CLICKED, &TLyricsSearchForm::btnSearchByTitleClick},
        {IDC_btnTest, BN_CLICKED, &TLyricsSearchForm::btnTestClick},
        {IDC_edSecond, EN_CHANGE, &TLyricsSearchForm::edSecondChange},
        {IDC_edTenMilSec, EN_CHANGE, &TLyricsSearchForm::edTenMilSecChange},
        {IDC_btnSaveLyrics, BN_CLICKED, &TLyricsSearchForm::btnSaveLyricsClick},
        {IDC_btnSaveTag, BN_CLICKED, &TLyricsSearchForm::btnSaveTagClick},
    };
    BindCommands(this, bindings);
}

TLyricsSearchForm::~TLyricsSearchForm() { Destroy(); }

bool TLyricsSearchForm::FormCreate() {
    // The owned objects (information dialogs) join here as their units
    // arrive; the format readers are members.
    if (!RegisterSpinControls()) return false;
    FFileOpenDialog = std::make_unique<TZVOpenDialog>();
    FLrcSaveDialog = std::make_unique<TSaveDialog1>();
    return CreateModeless(nullptr) != nullptr;
}

BOOL TLyricsSearchForm::OnInitDialog() {
    HWND tabs = Item(IDC_PageControl1);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(L"개별 파일");
    TabCtrl_InsertItem(tabs, PageFileUnit, &item);
    item.pszText = const_cast<wchar_t*>(L"폴더 단위");
    TabCtrl_InsertItem(tabs, PageFolder, &item);
    FTabFileUnit.CreateOver(Handle(), tabs);
    FTabFolder.CreateOver(Handle(), tabs);

    HWND parity = Control(IDC_cbParitySel);
    ::SendMessageW(parity, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"빠르게"));
    ::SendMessageW(parity, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"늦게"));
    ::SendMessageW(parity, CB_SETCURSEL, 0, 0);
    if (TSpinEdit2* seconds = edSecond()) {
        seconds->MinValue = 0;
        seconds->MaxValue = 99;
        seconds->SetOnBtnDown([this](TObject* Sender) { edSecondBtnDown(Sender); });
        seconds->SetOnBtnUp([this](TObject* Sender) { edSecondBtnUp(Sender); });
    }
    if (TSpinEdit2* hundredths = edTenMilSec()) {
        hundredths->MinValue = 0;
        hundredths->MaxValue = 99;
        hundredths->SetOnBtnDown([this](TObject* Sender) { edTenMilSecBtnDown(Sender); });
        hundredths->SetOnBtnUp([this](TObject* Sender) { edTenMilSecBtnUp(Sender); });
    }
    ShowPage(PageFileUnit);
    FPeerMessagesAttached = true;
    return TRUE;
}

HWND TLyricsSearchForm::Control(int id) const {
    if (HWND h = Item(id)) return h;
    if (FTabFileUnit.Handle())
        if (HWND h = FTabFileUnit.Item(id)) return h;
    if (FTabFolder.Handle())
        if (HWND h = FTabFolder.Item(id)) return h;
    return nullptr;
}

std::wstring TLyricsSearchForm::ControlText(int id) const { return WindowText(Control(id)); }

void TLyricsSearchForm::Show() {
    if (!Handle()) return;
    if (!FShown) {
        FShown = true;
        FormShow();
        // The window was activated once inside its creation, before the
        // options had read the stored place: it stands there before it shows.
        FormActivate();
    }
    ::ShowWindow(Handle(), SW_SHOW);
}

void TLyricsSearchForm::FormShow() {
    // 1. A clean start.
    for (int id : {IDC_edFile, IDC_edArtist, IDC_edTitle, IDC_edNumLyrics}) ::SetWindowTextW(Control(id), L"");
    FOpenedFile.clear();
    FOpenedFileName.clear();
    ShowDisplayLines({});
    // 2, 3. Where we run from, and which version we are.
    FCurrentFolder = ProgramFolder();
    FProgramVersion = ProgramVersionValue;
    const std::wstring version = std::to_wstring(FProgramVersion >> 24) + L"." +
                                 std::to_wstring((FProgramVersion >> 16) & 0xFF) + L"." +
                                 std::to_wstring((FProgramVersion >> 8) & 0xFF) + L"." +
                                 std::to_wstring(FProgramVersion & 0xFF);
    ::SetWindowTextW(Control(IDC_lbl_ProgVersion), version.c_str());
    // 4. The lyrics client (a failed start shows later as "not started").
    FClientStarted = true;
    LyricsStart();
    // 5. The second version line is not used.
    ::ShowWindow(Control(IDC_lbl_VersionNote), SW_HIDE);
    ::ShowWindow(Control(IDC_lbl_DLLVersion), SW_HIDE);
    // 6. The lyric-file save dialog.
    FLrcSaveDialog->Title = L"저장할 가사파일 지정";
    FLrcSaveDialog->DefaultExt = L"lrc";
    FLrcSaveDialog->Filter = L"LRC 가사파일 (*.lrc)|*.LRC";
    FLrcSaveDialog->Options.Include(TOpenOption::ofOverwritePrompt);
    // 7, 8. Path canvases and the folder page's folder.
    CreatePathCanvases();
    SetLastFolder(TagOptionForm ? TagOptionForm->GetLastFolder() : std::wstring());
    // 9. The options' encoding is the save dialog's first choice.
    if (TagOptionForm) {
        const int encoding = TagOptionForm->EncodingIndex();
        if (encoding >= 0 && encoding <= 3) FLrcSaveDialog->SetEncoding(EncodingFromIndex(encoding));
    }
    // 10. The options' reply waiting time and retries go to the client.
    if (TagOptionForm) {
        if (const int waitMs = TagOptionForm->WaitTimeMs(); waitMs > 0) LyricsSetTimeout(static_cast<unsigned>(waitMs));
        LyricsSetRetries(TagOptionForm->GetRetryCount());
    }
    // 11. Tell peers we are here.
    BroadcastToApplications(MsgStarted, Handle(), 1);
}

void TLyricsSearchForm::FormActivate() {
    if (!TagOptionForm) return;
    const POINT pos = TagOptionForm->GetInitPos();
    if (pos.x == -1 && pos.y == -1) return;
    // Only a position that lies on a monitor is applied (a stored position
    // from a screen that is gone would hide the window).
    if (!::MonitorFromPoint(pos, MONITOR_DEFAULTTONULL)) return;
    RECT rc{};
    ::GetWindowRect(Handle(), &rc);
    if (rc.left == pos.x && rc.top == pos.y) return;
    ::SetWindowPos(Handle(), nullptr, pos.x, pos.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TLyricsSearchForm::Close() {
    if (FSearchBusy || !Handle()) return false;
    if (FClientStarted) {
        LyricsStop();
        FClientStarted = false;
    }
    // The normal position, also when the window is minimised (then its
    // rectangle would read -32000).
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (TagOptionForm && ::GetWindowPlacement(Handle(), &placement))
        TagOptionForm->SetInitPos(POINT{placement.rcNormalPosition.left, placement.rcNormalPosition.top});
    FreePathCanvases();
    ::ShowWindow(Handle(), SW_HIDE);
    ::PostQuitMessage(0);
    return true;
}

void TLyricsSearchForm::Destroy() {
    if (FDestroyed || !Handle()) return;
    FDestroyed = true;
    FPeerMessagesAttached = false;
    ::KillTimer(Handle(), PeerRetryTimerId);
    AnswerWaitingPeers();
    if (FClientStarted) {  // ended without a close (the session ends)
        LyricsStop();
        FClientStarted = false;
    }
    BroadcastToApplications(MsgTerminated, Handle(), 1);
    FreePathCanvases();
    FFileOpenDialog.reset();
    FLrcSaveDialog.reset();
    DestroyHandle();
}

void TLyricsSearchForm::SetBusy(bool busy) {
    FSearchBusy = busy;
    FTreePopupAttached = !busy;
    ::SetCursor(::LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

void TLyricsSearchForm::btnCloseClick() {
    if (!FSearchBusy) Close();
}

void TLyricsSearchForm::btnShowOptionClick() {
    if (FSearchBusy || !TagOptionForm) return;
    TagOptionForm->ShowModal(Handle());
}

void TLyricsSearchForm::SetLastFolder(const std::wstring& folder) {
    FLastFolder = folder;
    if (FFolderCanvas)
        ::SetWindowTextW(Control(IDC_edFolder),
                         MinimizeName(FLastFolder, FFolderCanvas->DC.get(), ClientWidth(Control(IDC_edFolder)) - 6)
                             .c_str());
}

bool TLyricsSearchForm::PageControl1Changing() { return !FSearchBusy; }

void TLyricsSearchForm::ShowPage(int index) {
    ::ShowWindow(FTabFileUnit.Handle(), index == PageFileUnit ? SW_SHOW : SW_HIDE);
    ::ShowWindow(FTabFolder.Handle(), index == PageFolder ? SW_SHOW : SW_HIDE);
}

void TLyricsSearchForm::CreatePathCanvases() {
    FFileCanvas = std::make_unique<TPathCanvas>(Control(IDC_edFile));
    FFolderCanvas = std::make_unique<TPathCanvas>(Control(IDC_edFolder));
}

void TLyricsSearchForm::FreePathCanvases() {
    FFileCanvas.reset();
    FFolderCanvas.reset();
}

// ---------------------------------------------------------------------------
// The lyric display and the timing offset.

TSpinEdit2* TLyricsSearchForm::edSecond() const { return TSpinEdit2::FromHandle(Control(IDC_edSecond)); }
TSpinEdit2* TLyricsSearchForm::edTenMilSec() const { return TSpinEdit2::FromHandle(Control(IDC_edTenMilSec)); }

void TLyricsSearchForm::SetLyricResults(TLyricResults* results) { FLyricResults = results; }

TLyricResults& TLyricsSearchForm::LyricResults() const {
    return FLyricResults ? *FLyricResults : LyricsClientResults();
}

std::vector<std::wstring> TLyricsSearchForm::LyricLines() const {
    const size_t header = std::min(FDisplayLines.size(), HeaderLineCount);
    return std::vector<std::wstring>(FDisplayLines.begin() + header, FDisplayLines.end());
}

void TLyricsSearchForm::ShowDisplayLines(std::vector<std::wstring> lines, bool keepPlace) {
    // What the display shows now is no found lyric for the offset to shift.
    FFoundLines.clear();
    PutDisplayLines(std::move(lines), keepPlace);
}

void TLyricsSearchForm::PutDisplayLines(std::vector<std::wstring> lines, bool keepPlace) {
    FDisplayLines = std::move(lines);
    SetListBoxLines(Control(IDC_DisplayMemo), FDisplayLines, keepPlace);
}

bool TLyricsSearchForm::ShowLyric(int Index) {
    TLyricResults& results = LyricResults();
    const int count = results.Count();
    if (count < 1 || Index < 0 || Index >= count) return false;
    FShownLyricInfo = TLyricResultInfo{};
    results.Info(Index, FShownLyricInfo);
    FShownLyricText.clear();
    results.Lyric(Index, FShownLyricText);

    ResetSyncOffset();
    std::vector<std::wstring> lines = LyricDisplayLines(FShownLyricText);
    lines.insert(lines.begin(), {L"검색 키 >> " + FSearchKey, L"앨범명 : " + FShownLyricInfo.Album, L" "});
    FFoundLines = lines;
    PutDisplayLines(std::move(lines));
    return true;
}

void TLyricsSearchForm::ShowResults(int N) {
    if (N < 1) return;
    const bool firstShown = ShowLyric(0);
    HWND list = Control(IDC_cbLyricsList);
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    TLyricResults& results = LyricResults();
    for (int i = 0; i < N; ++i) {
        // The first result's fields were just read (and decoded) for the display.
        TLyricResultInfo info;
        if (i == 0 && firstShown)
            info = FShownLyricInfo;
        else
            results.Info(i, info);
        const std::wstring item = ResultListItem(info);
        ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    ::SendMessageW(list, CB_SETCURSEL, 0, 0);
    ::SetWindowTextW(Control(IDC_edNumLyrics), std::to_wstring(N).c_str());
    for (int id : {IDC_btnSaveTag, IDC_btnSaveLyrics, IDC_edSecond, IDC_edTenMilSec})
        ::EnableWindow(Control(id), TRUE);
}

void TLyricsSearchForm::cbLyricsListChange() {
    HWND list = Control(IDC_cbLyricsList);
    if (::SendMessageW(list, CB_GETCOUNT, 0, 0) <= 1) return;
    const int index = static_cast<int>(::SendMessageW(list, CB_GETCURSEL, 0, 0));
    if (index < 0) return;
    if (FTagLyricsListed) {
        if (static_cast<size_t>(index) < FTagLyrics.size()) {
            const TStoredLyric& lyric = FTagLyrics[static_cast<size_t>(index)];
            WriteLyricData(FTagLyricsFile, lyric.Language, lyric.Description, lyric.Text);
        }
        return;
    }
    const int count = LyricResults().Count();
    if (count > index)
        ShowLyric(index);
    else if (count == 0)
        ShowMessageBox(Handle(), L"이전 검색자료가 삭제되어 다시 검색하여야 합니다.", ConfirmCaption,
                       MB_OK | MB_ICONINFORMATION);
}

// ---------------------------------------------------------------------------
// Opening a file.

void TLyricsSearchForm::btnFileSelClick() {
    if (FSearchBusy) return;
    if (!FFileOpenDialog) return;
    // The dialog also serves the tag saver, which sets its own title and name.
    FFileOpenDialog->Owner = Handle();
    FFileOpenDialog->Title.clear();
    FFileOpenDialog->Filter = AudioFileFilter;
    FFileOpenDialog->FilterIndex = 1;
    FFileOpenDialog->FileName.clear();
    FFileOpenDialog->InitialDir = FCurrentFolder;
    if (!FFileOpenDialog->Execute()) return;
    bool opened = false;
    SetupOpenedFileInfo(FFileOpenDialog->FileName, true, opened);
}

void TLyricsSearchForm::btnTagEditClick() {
    if (FSearchBusy || !TagDialogs) return;
    if (FOpenedFile.empty()) {
        ShowMessageBox(Handle(), L"파일이 지정되지 않았습니다.", L"확인", MB_OK | MB_ICONERROR);
        return;
    }
    if (FOpened.Type == TFileType::Unknown) {
        ShowMessageBox(Handle(), L"지원하지 않는 형식의 파일입니다.", L"확인", MB_OK | MB_ICONERROR);
        return;
    }
    const TTagDialogAnswer answer = TagDialogs->Edit(Handle(), FOpenedFile, FOpened.Type, FReaders);
    if (!answer.Taken) return;
    ::SetWindowTextW(Control(IDC_edArtist), answer.Artist.c_str());
    ::SetWindowTextW(Control(IDC_edTitle), answer.Title.c_str());
}

void TLyricsSearchForm::menuTagEditClick() {
    if (FSearchBusy || !TagDialogs) return;
    std::wstring path, shown;
    HTREEITEM node = nullptr;
    int image = 0;
    TNodeNote note = TNodeNote::None;
    if (!FTabFolder.SelectedFile(path, shown, node, image, note)) return;
    if (note == TNodeNote::UndecodedName || note == TNodeNote::SplitName || note == TNodeNote::ForbiddenName) {
        ShowMessageBox(Handle(), UnreachableSongMessage(shown, note), NoticeCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    const TTagDialogAnswer answer = TagDialogs->Edit(Handle(), path, FileTypeOf(path), FReaders);
    if (answer.Taken && image == niNoTagTitle && !answer.Title.empty()) FTabFolder.SetImageIndex(node, niNoLyrics);
}

void TLyricsSearchForm::SetupOpenedFileInfo(const std::wstring& FileName, bool ShowTagLyrics, bool& Opened) {
    Opened = false;
    // The file is read and written by the path that reaches it; the user
    // sees the name chosen.
    std::wstring path;
    if (!Reached(FileName, path)) return;
    TOpenOptions options;
    options.StoredLyrics = ShowTagLyrics;
    TOpenedAudio info;
    if (!OpenAudioFile(path, FReaders, options, info)) {
        // The previous file stays the opened one. A file the system refused
        // is told as such, never as invalid.
        if (FSilentMode) return;
        if (const std::wstring refused = ReadRefusalMessage(path, FileName); !refused.empty())
            ShowMessageBox(Handle(), refused, NoticeCaption, MB_OK | MB_ICONWARNING);
        else
            ShowMessageBox(Handle(), InvalidFileMessage(info.Type), NoticeCaption, MB_OK | MB_ICONINFORMATION);
        return;
    }
    FOpened = std::move(info);
    FShownFile = path;
    if (ShowTagLyrics && FOpened.Type == TFileType::MP3) FillSyncLyricData(FShownFile);
    if (ShowTagLyrics && FOpened.Type == TFileType::WMA && FOpened.StoredLyricsTotal > 0) FillSyncLyricData2(FShownFile);

    Opened = true;
    FOpenedFile = path;
    FOpenedFileName = FileName;
    SetFileEdit(FileName);
    FCurrentFolder = FolderOf(path);
    ::SetWindowTextW(Control(IDC_edArtist), FOpened.Artist.c_str());
    ::SetWindowTextW(Control(IDC_edTitle), FOpened.Title.c_str());
}

// A name shown with U+FFFD may open another file of its folder, a name
// holding a character Windows forbids none; a folder on the way is reached
// as a folder run reaches it. Refused (with a message, unless a peer
// asked), never read or written as another file.
bool TLyricsSearchForm::Reached(const std::wstring& FileName, std::wstring& Path) const {
    const TReachedPath reached = ReachFile(FileName);
    if (reached.Usable()) {
        Path = reached.Path;
        return true;
    }
    if (!FSilentMode)
        ShowMessageBox(Handle(), UnreachablePathMessage(FileName, reached), NoticeCaption, MB_OK | MB_ICONWARNING);
    return false;
}

void TLyricsSearchForm::SetFileEdit(const std::wstring& FileName) {
    HWND edit = Control(IDC_edFile);
    const std::wstring shown =
        FFileCanvas ? MinimizeName(FileName, FFileCanvas->DC.get(), ClientWidth(edit) - 6) : FileName;
    ::SetWindowTextW(edit, shown.c_str());
}

// The stored lyrics were read with the file (FOpened); listed here.
void TLyricsSearchForm::FillSyncLyricData(const std::wstring& FileName) {
    if (FOpened.StoredLyrics.empty()) return;
    HWND list = Control(IDC_cbLyricsList);
    ::SetWindowTextW(Control(IDC_edNumLyrics), L"");
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    FTagLyricsListed = true;
    FTagLyricsFile = FileName;
    FTagLyrics = FOpened.StoredLyrics;
    // The message names the lyrics the list holds and counts the rest (a
    // crafted tag may hold thousands of frames).
    std::wstring summary;
    for (size_t i = 0; i < FTagLyrics.size(); ++i) {
        const TStoredLyric& lyric = FTagLyrics[i];
        const std::wstring item = StoredLyricItem(i + 1, lyric.Language.empty() ? L"(미표시)" : lyric.Language,
                                                  lyric.Description.empty() ? L"(없음)" : lyric.Description);
        ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        summary += L"  " + item + L"\n";
    }
    if (FOpened.StoredLyricsTotal > FTagLyrics.size())
        summary += L"  (그 밖에 " + std::to_wstring(FOpened.StoredLyricsTotal - FTagLyrics.size()) +
                   L"개의 동기가사가 더 기록되어 있습니다.)\n";
    ShowMessageBox(Handle(), L"파일의 ID3v2 태그에 기록된 동기가사가 있습니다.\n\n" + summary, ConfirmCaption,
                   MB_OK | MB_ICONINFORMATION);
    const TStoredLyric& first = FTagLyrics.front();
    WriteLyricData(FileName, first.Language, first.Description, first.Text);
    ::SendMessageW(list, CB_SETCURSEL, 0, 0);
}

void TLyricsSearchForm::FillSyncLyricData2(const std::wstring& FileName) {
    if (FOpened.StoredLyrics.empty()) return;  // the attribute could not be read
    HWND list = Control(IDC_cbLyricsList);
    ::SetWindowTextW(Control(IDC_edNumLyrics), L"");
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    TStoredLyric lyric = FOpened.StoredLyrics.front();
    lyric.Language.clear();
    if (lyric.Description.empty()) lyric.Description = L"(없음)";
    for (wchar_t& c : lyric.Text)
        if (c == L'\r') c = L' ';
    FTagLyricsListed = true;
    FTagLyricsFile = FileName;
    FTagLyrics.assign(1, lyric);
    const std::wstring item = StoredLyricItem(1, L"(미확인)", lyric.Description);
    ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    ShowMessageBox(Handle(), L"파일의 WMA 태그에 기록된 동기가사가 있습니다.\n\n" + item, ConfirmCaption,
                   MB_OK | MB_ICONINFORMATION);
    WriteLyricData(FileName, lyric.Language, lyric.Description, lyric.Text);
    ::SendMessageW(list, CB_SETCURSEL, 0, 0);
}

void TLyricsSearchForm::WriteLyricData(const std::wstring& FileName, const std::wstring& Language,
                                       const std::wstring& Description, const std::wstring& Text) {
    // Stored lyrics are shown, not shifted or saved.
    for (int id : {IDC_btnSaveTag, IDC_btnSaveLyrics, IDC_edSecond, IDC_edTenMilSec})
        ::EnableWindow(Control(id), FALSE);
    std::vector<std::wstring> lines = StoredLyricDisplayLines(Text);
    lines.insert(lines.begin(), {FileTypeOf(FileName) == TFileType::WMA
                                     ? L"파일의 WMA 태그에 기록되어 있는 동기가사 데이터입니다."
                                     : L"파일의 ID3v2 태그정보에 기록되어 있는 동기가사 데이터입니다.",
                                 L"  파일 >> " + FileName, L" "});
    ShowDisplayLines(std::move(lines));
}

// ---------------------------------------------------------------------------
// Searching.

void TLyricsSearchForm::btnSearchbyFileIDClick() { btnSearchClick(IDC_btnSearchbyFileID); }
void TLyricsSearchForm::btnSearchByTitleClick() { btnSearchClick(IDC_btnSearchByTitle); }

void TLyricsSearchForm::btnSearchClick(int SenderId) {
    FLastResultCount = 0;
    if (FSearchBusy) return;
    const bool byTitle = SenderId == IDC_btnSearchByTitle;
    const std::wstring artist = ControlText(IDC_edArtist);
    const std::wstring title = ControlText(IDC_edTitle);
    int found = 0;
    if (!byTitle) {
        if (FOpenedFile.empty()) {
            if (!FSilentMode)
                ShowMessageBox(Handle(), L"검색대상 파일이 지정되지 않았습니다.", ConfirmCaption,
                               MB_OK | MB_ICONERROR);
            return;
        }
        FSearchKey = FOpenedFileName;
        SetBusy(true);
        found = SearchByChecksum(FOpened.Checksum, FOpenedFile, FOpened.Type);
    } else {
        if (title.empty()) {
            if (!FSilentMode)
                ShowMessageBox(Handle(), L"노래제목이 지정되지 않았습니다.", ConfirmCaption, MB_OK | MB_ICONERROR);
            return;
        }
        FSearchKey = TitleSearchKey(artist, title);
        SetBusy(true);
        found = SearchByTitle(artist, title);
    }
    SetBusy(false);
    if (found < 1) {
        if (FSilentMode) {
            ::SetWindowTextW(Control(IDC_edNumLyrics), L"0");
            ::SendMessageW(Control(IDC_cbLyricsList), CB_RESETCONTENT, 0, 0);
            ShowDisplayLines({L"검색 키 >> " + FSearchKey, L" ", L"검색된 가사가 없습니다."});
        } else if (found != LyricsBusy) {
            ShowMessageBox(Handle(), L"검색된 가사가 없습니다.", ConfirmCaption, MB_OK | MB_ICONINFORMATION);
        }
        FLastResultCount = found;
        return;
    }
    if (!byTitle) {
        FResultArtist = FOpened.Artist;
        FResultTitle = FOpened.Title;
        FResultTargetFile = FOpenedFile;
        FSearchedByTitle = false;
    } else {
        FResultArtist = artist;
        FResultTitle = title;
        // Saving into the tag is preset to the opened file only when the
        // search was for that file's own artist and title.
        const bool ownTag = !FOpenedFile.empty() && artist == FOpened.Artist && title == FOpened.Title;
        FResultTargetFile = ownTag ? FOpenedFile : std::wstring();
        FSearchedByTitle = true;
    }
    ShowResults(found);
    FTagLyricsListed = false;
    FLastResultCount = found;
}

bool TLyricsSearchForm::FormKeyPress(wchar_t& Key) {
    if (Key != L'\r') return false;
    HWND focus = ::GetFocus();
    if (focus == Control(IDC_edTitle)) {
        if (ControlText(IDC_edTitle).empty()) return false;
        Key = 0;
        ::SendMessageW(Control(IDC_btnSearchByTitle), BM_CLICK, 0, 0);
        return true;
    }
    if (focus == Control(IDC_edArtist)) {
        Key = 0;
        ::SendMessageW(Handle(), WM_NEXTDLGCTL, 0, FALSE);
        return true;
    }
    return false;
}

void TLyricsSearchForm::btnTestClick() {
    if (FSearchBusy) return;
    std::string target = HashTestDefault;
    const std::wstring problem = CheckHashTestTarget(target);
    if (!problem.empty()) {
        ShowMessageBox(Handle(), problem, ConfirmCaption, MB_OK | MB_ICONINFORMATION);
        return;
    }
    for (char& c : target)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    // Busy while it pumps messages, so no other command runs inside it.
    SetBusy(true);
    HWND count = Control(IDC_edNumLyrics);
    // The count and the message pump every 20 ms: once per offset, they took
    // most of the scan's time.
    ULONGLONG nextPump = 0;
    const int64_t match = FindChecksumOffset(FOpenedFile, target, HashTestLastOffset, [&](int64_t offset) {
        const ULONGLONG now = ::GetTickCount64();
        if (now < nextPump && offset != HashTestLastOffset) return true;
        nextPump = now + 20;
        ::SetWindowTextW(count, std::to_wstring(offset).c_str());
        ::UpdateWindow(count);
        return DispatchWaitingMessages() && !FDestroyed;
    });
    SetBusy(false);
    if (match >= 0)
        ShowMessageBox(Handle(), L"Match found at " + std::to_wstring(match), ConfirmCaption,
                       MB_OK | MB_ICONINFORMATION);
}

void TLyricsSearchForm::ResetSyncOffset() {
    // The spin edits' change events must not shift anything meanwhile.
    FResettingOffset = true;
    for (TSpinEdit2* spin : {edSecond(), edTenMilSec()})
        if (spin) spin->SetValue(0);
    FResettingOffset = false;
    FAppliedOffset = 0;
}

void TLyricsSearchForm::ApplySyncOffset() {
    if (FShownLyricText.empty() || FDisplayLines.size() <= HeaderLineCount) {
        ShowMessageBox(Handle(), L"표시 중인 가사가 없습니다.", ConfirmCaption, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const int offset = SyncOffset();
    if (offset == FAppliedOffset || FFoundLines.empty()) return;
    // Always from the lines as found, never from the lines already shifted:
    // a time that left the tags' 100 minutes on the way comes back.
    // The user's place in the display stays where it was.
    PutDisplayLines(OffsetLyricLines(FFoundLines, offset), true);
    FAppliedOffset = offset;
}

// The offset the two boxes and the direction ask for, in hundredths. Each
// box counts within its range while its text is still being typed (150 is
// 99), as the box itself shows it once it is left.
int TLyricsSearchForm::SyncOffset() const {
    const auto boxValue = [](const TSpinEdit2* spin) { return spin ? spin->CheckValue(spin->Value()) : 0; };
    const int offset = boxValue(edSecond()) * 100 + boxValue(edTenMilSec());
    return ::SendMessageW(Control(IDC_cbParitySel), CB_GETCURSEL, 0, 0) == ParityEarlier ? -offset : offset;
}

// A value change shifts the lines at once, unless its spin button is held:
// then the release shifts them once for the whole hold.
void TLyricsSearchForm::SpinChange(size_t spin) {
    if (FResettingOffset || FSpinHeld[spin]) return;
    if (FShownLyricText.empty() || FDisplayLines.size() <= HeaderLineCount) return;
    ApplySyncOffset();
}

void TLyricsSearchForm::edSecondChange() { SpinChange(SpinSecond); }
void TLyricsSearchForm::edTenMilSecChange() { SpinChange(SpinTenMilSec); }
void TLyricsSearchForm::edSecondBtnDown(TObject*) { FSpinHeld[SpinSecond] = true; }
void TLyricsSearchForm::edTenMilSecBtnDown(TObject*) { FSpinHeld[SpinTenMilSec] = true; }

void TLyricsSearchForm::edSecondBtnUp(TObject*) {
    FSpinHeld[SpinSecond] = false;
    edSecondChange();
}

void TLyricsSearchForm::edTenMilSecBtnUp(TObject*) {
    FSpinHeld[SpinTenMilSec] = false;
    edTenMilSecChange();
}

bool TLyricsSearchForm::IsShowingValidLyrics() {
    const std::wstring ending = L"\n\n저장작업이 종료됩니다.";
    const std::vector<std::wstring>& lines = FDisplayLines;
    if (lines.size() <= HeaderLineCount) {
        ShowMessageBox(Handle(), L"유효한 가사정보가 없습니다." + ending, ConfirmCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    int time = 0;
    if (!ParseTimeTagLine(lines[HeaderLineCount], time)) {
        ShowMessageBox(Handle(), L"표시된 가사정보가 유효하지 않습니다." + ending, ConfirmCaption,
                       MB_OK | MB_ICONERROR);
        return false;
    }
    if (time < 0)
        return ShowMessageBox(Handle(),
                              L"시간 정보가 음수인 라인이 있습니다.\n\n시간 정보가 음수인 라인은 제외됩니다.\n\n"
                              L"그대로 진행하시겠습니까 ?",
                              ConfirmCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
    return true;
}

// ---------------------------------------------------------------------------
// Saving the shown lyric.

void TLyricsSearchForm::btnSaveLyricsClick() {
    if (FSearchBusy || !FLrcSaveDialog || !IsShowingValidLyrics()) return;
    const TLrcProposal proposal = ProposedLrcFile(FResultTargetFile, FCurrentFolder, FResultArtist, FResultTitle);
    // Saving beside the searched file starts from the shown file's folder;
    // only a confirmed save moves the current folder elsewhere.
    if (!FResultTargetFile.empty() && !FShownFile.empty()) FCurrentFolder = ExtractFilePath(FShownFile);
    TSaveDialog1& dialog = *FLrcSaveDialog;
    dialog.Owner = Handle();
    dialog.InitialDir = FCurrentFolder;
    dialog.FileName = proposal.FileName;
    std::wstring target;
    if (!dialog.Execute() || !Reached(dialog.FileName, target)) return;
    FCurrentFolder = ExtractFilePath(target);
    const TLrcHeader header{FShownLyricInfo.Artist, FShownLyricInfo.Title, FShownLyricInfo.Album};
    const TDuplicateRule rule = TagOptionForm ? TagOptionForm->Options().DuplicateRule : TDuplicateRule::SaveAsIs;
    if (!WriteShownLrcFile(LyricLines(), header, rule, dialog.Encoding(), target))
        ShowMessageBox(Handle(), LrcSaveFailureMessage(target, dialog.FileName, ::GetLastError()), L"에러",
                       MB_OK | MB_ICONERROR);
}

void TLyricsSearchForm::btnSaveTagClick() {
    if (FSearchBusy || !FFileOpenDialog || !IsShowingValidLyrics()) return;
    TZVOpenDialog& dialog = *FFileOpenDialog;
    dialog.Owner = Handle();
    dialog.Filter = L"지원하는 모든 파일 (*.mp3, *.wma)|*.mp3;*.wma|MP3 파일 (*.mp3)|*.mp3|WMA 파일 (*.wma)|*.wma";
    dialog.FilterIndex = 1;
    dialog.Title = L"가사 데이터를 기록할 대상파일 선택";
    // Only an MP3 or WMA file is offered as the target.
    const std::wstring extension = AsciiUpperCase(ExtractFileExt(FResultTargetFile));
    dialog.FileName = extension == L".FLAC" || extension == L".OGG" ? std::wstring() : FResultTargetFile;
    dialog.InitialDir = FCurrentFolder;
    std::wstring target;
    if (!dialog.Execute() || !Reached(dialog.FileName, target)) return;
    TTagSaveRequest request;
    request.Target = target;
    request.LyricLines = LyricLines();
    if (TagOptionForm) {
        request.LanguageSel = TagOptionForm->Options().LanguageSel;
        request.GomMode = TagOptionForm->Options().GomAudio;
    }
    request.ResultArtist = FResultArtist;
    request.ResultTitle = FResultTitle;
    SaveLyricsIntoTag(Handle(), request);
}

void TLyricsSearchForm::OnUnboundCommand(int id, UINT code, HWND control) {
    // Escape arrives as IDCANCEL and leaves the window open: a user leaving
    // an edit or a drop-down would lose the results. The close box and
    // Alt+F4 come as WM_CLOSE, the "종 료" button as its own command.

    // Enter on a focused button of the folder page comes here from the
    // dialog manager (the keys are this window's): the page's own buttons
    // go to the page.
    if (control && ::GetParent(control) == FTabFolder.Handle() && TFolderPage::IsOwnCommand(id)) {
        ::SendMessageW(FTabFolder.Handle(), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
        return;
    }
    // The folder tree's popup item (a menu command, not a control).
    if (id == IDC_menuTagEdit) menuTagEditClick();
    // Enter in an edit arrives as IDOK (the window has no default button).
    if (id == IDOK) {
        wchar_t key = L'\r';
        FormKeyPress(key);
    }
}

// ---------------------------------------------------------------------------
// Requests of peer programs.

LONG_PTR TLyricsSearchForm::WMCopyData(HWND Peer, const COPYDATASTRUCT* Data) {
    if (!Data || !FPeerMessagesAttached) return 0;
    const WORD kind = RequestKind(*Data);
    if (kind == cdrVersion) return FProgramVersion;
    if (!IsFileRequest(kind)) return 0;
    // No reply goes out from here: the sender still waits in its send, and
    // one that takes no message meanwhile would hold us both up.
    if (!FPeerRequests.Push(ReadPeerRequest(Peer, *Data))) {
        // Too many waiting: the empty reply follows once this has returned.
        return ::PostMessageW(Handle(), WM_PEER_REFUSED, reinterpret_cast<WPARAM>(Peer), kind) ? 1 : 0;
    }
    if (!::PostMessageW(Handle(), MsgDataTransfer, reinterpret_cast<WPARAM>(Peer), kind))
        ::SetTimer(Handle(), PeerRetryTimerId, PeerRetryMs, nullptr);
    return 1;
}

// The probe and the data-transfer notice reach the main window itself (only
// the copy of a broadcast addressed to it is answered), whichever loop takes
// them: the program's, a modal window's or a search's wait.
void TLyricsSearchForm::ApplicationEvents1Message(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!FPeerMessagesAttached) return;
    if (msg == MsgStarted) {
        // lParam 1 is an announcement (ours included), not a probe.
        HWND peer = reinterpret_cast<HWND>(wParam);
        if (lParam == 0 && peer && ::IsWindow(peer))
            ::PostMessageW(peer, MsgStarted, reinterpret_cast<WPARAM>(Handle()), 1);
        return;
    }
    if (msg == MsgDataTransfer) ServeWhenIdle();
}

// The user is at work: a search, a folder run or a save, a command still
// running (whatever loop runs inside it), a held spin button, the window
// moved or sized (by the window manager too), and what the rule itself
// looks at (a modal window, a menu, a move or size loop, an open
// drop-down). Serving a request then would open another file under what the
// user is doing.
bool TLyricsSearchForm::UserBusy() const {
    TUserWork work;
    work.Busy = FSearchBusy || LyricsWaiting();
    work.CommandRunning = CommandsRunning() > 0;
    work.ButtonHeld = FSpinHeld[SpinSecond] || FSpinHeld[SpinTenMilSec];
    work.MovingOrSizing = FMovingOrSizing;
    return UserAtWork(Handle(), work);
}

// Serves the first waiting request when the user is not at work, else looks
// again later. The rest follow one per notice, in arrival order.
void TLyricsSearchForm::ServeWhenIdle() {
    if (FPeerRequests.Empty()) return;
    if (UserBusy()) {
        ::SetTimer(Handle(), PeerRetryTimerId, PeerRetryMs, nullptr);
        return;
    }
    ServePeerRequest();
    if (!FPeerRequests.Empty() && !::PostMessageW(Handle(), MsgDataTransfer, 0, 0))
        ::SetTimer(Handle(), PeerRetryTimerId, PeerRetryMs, nullptr);
}

void TLyricsSearchForm::PeerRetryTimer() {
    if (UserBusy()) return;
    ::KillTimer(Handle(), PeerRetryTimerId);
    ServeWhenIdle();
}

void TLyricsSearchForm::ServePeerRequest() {
    TPeerRequest request;
    if (!FPeerRequests.Pop(request)) return;
    std::wstring text;
    try {
        if (!request.Malformed && SearchRequestedFile(request.Path) > 0) text = ReplyText(FDisplayLines);
    } catch (...) {
        text.clear();  // the peer still gets its (empty) reply
    }
    SendReply(request, Handle(), text);
}

// A request refused because too many wait: its empty reply.
void TLyricsSearchForm::RefusePeerRequest(WPARAM Peer, LPARAM Kind) {
    TPeerRequest request;
    request.Peer = reinterpret_cast<HWND>(Peer);
    request.Kind = static_cast<WORD>(Kind);
    SendReply(request, Handle(), std::wstring());
}

// Requests still waiting when the window goes, and refusals not yet sent,
// get the empty reply.
void TLyricsSearchForm::AnswerWaitingPeers() {
    TPeerRequest request;
    while (FPeerRequests.Pop(request)) SendReply(request, Handle(), std::wstring());
    MSG msg;
    while (PeekTakeMessage(msg, Handle(), WM_PEER_REFUSED, WM_PEER_REFUSED))
        RefusePeerRequest(msg.wParam, msg.lParam);
}

int TLyricsSearchForm::SearchRequestedFile(const std::wstring& Path) {
    // A missing or unreachable file is refused by the opening, silently.
    if (FSearchBusy) return 0;
    struct SilentScope {
        bool& Flag;
        explicit SilentScope(bool& flag) : Flag(flag) { Flag = true; }
        ~SilentScope() { Flag = false; }
    } silent(FSilentMode);
    bool opened = false;
    SetupOpenedFileInfo(Path, false, opened);
    if (!opened) return 0;
    if (TabCtrl_GetCurSel(Item(IDC_PageControl1)) == PageFileUnit) ::SetFocus(Control(IDC_btnSearchbyFileID));
    btnSearchClick(IDC_btnSearchbyFileID);
    return LastResultCount();
}

bool TLyricsSearchForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    if (msg == MsgStarted || msg == MsgDataTransfer) {
        ApplicationEvents1Message(msg, wParam, lParam);
        result = TRUE;
        return true;
    }
    switch (msg) {
    case WM_COPYDATA:
        // A dialog's results go back to the sender through DWLP_MSGRESULT.
        SetMessageResult(
            WMCopyData(reinterpret_cast<HWND>(wParam), reinterpret_cast<const COPYDATASTRUCT*>(lParam)));
        result = TRUE;
        return true;
    case WM_PEER_REFUSED:
        RefusePeerRequest(wParam, lParam);
        result = TRUE;
        return true;
    case WM_TIMER:
        if (wParam != PeerRetryTimerId) return false;
        PeerRetryTimer();
        result = TRUE;
        return true;
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
        // The window manager's move loop dispatches this thread's messages
        // with no modal state the system would report; a request waits by
        // this instead (the retry timer looks again after the move).
        FMovingOrSizing = msg == WM_ENTERSIZEMOVE;
        return false;
    case WM_CLOSE:
        Close();
        result = TRUE;
        return true;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) FormActivate();
        return false;
    case WM_SETCURSOR:
        // Over the abort button the arrow stays, so the button can be hit.
        if (FSearchBusy && !FTabFolder.MouseOverAbort()) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
            SetMessageResult(TRUE);
            result = TRUE;
            return true;
        }
        return false;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == IDC_PageControl1) {
            if (header->code == TCN_SELCHANGING) {
                SetMessageResult(PageControl1Changing() ? FALSE : TRUE);
                result = TRUE;
                return true;
            }
            if (header->code == TCN_SELCHANGE) {
                ShowPage(TabCtrl_GetCurSel(Item(IDC_PageControl1)));
                result = TRUE;
                return true;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace qv
