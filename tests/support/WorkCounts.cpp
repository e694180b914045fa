/*
 * Counts what the program asks of the system by patching its import entries through ScopedImport:
 * each counter's constructor clears the tallies of its kind and routes the named imports to
 * wrappers here, which record under one mutex and then call the entry the import held before.
 * Folder listings are tied to paths by remembering, for each handle, the path it was opened with,
 * so a later directory query on that handle, or an NT open relative to it, can be named. Routing
 * lasts as long as a counter's FImports lives. The tallies are globals shared by all instances, so
 * only one counter of each kind may live at a time.
 */
#include "tests/support/WorkCounts.h"

#include <windows.h>
#include <winternl.h>

#include <cwchar>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "tests/support/ImportPatch.h"

namespace qvtest {

namespace {

// The system's functions, as the import entries named them before.
using CreateFileWFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using FindFirstFileWFn = HANDLE(WINAPI*)(LPCWSTR, LPWIN32_FIND_DATAW);
using FindFirstFileExWFn = HANDLE(WINAPI*)(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD);
using ByHandleExFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                        ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtOpenFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG, ULONG);
using TextExtentFn = BOOL(WINAPI*)(HDC, LPCWSTR, int, LPSIZE);
using TextExtentExFn = BOOL(WINAPI*)(HDC, LPCWSTR, int, int, LPINT, LPINT, LPSIZE);

// The import entries as they stood before FolderListings routed them; Route fills each one, and
// the counting wrappers forward to it.
void* RealCreateFileW = nullptr;
void* RealFindFirstFileW = nullptr;
void* RealFindFirstFileExW = nullptr;
void* RealByHandleEx = nullptr;
void* RealNtCreateFile = nullptr;
// What ResolvedPaths routes on, which may live beside FolderListings.
void* ResolvedCreateFileW = nullptr;
void* ResolvedFindFirstFileW = nullptr;
void* ResolvedFindFirstFileExW = nullptr;
// Kept apart from the Real* entries so that ResolvedPaths and FolderListings can both patch
// CreateFileW, FindFirstFileW and NtCreateFile without overwriting each other's forward target.
void* ResolvedNtCreateFile = nullptr;
void* ResolvedNtOpenFile = nullptr;
// The forward targets of the measuring wrappers, filled by TextMeasurements.
void* RealTextExtentPoint32W = nullptr;
void* RealTextExtentPointW = nullptr;
void* RealTextExtentExPointW = nullptr;

// Casts a saved entry back to a callable type; Fn must match the function that was patched, or the
// call breaks its calling convention.
template <class Fn>
Fn Real(void* function) {
    return reinterpret_cast<Fn>(function);
}

// One mutex guards every tally below, since the program may call the wrapped functions from any
// thread.
std::mutex Lock;
std::vector<std::wstring> Listed;                       // the folders listed so far
// CloseHandle is not routed, so an entry outlives its handle until the system gives the same value
// out again and an open overwrites it.
std::unordered_map<HANDLE, std::wstring> OpenedNames;   // handles by the path they were opened with
// A handle in this set is not counted again by a directory query that does not restart; an open
// that returns the value anew removes it.
std::unordered_set<HANDLE> BeingListed;                 // handles a listing was started on
size_t Measured = 0;
size_t ResolvedCharacters = 0, ResolvedCalls = 0;

// Takes Lock itself, so a caller already holding it must push to Listed directly instead.
void RecordListing(std::wstring folder) {
    const std::lock_guard<std::mutex> guard(Lock);
    Listed.push_back(std::move(folder));
}

// A folder's path without the separators after it.
std::wstring FolderName(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    // A bare "\\" comes back empty, as does an empty path.
    return path;
}

// The folder a search pattern lists.
std::wstring FolderOfPattern(LPCWSTR pattern) {
    // A null pattern is treated as empty.
    const std::wstring text = pattern ? pattern : L"";
    // For "X:\\Music\\*" the last separator is at 8, leaving "X:\\Music"; a pattern with no
    // separator at all ("*.mp3") names an empty folder.
    const size_t slash = text.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : FolderName(text.substr(0, slash));
}

HANDLE WINAPI CountingCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile) {
    // The real call comes first because the handle is known only afterwards.
    const HANDLE handle =
        Real<CreateFileWFn>(RealCreateFileW)(name, access, share, security, disposition, flags, templateFile);
    // Saved before the mutex and map work can change it, and restored so the caller still reads
    // the real call's error.
    const DWORD error = ::GetLastError();
    if (handle != INVALID_HANDLE_VALUE) {
        const std::lock_guard<std::mutex> guard(Lock);
        // Overwrites any stale name left by an earlier handle of the same value.
        OpenedNames[handle] = name ? name : L"";
        BeingListed.erase(handle);  // a handle value the system gave out again
    } else if (access & FILE_LIST_DIRECTORY) {
        // A folder opened to be listed that the system refused: a listing
        // tried, as a search the system refuses is.
        RecordListing(FolderName(name ? name : L""));
    }
    ::SetLastError(error);
    return handle;
}

