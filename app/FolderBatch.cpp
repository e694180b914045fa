#include "app/FolderBatch.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/LyricsSel.h"
#include "app/OpenedFile.h"
#include "base/Handles.h"
#include "base/MessageBoxes.h"
#include "base/ProgramFolder.h"
#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"

namespace qv {

namespace {

// A backstop below the loop guard, for folders whose identity cannot be read.
constexpr int MaxFolderDepth = 64;

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
    return folder + L"\\" + name;
}

// What tells two names of one folder apart from two folders.
struct TFolderId {
    DWORD Volume = 0, High = 0, Low = 0;
    bool operator==(const TFolderId&) const = default;
};

bool ReadFolderId(const std::wstring& path, TFolderId& id) {
    UniqueFileHandle folder(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(folder.get(), &info)) return false;
    id = TFolderId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// The tree while it is being listed.
struct TWalkNode {
    TFileNode Node;
    std::vector<std::unique_ptr<TWalkNode>> Children;
};

TWalkNode& AddChild(TWalkNode& parent, std::wstring caption, std::wstring path, int image) {
    auto child = std::make_unique<TWalkNode>();
    child->Node.Caption = std::move(caption);
    child->Node.Path = std::move(path);
    child->Node.Image = image;
    parent.Children.push_back(std::move(child));
    return *parent.Children.back();
}

void SortChildren(TWalkNode& parent) {
    std::stable_sort(parent.Children.begin(), parent.Children.end(),
                     [](const auto& a, const auto& b) { return FileTreeCompare(a->Node, b->Node) < 0; });
}

// Calls each(name, isFolder) for the entries of folder except "." and "..",
// in the platform's order, until each returns false.
template <class Each>
void ForEachEntry(const std::wstring& folder, Each each) {
    WIN32_FIND_DATAW found{};
    UniqueFindHandle find(::FindFirstFileW(JoinPath(folder, L"*.*").c_str(), &found));
    if (!find) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (!each(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) return;
    } while (::FindNextFileW(find.get(), &found));
}

class TFolderWalk {
public:
    explicit TFolderWalk(const std::function<bool()>& abort) : FAbort(abort) {}

    void SearchFolders(const std::wstring& path, TWalkNode& parent, std::vector<TWalkNode*>& ancestors) {
        if (Aborted()) return;
        TFolderId id;
        const bool known = ReadFolderId(path, id);
        if (known) FOnWalk.push_back(id);
        ancestors.push_back(&parent);
        bool hasFiles = false;
        ForEachEntry(path, [&](const std::wstring& name, bool isFolder) {
            const std::wstring full = JoinPath(path, name);
            if (isFolder) {
                TWalkNode& child = AddChild(parent, name, full, niFolder);
                if (MayEnter(full, ancestors.size())) SearchFolders(full, child, ancestors);
            } else if (IsSupportedFile(full)) {
                AddChild(parent, name, full, niPending);
                if (!hasFiles) {
                    hasFiles = true;
                    if (parent.Node.Image == niFolder) parent.Node.Image = niFolderWithFiles;
                    for (TWalkNode* node : ancestors) node->Node.Expanded = true;
                }
            }
            return !Aborted();
        });
        SortChildren(parent);
        ancestors.pop_back();
        if (known) FOnWalk.pop_back();
    }

private:
    bool Aborted() const { return FAbort && FAbort(); }

    // Not a folder already on the walk (a link back to an ancestor).
    bool MayEnter(const std::wstring& path, size_t depth) const {
        if (depth >= MaxFolderDepth) return false;
        TFolderId id;
        if (!ReadFolderId(path, id)) return true;
        return std::find(FOnWalk.begin(), FOnWalk.end(), id) == FOnWalk.end();
    }

    const std::function<bool()>& FAbort;
    std::vector<TFolderId> FOnWalk;
};

void Flatten(TWalkNode& node, int parent, std::vector<TFileNode>& out) {
    node.Node.Parent = parent;
    const int index = static_cast<int>(out.size());
    out.push_back(std::move(node.Node));
    for (auto& child : node.Children) Flatten(*child, index, out);
}

std::wstring RootCaption(const std::wstring& folder) {
    std::wstring caption = folder;
    while (!caption.empty() && caption.back() == L'\\') caption.pop_back();
    if (caption.size() > 3) {
        const size_t slash = caption.find_last_of(L'\\');
        if (slash != std::wstring::npos) caption = caption.substr(slash + 1);
    }
    return caption;
}

} // namespace

int TFileList::FileCount() const {
    return static_cast<int>(
        std::count_if(Nodes.begin(), Nodes.end(), [](const TFileNode& n) { return IsFileNodeImage(n.Image); }));
}

int FileTreeCompare(const TFileNode& A, const TFileNode& B) {
    const bool folderA = A.Image == niFolder || A.Image == niFolderWithFiles;
    const bool folderB = B.Image == niFolder || B.Image == niFolderWithFiles;
    if ((folderA && folderB) || (IsFileNodeImage(A.Image) && IsFileNodeImage(B.Image)))
        return ::CompareStringW(LOCALE_USER_DEFAULT, 0, A.Caption.c_str(), static_cast<int>(A.Caption.size()),
                                B.Caption.c_str(), static_cast<int>(B.Caption.size())) -
               CSTR_EQUAL;
    return A.Image < B.Image ? -1 : A.Image > B.Image ? 1 : 0;
}

TFileList ListFolder(const std::wstring& Folder, bool IncludeSubfolders, const std::function<bool()>& AbortRequested) {
    TWalkNode root;
    root.Node.Caption = RootCaption(Folder);
    root.Node.Path = Folder;
    root.Node.Image = root.Node.Caption.size() == 2 && root.Node.Caption[1] == L':' ? niDrive : niFolder;
    if (IncludeSubfolders) {
        TFolderWalk walk(AbortRequested);
        std::vector<TWalkNode*> ancestors;
        walk.SearchFolders(Folder, root, ancestors);
    } else {
        ForEachEntry(Folder, [&](const std::wstring& name, bool isFolder) {
            const std::wstring full = JoinPath(Folder, name);
            if (!isFolder && IsSupportedFile(full)) AddChild(root, name, full, niPending);
            return true;
        });
        SortChildren(root);
        if (!root.Children.empty()) {
            root.Node.Expanded = true;
            if (root.Node.Image == niFolder) root.Node.Image = niFolderWithFiles;
        }
    }
    TFileList list;
    Flatten(root, -1, list.Nodes);
    return list;
}

void GetMD5Signature(const std::wstring& FileName, std::string& AltSignature, std::string& Signature) {
    AltSignature.clear();
    Signature.clear();
    if (!FileExists(FileName)) return;
    const TFileType type = FileTypeOf(FileName);
    if (type == TFileType::Unknown) {
        Signature = AudioChecksum(FileName, 0);
        return;
    }
    // The reader and the checksum from one open, as opening a file does; a
    // file its reader refuses gets no checksum.
    TAudioReaders readers;
    TOpenOptions options;
    options.StoredLyrics = false;
    TOpenedAudio audio;
    if (!OpenAudioFile(FileName, readers, options, audio) || !audio.Valid) return;
    Signature = audio.Checksum;
    if (type == TFileType::WMA) AltSignature = AudioChecksum(FileName, 0);
}

std::wstring LyricFileNameFor(const std::wstring& AudioPath, const TBatchSettings& Settings) {
    const size_t slash = AudioPath.find_last_of(L"\\/");
    const size_t dot = AudioPath.find_last_of(L'.');
    std::wstring name = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)
                            ? AudioPath.substr(0, dot) + L".lrc"
                            : AudioPath + L".lrc";
    if (!Settings.SaveInSpecified) return name;
    const size_t nameStart = name.find_last_of(L"\\/");
    return JoinPath(Settings.SaveFolder, nameStart == std::wstring::npos ? name : name.substr(nameStart + 1));
}

