#include "app/FolderPage.h"

#include <windowsx.h>

#include <algorithm>

#include "app/FolderListing.h"
#include "app/Forms.h"
#include "app/LrcWriter.h"
#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/LyricsSel.h"
#include "app/RunNotes.h"
#include "app/StatusView.h"
#include "app/TagOption.h"
#include "app/TagSettings.h"
#include "base/AccessRefusal.h"
#include "base/Handles.h"
#include "base/MessageBoxes.h"
#include "base/NameReach.h"
#include "base/ProgramFolder.h"

namespace qv {

namespace {

constexpr int ItemHeight = 17;
constexpr int TreeIndent = 23;
constexpr int TreePictureSize = 12;
constexpr wchar_t ConfirmCaption[] = L"확인";
constexpr wchar_t NoticeCaption[] = L"알림";

void SetCursorShape(LPCWSTR shape) { ::SetCursor(::LoadCursorW(nullptr, shape)); }

// The run's settings from the options.
TBatchSettings BatchSettings(const TTagOptions& options, bool saveMode) {
    TBatchSettings settings;
    settings.SaveMode = saveMode;
    settings.SaveInSpecified = options.SaveInSpecified;
    settings.SaveFolder = options.LyricsFolder;
    settings.ExcludeHasLyricsFile = options.ExcludeHasLyricsFile;
    settings.Keep = options.OverwriteOption == TOverwriteOption::Skip;
    settings.Overwrite = options.OverwriteOption == TOverwriteOption::Overwrite;
    settings.Encoding = saveMode ? EncodingFromIndex(options.Encoding) : ANSI_;
    settings.ResearchOnFail = options.ResearchOnFail;
    settings.AutoSelect = options.AutoSelect;
    return settings;
}

} // namespace

std::vector<HTREEITEM> ShowFileList(HWND Tree, const TFileList& Files) {
    std::vector<HTREEITEM> nodes(Files.Nodes.size());
    ::SendMessageW(Tree, WM_SETREDRAW, FALSE, 0);
    TreeView_DeleteAllItems(Tree);
    // Folders first, then files: each parent goes in before its children and
    // every folder's children keep their order (its folders come before its
    // files). The tree view looks a parent up among the items in the order
    // they went in, so parents inserted first keep a large tree's filling
    // from growing with the square of its size.
    for (const bool folders : {true, false}) {
        for (size_t i = 0; i < Files.Nodes.size(); ++i) {
            const TFileNode& node = Files.Nodes[i];
            if (IsFileNodeImage(node.Image) == folders) continue;
            TVINSERTSTRUCTW insert{};
            insert.hParent = node.Parent < 0 ? TVI_ROOT : nodes[static_cast<size_t>(node.Parent)];
            insert.hInsertAfter = TVI_LAST;
            insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
            insert.item.pszText = const_cast<wchar_t*>(node.Caption.c_str());
            insert.item.iImage = node.Image;
            insert.item.iSelectedImage = node.Image;
            nodes[i] = TreeView_InsertItem(Tree, &insert);
        }
    }
    for (size_t i = 0; i < Files.Nodes.size(); ++i)
        if (Files.Nodes[i].Expanded) TreeView_Expand(Tree, nodes[i], TVE_EXPAND);
    ::SendMessageW(Tree, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(Tree, nullptr, TRUE);
    return nodes;
}

TFolderPage::TFolderPage(TLyricsSearchForm& form) : TTabPage(L"TAB_FOLDER"), FForm(form) {
    static const TBind<TFolderPage> bindings[] = {
        {IDC_btnFolderSel, BN_CLICKED, &TFolderPage::btnFolderSelClick},
        {IDC_btnSearchNSave, BN_CLICKED, &TFolderPage::btnSearchNSaveClick},
        {IDC_btnSearchFolder, BN_CLICKED, &TFolderPage::btnSearchFolderClick},
        {IDC_btnAbort, BN_CLICKED, &TFolderPage::btnAbortClick},
    };
    BindCommands(this, bindings);
    FBrowseForFolder1.Title = L"가사를 검색할 폴더를 지정합니다.";
    FBrowseForFolder1.NewDialogStyle = true;
    FBrowseForFolder1.EditBox = false;
}

TFolderPage::~TFolderPage() {
    if (FImageList1) ImageList_Destroy(FImageList1);
}

HWND TFolderPage::Tree() const { return Item(IDC_FileTree); }
HWND TFolderPage::FormControl(int id) const { return FForm.Control(id); }

BOOL TFolderPage::OnInitDialog() {
    FImageList1 = CreateNodeImageList(TreePictureSize);
    HWND tree = Tree();
    TreeView_SetImageList(tree, FImageList1, TVSIL_NORMAL);
    TreeView_SetIndent(tree, TreeIndent);
    ::SetWindowSubclass(Item(IDC_btnAbort), &TFolderPage::AbortButtonProc, 0, reinterpret_cast<DWORD_PTR>(this));
    ::SetWindowSubclass(tree, &TFolderPage::TreeMenuKeysProc, 0, 0);
    return TRUE;
}

void TFolderPage::OnDestroy() {
    ::RemoveWindowSubclass(Item(IDC_btnAbort), &TFolderPage::AbortButtonProc, 0);
    ::RemoveWindowSubclass(Tree(), &TFolderPage::TreeMenuKeysProc, 0);
}

bool TFolderPage::IsOwnCommand(int id) {
    return id == IDC_btnFolderSel || id == IDC_btnSearchNSave || id == IDC_btnSearchFolder || id == IDC_btnAbort;
}

bool TFolderPage::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    // The page's own buttons go to its table, the rest to the form.
    if (msg == WM_COMMAND && IsOwnCommand(LOWORD(wParam))) return false;
    if (msg == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == IDC_FileTree && header->code == NM_RCLICK) {
            // Detached while busy: no tag editing during a run.
            bool handled = false;
            if (!FForm.SearchBusy()) {
                POINT pos{};
                ::GetCursorPos(&pos);
                FileTreeContextPopup(pos, handled);
            }
            SetMessageResult(TRUE);
            result = TRUE;
            return true;
        }
    }
    // The keyboard's menu (TreeMenuKeysProc): the tree passes WM_CONTEXTMENU
    // up with lParam -1, which FileTreeContextPopup reads as (-1, -1).
    if (msg == WM_CONTEXTMENU && reinterpret_cast<HWND>(wParam) == Tree()) {
        bool handled = false;
        if (!FForm.SearchBusy()) FileTreeContextPopup(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, handled);
        result = TRUE;
        return true;
    }
    return TTabPage::HandleMessage(msg, wParam, lParam, result);
}

