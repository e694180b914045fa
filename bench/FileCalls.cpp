#include "bench/FileCalls.h"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace qvbench {

namespace {

using CreateFileWFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);

CreateFileWFn RealCreateFileW = nullptr;
WriteFileFn RealWriteFile = nullptr;
CloseHandleFn RealCloseHandle = nullptr;

std::mutex Lock;
uint64_t Opens = 0;
std::unordered_map<HANDLE, std::wstring> OpenedPaths;
std::map<std::wstring, uint64_t> Written;

std::wstring Upper(LPCWSTR path) {
    std::wstring text = path ? path : L"";
    if (!text.empty()) ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

HANDLE WINAPI CountingCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile) {
    const HANDLE handle = RealCreateFileW(name, access, share, security, disposition, flags, templateFile);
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
    const BOOL ok = RealWriteFile(file, buffer, count, written ? written : &put, overlapped);
    const DWORD error = ::GetLastError();
    const DWORD done = written ? *written : put;
    {
        std::lock_guard<std::mutex> guard(Lock);
        auto it = OpenedPaths.find(file);
        if (it != OpenedPaths.end()) Written[it->second] += done;
    }
    ::SetLastError(error);
    return ok;
}

BOOL WINAPI CountingCloseHandle(HANDLE handle) {
    {
        std::lock_guard<std::mutex> guard(Lock);
        OpenedPaths.erase(handle);
    }
    return RealCloseHandle(handle);
}

// Points the .exe's import of dll!function at replacement; returns the
// address it had.
void* PatchImport(const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return nullptr;
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); desc->Name; ++desc) {
        if (::lstrcmpiA(reinterpret_cast<const char*>(base + desc->Name), dll) != 0) continue;
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk));
        for (; names->u1.AddressOfData; ++names, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD old = 0;
            if (!::VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), PAGE_READWRITE, &old)) return nullptr;
            void* previous = reinterpret_cast<void*>(slot->u1.Function);
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            ::VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), old, &old);
            return previous;
        }
    }
    return nullptr;
}

} // namespace

bool InstallFileCounters() {
    if (RealCreateFileW) return true;
    RealCreateFileW = reinterpret_cast<CreateFileWFn>(
        PatchImport("kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&CountingCreateFileW)));
    RealWriteFile = reinterpret_cast<WriteFileFn>(
        PatchImport("kernel32.dll", "WriteFile", reinterpret_cast<void*>(&CountingWriteFile)));
    RealCloseHandle = reinterpret_cast<CloseHandleFn>(
        PatchImport("kernel32.dll", "CloseHandle", reinterpret_cast<void*>(&CountingCloseHandle)));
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