// The name an NT call was given (relative to its RootDirectory, if any).
std::wstring ObjectName(const OBJECT_ATTRIBUTES* attributes) {
    if (!attributes || !attributes->ObjectName || !attributes->ObjectName->Buffer) return {};
    // NT names are counted strings with no terminator, and Length is in bytes: 10 bytes give 5
    // characters.
    return std::wstring(attributes->ObjectName->Buffer, attributes->ObjectName->Length / sizeof(wchar_t));
}

NTSTATUS NTAPI CountingNtCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                    PIO_STATUS_BLOCK status, PLARGE_INTEGER size, ULONG fileAttributes, ULONG share,
                                    ULONG disposition, ULONG options, PVOID ea, ULONG eaLength) {
    const NTSTATUS result = Real<NtCreateFileFn>(RealNtCreateFile)(handle, access, attributes, status, size,
                                                                   fileAttributes, share, disposition, options, ea,
                                                                   eaLength);
    // No last error to preserve here: the result comes back as the NTSTATUS.
    const std::lock_guard<std::mutex> guard(Lock);
    // A name below a folder's handle is named after that folder's path.
    std::wstring name = ObjectName(attributes);
    // With a root opened as "X:\\Music\\" and the name "a.mp3", this gives "X:\\Music\\a.mp3"; a
    // root handle opened before counting began gives "\\a.mp3".
    if (attributes && attributes->RootDirectory) {
        const auto folder = OpenedNames.find(attributes->RootDirectory);
        name = (folder == OpenedNames.end() ? std::wstring() : FolderName(folder->second)) + L'\\' + name;
    }
    if (NT_SUCCESS(result)) {
        // *handle is read only on success, when the call has written it.
        OpenedNames[*handle] = std::move(name);
        BeingListed.erase(*handle);
    } else if (access & FILE_LIST_DIRECTORY) {
        // Pushed directly because Lock is already held; calling RecordListing here would deadlock.
        Listed.push_back(FolderName(std::move(name)));
    }
    return result;
}

HANDLE WINAPI CountingFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
    // Recorded before the call, so a search the system refuses counts as well.
    RecordListing(FolderOfPattern(pattern));
    return Real<FindFirstFileWFn>(RealFindFirstFileW)(pattern, found);
}

HANDLE WINAPI CountingFindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID found,
                                       FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags) {
    RecordListing(FolderOfPattern(pattern));
    return Real<FindFirstFileExWFn>(RealFindFirstFileExW)(pattern, level, found, search, filter, flags);
}

// The directory classes of GetFileInformationByHandleEx, by their values
// (the extended-id ones are declared only for newer Windows targets), and
// whether they restart a listing.
bool IsDirectoryClass(FILE_INFO_BY_HANDLE_CLASS kind, bool& restarts) {
    // Compared as ints so the test builds where the enum lacks these members.
    constexpr int IdExtdDirectoryInfo = 19, IdExtdDirectoryRestartInfo = 20;
    const int value = static_cast<int>(kind);
    restarts = value == FileIdBothDirectoryRestartInfo || value == FileFullDirectoryRestartInfo ||
               value == IdExtdDirectoryRestartInfo;
    return restarts || value == FileIdBothDirectoryInfo || value == FileFullDirectoryInfo ||
           value == IdExtdDirectoryInfo;
}