// Wine's tree view makes no WM_CONTEXTMENU of Shift+F10 or the menu key
// (Windows makes one of the menu key's release): each becomes exactly one
// here, from the keyboard (lParam -1), and goes no further.
LRESULT CALLBACK TFolderPage::TreeMenuKeysProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                               DWORD_PTR) {
    const bool shiftF10 = msg == WM_SYSKEYDOWN && wParam == VK_F10 && (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool menuKey = (msg == WM_KEYDOWN || msg == WM_KEYUP) && wParam == VK_APPS;
    if (!shiftF10 && !menuKey) return ::DefSubclassProc(hwnd, msg, wParam, lParam);
    if (msg != WM_KEYDOWN) ::SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
    return 0;
}

LRESULT CALLBACK TFolderPage::AbortButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                              DWORD_PTR self) {
    auto* page = reinterpret_cast<TFolderPage*>(self);
    if (msg == WM_MOUSEMOVE && !page->FMouseOverAbort) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
        ::TrackMouseEvent(&track);
        page->btnAbortMouseEnter();
    } else if (msg == WM_MOUSELEAVE) {
        page->btnAbortMouseLeave();
    }
    return ::DefSubclassProc(hwnd, msg, wParam, lParam);
}

void TFolderPage::btnFolderSelClick() {
    if (FForm.SearchBusy()) return;
    FBrowseForFolder1.Path = FForm.LastFolder();
    FBrowseForFolder1.Owner = FForm.Handle();
    if (!FBrowseForFolder1.Execute()) return;
    const std::wstring folder = FBrowseForFolder1.Path;
    if (folder.empty() || folder == FForm.LastFolder()) return;
    FForm.SetLastFolder(folder);
    if (TagOptionForm) TagOptionForm->SetLastFolder(folder);
    if (!KeptPathReaches(folder))
        ShowMessageBox(FForm.Handle(), UnkeptFolderMessage(folder), NoticeCaption, MB_OK | MB_ICONWARNING);
    // The tree waits for the next run.
}

