/*
 * Holds helpers shared by the tag dialogs and the behaviour of TInfoDialog and TCoverPage. The
 * helpers read .lrc lyrics and turn them into synchronised text, format numbers and durations,
 * build refusal and write-failure messages, handle memo lines, show shortened paths and run the
 * common file dialog. TInfoDialog builds tab pages, finds controls across them and decides how the
 * dialog closes; CloseAsking asks about unsaved changes unless the close was a cancel. TCoverPage
 * holds one decoded JPEG plus, after a load, the file bytes waiting to be written, and
 * UpdateControls keeps the buttons and size label in step with both.
 */
#include "tag_dialogs/InfoDialogCommon.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cwchar>

#include "base/AccessRefusal.h"
#include "base/MessageBoxes.h"
#include "base/PathText.h"
#include "base/ProgramFolder.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tag_dialogs/InfoDialogCommonRes.h"

namespace qv {

// ---------------------------------------------------------------------------
// .lrc helpers

void DecodeTextBuffer(const std::string& Buffer, int64_t StartPos, int64_t EndPos, std::wstring& Text,
                      uint8_t Mode) {
    // Text is cleared first, so every early return leaves it empty.
    Text.clear();
    if (StartPos < 0) StartPos = 0;
    // The range is inclusive and clamped to the buffer; e.g. StartPos 3 and EndPos 5 take three
    // bytes.
    if (EndPos >= static_cast<int64_t>(Buffer.size())) EndPos = static_cast<int64_t>(Buffer.size()) - 1;
    if (StartPos > EndPos) return;
    const std::string bytes = Buffer.substr(static_cast<size_t>(StartPos), static_cast<size_t>(EndPos - StartPos + 1));
    switch (Mode) {
    case LrcModeAnsi: Text = AnsiToWide(bytes); break;
    case LrcModeUtf16LE: Text = Utf16LEToWide(bytes); break;
    case LrcModeUtf16BE: Text = Utf16BEToWide(bytes); break;
    case LrcModeUtf8:
        // Invalid UTF-8 gives an empty line instead of a partly decoded one.
        if (!StrictUtf8ToWide(bytes, Text)) Text.clear();
        break;
    // An unknown mode leaves Text empty.
    default: break;
    }
}

namespace {

bool TwoDigits(const std::wstring& s, size_t at, int& value) {
    // The caller makes sure at + 1 lies inside the string; ParseLrcTimeTag checks the length
    // first.
    const wchar_t a = s[at], b = s[at + 1];
    if (a < L'0' || a > L'9' || b < L'0' || b > L'9') return false;
    value = (a - L'0') * 10 + (b - L'0');
    return true;
}

} // namespace

bool ParseLrcTimeTag(const std::wstring& Line, int& Time) {
    if (Line.size() < 10) return false;
    const bool negative = Line[0] == L'-';
    const std::wstring rest = negative ? Line.substr(1) : Line;
    // The tag has the fixed form [mm:ss.xx]: ten characters, with the brackets, colon and dot at
    // fixed places.
    if (rest.size() < 10 || rest[0] != L'[' || rest[3] != L':' || rest[6] != L'.' || rest[9] != L']') return false;
    int mm, ss, xx;
    if (!TwoDigits(rest, 1, mm) || !TwoDigits(rest, 4, ss) || !TwoDigits(rest, 7, xx)) return false;
    // The time is in hundredths of a second; e.g. [01:02.03] gives 6000 + 200 + 3 = 6203.
    int time = mm * 6000 + ss * 100 + xx;
    // A leading minus negates the time; "-[00:00.00]" stays zero.
    if (negative && time > 0) time = -time;
    Time = time;
    // A zero time counts only when text follows the tag, so a bare [00:00.00] is rejected even
    // though Time is already set.
    if (time == 0) return !Trim(rest.substr(10)).empty();
    return true;
}

bool HasValidLrcLines(const std::vector<std::wstring>& Lines) {
    int last = -1, count = 0;
    for (const std::wstring& line : Lines) {
        int time = 0;
        // Only non-negative, strictly increasing times count, and two such lines are enough to
        // make the file valid.
        if (ParseLrcTimeTag(line, time) && time >= 0 && time > last) {
            last = time;
            if (++count >= 2) return true;
        }
    }
    return false;
}

TLrcReadResult ReadLrcFile(const std::wstring& FileName, std::vector<std::wstring>& Lines) {
    Lines.clear();
    std::string buffer;
    try {
        TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
        const int64_t size = file.Size();
        // A file under ten bytes cannot hold one time tag and is ignored; MaxLrcFileSize caps the
        // buffer.
        if (size < 10) return TLrcReadResult::Ignored;
        if (size > MaxLrcFileSize) return TLrcReadResult::TooLarge;
        buffer.resize(static_cast<size_t>(size));
        // A short read, or any exception while opening or reading, gives Ignored rather than an
        // error.
        if (file.Read(buffer.data(), buffer.size()) != static_cast<int64_t>(buffer.size())) return TLrcReadResult::Ignored;
    } catch (...) {
        return TLrcReadResult::Ignored;
    }
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(buffer[i]); };
    uint8_t mode = LrcModeAnsi;
    size_t start = 0;
    // Bytes 0 to 2 are inside the buffer because the size is at least ten. A byte order mark
    // chooses the decoding and is skipped; without one the text is read as ANSI.
    if (byte(0) == 0xFE && byte(1) == 0xFF) {
        mode = LrcModeUtf16BE;
        start = 2;
    } else if (byte(0) == 0xFF && byte(1) == 0xFE) {
        mode = LrcModeUtf16LE;
        start = 2;
    } else if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        mode = LrcModeUtf8;
        start = 3;
    }
    // A line ends at LF; a CR right before it belongs to the break. UTF-16
    // text is searched character by character.
    const bool wide = mode == LrcModeUtf16LE || mode == LrcModeUtf16BE;
    const size_t unit = wide ? 2 : 1;
    // Code units are assembled in the file's byte order so LF and CR are found in either UTF-16
    // form; e.g. LF is the bytes 0A 00 in little-endian.
    const auto charAt = [&](size_t i) -> unsigned {
        if (!wide) return byte(i);
        return mode == LrcModeUtf16LE ? byte(i) | (byte(i + 1) << 8) : (byte(i) << 8) | byte(i + 1);
    };
    std::wstring text;
    size_t lineStart = start;
    // The loop stops before a final odd byte in UTF-16, since i + unit must stay within the size.
    for (size_t i = start; i + unit <= buffer.size(); i += unit) {
        if (charAt(i) != 0x0A) continue;
        size_t end = i;
        // A CR is dropped only when it lies inside the current line, so an empty line between two
        // LFs stays empty.
        if (end >= lineStart + unit && charAt(end - unit) == 0x0D) end -= unit;
        // end is exclusive here, so end - 1 is the last byte; an empty line gives StartPos >
        // EndPos and an empty string.
        DecodeTextBuffer(buffer, static_cast<int64_t>(lineStart), static_cast<int64_t>(end) - 1, text, mode);
        Lines.push_back(text);
        lineStart = i + unit;
    }
    // Text after the last LF becomes a final line; a file that ends in LF adds none.
    if (lineStart < buffer.size()) {
        DecodeTextBuffer(buffer, static_cast<int64_t>(lineStart), static_cast<int64_t>(buffer.size()) - 1, text, mode);
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, L"\r\n") == 0) text.resize(text.size() - 2);
        Lines.push_back(text);
    }
    return TLrcReadResult::Read;
}

