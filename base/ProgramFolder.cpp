#include "base/ProgramFolder.h"

#include <windows.h>

#include "base/ExtendedPath.h"
#include "base/Handles.h"

namespace qv {

std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return ExtractFilePath(path);
}

std::wstring ExtractFilePath(const std::wstring& fileName) {
    // A colon ends only a drive ("C:name.mp3"): a Linux disk's names may
    // hold one ("12:30 Live.mp3"), and Wine opens them.
    const size_t slash = fileName.find_last_of(L"\\/");
    if (slash != std::wstring::npos) return fileName.substr(0, slash + 1);
    return fileName.size() >= 2 && fileName[1] == L':' ? fileName.substr(0, 2) : std::wstring();
}

std::wstring ExtractFileExt(const std::wstring& fileName) {
    const size_t dot = fileName.find_last_of(L'.');
    if (dot == std::wstring::npos || dot < ExtractFilePath(fileName).size()) return {};
    return fileName.substr(dot);
}

std::wstring ProgramFolderWithoutBackslash() {
    std::wstring folder = ProgramFolder();
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

bool DirectoryExists(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(ExtendedPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(ExtendedPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsTakenByOtherThanAFile(const std::wstring& path) {
    if (path.empty()) return false;
    const std::wstring extended = ExtendedPath(path);
    // Wine answers no attributes for a FIFO or a socket, but lists it.
    WIN32_FIND_DATAW found{};
    if (!UniqueFindHandle(::FindFirstFileW(extended.c_str(), &found))) return false;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    // Opened for no access: reads nothing, waits for no writer of a FIFO.
    UniqueFileHandle file(::CreateFileW(extended.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    return !file || ::GetFileType(file.get()) != FILE_TYPE_DISK;
}

} // namespace qv
