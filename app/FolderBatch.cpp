#include "app/FolderBatch.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/LyricsSel.h"
#include "app/OpenedFile.h"
#include "base/AccessRefusal.h"
#include "base/Exceptions.h"
#include "base/ExtendedPath.h"
#include "base/Handles.h"
#include "base/MessageBoxes.h"
#include "base/NameReach.h"
#include "base/ProgramFolder.h"
#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"

namespace qv {

namespace {

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
    return folder + L"\\" + name;
}

// The tree while it is being listed: nodes by index, so a tree of any depth
// is walked, sorted and flattened without recursion.
struct TWalkNode {
    TFileNode Node;
    std::optional<TEntryId> Id;  // what tells two names of one folder apart from two folders
    std::vector<size_t> Children;
};

class TWalkTree {
public:
    explicit TWalkTree(TFileNode root) {
        FNodes.emplace_back();
        FNodes.back().Node = std::move(root);
    }

    TWalkNode& operator[](size_t index) { return FNodes[index]; }

    size_t AddChild(size_t parent, std::wstring caption, std::wstring path, int image) {
        TWalkNode child;
        child.Node.Caption = std::move(caption);
        child.Node.Path = std::move(path);
        child.Node.Image = image;
        child.Node.Parent = static_cast<int>(parent);
        FNodes.push_back(std::move(child));
        FNodes[parent].Children.push_back(FNodes.size() - 1);
        return FNodes.size() - 1;
    }

    void SortChildren(size_t parent) {
        auto& children = FNodes[parent].Children;
        std::stable_sort(children.begin(), children.end(), [this](size_t a, size_t b) {
            return FileTreeCompare(FNodes[a].Node, FNodes[b].Node) < 0;
        });
    }

    // A folder with files is shown opened, and so is every folder above it.
    void ExpandUpFrom(size_t index) {
        for (int at = static_cast<int>(index); at >= 0 && !FNodes[static_cast<size_t>(at)].Node.Expanded;
             at = FNodes[static_cast<size_t>(at)].Node.Parent)
            FNodes[static_cast<size_t>(at)].Node.Expanded = true;
    }

    // A folder already on the way down from the root (a link back to an
    // ancestor) is listed but not entered.
    bool IsOnPathTo(size_t index, const TEntryId& id) const {
        for (int at = static_cast<int>(index); at >= 0; at = FNodes[static_cast<size_t>(at)].Node.Parent) {
            const TWalkNode& node = FNodes[static_cast<size_t>(at)];
            if (node.Id == id) return true;
        }
        return false;
    }

    // A node's path by its real names, as the host holds it, from the run's
    // folder as the user named it: Path takes a folder named with a
    // character Windows forbids by its short name.
    std::wstring RealPath(size_t index, const std::wstring& shownRoot) const {
        std::vector<const std::wstring*> names;
        for (size_t at = index; at != 0; at = static_cast<size_t>(FNodes[at].Node.Parent))
            names.push_back(&FNodes[at].Node.Caption);
        std::wstring relative;
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            if (!relative.empty()) relative += L'\\';
            relative += **name;
        }
        return relative.empty() ? shownRoot : JoinPath(shownRoot, relative);
    }

    // Depth first, every node before its children; Parent becomes the index
    // in the result.
    std::vector<TFileNode> Flatten() {
        std::vector<TFileNode> out;
        out.reserve(FNodes.size());
        std::vector<std::pair<size_t, int>> pending{{0, -1}};
        while (!pending.empty()) {
            const auto [index, parent] = pending.back();
            pending.pop_back();
            TWalkNode& node = FNodes[index];
            node.Node.Parent = parent;
            const int at = static_cast<int>(out.size());
            out.push_back(std::move(node.Node));
            for (auto child = node.Children.rbegin(); child != node.Children.rend(); ++child)
                pending.emplace_back(*child, at);
        }
        return out;
    }

private:
    std::vector<TWalkNode> FNodes;
};