bool TFolderPage::SelectedFile(std::wstring& Path, std::wstring& ShownPath, HTREEITEM& Node, int& Image,
                               TNodeNote& Note) const {
    HWND tree = Tree();
    HTREEITEM selected = TreeView_GetSelection(tree);
    if (!selected) return false;
    TVITEMW item{};
    item.mask = TVIF_HANDLE | TVIF_IMAGE;
    item.hItem = selected;
    if (!TreeView_GetItem(tree, &item) || !IsFileNodeImage(item.iImage)) return false;
    const auto at = std::find(FNodes.begin(), FNodes.end(), selected);
    const size_t index = static_cast<size_t>(at - FNodes.begin());
    if (at == FNodes.end() || index >= FFiles.Nodes.size()) return false;
    Path = FFiles.Nodes[index].Path;
    ShownPath = FFiles.ShownPath(index);
    Note = FFiles.Nodes[index].Note;
    Node = selected;
    Image = item.iImage;
    return true;
}

void TFolderPage::SetImageIndex(HTREEITEM Node, int Index) {
    TVITEMW item{};
    item.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = Node;
    item.iImage = Index;
    item.iSelectedImage = Index;
    TreeView_SetItem(Tree(), &item);
}

void TFolderPage::AdjustVisibleItems(bool Show) {
    for (int id : {IDC_ProgressBar, IDC_lbl_Progress}) ::ShowWindow(FormControl(id), Show ? SW_SHOW : SW_HIDE);
}

int TFolderPage::FillFileTree(const std::wstring& Folder, bool IncludeSubfolders, const std::wstring& ReachedFolder) {
    ::SetWindowTextW(FormControl(IDC_edNumLyrics), L"");
    ::SendMessageW(FormControl(IDC_cbLyricsList), CB_RESETCONTENT, 0, 0);
    HWND tree = Tree();
    FNodes.clear();
    TreeView_DeleteAllItems(tree);
    TreeView_SetItemHeight(tree, ItemHeight);
    RECT rc{};
    ::GetWindowRect(tree, &rc);
    FVisibleRows = (rc.bottom - rc.top - 3) / ItemHeight;
    // Busy while the listing dispatches messages: no run, peer request or
    // close comes in between (a run is busy already).
    const bool wasBusy = FForm.SearchBusy();
    if (!wasBusy) FForm.SetBusy(true);
    // A folder on the way whose name Windows forbids is given by its short
    // name; one that does not reach its own entry is listed as it stands
    // (and refused by the system): a run checks that before it lists.
    std::wstring listed = ReachedFolder;
    if (listed.empty()) {
        const TReachedPath reached = ReachFolder(Folder);
        listed = reached.Usable() ? reached.Path : Folder;
    }
    FFiles = ListFolderAnswering(listed, IncludeSubfolders, FAbortRequested, FForm.Handle(), Folder);
    if (!wasBusy) FForm.SetBusy(false);
    FNodes = ShowFileList(tree, FFiles);
    return FFiles.FileCount();
}

void TFolderPage::ShowProgress(int Index, const TBatchCounts& Counts) {
    ::SendMessageW(FormControl(IDC_ProgressBar), PBM_SETPOS, ProgressPercent(Counts.Done(), Counts.Total), 0);
    ::SetWindowTextW(FormControl(IDC_lbl_Progress),
                     (std::to_wstring(Counts.Done()) + L"/" + std::to_wstring(Counts.Total)).c_str());
    const int top = ScrollTopIndex(Index, FVisibleRows);
    if (top >= 0) TreeView_Select(Tree(), FNodes[static_cast<size_t>(top)], TVGN_FIRSTVISIBLE);
}

void TFolderPage::btnSearchNSaveClick() { btnSearchLyricsClick(IDC_btnSearchNSave); }
void TFolderPage::btnSearchFolderClick() { btnSearchLyricsClick(IDC_btnSearchFolder); }

