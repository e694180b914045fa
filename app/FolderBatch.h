// The folder search without its window: the file list of a folder (the
// tree the folder page shows), the audio checksums of a file, and the run
// that searches every file, writes .lrc files and counts the outcomes. The
// folder page drives it and shows its nodes, pictures and progress.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/LyricResults.h"
#include "app/NodePictures.h"
#include "base/LyricEncoding.h"

namespace qv {

class TCandidateChooser;

// What a run could not do with a node, told to the user after its summary.
enum class TNodeNote : unsigned char {
    None,
    // Listed, but its name reaches no entry, or another one: a song with
    // such a name is skipped, a folder with one is not entered.
    UndecodedName,  // bytes the system shows as U+FFFD (HoldsUndecodedName)
    SplitName,      // a backslash or slash inside the name (IsSplitName)
    TwinName,       // a folder whose shown name (or short name) another entry beside it answers to
    ForbiddenName,  // a song whose name holds a character Windows forbids (HoldsForbiddenCharacter)
    NoShortName,    // a folder so named whose short name is missing, answers for another entry too, or is not looked up
    SharedName,     // a folder named by a short name (or another case) that several readable entries answer to
    // A folder the system refused to list, by the reason it gave.
    NotListedTooLong,
    NotListedDenied,
    NotListedGone,
    NotListed,  // any other refusal
    // A song the system would not open for reading: never searched.
    SongReadDenied,  // no permission
    SongHeld,        // another program holds it
    // Found, not saved: another song of the run wrote its .lrc name
    // (SharedWith), the name is a folder or another thing than a file, or
    // the write failed: no permission (the folder, or the file, or a disk
    // mounted read-only), a folder that lets no file be replaced, another
    // program holds the .lrc file, the disk is full, or another reason.
    LrcNameShared,
    LrcNameTaken,
    LrcWriteDenied,
    LrcFolderKeepsFiles,
    LrcWriteHeld,
    LrcDiskFull,
    LrcWriteFailed,
};

struct TFileNode {
    std::wstring Caption;  // the name as the disk has it
    // The full path the system is given: the names as they stand, but a
    // folder whose name Windows forbids by its short name.
    std::wstring Path;
    int Image = niPending;
    int Parent = -1;    // index of the parent node; -1 for the root
    bool Expanded = false;
    TNodeNote Note = TNodeNote::None;
    int SharedWith = -1;  // LrcNameShared: the node whose lyric took the name
};

// The nodes in display order (depth first): the root first, every node
// before its children, a folder's children in FileTreeCompare order.
struct TFileList {
    std::vector<TFileNode> Nodes;
    std::wstring ShownFolder;  // the listed folder as the user named it
    int FileCount() const;
    // A node's path below the listed folder by its real names ("What?\inner.mp3");
    // empty for the root.
    std::wstring RelativePath(size_t Index) const;
    // The node's full path by its real names, for the user to read.
    std::wstring ShownPath(size_t Index) const;
};

// Order of two siblings: folders (with or without files) before files,
// each group by caption (locale-aware, case-sensitive); otherwise by picture.
int FileTreeCompare(const TFileNode& A, const TFileNode& B);

// The nodes FillFileTree shows for Folder: the root (a drive's root gets the
// drive picture), its supported files and, with subfolders, every folder
// below with its files. Each folder's children are sorted once, when its
// listing ends. A folder that leads back to one on the current walk (a
// junction or link to an ancestor) is listed but not entered again. A name
// that does not reach its own entry is listed with its note: such a song is
// skipped by the run, such a folder is not entered (a folder whose name
// Windows forbids is entered by its short name when that reaches it alone);
// a folder the system refuses to list is noted with the reason it gave.
// Folder is the path the system is given (ReachFolder's), ShownFolder the
// folder as the user named it (empty: the same); the root's caption and
// every message take the shown one. AbortRequested (may be empty) stops
// the walk.
TFileList ListFolder(const std::wstring& Folder, bool IncludeSubfolders,
                     const std::function<bool()>& AbortRequested = {}, const std::wstring& ShownFolder = {});

// The audio checksum of a file from its audio-data offset, and for WMA a
// second one from offset 0. Both empty when the file is missing or its
// reader finds it invalid.
void GetMD5Signature(const std::wstring& FileName, std::string& AltSignature, std::string& Signature);

// What the options say about a run.
struct TBatchSettings {
    bool SaveMode = false;          // "가사 검색 및 가사 저장"; else search only
    bool SaveInSpecified = false;   // .lrc files into SaveFolder
    std::wstring SaveFolder;        // the path the system is given (ReachFolder's)
    std::wstring ShownSaveFolder;   // as the user named it (empty: SaveFolder)
    bool ExcludeHasLyricsFile = false;
    bool Keep = false;              // an existing .lrc file is kept
    bool Overwrite = false;         // an existing .lrc file is replaced
    TEncoding_ Encoding = ANSI_;
    bool ResearchOnFail = false;    // second search by artist and title
    bool AutoSelect = false;        // the program chooses among candidates
};

// The .lrc file of an audio file: its path with the extension replaced, or
// with the specified folder on, that name in the save folder.
std::wstring LyricFileNameFor(const std::wstring& AudioPath, const TBatchSettings& Settings);

struct TBatchCounts {
    int Total = 0;
    int Found = 0;
    int NotFound = 0;
    int Skipped = 0;
    int NoTitle = 0;
    int Saved = 0;
    // The run's folder was gone (renamed or moved away) when a file of it
    // was missing: the run ended there, its remaining files counted skipped.
    bool FolderGone = false;
    int Done() const { return Found + NotFound + Skipped; }
};

// Progress in percent, rounded to the nearest (halves to even).
int ProgressPercent(int Done, int Total);
// The node that becomes the top row after node Index, or -1 (also for
// VisibleRows below 1: a tree shorter than one row does not scroll).
int ScrollTopIndex(int Index, int VisibleRows);

// What the run asks of the page that drives it. Every member may be empty.
struct TBatchHooks {
    HWND Owner = nullptr;                                 // owner of the questions
    std::function<bool()> AbortRequested;                 // read after each node
    std::function<void(int Index)> NodeStarts;
    std::function<void(int Index, int Image)> SetImage;
    std::function<void(int Index, const TBatchCounts& Counts)> NodeDone;
    // Writes an .lrc file from a result's raw text; true when it was written.
    std::function<bool(const std::wstring& Text, const TLyricResultInfo& Info, TEncoding_ Encoding,
                       const std::wstring& FileName)>
        WriteLrcFile;
};

// Searches every file node of List (from node 1 on), updating the nodes'
// pictures and notes, and returns the counts reached (also when aborted). A
// file gone by its turn, while it is searched, or while its lyric is written,
// is skipped without a message; when the root folder (node 0) is gone too,
// the run ends (FolderGone). A song whose name does not reach it is skipped.
TBatchCounts RunFolderBatch(TFileList& List, const TBatchSettings& Settings, const TBatchHooks& Hooks,
                            TCandidateChooser& Chooser, TLyricResults& Results);

} // namespace qv
