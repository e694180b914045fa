#include "base/NameReach.h"

#include <windows.h>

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
    // "" is the current folder and "C:" the current folder of that drive:
    // "*" and "C:*" list them.
    std::wstring pattern = folder;
    if (!pattern.empty() && !IsPathSeparator(pattern.back()) && pattern.back() != L':') pattern += L'\\';
    WIN32_FIND_DATAW found{};
    UniqueFindHandle find(::FindFirstFileW(ExtendedPath(pattern + L"*").c_str(), &found));
    if (!find) return false;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") Add(name, found.cAlternateFileName);
    } while (::FindNextFileW(find.get(), &found));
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
            problem = TNameProblem::UndecodedTwin;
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
    // keeps a backslash: such a short name is refused as the name is.
    if (listed->ShortName.empty() || FileNameProblem(listed->ShortName) != TNameProblem::None ||
        Answering(NameKey(listed->ShortName)) > 1) {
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
    std::wstring path = folder.substr(0, root);
    size_t at = root;
    while (at < folder.size()) {
        if (IsPathSeparator(folder[at])) {
            path += folder[at++];
            continue;
        }
        size_t end = at;
        while (end < folder.size() && !IsPathSeparator(folder[end])) ++end;
        const std::wstring name = folder.substr(at, end - at);
        TFolderEntries entries;
        if (name != L"." && name != L".." && NeedsLookUp(name) && entries.Read(path)) {
            const std::wstring reaching = entries.ReachingName(name, reached.Problem);
            if (!reached.Usable()) {
                reached.Unreached = folder.substr(0, end);
                return reached;
            }
            path += reaching;
        } else {
            path += name;
        }
        at = end;
    }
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