std::wstring LrcToSyncText(const std::vector<std::wstring>& Lines, bool AddLineFeed) {
    std::wstring text;
    int last = -1;
    for (size_t i = 0; i < Lines.size(); ++i) {
        const std::wstring& line = Lines[i];
        int time = 0;
        // A line is skipped when it has no valid tag, a negative time, a time not after the last
        // one kept, or a leading minus.
        if (!ParseLrcTimeTag(line, time) || time < 0 || time <= last || line[0] == L'-') continue;
        last = time;
        // The two-digit hundredths become a three-digit millisecond field: "[01:02.03]text"
        // becomes "[01:02:030]text".
        std::wstring entry = line.substr(0, 6) + L":" + line.substr(7, 2) + L"0]" + line.substr(10);
        // A line feed follows each kept entry except the one taken from the last source line.
        if (AddLineFeed && i + 1 < Lines.size()) entry += L'\n';
        text += entry;
    }
    return text;
}

std::wstring Thousands(int64_t value) {
    // Zero gives an empty string, not "0".
    if (value == 0) return {};
    std::wstring digits = std::to_wstring(value < 0 ? -value : value);
    // Commas go in from the right every three digits: 1234567 becomes "1,234,567".
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), L",");
    return value < 0 ? L"-" + digits : digits;
}

