// The options dialog and the program's settings store. The settings live in
// a model (TTagOptions) that outlives the dialog's windows; other units read
// them here. Created once at start-up (reads the settings file) and
// destroyed at exit (writes it).
#pragma once

#include <array>
#include <string>

#include "app/TagSettings.h"
#include "base/TabPage.h"
#include "controls/BrwsFldr.h"
#include "base/Dialog.h"

namespace qv {

class TTagOptionForm : public TDialog {
public:
    static constexpr int PageGeneral = 0;
    static constexpr int PageFolder = 1;
    static constexpr int PageTag = 2;

    // Reads the settings file (SettingsFilePath()) when it exists.
    TTagOptionForm();
    // Writes the settings file (unless it was there but could not be read:
    // the defaults of this run must not replace the user's settings).
    ~TTagOptionForm() override;

    // Shows the dialog modally on one of its pages.
    INT_PTR ShowModalAt(HWND parent, int page);

    void ReadINIFIle();
    // False (after telling the user) when the file could not be written.
    bool SaveINIFIle();
    const std::wstring& SettingsFileName() const { return FSettingsFileName; }

    std::wstring GetLastFolder() const { return FOptions.LastSearchFolder; }
    void SetLastFolder(const std::wstring& folder) { FOptions.LastSearchFolder = folder; }
    POINT GetInitPos() const { return POINT{FOptions.InitPosX, FOptions.InitPosY}; }
    void SetInitPos(POINT pos) { FOptions.InitPosX = pos.x; FOptions.InitPosY = pos.y; }
    // 1..4 for the checked retry button, else 0.
    int GetRetryCount() const;
    // Milliseconds of the checked waiting-time radio button; 0 when none.
    int WaitTimeMs() const { return qv::WaitTimeMs(FOptions.WaitTime); }
    int EncodingIndex() const { return FOptions.Encoding; }
    // True when the dialog was last closed by its close button.
    bool OKPressed() const { return FOKPressed; }

    TTagOptions& Options() { return FOptions; }
    const TTagOptions& Options() const { return FOptions; }

    // Any control of the dialog or its pages, by id (while it is shown).
    HWND Control(int id) const;
    TBrowseFolder& BrowseForFolder1() { return FBrowseForFolder1; }

protected:
    BOOL OnInitDialog() override;
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    void OnDestroy() override;

private:
    void FormShow();
    void btnCloseClick();
    void rb_WaitSecClick();
    void rb_RetryClick();
    void cbSaveInSpecifiedClick();
    void btnFolderSelClick();
    void cbExcludeHasLyricsFileClick();
    void OptionClick();
    void ShowPage(int index);
    void OptionsToControls();
    void ControlsToOptions();
    bool IsChecked(int id) const;
    void Check(int id, bool checked) const;
    bool BrowseSaveFolder(const std::wstring& startFolder);

    std::wstring FSettingsFileName;
    bool FSettingsUnreadable = false;
    TTagOptions FOptions;
    bool FOKPressed = false;
    int FStartPage = PageGeneral;
    bool FFillingControls = false;
    TBrowseFolder FBrowseForFolder1;
    std::array<TTabPage, 3> FPages{TTabPage(L"TAGOPTIONGEN"), TTabPage(L"TAGOPTIONFOLDER"),
                                   TTabPage(L"TAGOPTIONTAG")};
};

} // namespace qv
