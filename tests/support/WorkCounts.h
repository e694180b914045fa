// What the program's units linked into a test .exe ask of the system while a
// counter lives: the folders they list, the paths they have resolved, the
// texts they measure. A cost that
// grows with the square of a path's length shows here as a count, whatever
// the machine's speed. One counter of each kind at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qvtest {

class ScopedImport;

// Folder listings: each FindFirstFileW or FindFirstFileExW, and each listing
// by GetFileInformationByHandleEx with a directory class on a handle (the
// first such query since the handle was opened, or one that restarts it).
// Calls that fail count too: the program asked for a listing.
class FolderListings {
public:
    FolderListings();
    ~FolderListings();
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;
    // False when the .exe imports none of the listing calls.
    bool Counting() const;
    // The folders listed, in order, as the program named them, without the
    // separators after them: a search pattern without its last part
    // ("X:\\Music\\*" lists "X:\\Music"), a handle by the path it was
    // opened with (a name opened below a folder's handle after that
    // folder's path).
    std::vector<std::wstring> Folders() const;

private:
    std::vector<std::unique_ptr<ScopedImport>> FImports;
    bool FCounting = false;
};

// The characters of every path the program gives the system to open or to
// list: CreateFileW's names, FindFirstFileW's and FindFirstFileExW's
// patterns, and NtCreateFile's and NtOpenFile's object names (a name opened
// below a folder's handle counts its own characters alone). What the system
// resolves grows with them, listing a handle already open adds nothing.
class ResolvedPaths {
public:
    ResolvedPaths();
    ~ResolvedPaths();
    ResolvedPaths(const ResolvedPaths&) = delete;
    ResolvedPaths& operator=(const ResolvedPaths&) = delete;
    // False when the .exe imports none of these calls.
    bool Counting() const;
    size_t Characters() const;
    size_t Calls() const;

private:
    std::vector<std::unique_ptr<ScopedImport>> FImports;
};

// Text measurements: each GetTextExtentPoint32W, GetTextExtentPointW or
// GetTextExtentExPointW.
class TextMeasurements {
public:
    TextMeasurements();
    ~TextMeasurements();
    TextMeasurements(const TextMeasurements&) = delete;
    TextMeasurements& operator=(const TextMeasurements&) = delete;
    // False when the .exe imports none of the measuring calls.
    bool Counting() const;
    size_t Count() const;

private:
    std::vector<std::unique_ptr<ScopedImport>> FImports;
};

} // namespace qvtest