std::wstring FormatDuration(int64_t Milliseconds) {
    // Negative durations show as zero.
    const int64_t ms = Milliseconds < 0 ? 0 : Milliseconds;
    wchar_t buffer[64];
    const long long s = static_cast<long long>((ms % 60000) / 1000);
    // From one hour on, hours are shown; e.g. 3725000 ms gives 1 hour, 02 minutes, 05 seconds.
    if (ms >= 3600000)
        std::swprintf(buffer, 64, L"%lld시간 %2.2lld분 %2.2lld초", static_cast<long long>(ms / 3600000),
                      static_cast<long long>((ms % 3600000) / 60000), s);
    else
        std::swprintf(buffer, 64, L"%lld분 %2.2lld초", static_cast<long long>(ms / 60000), s);
    return buffer;
}

void ShowInvalidLrcFile(HWND owner) {
    ShowMessageBox(owner, L"유효한 가사화일이 아닙니다.", L"확인", MB_OK | MB_ICONINFORMATION);
}

namespace {

std::wstring RefusalText(const TRefusal& refusal, const std::wstring& path, const TTagSave& save) {
    // The held-open text is used when there is no specific refusal or the refusal is that the file
    // is held open; otherwise the refusal is explained around the What text.
    if (!save.Held.empty() && (!refusal || refusal.Reason == TRefusalReason::HeldOpen)) return save.Held;
    return refusal ? RefusalMessage(save.What, path, refusal) : save.What;
}

} // namespace

std::wstring RefusalBeforeWrite(const std::wstring& Path, const TTagSave& Save) {
    TRefusal refusal = ChangeRefusal(Path, Save.WriterClearsReadOnly);
    // The folder is checked only when the file itself is not refused and the writer builds its
    // output beside the file.
    if (!refusal && Save.BuildsBeside) refusal = FolderWriteRefusal(ExtractFilePath(Path));
    // An empty string means no refusal applies.
    return refusal ? RefusalText(refusal, Path, Save) : std::wstring();
}

std::wstring WriteFailureMessage(const std::wstring& Path, const TTagSave& Save, DWORD Error) {
    // Where the writer clears the attribute, the file refuses only what the
    // writer could not get past; then the folder and the error tell why.
    TRefusal refusal = Save.WriterClearsReadOnly ? FileWriteRefusal(Path, true) : TRefusal{};
    // Otherwise the failure is explained from the path, whether the read-only attribute still
    // matters, and the Windows error code.
    if (!refusal) refusal = SaveRefusal(Path, !Save.WriterClearsReadOnly, Error);
    return RefusalText(refusal, Path, Save);
}

// ---------------------------------------------------------------------------
// Window helpers

