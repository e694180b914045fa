#include "base/NameReach.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "base/ExtendedPath.h"
#include "base/Handles.h"

namespace qv {

namespace {

// Returned by RootLength for a "\\?\" path of another kind ("\\?\Volume{…}\"),
// which is taken as it stands.
constexpr size_t UnknownRoot = std::wstring::npos;

// The length of a path's root ("C:", "\\server\share", "\\?\C:",
// "\\?\UNC\server\share"); 0 for a relative path, whose names are looked up
// from the current folder (or, after "\", from its drive's root).
size_t RootLength(const std::wstring& path) {
    size_t at = 0;
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        at = 4;
        if (path.compare(at, 4, L"UNC\\") != 0)
            return path.size() >= at + 2 && path[at + 1] == L':' ? at + 2 : UnknownRoot;
        at += 4;
    } else if (path.size() >= 2 && path[1] == L':') {
        return 2;
    } else if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        at = 2;
    } else {
        return 0;
    }
    // Server and share.
    for (int part = 0; part < 2 && at < path.size(); ++part) {
        while (at < path.size() && !IsPathSeparator(path[at])) ++at;
        if (part == 0 && at < path.size()) ++at;
    }
    return at;
}

// Only names that may not reach their own entry are looked up: one shown
// with U+FFFD, one holding a character Windows forbids, and a short name
// ("WHAT~QG4", or the settings' "__~~~4VU" for a CP949 folder), which twins
// may share.
bool NeedsLookUp(const std::wstring& name) {
    return HoldsUndecodedName(name) || HoldsForbiddenCharacter(name) || name.find(L'~') != std::wstring::npos;
}

// One name of a path, by where it stands in the path as given: the name
// from Start to End, the separators before it from Separators.
struct TPathName {
    size_t Separators, Start, End;
};

// The names of path after its root (from `at`) that lead somewhere: "." is
// dropped and ".." takes away the name before it, as ExtendedPath resolves
// them for the "\\?\" form, never above the root of a path that starts
// from one; a relative path keeps the ".." that lead above the folder it
// starts from. A path already in the "\\?\" form is taken as it stands
// (the system refuses "." and ".." there): its names are all kept.
std::vector<TPathName> NamesLeadingSomewhere(const std::wstring& path, size_t at, bool fromRoot, bool asItStands) {
    const auto is = [&](const TPathName& name, const wchar_t* text) {
        return path.compare(name.Start, name.End - name.Start, text) == 0;
    };
    std::vector<TPathName> names;
    for (;;) {
        TPathName name{at, at, at};
        while (name.Start < path.size() && IsPathSeparator(path[name.Start])) ++name.Start;
        name.End = name.Start;
        while (name.End < path.size() && !IsPathSeparator(path[name.End])) ++name.End;
        if (name.Start == name.End) return names;
        at = name.End;
        if (!asItStands && is(name, L".")) continue;
        if (!asItStands && is(name, L"..")) {
            if (!names.empty() && !is(names.back(), L"..")) {
                names.pop_back();
                continue;
            }
            if (fromRoot) continue;
        }
        names.push_back(name);
    }
}

// A name in folder: "" is the current folder and "C:" the current folder of
// that drive ("*" and "C:*" list them).
std::wstring EntryPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || IsPathSeparator(folder.back()) || folder.back() == L':') return folder + name;
    return folder + L'\\' + name;
}

} // namespace

TNameProblem FileNameProblem(const std::wstring& name) {
    if (IsSplitName(name)) return TNameProblem::Split;
    if (HoldsUndecodedName(name)) return TNameProblem::Undecoded;
    if (HoldsForbiddenCharacter(name)) return TNameProblem::Forbidden;
    return TNameProblem::None;
}

void TFolderEntries::Add(const std::wstring& name, const std::wstring& shortName) {
    FEntries.push_back({name, shortName});
    FKeys.clear();
}

bool TFolderEntries::Read(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    UniqueFindHandle find(::FindFirstFileW(ExtendedPath(EntryPath(folder, L"*")).c_str(), &found));
    if (!find) return false;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") Add(name, found.cAlternateFileName);
    } while (::FindNextFileW(find.get(), &found));
    FFolder = folder;
    return true;
}

int TFolderEntries::Answering(const std::wstring& key) const {
    if (FKeys.empty()) {
        for (const TEntry& entry : FEntries) {
            const std::wstring nameKey = NameKey(entry.Name);
            ++FKeys[nameKey];
            if (!entry.ShortName.empty()) {
                const std::wstring shortKey = NameKey(entry.ShortName);
                if (shortKey != nameKey) ++FKeys[shortKey];
            }
        }
    }
    const auto found = FKeys.find(key);
    return found == FKeys.end() ? 0 : found->second;
}

bool TFolderEntries::UndecodedAnswers(const std::wstring& key) const {
    for (const TEntry& entry : FEntries)
        if (HoldsUndecodedName(entry.Name) &&
            (NameKey(entry.Name) == key || (!entry.ShortName.empty() && NameKey(entry.ShortName) == key)))
            return true;
    return false;
}

