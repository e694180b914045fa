// The main window: single-file search on the first page, folder batch on the
// second, the lyric display with its timing offset, and the commands that
// save lyrics. Holds the state the workflow shares (busy flag, opened file,
// last search).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/FolderPage.h"
#include "app/LyricResults.h"
#include "app/OpenedFile.h"
#include "app/PeerRequests.h"
#include "base/TabPage.h"
#include "base/Component.h"
#include "base/Dialog.h"

namespace qv {

class TSpinEdit2;
class TSaveDialog1;
class TZVOpenDialog;

class TLyricsSearchForm : public TDialog {
public:
    static constexpr uint32_t ProgramVersionValue = 0x01000001;  // 1.0.0.1, one byte per part

    TLyricsSearchForm();
    ~TLyricsSearchForm() override;

    // FormCreate: builds the window and its pages (hidden).
    bool FormCreate();
    // Shows the window; the first time runs FormShow.
    void Show();
    // FormClose: refused while SearchBusy; otherwise stops the client, stores
    // the position and ends the message loop. Returns whether it closed.
    bool Close();
    // FormDestroy and the window's end.
    void Destroy();

    void SetBusy(bool busy);
    bool SearchBusy() const { return FSearchBusy; }
    bool ClientStarted() const { return FClientStarted; }
    uint32_t ProgramVersion() const { return FProgramVersion; }
    const std::wstring& CurrentFolder() const { return FCurrentFolder; }
    const std::wstring& LastFolder() const { return FLastFolder; }
    // The folder page's folder, shown shortened in edFolder.
    void SetLastFolder(const std::wstring& folder);
    TFolderPage& FolderPage() { return FTabFolder; }

    // A peer's request is served: no message boxes of the workflow.
    bool SilentMode() const { return FSilentMode; }
    void SetSilentMode(bool silent) { FSilentMode = silent; }

    // Opening a file. btnFileSelClick is the "열기" button; a peer's request
    // calls SetupOpenedFileInfo with ShowTagLyrics false. Opened tells
    // whether the file is now the opened file (an invalid or unsupported
    // file leaves the previous one in place).
    void btnFileSelClick();
    // The information dialog of the opened file, and of the tree's file.
    void btnTagEditClick();
    void menuTagEditClick();
    void SetupOpenedFileInfo(const std::wstring& FileName, bool ShowTagLyrics, bool& Opened);
    const std::wstring& OpenedFile() const { return FOpenedFile; }
    const std::wstring& ShownFile() const { return FShownFile; }
    TFileType OpenedFileType() const { return FOpened.Type; }
    int64_t AudioDataOffset() const { return FOpened.AudioDataOffset; }
    const std::wstring& TagArtist() const { return FOpened.Artist; }
    const std::wstring& TagTitle() const { return FOpened.Title; }
    // The main window's format readers (the tag dialogs are given these).
    TAudioReaders& Readers() { return FReaders; }

    // Synchronised lyrics stored in the opened file, listed in cbLyricsList
    // while TagLyricsListed (at most MaxStoredLyrics).
    bool TagLyricsListed() const { return FTagLyricsListed; }
    const std::wstring& TagLyricsFile() const { return FTagLyricsFile; }
    const std::vector<TStoredLyric>& TagLyrics() const { return FTagLyrics; }

    // The searches: SenderId IDC_btnSearchByTitle searches by artist and
    // title, any other by the opened file's audio checksum. LastResultCount
    // is the outcome (results, or 0 and below for none).
    void btnSearchClick(int SenderId);
    int LastResultCount() const { return FLastResultCount; }
    // What the savers use after a search: the artist and title to name the
    // lyric by, and the file to save into the tag of (may be empty).
    const std::wstring& ResultArtist() const { return FResultArtist; }
    const std::wstring& ResultTitle() const { return FResultTitle; }
    const std::wstring& ResultTargetFile() const { return FResultTargetFile; }
    bool SearchedByTitle() const { return FSearchedByTitle; }
    // Enter pressed in the window (the form sees keys first): true when it
    // was used here (Key is then 0).
    bool FormKeyPress(wchar_t& Key);
    // The hidden "Hash Test" button.
    void btnTestClick();

    // A peer's request: opens Path and searches it by its audio checksum
    // without message boxes, as if the user had; returns the number of
    // results, 0 or below when none (busy, no such file, not valid).
    int SearchRequestedFile(const std::wstring& Path);

    // Any control of the form or its pages, by id.
    HWND Control(int id) const;
    std::wstring ControlText(int id) const;

    // The lyric display. Results come from the lyrics client unless
    // SetLyricResults put others in its place (nullptr: the client again).
    void SetLyricResults(TLyricResults* results);
    TLyricResults& LyricResults() const;
    // Shows result Index of the last search as display lines, offset reset;
    // false when there is no such result.
    bool ShowLyric(int Index);
    // After a search with N >= 1 results: the first one shown, the result
    // list filled, the count shown, the offset controls and savers enabled.
    void ShowResults(int N);
    void ResetSyncOffset();
    // Shifts every time-tagged display line to the offset of the spin edits.
    void ApplySyncOffset();
    // Asked before saving: are there display lines worth saving?
    bool IsShowingValidLyrics();
    // The display's lines as shown. Replies and saves read these, never the
    // list box back, which would cost a call per line.
    const std::vector<std::wstring>& DisplayLines() const { return FDisplayLines; }
    // Puts lines into the display in place of what it showed; keepPlace
    // keeps its top line and selection.
    void ShowDisplayLines(std::vector<std::wstring> lines, bool keepPlace = false);
    // The display's lyric lines (from its first lyric line on).
    std::vector<std::wstring> LyricLines() const;
    const std::wstring& SearchKey() const { return FSearchKey; }
    void SetSearchKey(const std::wstring& key) { FSearchKey = key; }
    const std::wstring& ShownLyricText() const { return FShownLyricText; }
    const TLyricResultInfo& ShownLyricInfo() const { return FShownLyricInfo; }
    int AppliedOffset() const { return FAppliedOffset; }
    TSpinEdit2* edSecond() const;
    TSpinEdit2* edTenMilSec() const;

protected:
    BOOL OnInitDialog() override;
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    void OnUnboundCommand(int id, UINT code, HWND control) override;