int ProgressPercent(int Done, int Total) {
    if (Total <= 0) return 0;
    // nearbyint rounds halves to even in the default rounding mode.
    return static_cast<int>(std::nearbyint(static_cast<double>(Done) / Total * 100.0));
}

int ScrollTopIndex(int Index, int VisibleRows) {
    if (VisibleRows < 1 || Index < 1) return -1;
    return (Index + 2) % VisibleRows == 0 ? Index - 1 : -1;
}

namespace {

class TBatchRun {
public:
    TBatchRun(TFileList& list, const TBatchSettings& settings, const TBatchHooks& hooks, TCandidateChooser& chooser,
              TLyricResults& results)
        : FList(list), FSettings(settings), FHooks(hooks), FChooser(chooser), FResults(results) {}

    TBatchCounts Run() {
        FCounts.Total = FList.FileCount();
        for (int index = 1; index < static_cast<int>(FList.Nodes.size()); ++index) {
            if (FHooks.NodeStarts) FHooks.NodeStarts(index);
            if (IsFileNodeImage(FList.Nodes[static_cast<size_t>(index)].Image)) SearchFile(index);
            if (FHooks.NodeDone) FHooks.NodeDone(index, FCounts);
            if (FHooks.AbortRequested && FHooks.AbortRequested()) break;
        }
        return FCounts;
    }

private:
    void SetImage(int index, int image) {
        FList.Nodes[static_cast<size_t>(index)].Image = image;
        if (FHooks.SetImage) FHooks.SetImage(index, image);
    }
    int ImageOf(int index) const { return FList.Nodes[static_cast<size_t>(index)].Image; }