void TFolderPage::btnSearchLyricsClick(int Sender) {
    if (FForm.SearchBusy()) return;
    HWND owner = FForm.Handle();
    auto message = [owner](const std::wstring& text) {
        ShowMessageBox(owner, text, ConfirmCaption, MB_OK | MB_ICONINFORMATION);
    };
    if (FForm.LastFolder().empty()) {
        message(L"검색할 폴더가 설정되어 있지 않습니다.\n\n\"폴더 변경\" 버턴을 이용하여 검색할 폴더를 설정하십시요.");
        return;
    }
    FForm.SetBusy(true);
    FAbortRequested = false;
    // However the run ends, the window leaves the busy state.
    struct TBusyEnd {
        TFolderPage& Page;
        ~TBusyEnd() {
            Page.AdjustVisibleItems(false);
            Page.FForm.SetBusy(false);
        }
    } busyEnd{*this};

    TTagOptions defaults;
    if (TagOptionForm && TagOptionForm->Options().ShowOptionOnSearch) {
        TagOptionForm->ShowModalAt(owner, TTagOptionForm::PageFolder);
        SetCursorShape(IDC_WAIT);
    }
    const TTagOptions& options = TagOptionForm ? TagOptionForm->Options() : defaults;
    const bool saveMode = Sender == IDC_btnSearchNSave;
    TBatchSettings settings = BatchSettings(options, saveMode);
    auto warning = [owner](const std::wstring& text) {
        ShowMessageBox(owner, text, NoticeCaption, MB_OK | MB_ICONWARNING);
    };
    // Never a file into a folder the user did not choose: one the settings
    // could not keep is not looked for, and a folder on the way whose name
    // reaches another entry, or none, stops the run here.
    if (IsUnkeptFolder(FForm.LastFolder())) {
        warning(UnkeptFolderRunMessage(FForm.LastFolder(), false));
        return;
    }
    const TReachedPath folder = ReachFolder(FForm.LastFolder());
    if (!folder.Usable()) {
        warning(UnreachableRunFolderMessage(folder, false));
        return;
    }
    // A search-only run reads the lyrics folder only to skip the songs
    // whose .lrc file is there already.
    if (settings.SaveInSpecified && (saveMode || settings.ExcludeHasLyricsFile)) {
        if (IsUnkeptFolder(settings.SaveFolder)) {
            warning(UnkeptFolderRunMessage(settings.SaveFolder, true));
            return;
        }
        const TReachedPath lyricsFolder = ReachFolder(settings.SaveFolder);
        if (!lyricsFolder.Usable()) {
            warning(UnreachableRunFolderMessage(lyricsFolder, true));
            return;
        }
        settings.ShownSaveFolder = settings.SaveFolder;
        settings.SaveFolder = lyricsFolder.Path;
    }
    if (saveMode && settings.SaveInSpecified) {
        if (settings.SaveFolder.empty()) {
            message(L"가사파일 저장용 폴더가 설정되어 있지 않습니다.\n\n옵션 설정화면에서 가사파일 저장 폴더를 설정하십시요.");
            return;
        }
        if (!DirectoryExists(settings.SaveFolder)) {
            message(L"가사파일 저장용으로 설정된 폴더가 존재하지 않습니다.\n\n옵션 설정화면에서 가사파일 저장 폴더를 재설정하십시요.");
            return;
        }
        // A folder that takes no file would leave every lyric found unsaved.
        if (const TRefusal refusal = FolderWriteRefusal(settings.SaveFolder)) {
            message(L"가사파일 저장용으로 설정된 폴더에 쓸 수 없어 검색을 시작하지 않습니다.\n  -> " +
                    settings.ShownSaveFolder + L"\n\n" + RefusalReasonText(refusal) +
                    L"\n\n또는 옵션 설정화면에서 가사파일 저장 폴더를 재설정하십시요.");
            return;
        }
    }
    const int total = FillFileTree(FForm.LastFolder(), options.IncSubFolder, folder.Path);
    // Stopped while listing: no file is searched; the summary counts the
    // files listed until then.
    const bool listingAborted = FAbortRequested;
    ::SendMessageW(FormControl(IDC_ProgressBar), PBM_SETPOS, 0, 0);
    ::ShowWindow(FormControl(IDC_lbl_Progress), SW_HIDE);
    if (total < 1 && !listingAborted) {
        // Nothing to search; what could not be read is said with it.
        const std::wstring notes = RunNotesText(FFiles);
        message(L"지정한 폴더(또는 하위 폴더)에 MP3 파일이 없습니다." + (notes.empty() ? L"" : L"\n\n" + notes));
        return;
    }
    ::SetWindowTextW(FormControl(IDC_lbl_Progress), (L"0/" + std::to_wstring(total)).c_str());
    AdjustVisibleItems(true);
    if (!FNodes.empty()) TreeView_Select(Tree(), FNodes.front(), TVGN_FIRSTVISIBLE);
    TLyricsSelForm spareChooser;
    TLyricsSelForm& chooser = LyricsSelForm ? *LyricsSelForm : spareChooser;
    if (saveMode) chooser.SetStopSearch(false);

    TBatchHooks hooks;
    hooks.Owner = owner;
    hooks.AbortRequested = [this] { return FAbortRequested.load(); };
    hooks.NodeStarts = [this](int) {
        if (!FMouseOverAbort) SetCursorShape(IDC_WAIT);
    };
    hooks.SetImage = [this](int index, int image) { SetImageIndex(FNodes[static_cast<size_t>(index)], image); };
    hooks.NodeDone = [this](int index, const TBatchCounts& counts) { ShowProgress(index, counts); };
    const TDuplicateRule rule = options.DuplicateRule;
    hooks.WriteLrcFile = [rule](const std::wstring& text, const TLyricResultInfo& info, TEncoding_ encoding,
                                const std::wstring& fileName) {
        return WriteResultLrcFile(text, TLrcHeader{info.Artist, info.Title, info.Album}, rule, encoding, fileName);
    };
    TBatchCounts counts;
    counts.Total = total;
    if (!listingAborted) counts = RunFolderBatch(FFiles, settings, hooks, chooser, FForm.LyricResults());
    if (counts.FolderGone)
        message(L"검색 중인 폴더가 더 이상 존재하지 않습니다. (이름이 바뀌었거나 다른 곳으로 옮겨졌습니다.)\n  -> " +
                FForm.LastFolder() + L"\n\n폴더 검색을 중단합니다.");

    if (SearchStatusForm) {
        SearchStatusForm->SetResult(WindowText(Item(IDC_edFolder)), counts.Total, counts.Found, counts.NotFound,
                                    counts.Saved, counts.NoTitle, counts.Skipped);
        FForm.SetBusy(false);
        SearchStatusForm->ShowModal(owner);
    }
    // Songs and folders the run could not reach, and lyrics it could not
    // save, in one message after the summary.
    if (const std::wstring notes = RunNotesText(FFiles); !notes.empty())
        ShowMessageBox(owner, notes, NoticeCaption, MB_OK | MB_ICONWARNING);
}

