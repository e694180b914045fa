// The candidate-choice dialog of the folder search's second search: reads
// artist and title from a file whose checksum found nothing, searches by
// them, and lets the user (or the automatic choice) take one candidate.
// The dialog is also the store of its values: they live in the object, and
// the window, shown only for a manual choice, is filled from them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/LyricResults.h"
#include "app/OpenedFile.h"
#include "base/Dialog.h"

namespace qv {

struct TFileInfo {
    std::wstring FilePath;
    bool Valid = false;  // the file was read and its title is not empty
    std::wstring Artist;
    std::wstring Title;
    TFileType FileType = TFileType::Unknown;
};

// The candidate choice as the folder search uses it.
class TCandidateChooser {
public:
    virtual ~TCandidateChooser() = default;
    virtual void LoadFileInfo(const std::wstring& FileName, TFileInfo& Info) = 0;
    virtual int SearchLyrics(const std::wstring& Artist, const std::wstring& Title) = 0;
    // Lets the program choose, or shows the dialog for the user.
    virtual void ChooseLyrics(bool Automatic) = 0;
    virtual bool ALyricsSeleted(TLyricResultInfo& Info, std::wstring& Text) = 0;
    // "2차 검색 중단": no more second searches in this run.
    virtual bool StopSearchChecked() const = 0;
    virtual void SetStopSearch(bool Checked) = 0;
};

class TLyricsSelForm : public TDialog, public TCandidateChooser {
public:
    // The title search behind SearchLyrics: the lyrics client's unless a test
    // puts its own (with its own results) in place.
    using TTitleSearch = std::function<int(const std::wstring& Artist, const std::wstring& Title)>;

    TLyricsSelForm();

    void LoadFileInfo(const std::wstring& FileName, TFileInfo& Info) override;
    int SearchLyrics(const std::wstring& Artist, const std::wstring& Title) override;
    void DisplayLyricsInfo(int Index);
    void AutoSelectALyrics();
    void ChooseLyrics(bool Automatic) override;
    bool ALyricsSeleted(TLyricResultInfo& Info, std::wstring& Text) override;
    bool StopSearchChecked() const override { return FStopSearch; }
    void SetStopSearch(bool Checked) override;

    // nullptr / empty: the lyrics client again.
    void SetLyricSource(TLyricResults* Results, TTitleSearch Search);

    // What the dialog shows (also while it is not open).
    const std::wstring& KeyText() const { return FKeyText; }
    const std::vector<std::wstring>& DisplayLines() const { return FDisplayLines; }
    const std::vector<std::wstring>& ListItems() const { return FListItems; }

protected:
    BOOL OnInitDialog() override;
    void OnUnboundCommand(int id, UINT code, HWND control) override;

private:
    void FormShow();
    void btnOKClick();
    void btnCancelClick();
    void cbLyricsListChange();
    void cbStopSearchClick();
    void ShowInfoMessage(const std::wstring& text) const;
    void FillDisplay() const;
    // Writes the stored values into the controls while the window is open.
    void RefreshControls() const;
    TLyricResults& Results() const;

    TLyricResults* FResults = nullptr;
    TTitleSearch FSearch;

    // The values the controls show.
    std::wstring FFilePath;  // edFile, shortened to the edit when shown
    std::wstring FArtist;    // edArtist
    std::wstring FTitle;     // edTitle
    std::wstring FNumLyrics; // edNumLyrics
    std::vector<std::wstring> FListItems;  // cbLyricsList
    int FListIndex = -1;
    std::vector<std::wstring> FDisplayLines;  // DisplayMemo
    bool FStopSearch = false;  // cbStopSearch

    std::wstring FKeyText;
    TLyricResultInfo FChosenInfo;
    std::wstring FChosenLyric;
    bool FLyricChosen = false;
};

} // namespace qv