BOOL WINAPI CountingByHandleEx(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    bool restarts = false;
    if (IsDirectoryClass(kind, restarts)) {
        const std::lock_guard<std::mutex> guard(Lock);
        // insert reports true only the first time; three FileIdBothDirectoryInfo queries on one
        // handle count once, while each FileIdBothDirectoryRestartInfo query counts again.
        if (BeingListed.insert(handle).second || restarts) {
            const auto opened = OpenedNames.find(handle);
            // A handle whose opening was not seen is listed under an empty name.
            Listed.push_back(opened == OpenedNames.end() ? std::wstring() : FolderName(opened->second));
        }
    }
    // Counted before the call, so a failing query counts too.
    return Real<ByHandleExFn>(RealByHandleEx)(handle, kind, info, size);
}

// Counts the characters handed to the system, whether or not the call succeeds.
void CountResolved(size_t characters) {
    const std::lock_guard<std::mutex> guard(Lock);
    ResolvedCharacters += characters;
    ++ResolvedCalls;
}

// A null name counts zero characters, but the call still counts.
size_t LengthOf(LPCWSTR text) { return text ? std::wcslen(text) : 0; }

HANDLE WINAPI ResolvingCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                   DWORD disposition, DWORD flags, HANDLE templateFile) {
    CountResolved(LengthOf(name));
    return Real<CreateFileWFn>(ResolvedCreateFileW)(name, access, share, security, disposition, flags, templateFile);
}

HANDLE WINAPI ResolvingFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
    CountResolved(LengthOf(pattern));
    return Real<FindFirstFileWFn>(ResolvedFindFirstFileW)(pattern, found);
}

HANDLE WINAPI ResolvingFindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID found,
                                        FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags) {
    CountResolved(LengthOf(pattern));
    return Real<FindFirstFileExWFn>(ResolvedFindFirstFileExW)(pattern, level, found, search, filter, flags);
}

NTSTATUS NTAPI ResolvingNtCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                     PIO_STATUS_BLOCK status, PLARGE_INTEGER size, ULONG fileAttributes, ULONG share,
                                     ULONG disposition, ULONG options, PVOID ea, ULONG eaLength) {
    // A name relative to a RootDirectory counts only its own characters; the root's path was
    // already counted when that root was opened.
    CountResolved(ObjectName(attributes).size());
    return Real<NtCreateFileFn>(ResolvedNtCreateFile)(handle, access, attributes, status, size, fileAttributes, share,
                                                      disposition, options, ea, eaLength);
}

NTSTATUS NTAPI ResolvingNtOpenFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                   PIO_STATUS_BLOCK status, ULONG share, ULONG options) {
    CountResolved(ObjectName(attributes).size());
    return Real<NtOpenFileFn>(ResolvedNtOpenFile)(handle, access, attributes, status, share, options);
}

// Counts calls only; the length of the text measured plays no part.
void CountMeasurement() {
    const std::lock_guard<std::mutex> guard(Lock);
    ++Measured;
}

BOOL WINAPI CountingTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size) {
    CountMeasurement();
    return Real<TextExtentFn>(RealTextExtentPoint32W)(dc, text, length, size);
}

BOOL WINAPI CountingTextExtentPointW(HDC dc, LPCWSTR text, int length, LPSIZE size) {
    CountMeasurement();
    return Real<TextExtentFn>(RealTextExtentPointW)(dc, text, length, size);
}

BOOL WINAPI CountingTextExtentExPointW(HDC dc, LPCWSTR text, int length, int maxExtent, LPINT fit, LPINT dx,
                                       LPSIZE size) {
    CountMeasurement();
    return Real<TextExtentExFn>(RealTextExtentExPointW)(dc, text, length, maxExtent, fit, dx, size);
}

// Routes dll!function through replacement for as long as imports lives;
// false when the .exe does not import it.
template <class Fn>
bool Route(std::vector<std::unique_ptr<ScopedImport>>& imports, const char* dll, const char* function,
           Fn replacement, void*& real) {
    // ScopedImport receives real by reference; the wrappers rely on it holding the previous entry
    // once the import is patched.
    auto import = std::make_unique<ScopedImport>(dll, function, reinterpret_cast<void*>(replacement), real);
    // An unpatched import is dropped at once, so FImports holds only live routes, and
    // TextMeasurements and ResolvedPaths read its emptiness as not counting.
    if (!import->Patched()) return false;
    imports.push_back(std::move(import));
    return true;
}

} // namespace

