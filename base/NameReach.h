// Whether a name of a Linux disk reaches its own entry under Wine, and by
// what name.
//
// A Linux name is any bytes but "/". Wine shows bytes that are not UTF-8
// (a CP949 name from an old Windows disk) as U+FFFD and opens the first
// entry whose shown name matches, so twins ("가" and "각" both show as
// "\uFFFD\uFFFD") reach one entry between them. A backslash inside a name
// splits it in two. A name holding a character Windows forbids ("What?") is
// listed as it stands and refused by every call, but the short name the
// listing gives it ("WHAT~QG4") reaches it, unless another entry of its
// folder answers to that short name too (twins share one), or the system
// will not look that short name up (Wine keeps a colon in the short names
// it makes, "RE:_~LBK" for "Re: Why Not?", and refuses them). A name is
// used only where it reaches its own entry; the user always sees the real
// one.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Handles.h"

namespace qv {

enum class TNameProblem : unsigned char {
    None,
    Undecoded,        // bytes shown as U+FFFD: a file of that name cannot be written
    Split,            // a backslash or slash inside the name
    UndecodedTwin,    // a folder shown with U+FFFD like another entry beside it
    Forbidden,        // a character Windows forbids: a file of that name cannot be written
    NoShortName,      // such a folder whose short name is missing, refused too, answers for another entry too,
                      // or is not looked up (a colon in it)
    SharedName,       // a short name, or another case of a name, that several entries with readable names answer to
};

// Why a listed name cannot be used as it stands for a file of its own (the
// name alone tells): Split, Undecoded, Forbidden or None.
TNameProblem FileNameProblem(const std::wstring& name);

// The entries of one folder as the system lists them, to tell by which name
// a folder of them is reached.
class TFolderEntries {
public:
    void Add(const std::wstring& name, const std::wstring& shortName);

    // Lists folder (a path the system takes); false when the system refused
    // to list it. The short name chosen for a forbidden name of a folder so
    // read is then proved before it is used.
    bool Read(const std::wstring& folder);

    // The same through a handle of the folder open for listing, which must
    // stay open while names are asked about.
    bool ReadOpened(HANDLE folder);

    // For a name listed here: the name that reaches that entry alone (the
    // name itself, or for a forbidden name its short name), or empty with
    // the problem.
    std::wstring ReachingName(const std::wstring& name, TNameProblem& problem) const;

private:
    struct TEntry {
        std::wstring Name, ShortName;
        std::optional<unsigned long long> Id;  // the file id the listing gave
    };
    // How many entries answer to a key, by their names and short names.
    int Answering(const std::wstring& key) const;
    // Whether an entry answering to key is shown with U+FFFD.
    bool UndecodedAnswers(const std::wstring& key) const;
    // Whether the system finds entry by shortName (its short name, in any
    // case), as that very entry: true for entries that were not read from a
    // folder.
    bool ShortNameAnswers(const TEntry& entry, const std::wstring& shortName) const;

    std::vector<TEntry> FEntries;
    UniqueFileHandle FOwnedFolder;  // the folder Read opened
    HANDLE FFolder = nullptr;       // the folder read, when one was
    mutable std::unordered_map<std::wstring, int> FKeys;  // made on the first question
};

// A path as the system must be given it, or why it cannot be.
struct TReachedPath {
    std::wstring Path;  // the path to use: forbidden folder names replaced by their short names
    TNameProblem Problem = TNameProblem::None;
    std::wstring Unreached;  // with a problem: the path as given, up to the name that fails
    bool Usable() const { return Problem == TNameProblem::None; }
};

// A folder's path with every folder in it reaching its own entry: a name
// shown with U+FFFD only when no other entry beside it shows the same, a
// short name (the settings keep one for a folder the code page cannot
// spell) only when it answers for one entry, a forbidden name by its short
// name. "." and ".." are resolved first, by text, as ExtendedPath resolves
// them (never above the root), so the path to use leads where they lead; a
// path already in the "\\?\" form is taken as it stands, as the system
// takes it. Only the names that need it are then looked up, each in its parent's
// listing: each folder is listed once at most, and nothing below one that
// cannot be listed. The work costs linear in the path's length whatever its
// shape: an exact path from a drive's root is opened once (a relative one
// with the folder it starts from), and each folder listed is opened through
// the one listed before it by the names between.
TReachedPath ReachFolder(const std::wstring& folder);

// What tells one entry from another: its volume and its file id.
struct TEntryId {
    unsigned long Volume = 0;
    unsigned long long Index = 0;
    bool operator==(const TEntryId&) const = default;
};

// The id of the entry a path (as the system is given it) leads to; none
// when it cannot be opened.
std::optional<TEntryId> EntryIdOf(const std::wstring& path);

// Whether two paths (as the system is given them) lead to one entry, told
// by its id: false when either cannot be opened.
bool IsSameEntry(const std::wstring& first, const std::wstring& second);

// A file's path: its folders as ReachFolder takes them, and its own name one
// that Windows can write (none of FileNameProblem's).
TReachedPath ReachFile(const std::wstring& file);

} // namespace qv
