/*
 * Replaces the program's CreateFileW, WriteFile and CloseHandle import entries with wrappers that
 * call the saved originals and then record, under one mutex, a running count of opens, the
 * upper-cased path of each handle opened with write access, and the bytes written per path. Data
 * flows from CreateFileW, which maps a handle to its path, to WriteFile, which adds to that path's
 * total, to CloseHandle, which drops the handle. The wrappers rely on InstallFileCounters having
 * set the saved originals first. Opens and Written outlive RemoveFileCounters; only
 * ResetWrittenBytes clears Written, and nothing resets Opens.
 */
#include "bench/FileCalls.h"

#include <windows.h>

#include <mutex>
#include <unordered_map>

#include "tests/support/ImportPatch.h"

namespace qvbench {

using qvtest::PatchImport;

namespace {

using CreateFileWFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);

CreateFileWFn RealCreateFileW = nullptr;
WriteFileFn RealWriteFile = nullptr;
CloseHandleFn RealCloseHandle = nullptr;

// Guards Opens, OpenedPaths and Written, since the wrappers run on whichever threads call the file
// functions.
std::mutex Lock;
uint64_t Opens = 0;
// Holds only handles opened for writing, so reads never appear in Written.
std::unordered_map<HANDLE, std::wstring> OpenedPaths;
std::map<std::wstring, uint64_t> Written;

// Upper-cases a copy so the same file opened as "a.wav" and "A.WAV" adds to one key; a null name
// gives an empty key.
std::wstring Upper(LPCWSTR path) {
    std::wstring text = path ? path : L"";
    if (!text.empty()) ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

HANDLE WINAPI CountingCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile) {
    const HANDLE handle = RealCreateFileW(name, access, share, security, disposition, flags, templateFile);
    // The bookkeeping below may change the thread's last error, so it is saved here and restored
    // before returning, because callers read GetLastError after a failed open.
    const DWORD error = ::GetLastError();
    {
        std::lock_guard<std::mutex> guard(Lock);
        ++Opens;
        if (handle != INVALID_HANDLE_VALUE && (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA)))
            OpenedPaths[handle] = Upper(name);
    }
    ::SetLastError(error);
    return handle;
}

BOOL WINAPI CountingWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
    DWORD put = 0;
    // With overlapped writes the caller may pass no count pointer, so a local one takes the count
    // instead.
    const BOOL ok = RealWriteFile(file, buffer, count, written ? written : &put, overlapped);
    const DWORD error = ::GetLastError();
    const DWORD done = written ? *written : put;
    {
        std::lock_guard<std::mutex> guard(Lock);
        auto it = OpenedPaths.find(file);
        // Handles never opened for writing, such as console or pipe handles, are skipped.
        if (it != OpenedPaths.end()) Written[it->second] += done;
    }
    ::SetLastError(error);
    return ok;
}

BOOL WINAPI CountingCloseHandle(HANDLE handle) {
    {
        std::lock_guard<std::mutex> guard(Lock);
        // Erased before the real close, so a new CreateFileW cannot receive the same handle value
        // and then lose its entry here.
        OpenedPaths.erase(handle);
    }
    return RealCloseHandle(handle);
}

} // namespace

bool InstallFileCounters() {
    // A second install is a no-op that reports success.
    if (RealCreateFileW) return true;
    RealCreateFileW = reinterpret_cast<CreateFileWFn>(
        PatchImport("kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&CountingCreateFileW)));
    RealWriteFile = reinterpret_cast<WriteFileFn>(
        PatchImport("kernel32.dll", "WriteFile", reinterpret_cast<void*>(&CountingWriteFile)));
    RealCloseHandle = reinterpret_cast<CloseHandleFn>(
        PatchImport("kernel32.dll", "CloseHandle", reinterpret_cast<void*>(&CountingCloseHandle)));
    // If any of the three patches returned null, the ones that succeeded are undone and the call
    // reports failure.
    if (RealCreateFileW && RealWriteFile && RealCloseHandle) return true;
    RemoveFileCounters();
    return false;
}

void RemoveFileCounters() {
    if (RealCreateFileW) PatchImport("kernel32.dll", "CreateFileW", reinterpret_cast<void*>(RealCreateFileW));
    if (RealWriteFile) PatchImport("kernel32.dll", "WriteFile", reinterpret_cast<void*>(RealWriteFile));
    if (RealCloseHandle) PatchImport("kernel32.dll", "CloseHandle", reinterpret_cast<void*>(RealCloseHandle));
    RealCreateFileW = nullptr;
    RealWriteFile = nullptr;
    RealCloseHandle = nullptr;
    // OpenedPaths is cleared because handles still open no longer pass through CloseHandle once
    // the wrappers are gone.
    std::lock_guard<std::mutex> guard(Lock);
    OpenedPaths.clear();
}

uint64_t FileOpenCount() {
    std::lock_guard<std::mutex> guard(Lock);
    return Opens;
}

std::map<std::wstring, uint64_t> WrittenBytesByFile() {
    std::lock_guard<std::mutex> guard(Lock);
    return Written;
}

void ResetWrittenBytes() {
    std::lock_guard<std::mutex> guard(Lock);
    Written.clear();
}

} // namespace qvbench
