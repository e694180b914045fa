// The main window's folder page ("폴더 단위"): choosing the folder, the file
// tree with its node pictures, and the run of a folder search with its
// progress, abort button and summary. The run's rules live in FolderBatch;
// this page shows them.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>

#include "app/FolderBatch.h"
#include "controls/BrwsFldr.h"
#include "base/TabPage.h"

namespace qv {

class TLyricsSearchForm;

// Puts the nodes of a file list into a tree view (emptied first), expands
// the folders marked so, and returns the items in the list's order.
std::vector<HTREEITEM> ShowFileList(HWND Tree, const TFileList& Files);

class TFolderPage : public TTabPage {
public:
    explicit TFolderPage(TLyricsSearchForm& form);
    ~TFolderPage() override;

    // Rebuilds the tree for Folder; returns the number of file nodes. The
    // window answers while the folder is listed, and the abort button stops
    // the listing.
    // ReachedFolder: the path the system is given for Folder, when the caller
    // has looked it up already (ReachFolder); empty: looked up here.
    int FillFileTree(const std::wstring& Folder, bool IncludeSubfolders, const std::wstring& ReachedFolder = {});
    // Rows the tree shows, taken when it is filled.
    int VisibleRows() const { return FVisibleRows; }
    bool MouseOverAbort() const { return FMouseOverAbort; }
    TBrowseFolder& BrowseForFolder1() { return FBrowseForFolder1; }

    // The page's own buttons, which its table handles (the rest of its
    // commands go to the form).
    static bool IsOwnCommand(int id);

    // The run; save mode when Sender is btnSearchNSave.
    void btnSearchLyricsClick(int Sender);

    // The tree's selected node when it is a file: the full path the node
    // was filled with (not rebuilt from the folder chosen since), the node
    // and its picture, and its note (a name that does not reach the song).
    bool SelectedFile(std::wstring& Path, std::wstring& ShownPath, HTREEITEM& Node, int& Image, TNodeNote& Note) const;
    void SetImageIndex(HTREEITEM Node, int Index);

protected:
    BOOL OnInitDialog() override;
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    void OnDestroy() override;

private:
    void btnFolderSelClick();
    void btnSearchNSaveClick();
    void btnSearchFolderClick();
    void btnAbortClick();
    void btnAbortMouseEnter();
    void btnAbortMouseLeave();
    void FileTreeContextPopup(POINT MousePos, bool& Handled);
    void AdjustVisibleItems(bool Show);
    void ShowProgress(int Index, const TBatchCounts& Counts);
    HWND Tree() const;
    HWND FormControl(int id) const;
    static LRESULT CALLBACK TreeMenuKeysProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                             DWORD_PTR data);
    static LRESULT CALLBACK AbortButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                            DWORD_PTR self);

    TLyricsSearchForm& FForm;
    TBrowseFolder FBrowseForFolder1;
    HIMAGELIST FImageList1 = nullptr;
    TFileList FFiles;
    std::vector<HTREEITEM> FNodes;  // the tree's items, in FFiles' order
    int FVisibleRows = 0;
    std::atomic<bool> FAbortRequested{false};  // also read by the listing's worker
    bool FMouseOverAbort = false;
};

} // namespace qv