FolderListings::FolderListings() {
    {
        // Clearing under the lock before routing keeps earlier counters' listings out, but also
        // forgets the names of handles opened before this point.
        const std::lock_guard<std::mutex> guard(Lock);
        Listed.clear();
        OpenedNames.clear();
        BeingListed.clear();
    }
    // Handles are named from their opening on: routed first.
    Route(FImports, "kernel32.dll", "CreateFileW", &CountingCreateFileW, RealCreateFileW);
    Route(FImports, "ntdll.dll", "NtCreateFile", &CountingNtCreateFile, RealNtCreateFile);
    const bool byPattern = Route(FImports, "kernel32.dll", "FindFirstFileW", &CountingFindFirstFileW, RealFindFirstFileW);
    const bool byPatternEx =
        Route(FImports, "kernel32.dll", "FindFirstFileExW", &CountingFindFirstFileExW, RealFindFirstFileExW);
    const bool byHandle =
        Route(FImports, "kernel32.dll", "GetFileInformationByHandleEx", &CountingByHandleEx, RealByHandleEx);
    // Only the listing routes decide: a .exe that imports CreateFileW alone would still record
    // refused folder opens, yet report false.
    FCounting = byPattern || byPatternEx || byHandle;
}

// Destroying FImports ends each route, as Route's contract says.
FolderListings::~FolderListings() = default;

bool FolderListings::Counting() const { return FCounting; }

// Returned as a copy under the lock, so the caller can inspect it while program threads keep
// recording.
std::vector<std::wstring> FolderListings::Folders() const {
    const std::lock_guard<std::mutex> guard(Lock);
    return Listed;
}

// Listed and the handle maps are left alone, so a FolderListings living beside this keeps its
// record.
ResolvedPaths::ResolvedPaths() {
    {
        const std::lock_guard<std::mutex> guard(Lock);
        ResolvedCharacters = ResolvedCalls = 0;
    }
    // Each route is tried on its own; a function the .exe does not import is simply not counted.
    Route(FImports, "kernel32.dll", "CreateFileW", &ResolvingCreateFileW, ResolvedCreateFileW);
    Route(FImports, "kernel32.dll", "FindFirstFileW", &ResolvingFindFirstFileW, ResolvedFindFirstFileW);
    Route(FImports, "kernel32.dll", "FindFirstFileExW", &ResolvingFindFirstFileExW, ResolvedFindFirstFileExW);
    Route(FImports, "ntdll.dll", "NtCreateFile", &ResolvingNtCreateFile, ResolvedNtCreateFile);
    Route(FImports, "ntdll.dll", "NtOpenFile", &ResolvingNtOpenFile, ResolvedNtOpenFile);
}

ResolvedPaths::~ResolvedPaths() = default;

// True as soon as any one of the five was patched.
bool ResolvedPaths::Counting() const { return !FImports.empty(); }

size_t ResolvedPaths::Characters() const {
    const std::lock_guard<std::mutex> guard(Lock);
    return ResolvedCharacters;
}

size_t ResolvedPaths::Calls() const {
    const std::lock_guard<std::mutex> guard(Lock);
    return ResolvedCalls;
}

TextMeasurements::TextMeasurements() {
    {
        const std::lock_guard<std::mutex> guard(Lock);
        // Reset before routing, so Count starts at zero for this counter.
        Measured = 0;
    }
    Route(FImports, "gdi32.dll", "GetTextExtentPoint32W", &CountingTextExtentPoint32W, RealTextExtentPoint32W);
    Route(FImports, "gdi32.dll", "GetTextExtentPointW", &CountingTextExtentPointW, RealTextExtentPointW);
    Route(FImports, "gdi32.dll", "GetTextExtentExPointW", &CountingTextExtentExPointW, RealTextExtentExPointW);
}

TextMeasurements::~TextMeasurements() = default;

bool TextMeasurements::Counting() const { return !FImports.empty(); }

// Counts every routed call made since construction, from any thread.
size_t TextMeasurements::Count() const {
    const std::lock_guard<std::mutex> guard(Lock);
    return Measured;
}

} // namespace qvtest
