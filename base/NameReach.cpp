#include "base/NameReach.h"

#include <windows.h>
#include <winternl.h>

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
    if (IsTakenAsItStands(path)) {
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

// An entry opened to ask about it (its id, its names), folders included,
// sharing everything; null when the system cannot open it.
UniqueFileHandle OpenEntry(const std::wstring& path) {
    return UniqueFileHandle(::CreateFileW(ExtendedPath(path).c_str(), 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// A folder as the system opens it: "" is the current folder and "C:" the
// current folder of that drive.
std::wstring OpenableFolder(const std::wstring& folder) {
    return folder.empty() || folder.back() == L':' ? folder + L"." : folder;
}

// A folder as it is opened to be listed.
UniqueFileHandle OpenFolder(const std::wstring& folder) {
    return UniqueFileHandle(::CreateFileW(ExtendedPath(OpenableFolder(folder)).c_str(), FILE_LIST_DIRECTORY,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Names below a folder (one, or a few joined by "\\"), opened through the
// folder's own handle, sharing everything: the system resolves those names
// alone, however deep the folder lies. As in the "\\?\" form, trailing dots
// and blanks stand; "." and ".." are refused. Null, with the last error
// set, when the system cannot open them.
UniqueFileHandle OpenBelow(HANDLE folder, const std::wstring& names, ACCESS_MASK access) {
    // A name of the system counts its bytes in 16 bits.
    if (names.size() > 32767) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return {};
    }
    const auto bytes = static_cast<USHORT>(names.size() * sizeof(wchar_t));
    UNICODE_STRING name{bytes, bytes, const_cast<PWSTR>(names.c_str())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE opened = nullptr;
    const NTSTATUS result = ::NtCreateFile(&opened, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &status,
                                           nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT,
                                           nullptr, 0);
    if (!NT_SUCCESS(result)) {
        ::SetLastError(::RtlNtStatusToDosError(result));
        return {};
    }
    return UniqueFileHandle(opened);
}

// A walk down a path that opens a folder only where it is to be listed:
// through the last folder it opened, by the names entered since (the first
// one by its path). Each name on the path is resolved once, so a walk costs
// work linear in the path's length, where opening each folder listed by its
// whole path costs its square.
class TFolderWalk {
public:
    // Starts at start (a path the system takes, as OpenFolder takes it).
    explicit TFolderWalk(std::wstring start) : FStart(std::move(start)) {}

    // One name further down.
    void Enter(const std::wstring& name) {
        // The system refuses "." and ".." where they are not resolved
        // before (a path taken as it stands).
        if (name == L"." || name == L"..") FEnded = true;
        if (!FEntered.empty()) FEntered += L'\\';
        FEntered += name;
    }

    // The folder reached, opened for listing; null when the system refuses
    // it. The walk ends where the system finds nothing, and after a few
    // refusals (a folder it lets be passed but not listed is passed).
    HANDLE Listable() {
        if (FEnded) return nullptr;
        if (FFolder && FEntered.empty()) return FFolder.get();
        UniqueFileHandle opened = FFolder ? OpenBelow(FFolder.get(), FEntered, FILE_LIST_DIRECTORY)
                                          : OpenFolder(Joined(FStart, FEntered));
        if (!opened) {
            FEnded = ::GetLastError() != ERROR_ACCESS_DENIED || ++FRefused == MaxRefused;
            return nullptr;
        }
        FFolder = std::move(opened);
        FEntered.clear();
        return FFolder.get();
    }

private:
    static constexpr size_t MaxRefused = 16;

    // names below folder, as a path.
    static std::wstring Joined(const std::wstring& folder, const std::wstring& names) {
        if (folder.empty() || names.empty() || IsPathSeparator(folder.back()) || folder.back() == L':')
            return folder + names;
        return folder + L'\\' + names;
    }

    std::wstring FStart;
    UniqueFileHandle FFolder;  // the last folder opened
    std::wstring FEntered;     // the names entered since, joined by "\\"
    bool FEnded = false;
    size_t FRefused = 0;
};

std::optional<TEntryId> IdOf(HANDLE opened) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(opened, &info)) return std::nullopt;
    return TEntryId{info.dwVolumeSerialNumber,
                    (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// One name of a path: where it starts in the path the system is given, the
// name as given, the name the system is given for it, and whether it was
// looked up in its folder's listing already.
struct TUsedName {
    size_t Start;
    std::wstring Text;
    std::wstring Reached;
    bool LookedUp;
    // A name whose entry the system chose by itself: not looked up, and no
    // step of a path taken as it stands.
    bool Plain() const { return !LookedUp && Text != L"." && Text != L".."; }
};

// The names of the path to what a handle has open, as the system reads
// them back ("\Music\Lyrics"); empty when it cannot tell.
std::vector<std::wstring> OpenedNames(HANDLE opened) {
    // A path is at most 32,767 characters.
    std::vector<unsigned long long> buffer((sizeof(FILE_NAME_INFO) + 32767 * sizeof(wchar_t)) /
                                               sizeof(unsigned long long) + 1);
    if (!::GetFileInformationByHandleEx(opened, FileNameInfo, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * sizeof(buffer[0]))))
        return {};
    const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    const size_t room = (buffer.size() * sizeof(buffer[0]) - offsetof(FILE_NAME_INFO, FileName)) / sizeof(wchar_t);
    const std::wstring_view path(info->FileName, std::min<size_t>(info->FileNameLength / sizeof(wchar_t), room));
    std::vector<std::wstring> names;
    for (size_t at = 0; at < path.size();) {
        size_t end = at;
        while (end < path.size() && !IsPathSeparator(path[end])) ++end;
        if (end > at) names.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

std::wstring WithoutTrailingDotsAndBlanks(std::wstring name) {
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
    return name;
}

// The names of the path to what path (as the system is given it) leads to,
// as the system reads them back; none when it cannot be opened.
std::optional<std::vector<std::wstring>> NamesReadBack(const std::wstring& path) {
    const UniqueFileHandle opened = OpenEntry(path);
    if (!opened) return std::nullopt;
    return OpenedNames(opened.get());
}

// Which names of path, given as used tells, the system may have found as
// another entry than one of exactly that name: the names it reads back for
// what it opened are compared from the last one up. A name read back in
// another case is one. A name read back as another tells that a link lies
// there or below it: the system reads back a link's target, whose own names
// may match those given below. So its folder is read back, and the name
// opened in that folder alone: the name is taken where it does not read
// back as itself, and the names compared below it all are where it does not
// read back as what is left above them. The names above are compared with
// its folder's, a few links deep; past them, all are taken. At the top, the
// folder the path starts from (or the ".." lead to) must read back as what
// is left. Names it looked up already are not taken: their listing told.
// Wine reads a name back without its trailing dots and blanks.
std::vector<bool> NamesNotAsOpened(const std::wstring& path, const std::vector<TUsedName>& used) {
    // Each read-back opens a path up to the whole path's length.
    constexpr size_t MaxLinksReadBack = 8;
    std::vector<bool> taken(used.size());
    const auto plainIn = [&](size_t from, size_t end) {
        return std::any_of(used.begin() + static_cast<std::ptrdiff_t>(from),
                           used.begin() + static_cast<std::ptrdiff_t>(end),
                           [](const TUsedName& name) { return name.Plain(); });
    };
    const auto takeAll = [&](size_t from, size_t end) {
        for (size_t at = from; at < end; ++at)
            if (used[at].Plain()) taken[at] = true;
    };
    const auto exactly = [](const std::wstring& readBack, const TUsedName& name) {
        return readBack == name.Text || readBack == WithoutTrailingDotsAndBlanks(name.Text);
    };
    // The path through the first count names; for none, the folder it
    // starts from.
    const std::wstring start = used.empty() ? path : path.substr(0, used.front().Start);
    const auto through = [&](size_t count) {
        return count == 0 ? OpenableFolder(start)
                          : path.substr(0, used[count - 1].Start + used[count - 1].Reached.size());
    };
    size_t end = used.size();
    if (!plainIn(0, end)) return taken;
    std::optional<std::vector<std::wstring>> real = NamesReadBack(path);  // none: the calls that follow say why
    for (size_t links = 0; real;) {
        // From the last name up to the first read back as another, to the
        // ".." that lead a relative path up (the names below them were
        // walked), or to the path's start.
        size_t at = end, left = real->size();
        for (; at > 0; --at) {
            const TUsedName& name = used[at - 1];
            if (name.Text == L"..") break;
            if (!name.Plain()) {
                if (left > 0) --left;
                continue;
            }
            if (left == 0) break;
            const std::wstring& readBack = (*real)[left - 1];
            if (!exactly(readBack, name)) {
                if (NameKey(readBack) != NameKey(name.Text) &&
                    NameKey(readBack) != NameKey(WithoutTrailingDotsAndBlanks(name.Text)))
                    break;
                taken[at - 1] = true;
            }
            --left;
        }
        // What the names compared read back as must be what is left above.
        const auto leftAbove = [&](const std::vector<std::wstring>& above) {
            return std::equal(above.begin(), above.end(), real->begin(), real->begin() + left);
        };
        if (at == 0 || used[at - 1].Text == L"..") {
            // A path from a drive's root that left nothing is proved.
            if (at == 0 && left == 0 && !start.empty() && start.back() != L':') break;
            const std::optional<std::vector<std::wstring>> above = NamesReadBack(through(at));
            if (!above || !leftAbove(*above)) takeAll(at, end);
            break;
        }
        const size_t other = at - 1;  // read back as another
        if (at == end && !plainIn(0, other)) {
            taken[other] = true;  // the last name: what it is read back as is its own
            break;
        }
        if (links++ == MaxLinksReadBack) {
            takeAll(0, end);
            break;
        }
        const UniqueFileHandle folder = OpenEntry(through(other));
        if (!folder) {
            takeAll(0, end);
            break;
        }
        // The last name read back is that name's own; above it, it is
        // opened in its folder alone (a few characters).
        std::vector<std::wstring> itself;
        if (at == end) {
            itself = std::move(*real);
        } else {
            const UniqueFileHandle entry = OpenBelow(folder.get(), used[other].Reached, 0);
            if (entry) itself = OpenedNames(entry.get());
            if (!entry || !leftAbove(itself)) takeAll(at, end);
        }
        if (itself.empty() || !exactly(itself.back(), used[other])) taken[other] = true;
        end = other;
        real = OpenedNames(folder.get());
    }
    return taken;
}

} // namespace

TNameProblem FileNameProblem(const std::wstring& name) {
    if (IsSplitName(name)) return TNameProblem::Split;
    if (HoldsUndecodedName(name)) return TNameProblem::Undecoded;
    if (HoldsForbiddenCharacter(name)) return TNameProblem::Forbidden;
    return TNameProblem::None;
}

void TFolderEntries::Add(const std::wstring& name, const std::wstring& shortName) {
    FEntries.push_back({name, shortName, std::nullopt});
    FKeys.clear();
}

bool TFolderEntries::Read(const std::wstring& folder) {
    FOwnedFolder = OpenFolder(folder);
    return FOwnedFolder && ReadOpened(FOwnedFolder.get());
}

bool TFolderEntries::ReadOpened(HANDLE listed) {
    // Listed through a handle of the folder, which gives each entry's id
    // beside its names: a short name is proved by the id of what it opens
    // through that handle.
    // Entries are aligned to 8 bytes; the buffer holds at least one of the
    // longest names.
    std::vector<unsigned long long> buffer(64 * 1024 / sizeof(unsigned long long));
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    const size_t size = buffer.size() * sizeof(buffer[0]);
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
        if (!::GetFileInformationByHandleEx(listed, kind, buffer.data(), static_cast<DWORD>(size)))
            break;  // ERROR_NO_MORE_FILES, or the folder went while it was listed: what was listed stands
        for (size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at);
            const size_t nameAt = at + offsetof(FILE_ID_BOTH_DIR_INFO, FileName);
            if (nameAt > size || entry->FileNameLength > size - nameAt ||
                static_cast<unsigned char>(entry->ShortNameLength) > sizeof(entry->ShortName))
                break;
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                Add(name, std::wstring(entry->ShortName, static_cast<unsigned char>(entry->ShortNameLength) / sizeof(wchar_t)));
                FEntries.back().Id = static_cast<unsigned long long>(entry->FileId.QuadPart);
            }
            if (entry->NextEntryOffset == 0 || entry->NextEntryOffset > size - at) break;
            at += entry->NextEntryOffset;
        }
    }
    FFolder = listed;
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

bool TFolderEntries::ShortNameAnswers(const TEntry& entry, const std::wstring& shortName) const {
    if (!FFolder) return true;
    // Opened once by that name (a search by it would match the listing's
    // short names, which proves nothing): the system must find it, and what
    // it opened must be this entry, by its id. The name a handle reads back
    // proves nothing either: Wine trims a trailing dot or blank from it and
    // gives a link's target. A refusal for another reason (no right to open
    // it, a host path too long) is told by the calls that follow, with that
    // reason.
    const UniqueFileHandle opened = OpenBelow(FFolder, shortName, 0);
    if (!opened) {
        const DWORD error = ::GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_INVALID_NAME;
    }
    // The listing gives the file id alone; the volume is its folder's.
    const std::optional<TEntryId> id = IdOf(opened.get());
    return !entry.Id || !id || id->Index == *entry.Id;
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
        const TEntry* answering = nullptr;
        for (const TEntry& entry : FEntries)
            if (NameKey(entry.Name) == key || (!entry.ShortName.empty() && NameKey(entry.ShortName) == key))
                answering = &entry;
        if (!answering) return name;  // nothing of that name: the calls say so
        if (NameKey(answering->Name) != key) {
            // Its short name, given in a path (the settings keep one for a
            // folder the code page cannot spell): used only once the system
            // finds that entry by it.
            if (!ShortNameAnswers(*answering, name)) {
                problem = TNameProblem::NoShortName;
                return {};
            }
            return name;
        }
        if (!HoldsForbiddenCharacter(answering->Name)) return name;
        listed = answering;  // a forbidden name in another case: reached by its short name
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
        Answering(NameKey(listed->ShortName)) > 1 || !ShortNameAnswers(*listed, listed->ShortName)) {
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
    const bool asItStands = IsTakenAsItStands(folder);
    const std::vector<TPathName> names = NamesLeadingSomewhere(folder, rootEnd, fromRoot, asItStands);
    const auto textOf = [&](const TPathName& name) { return folder.substr(name.Start, name.End - name.Start); };
    // Names are looked up on a walk from where the path starts, below the
    // ".." that lead a relative path above its folder.
    size_t walkFrom = 0;
    while (!asItStands && walkFrom < names.size() && textOf(names[walkFrom]) == L"..") ++walkFrom;
    size_t lastLookUp = std::wstring::npos;
    for (size_t at = walkFrom; at < names.size(); ++at)
        if (NeedsLookUp(textOf(names[at]))) lastLookUp = at;

    std::wstring path = folder.substr(0, rootEnd), walkStart;
    std::vector<TUsedName> used;
    used.reserve(names.size());
    std::optional<TFolderWalk> walk;
    // Each folder on the way is listed once at most: below one that cannot
    // be listed nothing more is looked up (the calls fail there anyway).
    bool lookUp = true;
    const auto refuse = [&](const TPathName& name) {
        reached.Unreached = folder.substr(0, name.End);
        return reached;
    };
    for (size_t at = 0; at < names.size(); ++at) {
        if (at == walkFrom) {
            walkStart = path;
            walk.emplace(walkStart);
        }
        if (at > 0) path.append(folder, names[at].Separators, names[at].Start - names[at].Separators);
        const std::wstring text = textOf(names[at]);
        used.push_back({path.size(), text, text, false});
        if (lookUp && at >= walkFrom && at <= lastLookUp && NeedsLookUp(text)) {
            TFolderEntries entries;
            const HANDLE listable = walk->Listable();
            lookUp = listable && entries.ReadOpened(listable);
            if (lookUp) {
                used.back().Reached = entries.ReachingName(text, reached.Problem);
                if (!reached.Usable()) return refuse(names[at]);
                used.back().LookedUp = true;
            }
        }
        if (walk) walk->Enter(used.back().Reached);
        path += used.back().Reached;
    }
    // A name given in another case than its entry's is found by the system
    // as the first entry answering to it, which is not always the one meant
    // where twins differ in case alone ("LYRICS" for "Lyrics" and "lyrics").
    // What the system opened, read back by its real names, tells which names
    // may be such: only their folders are listed, on a walk again.
    if (lookUp) {
        const std::vector<bool> listed = NamesNotAsOpened(path, used);
        const auto lastListed = std::find(listed.rbegin(), listed.rend(), true);
        if (lastListed != listed.rend()) {
            const size_t last = static_cast<size_t>(listed.rend() - lastListed) - 1;
            TFolderWalk again(walkStart);
            for (size_t at = walkFrom; at <= last; ++at) {
                TFolderEntries entries;
                if (listed[at]) {
                    const HANDLE listable = again.Listable();
                    if (listable && entries.ReadOpened(listable)) {
                        entries.ReachingName(used[at].Text, reached.Problem);
                        if (!reached.Usable()) return refuse(names[at]);
                    }
                }
                again.Enter(used[at].Reached);
            }
        }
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

std::optional<TEntryId> EntryIdOf(const std::wstring& path) {
    const UniqueFileHandle opened = OpenEntry(path);
    return opened ? IdOf(opened.get()) : std::nullopt;
}

bool IsSameEntry(const std::wstring& first, const std::wstring& second) {
    const std::optional<TEntryId> id = EntryIdOf(first);
    return id && id == EntryIdOf(second);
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