std::vector<std::wstring> MemoLines(HWND memo) {
    std::vector<std::wstring> lines;
    const std::wstring text = WindowText(memo);
    size_t from = 0;
    // Lines are split on CR LF only; a text ending in CR LF gives no trailing empty line, and an
    // empty text gives no lines.
    while (from < text.size()) {
        const size_t at = text.find(L"\r\n", from);
        if (at == std::wstring::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    return lines;
}

void SetMemoLines(HWND memo, const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += L"\r\n";
        text += lines[i];
    }
    ::SetWindowTextW(memo, text.c_str());
}

std::wstring TagToMemoText(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone LF gets a CR in front, as a multi-line edit needs; existing CR LF pairs are kept
        // as they are.
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out += L'\r';
        out += text[i];
    }
    return out;
}

std::wstring MemoToTagText(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')) out += text[i];
    return out;
}

void ShowShortenedPath(HWND edit, const std::wstring& reachedPath) {
    // A folder reached by its short name ("WHAT~QG4") is shown by its real one.
    const std::wstring path = PathFromDialog(reachedPath);
    UniqueDC dc(::CreateCompatibleDC(nullptr));
    // Without a memory DC, the full path is shown unshortened.
    if (!dc) {
        ::SetWindowTextW(edit, path.c_str());
        return;
    }
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(edit, WM_GETFONT, 0, 0));
    RECT rc{};
    ::GetClientRect(edit, &rc);
    std::wstring shown;
    {
        // The edit's font, or the default GUI font when the edit has none, is selected for
        // measuring and deselected before the text is set.
        ScopedSelectObject select(dc.get(), font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(DEFAULT_GUI_FONT));
        // Six pixels of the client width are left for the edit's margins.
        shown = MinimizeName(path, dc.get(), rc.right - rc.left - 6);
    }
    ::SetWindowTextW(edit, shown.c_str());
}