    // The lyric-file save dialog (owned for the window's life).
    TSaveDialog1* LrcSaveDialog() const { return FLrcSaveDialog.get(); }

private:
    // The path by which FileName is read or written (ReachFile), or false
    // (after saying so) when a name in it reaches another file or none.
    bool Reached(const std::wstring& FileName, std::wstring& Path) const;
    void FormShow();
    void btnSaveLyricsClick();
    void btnSaveTagClick();
    void FormActivate();
    void btnCloseClick();
    void btnShowOptionClick();
    bool PageControl1Changing();
    void ShowPage(int index);
    void CreatePathCanvases();
    void FreePathCanvases();

    void cbLyricsListChange();
    void btnSearchbyFileIDClick();
    void btnSearchByTitleClick();
    void FillSyncLyricData(const std::wstring& FileName);
    void FillSyncLyricData2(const std::wstring& FileName);
    void WriteLyricData(const std::wstring& FileName, const std::wstring& Language, const std::wstring& Description,
                        const std::wstring& Text);
    void SetFileEdit(const std::wstring& FileName);

    // The peer protocol: requests by WM_COPYDATA (the result is the
    // message's), the probe and the data-transfer notice that serves one
    // waiting request once the user is not at work.
    LONG_PTR WMCopyData(HWND Peer, const COPYDATASTRUCT* Data);
    void ApplicationEvents1Message(UINT msg, WPARAM wParam, LPARAM lParam);
    bool UserBusy() const;
    void ServeWhenIdle();
    void ServePeerRequest();
    void RefusePeerRequest(WPARAM Peer, LPARAM Kind);
    void PeerRetryTimer();
    void AnswerWaitingPeers();
    void edSecondChange();
    void edTenMilSecChange();
    void edSecondBtnDown(TObject* Sender);
    void edTenMilSecBtnDown(TObject* Sender);
    void edSecondBtnUp(TObject* Sender);
    void edTenMilSecBtnUp(TObject* Sender);
    void SpinChange(size_t spin);
    int SyncOffset() const;
    void PutDisplayLines(std::vector<std::wstring> lines, bool keepPlace = false);

    TTabPage FTabFileUnit{L"TAB_FILEUNIT"};
    TFolderPage FTabFolder{*this};
    bool FShown = false;
    bool FDestroyed = false;
    bool FPeerMessagesAttached = false;  // ApplicationEvents1.OnMessage
    bool FTreePopupAttached = true;      // FileTree's context-popup event

    // Shared workflow state.
    bool FSearchBusy = false;
    bool FSilentMode = false;
    bool FClientStarted = false;
    uint32_t FProgramVersion = 0;
    std::wstring FCurrentFolder;
    std::wstring FLastFolder;
    std::wstring FOpenedFile;      // the path it is read and written by (ReachFile's)
    std::wstring FOpenedFileName;  // as the user (or a peer) named it
    std::wstring FShownFile;
    TOpenedAudio FOpened;  // type, offset, tag artist and title, checksum
    TAudioReaders FReaders;
    bool FTagLyricsListed = false;
    std::wstring FTagLyricsFile;
    std::vector<TStoredLyric> FTagLyrics;

    // Peers' requests in arrival order.
    TPeerRequestQueue FPeerRequests;

    // The last search and the lyric shown from it.
    int FLastResultCount = 0;
    std::wstring FResultArtist;
    std::wstring FResultTitle;
    std::wstring FResultTargetFile;
    bool FSearchedByTitle = false;
    std::wstring FSearchKey;
    std::wstring FShownLyricText;
    TLyricResultInfo FShownLyricInfo;
    std::vector<std::wstring> FDisplayLines;
    // The shown result's display lines as found (empty while the display
    // shows anything else); every offset is applied to these.
    std::vector<std::wstring> FFoundLines;
    TLyricResults* FLyricResults = nullptr;
    // The timing offset (hundredths) contained in the shown lines, and per
    // spin edit (seconds, hundredths) whether its button is held down.
    int FAppliedOffset = 0;
    std::array<bool, 2> FSpinHeld{};
    bool FMovingOrSizing = false;  // between WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE
    bool FResettingOffset = false;

    std::unique_ptr<TZVOpenDialog> FFileOpenDialog;
    std::unique_ptr<TSaveDialog1> FLrcSaveDialog;

    // Memory DCs carrying the fonts of edFile and edFolder, to shorten paths.
    struct TPathCanvas;
    std::unique_ptr<TPathCanvas> FFileCanvas;
    std::unique_ptr<TPathCanvas> FFolderCanvas;
};

} // namespace qv
