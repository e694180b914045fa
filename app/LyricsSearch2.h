// The main window: single-file search on the first page, folder batch on the
// second, the lyric display with its timing offset, and the commands that
// save lyrics. Holds the state the workflow shares (busy flag, opened file,
// last search).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/TabPage.h"
#include "base/Dialog.h"

namespace qv {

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

    // Any control of the form or its pages, by id.
    HWND Control(int id) const;
    std::wstring ControlText(int id) const;

protected:
    BOOL OnInitDialog() override;
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    void OnUnboundCommand(int id, UINT code, HWND control) override;

private:
    void FormShow();
    void FormActivate();
    void btnCloseClick();
    void btnShowOptionClick();
    bool PageControl1Changing();
    void ShowPage(int index);
    void CreatePathCanvases();
    void FreePathCanvases();

    TTabPage FTabFileUnit{L"TAB_FILEUNIT"};
    TTabPage FTabFolder{L"TAB_FOLDER"};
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
    std::wstring FOpenedFile;

    // Memory DCs carrying the fonts of edFile and edFolder, to shorten paths.
    struct TPathCanvas;
    std::unique_ptr<TPathCanvas> FFileCanvas;
    std::unique_ptr<TPathCanvas> FFolderCanvas;
};

} // namespace qv
