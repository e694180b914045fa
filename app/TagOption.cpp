/*
 * Runs the tabbed options dialog and owns the options model. The constructor reads the settings
 * file into FOptions; each bound click or selection change copies all controls back into FOptions
 * at once; the destructor writes FOptions to the file unless it was found unreadable at the start.
 * The controls sit on three tab pages created over the tab control, so lookups go through Control,
 * which searches the dialog and then each page. Changing the wait time or retry count also applies
 * it to the lyrics client straight away.
 */
#include "app/TagOption.h"

#include <windows.h>
#include <commctrl.h>

#include "app/TagOptionRes.h"
#include "app/TagSettings.h"
#include "base/MessageBoxes.h"
#include "base/NameReach.h"
#include "base/ProgramFolder.h"
#include "lyrics_client/LyricsClient.h"

namespace qv {

namespace {

// The index in each array is the stored value: WaitButtons[2] is TWaitTime value 2 and
// RetryButtons[i] is i retries, so the order must follow the enums and counts.
constexpr int WaitButtons[] = {IDC_rb_TwoSec, IDC_rb_ThreeSec, IDC_rb_FiveSec, IDC_rb_EightSec, IDC_rb_TenSec};
constexpr int RetryButtons[] = {IDC_rb_NoRetry, IDC_rb_Retry1, IDC_rb_Retry2, IDC_rb_Retry3, IDC_rb_Retry4};
constexpr int DuplicateButtons[] = {IDC_rbSaveAsIs, IDC_rbSaveAsMerged, IDC_rbSaveFirstLine, IDC_rbSaveLastLine,
                                    IDC_rbSaveFirstNLastLine};
constexpr int OverwriteButtons[] = {IDC_rbAfterQuery, IDC_rbSkip, IDC_rbOverwrite};

// One caption per entry of FPages, in tab index order.
const wchar_t* const PageCaptions[] = {L"일반", L"폴더 단위 검색/저장 ", L"파일 태그기록"};
// Combo indexes 0-3 are what Encoding and LanguageSel store; ControlsToOptions accepts only 0-3.
const wchar_t* const EncodingItems[] = {L"ANSI", L"유니코드", L"유니코드 (big endian)", L"UTF-8"};
const wchar_t* const LanguageItems[] = {L"한국어 (kor)", L"영어 (eng)", L"일본어 (jpn)", L"중국어 (chi)"};

constexpr wchar_t Description[] =
    L"※ 파일 태그기록 옵션은 개별 파일 단위로 검색한 동기화 가사를 MP3 파일의 ID3v2 태그에 기록할 때만 "
    L"적용됩니다. (WMA 파일은 다른 형식으로 동기화 가사를 기록합니다.)\r\n\r\n"
    L"하나의 MP3 파일에는 여러 개의 동기화 가사 블록을 기록할 수 있습니다. 예를 들어 언어별로 하나씩 "
    L"기록할 수 있습니다.\r\n\r\n"
    L"기록된 동기화 가사 블록은 음절 단위로 시간을 지정할 수 있으며, 가사의 각 줄은 줄바꿈 코드($0A)로 "
    L"시작합니다.\r\n\r\n"
    L"곰오디오는 이러한 가사 블록을 제대로 표시하지 못합니다. 곰오디오 호환방식으로 기록하면 줄바꿈 코드 "
    L"없이 가사 전체를 한 줄로 기록합니다.\r\n\r\n"
    L"표기 언어는 3바이트의 표시일 뿐이며, 가사의 실제 언어와 일치하는지 검사하지 않습니다.";

constexpr wchar_t SaveFolderTitle[] = L"가사화일을 저장할 폴더를 지정합니다.";

// Gives the index of the first checked button, or -1 when none is checked, in which case the
// caller keeps the stored value.
template <size_t N>
int CheckedIndex(const TTagOptionForm& form, const int (&ids)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (::SendMessageW(form.Control(ids[i]), BM_GETCHECK, 0, 0) == BST_CHECKED) return static_cast<int>(i);
    return -1;
}

} // namespace

// FSettingsFileName is set in the initializer list, so it is ready when ReadINIFIle uses it in the
// body.
TTagOptionForm::TTagOptionForm() : TDialog(L"TAGOPTIONFORM"), FSettingsFileName(SettingsFilePath()) {
    static const TBind<TTagOptionForm> bindings[] = {
        {IDC_TagOption_btnClose, BN_CLICKED, &TTagOptionForm::btnCloseClick},
        {IDC_rb_TwoSec, BN_CLICKED, &TTagOptionForm::rb_WaitSecClick},
        {IDC_rb_ThreeSec, BN_CLICKED, &TTagOptionForm::rb_WaitSecClick},
        {IDC_rb_FiveSec, BN_CLICKED, &TTagOptionForm::rb_WaitSecClick},
        {IDC_rb_EightSec, BN_CLICKED, &TTagOptionForm::rb_WaitSecClick},
        {IDC_rb_TenSec, BN_CLICKED, &TTagOptionForm::rb_WaitSecClick},
        {IDC_rb_NoRetry, BN_CLICKED, &TTagOptionForm::rb_RetryClick},
        {IDC_rb_Retry1, BN_CLICKED, &TTagOptionForm::rb_RetryClick},
        {IDC_rb_Retry2, BN_CLICKED, &TTagOptionForm::rb_RetryClick},
        {IDC_rb_Retry3, BN_CLICKED, &TTagOptionForm::rb_RetryClick},
        {IDC_rb_Retry4, BN_CLICKED, &TTagOptionForm::rb_RetryClick},
        {IDC_rbSaveAsIs, BN_CLICKED, &TTagOptionForm::OptionClick},
        {IDC_rbSaveAsMerged, BN_CLICKED, &TTagOptionForm::OptionClick},
        {IDC_rbSaveFirstLine, BN_CLICKED, &TTagOptionForm::OptionClick},
        {IDC_rbSaveLastLine, BN_CLICKED, &TTagOptionForm::OptionClick},
        {IDC_rbSaveFirstNLastLine, BN_CLICKED, &TTagOptionForm::OptionClick},
        {IDC_cbShowOptionOnSearch, BN_CLICKED, &TTagOptionForm::cbExcludeHasLyricsFileClick},
        {IDC_cbIncSubFolder, BN_CLICKED, &TTagOptionForm::OptionClick},
        {IDC_cbExcludeHasLyricsFile, BN_CLICKED, &TTagOptionForm::cbExcludeHasLyricsFileClick},
        {IDC_cbResearchOnFail, BN_CLICKED, &TTagOptionForm::cbExcludeHasLyricsFileClick},
        {IDC_cbAutoSelect, BN_CLICKED, &TTagOptionForm::cbExcludeHasLyricsFileClick},
        {IDC_TagOption_cbEncoding, CBN_SELCHANGE, &TTagOptionForm::OptionClick},
        {IDC_cbSaveInSpecified, BN_CLICKED, &TTagOptionForm::cbSaveInSpecifiedClick},
        {IDC_TagOption_btnFolderSel, BN_CLICKED, &TTagOptionForm::btnFolderSelClick},
        {IDC_rbAfterQuery, BN_CLICKED, &TTagOptionForm::OptionClick},
        {IDC_rbSkip, BN_CLICKED, &TTagOptionForm::OptionClick},
        {IDC_rbOverwrite, BN_CLICKED, &TTagOptionForm::OptionClick},
        {IDC_cbLanguageSel, CBN_SELCHANGE, &TTagOptionForm::OptionClick},
        {IDC_cbForGomAudio, BN_CLICKED, &TTagOptionForm::OptionClick},
    };
    BindCommands(this, bindings);

    FBrowseForFolder1.Title = SaveFolderTitle;
    FBrowseForFolder1.NewDialogStyle = true;
    FBrowseForFolder1.EditBox = false;
    // FormCreate: the design defaults, then the settings file when there is one.
    ReadINIFIle();
}

TTagOptionForm::~TTagOptionForm() {
    // A settings file that could not be read at the start is not overwritten with the defaults.
    if (!FSettingsUnreadable) SaveINIFIle();
}

void TTagOptionForm::ReadINIFIle() {
    // Starts from the TTagOptions defaults; only the Unreadable outcome blocks the later save, and
    // every other outcome lets the destructor write the file.
    FOptions = TTagOptions{};
    FSettingsUnreadable =
        ReadSettingsFile(FSettingsFileName, FOptions, ProgramFolderWithoutBackslash()) == TSettingsRead::Unreadable;
}

bool TTagOptionForm::SaveINIFIle() {
    if (WriteSettingsFile(FSettingsFileName, FOptions)) return true;
    // No owner window is given, since the destructor calls this when the dialog may no longer
    // exist.
    ShowMessageBox(nullptr, L"설정 파일을 저장할 수 없습니다.\n\n" + FSettingsFileName, L"에러", MB_OK | MB_ICONERROR);
    return false;
}

int TTagOptionForm::GetRetryCount() const {
    // Stored counts outside 1-4 read as 0: 7 gives 0, 3 gives 3.
    return FOptions.RetryCount >= 1 && FOptions.RetryCount <= 4 ? FOptions.RetryCount : 0;
}

INT_PTR TTagOptionForm::ShowModalAt(HWND parent, int page) {
    // An out-of-range page falls back to the general page; FStartPage is reset afterwards so a
    // plain ShowModal opens the first page.
    FStartPage = page >= PageGeneral && page <= PageTag ? page : PageGeneral;
    const INT_PTR result = ShowModal(parent);
    FStartPage = PageGeneral;
    return result;
}

HWND TTagOptionForm::Control(int id) const {
    // Looks in the dialog first, then in each page that has a window; gives nullptr when no window
    // has the id.
    if (HWND h = Item(id)) return h;
    for (const TTabPage& page : FPages)
        if (page.Handle())
            if (HWND h = page.Item(id)) return h;
    return nullptr;
}

BOOL TTagOptionForm::OnInitDialog() {
    // The browser's owner is set here because the dialog window exists only now; OnDestroy clears
    // it.
    FBrowseForFolder1.Owner = Handle();
    HWND tabs = Item(IDC_TagOption_PageControl1);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    for (int i = 0; i < 3; ++i) {
        item.pszText = const_cast<wchar_t*>(PageCaptions[i]);
        TabCtrl_InsertItem(tabs, i, &item);
    }
    // The pages are created after the tabs are inserted; every page control below is reached
    // through Control.
    for (TTabPage& page : FPages) page.CreateOver(Handle(), tabs);

    for (const wchar_t* text : EncodingItems)
        ::SendMessageW(Control(IDC_TagOption_cbEncoding), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    for (const wchar_t* text : LanguageItems)
        ::SendMessageW(Control(IDC_cbLanguageSel), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    ::SetWindowTextW(Control(IDC_DescrMemo), Description);
    // The combo lists are filled first so that CB_SETCURSEL in OptionsToControls finds its items.
    OptionsToControls();

    // TabCtrl_SetCurSel sends no TCN_SELCHANGE, so the page is shown directly.
    TabCtrl_SetCurSel(tabs, FStartPage);
    ShowPage(FStartPage);
    FormShow();
    return FALSE;  // the focus is set
}

void TTagOptionForm::FormShow() {
    ::SetFocus(Item(IDC_TagOption_btnClose));
    // Cleared each time the dialog opens; only btnCloseClick sets it.
    FOKPressed = false;
}

void TTagOptionForm::OnDestroy() {
    // The pages go with the dialog; the settings stay in the model.
    FBrowseForFolder1.Owner = nullptr;
}

void TTagOptionForm::ShowPage(int index) {
    // Only the chosen page is visible; an index outside 0-2, such as -1 from a tab control with no
    // selection, hides all three.
    for (int i = 0; i < 3; ++i) ::ShowWindow(FPages[i].Handle(), i == index ? SW_SHOW : SW_HIDE);
}

bool TTagOptionForm::IsChecked(int id) const {
    return ::SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TTagOptionForm::Check(int id, bool checked) const {
    ::SendMessageW(Control(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TTagOptionForm::OptionsToControls() {
    FFillingControls = true;
    const TTagOptions& o = FOptions;
    // The enum's integer value picks the button: 1 checks IDC_rb_ThreeSec; a value outside 0-4
    // checks none.
    const int wait = static_cast<int>(o.WaitTime);
    for (int i = 0; i < 5; ++i) Check(WaitButtons[i], i == wait);
    // GetRetryCount maps bad values to 0, so exactly one retry button is checked.
    for (int i = 0; i < 5; ++i) Check(RetryButtons[i], i == GetRetryCount());
    for (int i = 0; i < 5; ++i) Check(DuplicateButtons[i], i == static_cast<int>(o.DuplicateRule));
    Check(IDC_cbShowOptionOnSearch, o.ShowOptionOnSearch);
    Check(IDC_cbIncSubFolder, o.IncSubFolder);
    Check(IDC_cbExcludeHasLyricsFile, o.ExcludeHasLyricsFile);
    Check(IDC_cbResearchOnFail, o.ResearchOnFail);
    Check(IDC_cbAutoSelect, o.AutoSelect);
    ::SendMessageW(Control(IDC_TagOption_cbEncoding), CB_SETCURSEL, o.Encoding, 0);
    Check(IDC_cbSaveInSpecified, o.SaveInSpecified);
    ::SetWindowTextW(Control(IDC_edSaveFolder), o.LyricsFolder.c_str());
    for (int i = 0; i < 3; ++i) Check(OverwriteButtons[i], i == static_cast<int>(o.OverwriteOption));
    ::SendMessageW(Control(IDC_cbLanguageSel), CB_SETCURSEL, o.LanguageSel, 0);
    Check(IDC_cbForGomAudio, o.GomAudio);
    FFillingControls = false;
}

// Every change counts at once: the model follows the controls.
void TTagOptionForm::ControlsToOptions() {
    // While the flag is set, or when there is no window, the model is not read back from the
    // controls.
    if (FFillingControls || !Handle()) return;
    TTagOptions& o = FOptions;
    // A radio group with no checked button leaves its option unchanged.
    if (const int wait = CheckedIndex(*this, WaitButtons); wait >= 0) o.WaitTime = static_cast<TWaitTime>(wait);
    if (const int retry = CheckedIndex(*this, RetryButtons); retry >= 0) o.RetryCount = retry;
    if (const int rule = CheckedIndex(*this, DuplicateButtons); rule >= 0)
        o.DuplicateRule = static_cast<TDuplicateRule>(rule);
    o.ShowOptionOnSearch = IsChecked(IDC_cbShowOptionOnSearch);
    o.IncSubFolder = IsChecked(IDC_cbIncSubFolder);
    o.ExcludeHasLyricsFile = IsChecked(IDC_cbExcludeHasLyricsFile);
    o.ResearchOnFail = IsChecked(IDC_cbResearchOnFail);
    o.AutoSelect = IsChecked(IDC_cbAutoSelect);
    const LRESULT encoding = ::SendMessageW(Control(IDC_TagOption_cbEncoding), CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives CB_ERR (-1) when nothing is selected; only 0-3 are stored.
    if (encoding >= 0 && encoding <= 3) o.Encoding = static_cast<int>(encoding);
    o.SaveInSpecified = IsChecked(IDC_cbSaveInSpecified);
    // The edit box itself is not bound, so typed text reaches the model only on the next bound
    // change.
    o.LyricsFolder = WindowText(Control(IDC_edSaveFolder));
    if (const int overwrite = CheckedIndex(*this, OverwriteButtons); overwrite >= 0)
        o.OverwriteOption = static_cast<TOverwriteOption>(overwrite);
    const LRESULT language = ::SendMessageW(Control(IDC_cbLanguageSel), CB_GETCURSEL, 0, 0);
    if (language >= 0 && language <= 3) o.LanguageSel = static_cast<int>(language);
    o.GomAudio = IsChecked(IDC_cbForGomAudio);
}

void TTagOptionForm::OptionClick() { ControlsToOptions(); }

// Bound to the four folder-search check boxes; the folder search reads them
// when it starts.
void TTagOptionForm::cbExcludeHasLyricsFileClick() { ControlsToOptions(); }

void TTagOptionForm::rb_WaitSecClick() {
    ControlsToOptions();
    // A WaitTimeMs of 0 or less is not sent, so the client keeps its previous timeout.
    if (const int ms = WaitTimeMs(); ms > 0) LyricsSetTimeout(static_cast<unsigned>(ms));
}

void TTagOptionForm::rb_RetryClick() {
    ControlsToOptions();
    // Sends the sanitised count, so a bad stored value reaches the client as 0.
    LyricsSetRetries(GetRetryCount());
}

namespace {

// A folder typed or kept, looked for by the name that reaches it.
bool FolderIsThere(const std::wstring& folder) {
    const TReachedPath reached = ReachFolder(folder);
    // Needs both a usable reached path and an existing directory.
    return reached.Usable() && DirectoryExists(reached.Path);
}

} // namespace

bool TTagOptionForm::BrowseSaveFolder(const std::wstring& startFolder) {
    FBrowseForFolder1.Path = startFolder;
    // Cancelling returns false and leaves the edit box unchanged.
    if (!FBrowseForFolder1.Execute()) return false;
    ::SetWindowTextW(Control(IDC_edSaveFolder), FBrowseForFolder1.Path.c_str());
    // The chosen folder is kept even when KeptPathReaches is false; the user only gets a warning.
    if (!KeptPathReaches(FBrowseForFolder1.Path))
        ShowMessageBox(Handle(), UnkeptFolderMessage(FBrowseForFolder1.Path), L"알림", MB_OK | MB_ICONWARNING);
    return true;
}

void TTagOptionForm::cbSaveInSpecifiedClick() {
    ControlsToOptions();
    // Unchecking needs nothing more, and a folder that already exists is accepted as it is.
    if (!IsChecked(IDC_cbSaveInSpecified)) return;
    if (FolderIsThere(WindowText(Control(IDC_edSaveFolder)))) return;
    // Cancelling leaves the box checked and the folder as it was.
    BrowseSaveFolder(ProgramFolderWithoutBackslash());
    // Read again so that a folder picked in the browser reaches the model.
    ControlsToOptions();
}

void TTagOptionForm::btnFolderSelClick() {
    const std::wstring current = WindowText(Control(IDC_edSaveFolder));
    std::wstring start;
    // The start is the current folder if it exists; otherwise the program folder when the box is
    // empty or the picker has no path yet; otherwise the picker's last folder. A vanished folder
    // typed after an earlier pick therefore starts at that earlier pick.
    if (FolderIsThere(current))
        start = current;
    else if (current.empty() || FBrowseForFolder1.Path.empty())
        start = ProgramFolderWithoutBackslash();
    else
        start = FBrowseForFolder1.Path;  // the picker's previous folder
    BrowseSaveFolder(start);
    ControlsToOptions();
}

void TTagOptionForm::btnCloseClick() {
    // FormShow clears this flag each time the dialog opens, so it tells whether this button closed
    // the dialog.
    FOKPressed = true;
    EndModal(IDOK);
}

bool TTagOptionForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    if (msg == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Only the tab control's selection change is handled; every other message goes on to
        // default handling.
        if (header->idFrom == IDC_TagOption_PageControl1 && header->code == TCN_SELCHANGE) {
            ShowPage(TabCtrl_GetCurSel(Item(IDC_TagOption_PageControl1)));
            result = TRUE;
            return true;
        }
    }
    return false;
}

} // namespace qv