// Calls each(name, isFolder) for the entries of folder except "." and "..",
// in the platform's order, until each returns false. Returns 0, or the
// error the system gave when it refused to list the folder (path too long,
// no permission, gone); an empty folder is listed.
template <class Each>
DWORD ForEachEntry(const std::wstring& folder, Each each) {
    WIN32_FIND_DATAW found{};
    UniqueFindHandle find(::FindFirstFileW(ExtendedPath(JoinPath(folder, L"*.*")).c_str(), &found));
    if (!find) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : error;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (!each(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) return 0;
    } while (::FindNextFileW(find.get(), &found));
    const DWORD error = ::GetLastError();
    return error == ERROR_NO_MORE_FILES ? 0 : error;
}

// Why a listed name cannot be joined into a path as it stands, or None.
TNodeNote NameNote(const std::wstring& name) {
    switch (FileNameProblem(name)) {
    case TNameProblem::Split: return TNodeNote::SplitName;
    case TNameProblem::Undecoded: return TNodeNote::UndecodedName;
    case TNameProblem::Forbidden: return TNodeNote::ForbiddenName;
    default: return TNodeNote::None;
    }
}

// Wine fails the listing of a path longer than Linux takes (4,096 bytes
// with the end) with a general error. The drive's own folder on the host
// adds to the path; a few hundred bytes are left for it. The path is
// measured by its real names: the host holds those, whatever short names
// the system was given.
bool NearTheHostsPathLimit(const std::wstring& path) {
    constexpr int HostPathMax = 4096, DriveFolderAllowance = 300;
    return ::WideCharToMultiByte(CP_UTF8, 0, path.c_str(), static_cast<int>(path.size()), nullptr, 0, nullptr,
                                 nullptr) >= HostPathMax - DriveFolderAllowance;
}

// A folder the system would not list, by the reason it gave.
TNodeNote NotListedNote(DWORD error, const std::wstring& path) {
    switch (error) {
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return TNodeNote::NotListedTooLong;
    case ERROR_GEN_FAILURE: return NearTheHostsPathLimit(path) ? TNodeNote::NotListedTooLong : TNodeNote::NotListed;
    case ERROR_ACCESS_DENIED: return TNodeNote::NotListedDenied;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY: return TNodeNote::NotListedGone;
    default: return TNodeNote::NotListed;
    }
}

// Why an .lrc file was not written, by what the system refused.
TNodeNote LrcWriteNote(const std::wstring& lrc, DWORD error) {
    switch (SaveRefusal(lrc, false, error).Reason) {
    case TRefusalReason::NoWritePermission:
    case TRefusalReason::ReadOnly: return TNodeNote::LrcWriteDenied;
    case TRefusalReason::KeepsEveryFile: return TNodeNote::LrcFolderKeepsFiles;
    case TRefusalReason::HeldOpen: return TNodeNote::LrcWriteHeld;
    case TRefusalReason::DiskFull: return TNodeNote::LrcDiskFull;
    default: return TNodeNote::LrcWriteFailed;
    }
}

