/*
 * Implements a candidate-choice dialog whose values live in the object and are copied into the
 * controls only while its window exists. LoadFileInfo reads artist and title from the file's tag
 * and keeps them when the title is not empty. SearchLyrics runs the title search and fills the
 * list items and display lines from Results(). ChooseLyrics then either tries candidates
 * automatically or shows the dialog, after which ALyricsSeleted hands over the last displayed
 * candidate only if one was taken. SetLyricSource swaps the result store and the search, which
 * tests use.
 */
#include "app/LyricsSel.h"

#include <windows.h>

#include <memory>

#include "app/CandidateChoice.h"
#include "app/Forms.h"
#include "app/LyricText.h"
#include "app/LyricsSearch2.h"
#include "app/LyricsSelRes.h"
#include "app/SingleSearch.h"
#include "base/CachedFileStream.h"
#include "base/PathText.h"
#include "base/Handles.h"
#include "base/MessageBoxes.h"
#include "base/ProgramFolder.h"
#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "tags/FLACfile.h"
#include "tags/OggVorbis.h"
#include "tags/WMATagIO.h"

namespace qv {

namespace {

// A null field from the MP3 info becomes an empty string instead of being passed to the string
// constructor.
std::wstring TextOf(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// Owner for message boxes and the modal dialog; null while no main form exists.
HWND MainWindow() { return LyricsSearchForm ? LyricsSearchForm->Handle() : nullptr; }

// nullptr as instance loads a system cursor; the wait cursor is shown around the blocking search.
void SetCursorShape(LPCWSTR shape) { ::SetCursor(::LoadCursorW(nullptr, shape)); }

// A WMA file's header, read through a stream of our own: the WMA unit's
// reading by name says itself when the file is missing, and a file gone
// since its folder was listed is no error here. A file another program
// holds for a moment is tried once more, as the WMA unit's reading does.
bool ReadWmaHeader(const std::wstring& fileName, TWMAProperty& wma) {
    std::unique_ptr<TCachedFileStream> file;
    // The lambda opens the stream; a false result means the file could not be opened even after
    // the retry, so no header is read.
    if (!OpenWmaWithRetry([&] { file = std::make_unique<TCachedFileStream>(fileName); })) return false;
    // A read that succeeds still needs the reader's own Valid flag before artist and title are
    // trusted.
    return ReadWmaFile(*file, wma) && wma.Valid;
}

} // namespace

TLyricsSelForm::TLyricsSelForm() : TDialog(L"LYRICSSELFORM") {
    // Maps control id plus notification code to a handler; the table is static, so every instance
    // shares it, and commands not listed reach OnUnboundCommand.
    static const TBind<TLyricsSelForm> bindings[] = {
        {IDC_LyricsSel_btnOK, BN_CLICKED, &TLyricsSelForm::btnOKClick},
        {IDC_LyricsSel_btnCancel, BN_CLICKED, &TLyricsSelForm::btnCancelClick},
        {IDC_LyricsSel_cbLyricsList, CBN_SELCHANGE, &TLyricsSelForm::cbLyricsListChange},
        {IDC_LyricsSel_cbStopSearch, BN_CLICKED, &TLyricsSelForm::cbStopSearchClick},
    };
    BindCommands(this, bindings);
}

void TLyricsSelForm::SetLyricSource(TLyricResults* Results, TTitleSearch Search) {
    // Kept as a plain pointer, so the caller keeps the result store alive while this form uses it.
    FResults = Results;
    FSearch = std::move(Search);
}

// Looked up on every use, so a later SetLyricSource takes effect at once; with no store set, the
// lyrics client's shared results are used.
TLyricResults& TLyricsSelForm::Results() const { return FResults ? *FResults : LyricsClientResults(); }

void TLyricsSelForm::ShowInfoMessage(const std::wstring& text) const {
    // The automatic path runs with no window open, so the main window owns the message then.
    ShowMessageBox(Handle() ? Handle() : MainWindow(), text, L"알림", MB_OK | MB_ICONINFORMATION);
}

void TLyricsSelForm::LoadFileInfo(const std::wstring& FileName, TFileInfo& Info) {
    // Cleared first, so every early return leaves Valid false and all fields empty.
    Info = TFileInfo{};
    // A file gone since the folder was listed (renamed, moved or deleted
    // meanwhile) is no invalid file: no message; the folder search skips it.
    const auto invalid = [&](const wchar_t* text) {
        if (FileExists(FileName)) ShowInfoMessage(text);
    };
    // The type comes from the extension alone; an unsupported one falls through to the silent
    // return below.
    const TFileType type = FileTypeOf(FileName);
    if (type == TFileType::FLAC) {
        TFLACfile flac;
        if (!flac.ReadFromFile(FileName) || !flac.Valid()) {
            invalid(L"유효한 FLAC 파일이 아닙니다.");
            return;
        }
        Info.Artist = flac.Artist;
        Info.Title = flac.Title;
    } else if (type == TFileType::WMA) {
        TWMAProperty wma;
        if (!ReadWmaHeader(FileName, wma)) {
            invalid(L"유효한 WMA 파일이 아닙니다.");
            return;
        }
        Info.Artist = wma.Tag.Author;
        Info.Title = wma.Tag.Title;
    } else if (type == TFileType::OGG) {
        TOggVorbis ogg;
        if (!ogg.ReadFromFile(FileName) || !ogg.Valid()) {
            invalid(L"유효한 OGG 파일이 아닙니다.");
            return;
        }
        Info.Artist = ogg.Artist;
        Info.Title = ogg.Title;
    } else if (type == TFileType::MP3) {
        TLyricsMp3Info mp3;
        LyricsGetMp3Info(mp3, FileName.c_str());
        // The MP3 info reports a readable file only when Valid is exactly 1.
        if (mp3.Valid != 1) {
            invalid(L"유효한 MP3 파일이 아닙니다.");
            return;
        }
        Info.Artist = TextOf(mp3.Artist);
        Info.Title = TextOf(mp3.Title);
    } else {
        return;
    }
    Info.FilePath = FileName;
    Info.FileType = type;
    // A readable file with an empty title keeps path and type in Info, stays not Valid, and leaves
    // the form's previous file, artist and title unchanged.
    if (Info.Title.empty()) return;
    FFilePath = FileName;
    FArtist = Info.Artist;
    FTitle = Info.Title;
    Info.Valid = true;
}

int TLyricsSelForm::SearchLyrics(const std::wstring& Artist, const std::wstring& Title) {
    // The key line is built from the values stored by LoadFileInfo, not from the parameters, which
    // go to the search.
    FKeyText = TitleSearchKey(FArtist, FTitle);
    // The client escapes "&", "<" and ">" itself; escaping here too would
    // send "&amp;amp;".
    SetCursorShape(IDC_WAIT);
    const int status = FSearch ? FSearch(Artist, Title) : LyricsSearchByTitle(Artist.c_str(), Title.c_str());
    SetCursorShape(IDC_ARROW);
    (void)status;
    // The search's status is not used: success is judged only by how many results the store now
    // holds.
    const int count = Results().Count();
    // With no results, 0 is returned and the list, count text and display keep what an earlier
    // search put there.
    if (count <= 0) return 0;
    // Candidate 0 is shown before the list is built, so DisplayLines is ready even while the
    // window is closed.
    DisplayLyricsInfo(0);
    FListItems.clear();
    for (int i = 0; i < count; ++i) {
        TLyricResultInfo info;
        Results().Info(i, info);
        FListItems.push_back(ResultListItem(info));
    }
    // Selects the first entry, matching the candidate just displayed.
    FListIndex = 0;
    FNumLyrics = std::to_wstring(count);
    RefreshControls();
    return count;
}

void TLyricsSelForm::DisplayLyricsInfo(int Index) {
    TLyricResults& results = Results();
    const int count = results.Count();
    // An index outside the results is ignored and the previous display stays.
    if (count < 1 || Index < 0 || Index >= count) return;
    FChosenInfo = TLyricResultInfo{};
    results.Info(Index, FChosenInfo);
    FChosenLyric.clear();
    results.Lyric(Index, FChosenLyric);
    // The display is the key line, the album line and a blank line, followed by the lyric's own
    // lines.
    FDisplayLines = {L"검색 키 >> " + FKeyText, L"앨범명 : " + FChosenInfo.Album, L" "};
    for (std::wstring& line : LyricDisplayLines(FChosenLyric)) FDisplayLines.push_back(std::move(line));
    FillDisplay();
}

void TLyricsSelForm::FillDisplay() const { SetListBoxLines(Item(IDC_LyricsSel_DisplayMemo), FDisplayLines); }

void TLyricsSelForm::AutoSelectALyrics() {
    // Cleared first, so when no candidate passes, ALyricsSeleted reports nothing chosen.
    FLyricChosen = false;
    const int n = static_cast<int>(FListItems.size());
    // Each candidate is tried once: with random repeats a single good one
    // among a few was often never tried.
    for (int index : RandomTryOrder(n)) {
        // Displaying a candidate also loads it into FChosenInfo and FChosenLyric, so the one that
        // passes is already the chosen one. Example: with n = 3 and order 2, 0, 1, if 2 fails and
        // 0 passes, FListIndex becomes 0 and candidate 0 is handed over.
        DisplayLyricsInfo(index);
        if (IsWellTimedCandidate(FDisplayLines)) {
            FListIndex = index;
            FLyricChosen = true;
            return;
        }
    }
}

void TLyricsSelForm::ChooseLyrics(bool Automatic) {
    if (Automatic)
        AutoSelectALyrics();
    else
        ShowModal(MainWindow());
}

bool TLyricsSelForm::ALyricsSeleted(TLyricResultInfo& Info, std::wstring& Text) {
    if (!FLyricChosen) return false;
    Info = FChosenInfo;
    Text = FChosenLyric;
    return true;
}

void TLyricsSelForm::SetStopSearch(bool Checked) {
    FStopSearch = Checked;
    // The check box is updated only when Item gives a handle, that is, while the window exists.
    if (HWND box = Item(IDC_LyricsSel_cbStopSearch)) ::SendMessageW(box, BM_SETCHECK, Checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

BOOL TLyricsSelForm::OnInitDialog() {
    // Resets the choice before the stored values are written into the new controls.
    FormShow();
    RefreshControls();
    return TRUE;
}

void TLyricsSelForm::RefreshControls() const {
    // Without a window nothing is written; the values are kept for the next time it opens.
    if (!Handle()) return;
    HWND file = Item(IDC_LyricsSel_edFile);
    RECT rc{};
    ::GetClientRect(file, &rc);
    // The path is measured with the edit's own font selected into a memory DC; the inner scope
    // puts the old font back before the DC is freed, and 6 pixels are left as margin.
    UniqueDC dc(::CreateCompatibleDC(nullptr));
    {
        ScopedSelectObject font(dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(file, WM_GETFONT, 0, 0)));
        SetItemText(IDC_LyricsSel_edFile, MinimizeName(FFilePath, dc.get(), rc.right - rc.left - 6));
    }
    SetItemText(IDC_LyricsSel_edArtist, FArtist);
    SetItemText(IDC_LyricsSel_edTitle, FTitle);
    SetItemText(IDC_LyricsSel_edNumLyrics, FNumLyrics);
    HWND list = Item(IDC_LyricsSel_cbLyricsList);
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (const std::wstring& item : FListItems)
        ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(FListIndex), 0);
    FillDisplay();
    ::SendMessageW(Item(IDC_LyricsSel_cbStopSearch), BM_SETCHECK, FStopSearch ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TLyricsSelForm::FormShow() { FLyricChosen = false; }

void TLyricsSelForm::btnOKClick() {
    // Takes the candidate currently displayed, which follows the list selection.
    FLyricChosen = true;
    EndModal(IDOK);
}

void TLyricsSelForm::btnCancelClick() { EndModal(IDCANCEL); }

void TLyricsSelForm::cbStopSearchClick() {
    FStopSearch = ::SendMessageW(Item(IDC_LyricsSel_cbStopSearch), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TLyricsSelForm::cbLyricsListChange() {
    HWND list = Item(IDC_LyricsSel_cbLyricsList);
    // With one entry or none there is nothing else to show.
    if (::SendMessageW(list, CB_GETCOUNT, 0, 0) <= 1) return;
    const int index = static_cast<int>(::SendMessageW(list, CB_GETCURSEL, 0, 0));
    if (index < 0) return;
    FListIndex = index;
    // The result store may have been emptied by another search after the list was filled: with 0
    // results the user is told to search again, and with fewer results than the index nothing is
    // shown.
    const int count = Results().Count();
    if (count > index)
        DisplayLyricsInfo(index);
    else if (count == 0)
        ShowMessageBox(Handle(), L"이전 검색자료가 삭제되어 다시 검색하여야 합니다.", L"확인",
                       MB_OK | MB_ICONINFORMATION);
}

void TLyricsSelForm::OnUnboundCommand(int id, UINT code, HWND control) {
    // The close box and Escape: nothing is taken.
    if (id == IDCANCEL) btnCancelClick();
}

} // namespace qv