void TFolderPage::btnAbortClick() { FAbortRequested = true; }

void TFolderPage::btnAbortMouseEnter() {
    SetCursorShape(IDC_ARROW);
    FMouseOverAbort = true;
}

void TFolderPage::btnAbortMouseLeave() {
    FMouseOverAbort = false;
    SetCursorShape(FForm.SearchBusy() && !FAbortRequested ? IDC_WAIT : IDC_ARROW);
}

// MousePos (-1, -1) comes from the keyboard: the menu opens under the
// selected item instead of at the mouse, which selects the item it is on.
void TFolderPage::FileTreeContextPopup(POINT MousePos, bool& Handled) {
    HWND tree = Tree();
    const bool fromKeyboard = MousePos.x == -1 && MousePos.y == -1;
    if (!fromKeyboard) {
        TVHITTESTINFO hit{};
        hit.pt = MousePos;
        ::ScreenToClient(tree, &hit.pt);
        if (HTREEITEM node = TreeView_HitTest(tree, &hit)) TreeView_SelectItem(tree, node);
    }
    HTREEITEM selected = TreeView_GetSelection(tree);
    if (!selected) return;
    TVITEMW item{};
    item.mask = TVIF_HANDLE | TVIF_IMAGE;
    item.hItem = selected;
    if (!TreeView_GetItem(tree, &item) || !IsFileNodeImage(item.iImage)) return;
    POINT at = MousePos;
    if (fromKeyboard) {
        TreeView_EnsureVisible(tree, selected);
        RECT caption{};
        if (!TreeView_GetItemRect(tree, selected, &caption, TRUE)) return;
        at = POINT{caption.left, caption.bottom};
        ::ClientToScreen(tree, &at);
    }
    // PopupMenu1 with its one item; the command reaches the form.
    UniqueMenu menu(::CreatePopupMenu());
    if (!menu) return;
    ::AppendMenuW(menu.get(), MF_STRING, IDC_menuTagEdit, L"태그 편집");
    ::TrackPopupMenu(menu.get(), TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, Handle(), nullptr);
    Handled = true;
}

} // namespace qv