    void SearchFile(int index) {
        const std::wstring path = FList.Nodes[static_cast<size_t>(index)].Path;
        const std::wstring lrc = LyricFileNameFor(path, FSettings);
        int result = -1;
        if (!(FSettings.ExcludeHasLyricsFile && FileExists(lrc))) {
            std::string alt, signature;
            GetMD5Signature(path, alt, signature);
            result = 0;
            if (!signature.empty()) result = LyricsSearchByChecksum(signature.c_str());
            if (result == 0 && !alt.empty()) result = LyricsSearchByChecksum(alt.c_str());
        }
        if (result < 0) {
            ++FCounts.Skipped;  // excluded, or the client's failure: the picture stays pending
        } else if (result > 0) {
            ++FCounts.Found;
            if (!FSettings.SaveMode) {
                SetImage(index, niFoundNotSaved);
                return;
            }
            TLyricResultInfo info;
            std::wstring text;
            FResults.Info(0, info);
            FResults.Lyric(0, text);
            SetImage(index, SaveLyric(text, info, lrc) ? niSaved : niFoundNotSaved);
        } else {
            ++FCounts.NotFound;
            SecondSearch(index, path, lrc);
            if (ImageOf(index) == niPending) SetImage(index, niNoLyrics);
        }
    }

    // The overwrite rule, then the write; true only when the file was written.
    bool SaveLyric(const std::wstring& text, const TLyricResultInfo& info, const std::wstring& lrc) {
        if (FileExists(lrc) && !FSettings.Overwrite) {
            if (FSettings.Keep) return false;
            const std::wstring question =
                L"같은 이름의 가사 파일이 이미 있습니다.\n  -> " + lrc + L"\n\n" + L"덮어쓰겠습니까 ?";
            if (ShowMessageBox(FHooks.Owner, question, L"확인", MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
        }
        // A write that fails (read-only folder, full disk, a name the system
        // refuses) is not counted as saved; the run goes on.
        bool written = false;
        try {
            written = FHooks.WriteLrcFile && FHooks.WriteLrcFile(text, info, FSettings.Encoding, lrc);
        } catch (...) {
            written = false;
        }
        if (written) ++FCounts.Saved;
        return written;
    }

    void CountNoTitle(int index, const TFileInfo& info) {
        if (info.Valid) return;
        ++FCounts.NoTitle;
        SetImage(index, niNoTagTitle);
    }

    void SecondSearch(int index, const std::wstring& path, const std::wstring& lrc) {
        TFileInfo info;
        FChooser.LoadFileInfo(path, info);
        if (!(FSettings.SaveMode && FSettings.ResearchOnFail && !FChooser.StopSearchChecked()) || !info.Valid) {
            CountNoTitle(index, info);
            return;
        }
        if (FChooser.SearchLyrics(info.Artist, info.Title) <= 0) return;
        --FCounts.NotFound;
        ++FCounts.Found;
        FChooser.ChooseLyrics(FSettings.AutoSelect);
        TLyricResultInfo chosen;
        std::wstring text;
        if (FChooser.ALyricsSeleted(chosen, text) && SaveLyric(text, chosen, lrc)) SetImage(index, niSaved);
        if (ImageOf(index) != niSaved) SetImage(index, niFoundNotSaved);
    }

    TFileList& FList;
    const TBatchSettings& FSettings;
    const TBatchHooks& FHooks;
    TCandidateChooser& FChooser;
    TLyricResults& FResults;
    TBatchCounts FCounts;
};

} // namespace

TBatchCounts RunFolderBatch(TFileList& List, const TBatchSettings& Settings, const TBatchHooks& Hooks,
                            TCandidateChooser& Chooser, TLyricResults& Results) {
    return TBatchRun(List, Settings, Hooks, Chooser, Results).Run();
}

} // namespace qv