// Lists one folder into the tree: its supported files, and its folders
// with their own contents when subfolders are included. No depth limit:
// only links back to an ancestor stop the walk, and a path grows with every
// level until the system refuses to list it. shownRoot is the root's path by
// its real names, by which such a refusal is measured.
void ListFolderInto(TWalkTree& tree, size_t root, bool includeSubfolders, const std::function<bool()>& abort,
                    const std::wstring& shownRoot) {
    const auto aborted = [&] { return abort && abort(); };
    tree[root].Id = EntryIdOf(tree[root].Node.Path);
    std::vector<size_t> toList{root};
    while (!toList.empty() && !aborted()) {
        const size_t folder = toList.back();
        toList.pop_back();
        const std::wstring path = tree[folder].Node.Path;
        std::vector<size_t> subfolders;
        bool namesToReach = false;  // a folder here is entered by another name, or not at all
        const DWORD error = ForEachEntry(path, [&](const std::wstring& name, bool isFolder) {
            std::wstring full = JoinPath(path, name);
            const TNodeNote note = NameNote(name);
            if (isFolder) {
                if (includeSubfolders) {
                    subfolders.push_back(tree.AddChild(folder, name, std::move(full), niFolder));
                    tree[subfolders.back()].Node.Note = note;
                    namesToReach = namesToReach || note == TNodeNote::UndecodedName || note == TNodeNote::ForbiddenName;
                }
            } else if (IsSupportedFile(full)) {
                const size_t song = tree.AddChild(folder, name, std::move(full), niPending);
                tree[song].Node.Note = note;
                if (tree[folder].Node.Image == niFolder) tree[folder].Node.Image = niFolderWithFiles;
                tree.ExpandUpFrom(folder);
            }
            return !aborted();
        });
        if (error != 0) tree[folder].Node.Note = NotListedNote(error, tree.RealPath(folder, shownRoot));
        tree.SortChildren(folder);
        // Which name reaches a folder shown with U+FFFD (twins reach only
        // the first of them, which is not always the one listed) or named
        // with a character Windows forbids (its short name, when that
        // answers for it alone) is told by all the names of this folder: a
        // second listing, only when such a folder is here.
        TFolderEntries entries;
        if (namesToReach) entries.Read(path);
        // Entered last to first, so the first listed is walked first. Each
        // costs an open: a folder of thousands of folders takes a while.
        for (auto sub = subfolders.rbegin(); sub != subfolders.rend() && !aborted(); ++sub) {
            TWalkNode& node = tree[*sub];
            TNodeNote& note = node.Node.Note;
            if (note == TNodeNote::UndecodedName || note == TNodeNote::ForbiddenName) {
                TNameProblem problem = TNameProblem::None;
                const std::wstring reaching = entries.ReachingName(node.Node.Caption, problem);
                note = problem == TNameProblem::None          ? TNodeNote::None
                       : problem == TNameProblem::NoShortName ? TNodeNote::NoShortName
                                                              : TNodeNote::TwinName;
                if (note == TNodeNote::None) node.Node.Path = JoinPath(path, reaching);
            }
            if (note != TNodeNote::None) continue;
            node.Id = EntryIdOf(node.Node.Path);
            if (!node.Id || !tree.IsOnPathTo(folder, *node.Id)) toList.push_back(*sub);
        }
    }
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

std::wstring TFileList::RelativePath(size_t Index) const {
    std::wstring path;
    for (size_t at = Index; at < Nodes.size() && Nodes[at].Parent >= 0; at = static_cast<size_t>(Nodes[at].Parent))
        path = path.empty() ? Nodes[at].Caption : Nodes[at].Caption + L"\\" + path;
    return path;
}

std::wstring TFileList::ShownPath(size_t Index) const {
    const std::wstring relative = RelativePath(Index);
    return relative.empty() ? ShownFolder : JoinPath(ShownFolder, relative);
}

TFileList ListFolder(const std::wstring& Folder, bool IncludeSubfolders, const std::function<bool()>& AbortRequested,
                     const std::wstring& ShownFolder) {
    const std::wstring shown = ShownFolder.empty() ? Folder : ShownFolder;
    TFileNode root;
    root.Caption = RootCaption(shown);
    root.Path = Folder;
    root.Image = root.Caption.size() == 2 && root.Caption[1] == L':' ? niDrive : niFolder;
    TWalkTree tree(std::move(root));
    ListFolderInto(tree, 0, IncludeSubfolders, AbortRequested, shown);
    TFileList list;
    list.Nodes = tree.Flatten();
    list.ShownFolder = shown;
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
            // Without the folder, none of the files after this one is there:
            // they are skipped, their pictures stay pending.
            if (FCounts.FolderGone)
                for (size_t later = static_cast<size_t>(index) + 1; later < FList.Nodes.size(); ++later)
                    if (IsFileNodeImage(FList.Nodes[later].Image)) ++FCounts.Skipped;
            if (FHooks.NodeDone) FHooks.NodeDone(index, FCounts);
            if (FCounts.FolderGone || (FHooks.AbortRequested && FHooks.AbortRequested())) break;
        }
        return FCounts;
    }