bool TFolderEntries::ShortNameAnswers(const TEntry& entry) const {
    if (!FFolder) return true;
    // Opened once by that name (a search by it would match the listing's
    // short names, which proves nothing): the system must find it, and the
    // entry it opened must be this one. A refusal for another reason (no
    // right to open it, a host path too long) is told by the calls that
    // follow, with that reason.
    UniqueFileHandle opened(::CreateFileW(ExtendedPath(EntryPath(*FFolder, entry.ShortName)).c_str(), 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!opened) {
        const DWORD error = ::GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_INVALID_NAME;
    }
    // The opened entry's path by its real names (Wine's final path gives up
    // on a long one); a path is at most 32,767 characters.
    std::vector<unsigned char> info(sizeof(FILE_NAME_INFO) + 32767 * sizeof(wchar_t));
    if (!::GetFileInformationByHandleEx(opened.get(), FileNameInfo, info.data(), static_cast<DWORD>(info.size())))
        return true;  // opened by that name; what it opened cannot be told
    const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(info.data());
    const size_t room = (info.size() - offsetof(FILE_NAME_INFO, FileName)) / sizeof(wchar_t);
    const std::wstring_view path(name->FileName, std::min<size_t>(name->FileNameLength / sizeof(wchar_t), room));
    const size_t slash = path.find_last_of(L"\\/");
    return path.substr(slash == std::wstring_view::npos ? 0 : slash + 1) == entry.Name;
}

std::wstring TFolderEntries::ReachingName(const std::wstring& name, TNameProblem& problem) const {
    problem = TNameProblem::None;
    if (IsSplitName(name)) {
        problem = TNameProblem::Split;
        return {};
    }
    const TEntry* listed = nullptr;
    for (const TEntry& entry : FEntries)
        if (entry.Name == name) listed = &entry;
    if (!listed) {
        // A short name or another case of a name: the system finds the one
        // entry answering to it, or the first of several.
        const std::wstring key = NameKey(name);
        if (Answering(key) > 1) {
            problem = UndecodedAnswers(key) ? TNameProblem::UndecodedTwin : TNameProblem::SharedName;
            return {};
        }
        if (!HoldsForbiddenCharacter(name)) return name;
        for (const TEntry& entry : FEntries)
            if (NameKey(entry.Name) == key) listed = &entry;
        if (!listed) return name;  // nothing of that name: the calls say so
    }
    if (HoldsUndecodedName(listed->Name) && Answering(NameKey(listed->Name)) > 1) {
        problem = TNameProblem::UndecodedTwin;
        return {};
    }
    if (!HoldsForbiddenCharacter(listed->Name)) return listed->Name;
    // Wine keeps a control character in the short name it makes, as it
    // keeps a backslash: such a short name is refused as the name is. It
    // keeps a colon too, and never looks such a short name up, whatever
    // the entry: the short name is used only once the system has found
    // this entry by it.
    if (listed->ShortName.empty() || FileNameProblem(listed->ShortName) != TNameProblem::None ||
        Answering(NameKey(listed->ShortName)) > 1 || !ShortNameAnswers(*listed)) {
        problem = TNameProblem::NoShortName;
        return {};
    }
    return listed->ShortName;
}

TReachedPath ReachFolder(const std::wstring& folder) {
    TReachedPath reached;
    const size_t root = RootLength(folder);
    if (root == UnknownRoot) {
        reached.Path = folder;
        return reached;
    }
    // The root and the separators after it stand as given. A path starts
    // from a root unless it is relative ("a", or "C:a" on that drive's
    // current folder).
    size_t rootEnd = root;
    while (rootEnd < folder.size() && IsPathSeparator(folder[rootEnd])) ++rootEnd;
    const bool driveOnly = root == 2 && folder[1] == L':';
    const bool fromRoot = rootEnd > root || (root > 0 && !driveOnly);
    const std::vector<TPathName> names =
        NamesLeadingSomewhere(folder, rootEnd, fromRoot, folder.rfind(L"\\\\?\\", 0) == 0);
    std::wstring path = folder.substr(0, rootEnd);
    // Each folder on the way is listed once at most: below one that cannot
    // be listed nothing more is looked up (the calls fail there anyway).
    bool lookUp = true;
    for (const TPathName& name : names) {
        if (&name != &names.front()) path.append(folder, name.Separators, name.Start - name.Separators);
        const std::wstring text = folder.substr(name.Start, name.End - name.Start);
        if (lookUp && NeedsLookUp(text)) {
            TFolderEntries entries;
            lookUp = entries.Read(path);
            if (lookUp) {
                const std::wstring reaching = entries.ReachingName(text, reached.Problem);
                if (!reached.Usable()) {
                    reached.Unreached = folder.substr(0, name.End);
                    return reached;
                }
                path += reaching;
                continue;
            }
        }
        path += text;
    }
    // The separators after the last name stand as given (a folder named with
    // its trailing separator keeps it); a relative path that leads back to
    // where it starts is ".".
    size_t end = folder.size();
    while (end > rootEnd && IsPathSeparator(folder[end - 1])) --end;
    if (names.empty() && !fromRoot && end > rootEnd) path += L'.';
    if (!names.empty() || (!fromRoot && end > rootEnd)) path.append(folder, end, std::wstring::npos);
    reached.Path = std::move(path);
    return reached;
}

TReachedPath ReachFile(const std::wstring& file) {
    const size_t slash = file.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? file : file.substr(slash + 1);
    TReachedPath reached;
    reached.Problem = FileNameProblem(name);
    if (!reached.Usable()) {
        reached.Unreached = file;
        return reached;
    }
    if (slash == std::wstring::npos) {
        reached.Path = file;
        return reached;
    }
    reached = ReachFolder(file.substr(0, slash + 1));
    if (reached.Usable()) reached.Path += name;
    return reached;
}

} // namespace qv