FileDialogAnswer AskFileName(const FileDialogRequest& request) {
    FileDialogAnswer answer;
    // When AnswerFileDialog supplies an answer, the real dialog is not shown.
    if (AnswerFileDialog(request, answer)) return answer;
    std::wstring filter = request.Filter;
    // The "|"-separated filter becomes the NUL-separated list the dialog expects, ended by two
    // extra NULs.
    for (wchar_t& c : filter)
        if (c == L'|') c = L'\0';
    filter.append(2, L'\0');
    // Folders such as "R.E.M." reach the real dialog in their short form.
    std::wstring name = PathForDialog(request.FileName);
    const std::wstring initialDir = PathForDialog(request.InitialDir);
    // The buffer holds up to 32768 characters for the chosen path, and the dialog writes into it.
    name.resize(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = request.Owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = static_cast<DWORD>(request.FilterIndex);
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    ofn.lpstrTitle = request.Title.empty() ? nullptr : request.Title.c_str();
    ofn.lpstrDefExt = request.DefaultExt.empty() ? nullptr : request.DefaultExt.c_str();
    // Save dialogs ask before overwriting and need an existing folder; open dialogs need an
    // existing file.
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY |
                (request.Save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST);
    const BOOL ok = request.Save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
    // Cancel or a dialog error returns an answer with Ok false.
    if (!ok) return answer;
    answer.FileName = PathFromDialog(name.c_str());
    // When the user declines the extra replace confirmation, the answer has no file name and Ok
    // stays false.
    if (request.Save && !ConfirmReplacingWhatTheDialogMissed(request.Owner, request.Title, answer.FileName)) {
        answer.FileName.clear();
        return answer;
    }
    answer.Ok = true;
    answer.FilterIndex = static_cast<int>(ofn.nFilterIndex);
    return answer;
}

// ---------------------------------------------------------------------------
// The contract

void TInfoDialog::CreateTabPages(int tabsId, std::initializer_list<const wchar_t*> captions) {
    HWND tabs = Item(tabsId);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    for (const wchar_t* caption : captions) {
        item.pszText = const_cast<wchar_t*>(caption);
        // Tabs are appended in caption order; each page in FPages is then created over the tab
        // control.
        TabCtrl_InsertItem(tabs, TabCtrl_GetItemCount(tabs), &item);
    }
    for (TTabPage* page : FPages) page->CreateOver(Handle(), tabs);
}

void TInfoDialog::ShowTabPage(int tabsId, int index) {
    TabCtrl_SetCurSel(Item(tabsId), index);
    // Exactly one page is shown: the one whose position in FPages equals index.
    for (size_t i = 0; i < FPages.size(); ++i)
        ::ShowWindow(FPages[i]->Handle(), static_cast<int>(i) == index ? SW_SHOW : SW_HIDE);
}

// Controls of the dialog itself are found first, then those of each page in FPages order; the
// result is nullptr when none has the id.
HWND TInfoDialog::Ctl(int id) const {
    if (HWND h = Item(id)) return h;
    for (const TDialog* page : FPages)
        if (HWND h = page->Item(id)) return h;
    return nullptr;
}

void TInfoDialog::CloseCancelled() {
    // Marking the close as a cancel stops CloseAsking from asking about unsaved changes.
    FClosedByCancel = true;
    EndModal(IDCANCEL);
}

void TInfoDialog::CloseAsking() {
    // A No answer keeps the dialog open; with nothing unsaved it closes with IDOK without asking.
    if (!FClosedByCancel && HasUnsavedChanges() &&
        ShowMessageBox(Handle(), UnsavedQuestion(), UnsavedCaption(), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    EndModal(IDOK);
}

void TInfoDialog::CloseSaved() { EndModal(IDOK); }

bool TInfoDialog::RefusedBeforeSave(const TTagSave& Save, const wchar_t* Caption, UINT Type) {
    const std::wstring text = RefusalBeforeWrite(FStreamName, Save);
    // Nothing is shown when no refusal applies.
    if (text.empty()) return false;
    ShowMessageBox(Handle(), text, Caption, Type);
    return true;
}

bool TInfoDialog::CloseIfUnreadable() {
    const TRefusal refusal = ReadRefusal(FStreamName);
    if (!refusal) return false;
    ShowMessageBox(Handle(), RefusalMessage(L"태그 정보를 읽을 수 없습니다.", FStreamName, refusal), L"확인",
                   MB_OK | MB_ICONERROR);
    // The close is a cancel, so no unsaved-changes question follows.
    CloseCancelled();
    return true;
}

void TInfoDialog::OnUnboundCommand(int id, UINT code, HWND control) {
    // The close box and Esc arrive as IDCANCEL: the window's own close.
    if (id == IDCANCEL) CloseAsking();
}

// ---------------------------------------------------------------------------
// The cover page

namespace {
constexpr wchar_t PictureFilter[] = L"All  Surpported Format (*.jpg;*.jpeg;)|*.jpg;*.jpeg;";
constexpr wchar_t SavePictureFilter[] = L"JPEG (*.jpg)|*.jpg";
} // namespace

TCoverPage::TCoverPage(const TCoverPageStyle& style) : TTabPage(L"COVERPAGE"), FStyle(style) {
    static const TBind<TCoverPage> table[] = {
        {IDC_btnLoad, BN_CLICKED, &TCoverPage::btnLoadClick},
        {IDC_btnSaveTo, BN_CLICKED, &TCoverPage::btnSaveToClick},
        {IDC_btnDelete, BN_CLICKED, &TCoverPage::btnDeleteClick},
    };
    BindCommands(this, table);
}

BOOL TCoverPage::OnInitDialog() {
    SetItemText(IDC_btnLoad, FStyle.LoadCaption);
    SetItemText(IDC_btnSaveTo, FStyle.SaveToCaption);
    UpdateControls();
    // Returning FALSE keeps the page from setting the default focus.
    return FALSE;
}

bool TCoverPage::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    // The picture control is owner-drawn: the button face colour is painted first, then the image
    // over it.
    if (msg == WM_DRAWITEM && wParam == IDC_TagPic) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        ::FillRect(item->hDC, &item->rcItem, ::GetSysColorBrush(COLOR_BTNFACE));
        FImage.Draw(item->hDC, item->rcItem);
        result = TRUE;
        return true;
    }
    if (msg == WM_COMMAND) {
        const int id = LOWORD(wParam);
        if (id == IDC_btnLoad || id == IDC_btnSaveTo || id == IDC_btnDelete) return false;  // our own table
    }
    return TTabPage::HandleMessage(msg, wParam, lParam, result);
}

void TCoverPage::UpdateControls() {
    // Before the page window exists there are no controls to update.
    if (!Handle()) return;
    if (FImage.Empty()) {
        SetItemText(IDC_lblAttribute, L"");
        ::ShowWindow(Item(IDC_lblAttribute), SW_HIDE);
    } else {
        SetItemText(IDC_lblAttribute, std::to_wstring(FImage.Width()) + L" x " + std::to_wstring(FImage.Height()));
        ::ShowWindow(Item(IDC_lblAttribute), SW_SHOWNA);
    }
    // Save-to needs a picture; when the style forbids saving a loaded picture, it also needs no
    // bytes to be pending.
    EnableItem(IDC_btnSaveTo, !FImage.Empty() && (FStyle.SaveLoadedPicture || FPictureData.empty()));
    EnableItem(IDC_btnLoad, FButtonsEnabled);
    // Nothing to delete without a picture.
    EnableItem(IDC_btnDelete, FButtonsEnabled && !FImage.Empty());
    ::InvalidateRect(Item(IDC_TagPic), nullptr, TRUE);
}

bool TCoverPage::ShowPicture(const std::string& bytes) {
    TJPEGImage image;
    if (!image.LoadFromBytes(bytes)) return false;
    FImage = std::move(image);
    // A picture shown from the file has no pending bytes, so it does not count as a change.
    FPictureData.clear();
    UpdateControls();
    return true;
}

void TCoverPage::ClearPicture() {
    FImage.Clear();
    FPictureData.clear();
    UpdateControls();
}

void TCoverPage::ClearPictureData() {
    FPictureData.clear();
    UpdateControls();
}

void TCoverPage::EnableButtons(bool enabled) {
    FButtonsEnabled = enabled;
    UpdateControls();
}

void TCoverPage::btnLoadClick() {
    FileDialogRequest request;
    request.Owner = Handle();
    request.Filter = PictureFilter;
    const FileDialogAnswer answer = AskFileName(request);
    if (!answer.Ok) return;
    TJPEGImage image;
    // Only files that decode as JPEG are accepted.
    if (!image.LoadFromFile(answer.FileName)) {
        ShowMessageBox(Handle(), L"JPEG 형식의 그림만 지원합니다.", L"확인", MB_OK | MB_ICONINFORMATION);
        return;
    }
    FImage = std::move(image);
    // The file's own bytes wait to be written: no decode and re-encode.
    FPictureData = FImage.Bytes();
    UpdateControls();
    // OnChange fires only for the user's load and delete, not for ShowPicture or ClearPicture.
    if (OnChange) OnChange();
}

void TCoverPage::btnSaveToClick() {
    if (FImage.Empty()) return;
    FileDialogRequest request;
    request.Save = true;
    request.Owner = Handle();
    request.Filter = SavePictureFilter;
    const FileDialogAnswer answer = AskFileName(request);
    if (!answer.Ok) return;
    // If the write fails, the user sees an error message.
    if (!FImage.SaveToFile(answer.FileName))
        ShowMessageBox(Handle(), L"그림 화일을 저장할 수 없습니다.", L"에러", MB_OK | MB_ICONERROR);
}

void TCoverPage::btnDeleteClick() {
    // Delete clears the image and any pending bytes; CheckForChanges2 sees this as a change only
    // when a picture from the file was shown.
    ClearPicture();
    if (OnChange) OnChange();
}

} // namespace qv