private:
    void SetImage(int index, int image) {
        FList.Nodes[static_cast<size_t>(index)].Image = image;
        if (FHooks.SetImage) FHooks.SetImage(index, image);
    }
    int ImageOf(int index) const { return FList.Nodes[static_cast<size_t>(index)].Image; }

    // A file renamed, moved or deleted since the folder was listed: it is
    // skipped, not unreadable. When the run's folder went with it, the run
    // ends.
    bool Gone(const std::wstring& path) {
        if (FileExists(path)) return false;
        if (!DirectoryExists(FList.Nodes.front().Path)) FCounts.FolderGone = true;
        return true;
    }

    void SearchFile(int index) {
        const std::wstring path = FList.Nodes[static_cast<size_t>(index)].Path;
        const std::wstring lrc = LyricFileNameFor(path, FSettings);
        // Its name would open another song, or none: never searched, never
        // given an .lrc file under a name it does not have.
        if (FList.Nodes[static_cast<size_t>(index)].Note != TNodeNote::None || Gone(path)) {
            ++FCounts.Skipped;
            return;
        }
        int result = -1;
        if (!(FSettings.ExcludeHasLyricsFile && FileExists(lrc))) {
            std::string alt, signature;
            GetMD5Signature(path, alt, signature);
            // A song the system would not open is told after the run, not
            // searched by its tag (which could not be read either).
            if (signature.empty() && alt.empty() && Unreadable(index)) {
                ++FCounts.Skipped;
                return;
            }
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
            const TSaveOutcome saved = SaveLyric(index, text, info, lrc);
            if (saved == TSaveOutcome::SongGone) {
                --FCounts.Found;  // gone while its lyric was written: skipped, its picture stays pending
                ++FCounts.Skipped;
                return;
            }
            SetImage(index, saved == TSaveOutcome::Saved ? niSaved : niFoundNotSaved);
        } else {
            ++FCounts.NotFound;
            if (!SecondSearch(index, path, lrc)) {
                --FCounts.NotFound;  // gone while it was searched: skipped
                ++FCounts.Skipped;
            } else if (ImageOf(index) == niPending) {
                SetImage(index, niNoLyrics);
            }
        }
    }

    // Notes why the system refused to open the song, when it did.
    bool Unreadable(int index) {
        TFileNode& song = FList.Nodes[static_cast<size_t>(index)];
        switch (ReadRefusal(song.Path).Reason) {
        case TRefusalReason::NoReadPermission: song.Note = TNodeNote::SongReadDenied; return true;
        case TRefusalReason::HeldOpen: song.Note = TNodeNote::SongHeld; return true;
        default: return false;
        }
    }

    enum class TSaveOutcome { Saved, NotSaved, SongGone };

    // The overwrite rule, then the write. Why a lyric was not saved, other
    // than by the user's choice, goes into the song's note; a song gone by
    // then (deleted, or its folder moved away) is neither saved nor noted.
    TSaveOutcome SaveLyric(int index, const std::wstring& text, const TLyricResultInfo& info, const std::wstring& lrc) {
        TFileNode& song = FList.Nodes[static_cast<size_t>(index)];
        // Names are matched regardless of case: "case.mp3" and "Case.mp3" of
        // one folder (two songs on a Linux disk) share one .lrc file. The
        // later song never replaces the lyric the run wrote for the earlier.
        if (const auto writer = FWrittenLyricFiles.find(FileNameKey(lrc)); writer != FWrittenLyricFiles.end()) {
            song.Note = TNodeNote::LrcNameShared;
            song.SharedWith = writer->second;
            return TSaveOutcome::NotSaved;
        }
        if (FileExists(lrc) && !FSettings.Overwrite) {
            if (FSettings.Keep) return TSaveOutcome::NotSaved;
            const std::wstring question = L"같은 이름의 가사 파일이 이미 있습니다.\n  -> " + ShownLyricFile(index) +
                                          L"\n\n" + L"덮어쓰겠습니까 ?";
            if (ShowMessageBox(FHooks.Owner, question, L"확인", MB_YESNO | MB_ICONQUESTION) != IDYES)
                return TSaveOutcome::NotSaved;
        }
        // A write that fails (read-only folder, full disk, a name the system
        // refuses, a folder or a FIFO under the name: the write replaces only
        // a file) is not counted as saved; the run goes on. Why it failed is
        // asked only then: each question costs trips to the wine server.
        bool written = false;
        DWORD error = ERROR_SUCCESS;
        try {
            written = FHooks.WriteLrcFile && FHooks.WriteLrcFile(text, info, FSettings.Encoding, lrc);
            if (!written) error = ::GetLastError();
        } catch (const std::exception& caught) {
            KeepSystemError(caught);
            error = ::GetLastError();
        } catch (...) {
        }
        if (!written) {
            if (Gone(song.Path)) return TSaveOutcome::SongGone;
            song.Note = IsTakenByOtherThanAFile(lrc) ? TNodeNote::LrcNameTaken : LrcWriteNote(lrc, error);
            return TSaveOutcome::NotSaved;
        }
        ++FCounts.Saved;
        FWrittenLyricFiles.emplace(FileNameKey(lrc), index);
        return TSaveOutcome::Saved;
    }

    // The .lrc file of a song by the real names, for the user to read.
    std::wstring ShownLyricFile(int index) const {
        TBatchSettings shown = FSettings;
        if (!FSettings.ShownSaveFolder.empty()) shown.SaveFolder = FSettings.ShownSaveFolder;
        return LyricFileNameFor(FList.ShownPath(static_cast<size_t>(index)), shown);
    }

    void CountNoTitle(int index, const TFileInfo& info) {
        if (info.Valid) return;
        ++FCounts.NoTitle;
        SetImage(index, niNoTagTitle);
    }

    // False when the file turned out to be gone (its tag unread, or its
    // lyric not written; its picture unchanged).
    bool SecondSearch(int index, const std::wstring& path, const std::wstring& lrc) {
        TFileInfo info;
        FChooser.LoadFileInfo(path, info);
        if (!info.Valid && Gone(path)) return false;
        if (!(FSettings.SaveMode && FSettings.ResearchOnFail && !FChooser.StopSearchChecked()) || !info.Valid) {
            CountNoTitle(index, info);
            return true;
        }
        if (FChooser.SearchLyrics(info.Artist, info.Title) <= 0) return true;
        --FCounts.NotFound;
        ++FCounts.Found;
        FChooser.ChooseLyrics(FSettings.AutoSelect);
        TLyricResultInfo chosen;
        std::wstring text;
        const TSaveOutcome saved =
            FChooser.ALyricsSeleted(chosen, text) ? SaveLyric(index, text, chosen, lrc) : TSaveOutcome::NotSaved;
        if (saved == TSaveOutcome::SongGone) {
            --FCounts.Found;  // back to not found, which the caller counts skipped
            ++FCounts.NotFound;
            return false;
        }
        if (saved == TSaveOutcome::Saved) SetImage(index, niSaved);
        if (ImageOf(index) != niSaved) SetImage(index, niFoundNotSaved);
        return true;
    }

    TFileList& FList;
    const TBatchSettings& FSettings;
    const TBatchHooks& FHooks;
    TCandidateChooser& FChooser;
    TLyricResults& FResults;
    TBatchCounts FCounts;
    std::map<std::wstring, int> FWrittenLyricFiles;  // by FileNameKey: the song that wrote it
};

} // namespace

TBatchCounts RunFolderBatch(TFileList& List, const TBatchSettings& Settings, const TBatchHooks& Hooks,
                            TCandidateChooser& Chooser, TLyricResults& Results) {
    return TBatchRun(List, Settings, Hooks, Chooser, Results).Run();
}

} // namespace qv
