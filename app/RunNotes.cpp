/*
 * Builds the user-facing messages about a folder run's problems. The Kinds table pairs each node
 * note, and whether it applies to files, folders or both, with a heading and an explanation.
 * RunNotesText walks that table in order and scans every node for each entry, so the message is
 * grouped by kind in table order. The Unreachable functions take a kind's explanation through
 * KindOf and add the UTF-8 rename hint for names that could not be decoded. CutToFitALine shortens
 * every path so that one deep path cannot widen the box.
 */
#include "app/RunNotes.h"

#include <vector>

namespace qv {

namespace {

// Paths named per kind; the rest are counted. Enough to find the place, and
// a message box stays on the screen.
constexpr size_t NamedPerKind = 5;

// The hint is appended once, at the end, whenever a kind about undecoded names appears.
constexpr wchar_t ToUtf8[] =
    L"Linux에서 이름을 UTF-8로 바꾼 뒤 다시 검색하십시오. 예: convmv -f cp949 -t utf-8 -r --notest 폴더";

enum class TWhich { Files, Folders, Both };

struct TNoteKind {
    TNodeNote Note;
    TWhich Which;
    const wchar_t* What;  // followed by the count
    const wchar_t* Why;   // why, and what to do
};

// Table order is the order of the message's sections, and KindOf returns the first matching entry.
constexpr TNoteKind Kinds[] = {
    {TNodeNote::UndecodedName, TWhich::Files, L"이름을 읽을 수 없어 검색하지 않은 파일",
     L"이름이 UTF-8이 아닌 바이트(예전 Windows 디스크에서 옮긴 CP949 이름 등)로 되어 있어, 그 이름으로는 다른 "
     L"파일이 열릴 수 있습니다."},
    {TNodeNote::TwinName, TWhich::Folders, L"이름을 읽을 수 없어 열지 않은 폴더",
     L"이름이 UTF-8이 아닌 바이트로 되어 있고 옆의 다른 항목과 같은 이름으로 보여, 어느 쪽이 열릴지 알 수 "
     L"없습니다."},
    {TNodeNote::SplitName, TWhich::Both, L"이름에 \\ 또는 / 가 들어 있어 쓸 수 없는 파일과 폴더",
     L"Windows에서는 이 글자가 경로를 나누므로, 그 이름으로는 다른 항목이 열리거나 아무것도 열리지 않습니다. "
     L"이름에서 그 글자를 바꾼 뒤 다시 검색하십시오."},
    {TNodeNote::ForbiddenName, TWhich::Files,
     L"이름에 Windows에서 쓸 수 없는 글자(? * \" < > | 또는 제어 문자)가 들어 있어 가사 파일을 만들 수 없는 파일",
     L"Windows에서는 그 이름으로 가사 파일을 만들 수 없습니다. 파일 이름에서 그 글자를 바꾼 뒤 다시 "
     L"검색하십시오. (태그 편집 프로그램의 \"Windows 호환 파일 이름\" 옵션으로 바꿀 수 있습니다.)"},
    {TNodeNote::NoShortName, TWhich::Folders,
     L"이름에 Windows에서 쓸 수 없는 글자가 들어 있어 열지 못한 폴더",
     L"Windows에서는 그 이름으로 폴더를 열 수 없고, 그 폴더에만 닿는 짧은 이름(8.3 이름)도 없습니다. 폴더 "
     L"이름에서 그 글자를 바꾼 뒤 다시 검색하십시오."},
    {TNodeNote::SharedName, TWhich::Folders, L"짧은 이름이 옆의 다른 폴더와 같아 열지 않은 폴더",
     L"경로에 짧은 이름(8.3 이름)이나 대소문자만 다른 이름으로 적힌 폴더가 있는데, 그 이름에 답하는 폴더가 옆에 "
     L"둘 이상 있어 어느 쪽이 열릴지 알 수 없습니다. 둘 중 한 폴더의 이름을 바꾼 뒤 폴더를 다시 고르십시오."},
    {TNodeNote::NotListedTooLong, TWhich::Folders, L"경로가 너무 길어 목록을 읽을 수 없는 폴더",
     L"경로가 Linux가 받아들이는 길이(약 4,096바이트)를 넘습니다. 그 안의 파일은 세지 않았습니다. 폴더를 "
     L"위쪽으로 옮겨 경로를 줄이십시오."},
    {TNodeNote::NotListedDenied, TWhich::Folders, L"읽을 권한이 없어 목록을 읽을 수 없는 폴더",
     L"그 안의 파일은 세지 않았습니다. 폴더의 권한을 확인하십시오."},
    {TNodeNote::NotListedGone, TWhich::Folders, L"목록을 읽기 전에 사라진 폴더",
     L"검색 중에 이름이 바뀌었거나 다른 곳으로 옮겨졌거나 지워졌습니다. 그 안의 파일은 세지 않았습니다."},
    {TNodeNote::NotListed, TWhich::Folders, L"목록을 읽을 수 없는 폴더",
     L"시스템이 폴더의 목록을 주지 않았습니다. 그 안의 파일은 세지 않았습니다."},
    {TNodeNote::SongReadDenied, TWhich::Files, L"읽을 권한이 없어 검색하지 않은 파일",
     L"파일의 권한을 확인한 뒤 다시 검색하십시오."},
    {TNodeNote::SongHeld, TWhich::Files, L"다른 프로그램이 열고 있어 읽지 못해 검색하지 않은 파일",
     L"그 프로그램을 닫은 뒤 다시 검색하십시오."},
    {TNodeNote::LrcNameShared, TWhich::Files, L"가사를 찾았지만 가사 파일 이름이 이번 검색의 다른 곡과 같아 저장하지 않은 파일",
     L"대소문자나 확장자만 다른 이름, 또는 \"지정한 폴더에 가사파일 저장\"으로 한 폴더에 모인 같은 이름의 곡입니다. "
     L"파일 이름을 바꾸면 따로 저장할 수 있습니다."},
    {TNodeNote::LrcNameTaken, TWhich::Files, L"가사를 찾았지만 가사 파일 이름을 폴더 등 다른 항목이 쓰고 있어 저장하지 못한 파일",
     L"그 항목의 이름을 바꾸거나 옮긴 뒤 다시 검색하십시오."},
    {TNodeNote::LrcWriteDenied, TWhich::Files,
     L"가사를 찾았지만 쓸 권한이 없거나 읽기 전용 디스크라 가사 파일을 쓰지 못한 파일",
     L"가사 파일은 그 폴더에 새로 만든 뒤 바꾸어 넣으므로 폴더에 쓸 수 있어야 합니다. 가사 파일을 쓸 "
     L"폴더(읽기 전용 폴더 등)의 권한을 확인하십시오. 폴더가 읽기 전용 디스크(CD, 읽기 전용으로 연결된 USB "
     L"메모리나 공유 폴더 등)에 있다면 가사 파일을 쓸 수 있는 다른 폴더를 고르십시오."},
    {TNodeNote::LrcFolderKeepsFiles, TWhich::Files,
     L"가사를 찾았지만 폴더가 파일을 바꾸지 못하게 되어 있어 가사 파일을 쓰지 못한 파일",
     L"그 폴더는 새 파일은 받지만 있는 파일을 지우거나 바꾸지 못하게 되어 있습니다(추가 전용 폴더). 가사 파일은 "
     L"새로 만든 뒤 바꾸어 넣으므로 그런 폴더에는 쓸 수 없습니다. 폴더의 속성을 바꾸거나(chattr -a) 다른 폴더를 "
     L"고르십시오."},
    {TNodeNote::LrcWriteHeld, TWhich::Files, L"가사를 찾았지만 다른 프로그램이 가사 파일을 열고 있어 쓰지 못한 파일",
     L"그 프로그램을 닫은 뒤 다시 검색하십시오."},
    {TNodeNote::LrcDiskFull, TWhich::Files, L"가사를 찾았지만 디스크의 남은 공간이 부족해 가사 파일을 쓰지 못한 파일",
     L"디스크의 공간을 비운 뒤 다시 검색하십시오."},
    {TNodeNote::LrcWriteFailed, TWhich::Files, L"가사를 찾았지만 가사 파일을 쓰지 못한 파일",
     L"시스템이 가사 파일을 쓰지 못하게 했습니다. 가사 파일의 이름과 폴더를 확인한 뒤 다시 검색하십시오."},
};

// With no matching entry, the first entry is returned. That covers TNodeNote::None and a file-only
// note asked for as a folder: UndecodedName with TWhich::Folders matches nothing and gets
// Kinds[0].
const TNoteKind& KindOf(TNodeNote note, TWhich which) {
    for (const TNoteKind& kind : Kinds)
        if (kind.Note == note && (kind.Which == which || kind.Which == TWhich::Both)) return kind;
    return Kinds[0];
}

// A path as a line of the message: a box is as wide as its longest line,
// and a folder deeper than Linux allows has a path of thousands of
// characters. The start (the drive and the first folders) and the end (the
// name) stay.
std::wstring CutToFitALine(const std::wstring& path) {
    // For a 250-character path: the first 40 characters, then "...", then the last 57, which makes
    // exactly 100.
    constexpr size_t MaxShown = 100, Head = 40;
    if (path.size() <= MaxShown) return path;
    return path.substr(0, Head) + L"..." + path.substr(path.size() - (MaxShown - Head - 3));
}

// A node counts when its note is the kind's and its image (file or folder) fits Which; Both
// accepts either.
bool Counts(const TNoteKind& kind, const TFileNode& node) {
    if (node.Note != kind.Note) return false;
    const bool file = IsFileNodeImage(node.Image);
    return kind.Which == TWhich::Both || file == (kind.Which == TWhich::Files);
}

// A node as the message names it: below the run's folder, which the window
// shows above the message; the run's folder itself by its whole path.
std::wstring NamedNode(const TFileList& list, size_t index) {
    // An empty relative path means the node is the run's folder itself.
    const std::wstring relative = list.RelativePath(index);
    return CutToFitALine(relative.empty() ? list.ShownFolder : relative);
}

// Problems not listed map to None, which KindOf turns into the first entry.
TNodeNote NoteOf(TNameProblem problem) {
    switch (problem) {
    case TNameProblem::Undecoded: return TNodeNote::UndecodedName;
    case TNameProblem::Split: return TNodeNote::SplitName;
    case TNameProblem::UndecodedTwin: return TNodeNote::TwinName;
    case TNameProblem::Forbidden: return TNodeNote::ForbiddenName;
    case TNameProblem::NoShortName: return TNodeNote::NoShortName;
    case TNameProblem::SharedName: return TNodeNote::SharedName;
    default: return TNodeNote::None;
    }
}

bool IsUndecoded(TNodeNote note) { return note == TNodeNote::UndecodedName || note == TNodeNote::TwinName; }

} // namespace

std::wstring RunNotesText(const TFileList& List) {
    std::wstring text;
    bool undecoded = false;
    for (const TNoteKind& kind : Kinds) {
        // Every kind scans all nodes again, so the cost is the number of kinds times the number of
        // nodes.
        std::vector<size_t> nodes;
        for (size_t i = 0; i < List.Nodes.size(); ++i)
            if (Counts(kind, List.Nodes[i])) nodes.push_back(i);
        if (nodes.empty()) continue;
        // This is only remembered here, so the hint is added once after all sections rather than
        // once per kind.
        undecoded = undecoded || IsUndecoded(kind.Note);
        text += L"■ " + std::wstring(kind.What) + L": " + std::to_wstring(nodes.size()) + L"개\n";
        for (size_t n = 0; n < nodes.size() && n < NamedPerKind; ++n) {
            const TFileNode& node = List.Nodes[nodes[n]];
            text += L"  -> " + NamedNode(List, nodes[n]);
            // SharedWith is used only when it indexes an existing node; a negative value names no
            // earlier song.
            if (node.SharedWith >= 0 && static_cast<size_t>(node.SharedWith) < List.Nodes.size())
                text += L"  (먼저 저장한 곡: " + NamedNode(List, static_cast<size_t>(node.SharedWith)) + L")";
            text += L"\n";
        }
        // With 8 matching nodes, 5 are named and the line counts the remaining 3.
        if (nodes.size() > NamedPerKind) text += L"  ... 외 " + std::to_wstring(nodes.size() - NamedPerKind) + L"개\n";
        text += L"  " + std::wstring(kind.Why) + L"\n\n";
    }
    // No matching kind gives an empty string, which means there is nothing to tell.
    if (text.empty()) return text;
    if (undecoded) text += std::wstring(ToUtf8) + L"\n";
    while (!text.empty() && text.back() == L'\n') text.pop_back();
    // Trailing newlines are stripped before the heading is prepended, so the message ends on text.
    return L"폴더 검색에서 처리하지 못한 곡과 폴더가 있습니다. (경로는 검색한 폴더 아래의 경로입니다.)\n\n" + text;
}

std::wstring UnreachableSongMessage(const std::wstring& Path, TNodeNote Note) {
    // The explanation always comes from the file entry for Note. Only UndecodedName gets the
    // rename hint; SplitName does not.
    std::wstring text = L"이 파일은 이름으로 열 수 없어 열지 않았습니다.\n  -> " + CutToFitALine(Path) + L"\n\n" +
                        KindOf(Note, TWhich::Files).Why;
    if (Note == TNodeNote::UndecodedName) text += L"\n\n" + std::wstring(ToUtf8);
    return text;
}

std::wstring UnreachablePathMessage(const std::wstring& Path, const TReachedPath& Reached) {
    const TNodeNote note = NoteOf(Reached.Problem);
    // When the unreachable part is the file itself, the song message is used. Otherwise it is a
    // folder on the way, explained by the folder entry.
    if (Reached.Unreached == Path) return UnreachableSongMessage(Path, note);
    std::wstring text = L"이 파일이 있는 폴더는 이름으로 열 수 없어 열지 않았습니다.\n  -> " + CutToFitALine(Reached.Unreached) +
                        L"\n\n" + KindOf(note, TWhich::Folders).Why;
    if (IsUndecoded(note)) text += L"\n\n" + std::wstring(ToUtf8);
    return text;
}

std::wstring UnreachableRunFolderMessage(const TReachedPath& Reached, bool LyricsFolder) {
    const TNodeNote note = NoteOf(Reached.Problem);
    // LyricsFolder only changes which folder the first sentence names; the explanation is the
    // same.
    std::wstring text = std::wstring(LyricsFolder ? L"가사파일 저장용으로 설정된 폴더" : L"검색할 폴더") +
                        L"에 이르는 폴더를 그 이름으로 열 수 없어 검색을 시작하지 않습니다.\n  -> " +
                        CutToFitALine(Reached.Unreached) + L"\n\n" + KindOf(note, TWhich::Folders).Why;
    // Twins, and a name several folders answer to: the name opens whichever
    // of them comes first. A name Windows forbids opens nothing. Only names
    // that are not UTF-8 are mended by convmv.
    if (IsUndecoded(note) || note == TNodeNote::SharedName)
        text += L" 그 이름으로는 고르지 않은 폴더에 가사 파일이 쓰일 수 있습니다.";
    // The rename hint follows the warning above only for undecoded names; a shared short name gets
    // the warning alone.
    if (IsUndecoded(note)) text += L"\n\n" + std::wstring(ToUtf8);
    return text;
}

} // namespace qv
