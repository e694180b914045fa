#include "base/AccessRefusal.h"

#include <ntsecapi.h>

#include "base/ExtendedPath.h"
#include "base/Handles.h"
#include "base/ProgramFolder.h"

namespace qv {

namespace {

TRefusal Refused(TRefusalReason reason, const std::wstring& path, bool folder = false) {
    return TRefusal{reason, folder, path};
}

// The refusal an open failed with; None for every other failure (missing,
// a bad name), which is not the system saying no.
TRefusalReason ReasonOfOpenError(DWORD error, TRefusalReason denied) {
    switch (error) {
    case ERROR_ACCESS_DENIED: return denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return TRefusalReason::HeldOpen;
    case ERROR_WRITE_PROTECT: return TRefusalReason::ReadOnly;
    default: return TRefusalReason::None;
    }
}

bool IsDiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// The program's own write open (and its share mode) asked of a file: another
// program that holds the file for writing, or lets none write, refuses it.
TRefusal WriteOpenRefusal(const std::wstring& path) {
    UniqueFileHandle file(::CreateFileW(ExtendedPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return {};
    const TRefusalReason reason = ReasonOfOpenError(::GetLastError(), TRefusalReason::NoWritePermission);
    return reason == TRefusalReason::None ? TRefusal{} : Refused(reason, path);
}

std::wstring WithoutTrailingSeparator(std::wstring folder) {
    while (folder.size() > 1 && IsPathSeparator(folder.back()) && folder[folder.size() - 2] != L':') folder.pop_back();
    return folder;
}

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A file another program holds against the move of a new file over it,
// asked with the access the move needs (DELETE) and sharing: sharing all
// finds a holder that does not let it be removed; sharing nothing finds any
// holder at all.
bool HeldFromReplace(const std::wstring& path, DWORD sharing) {
    UniqueFileHandle file(::CreateFileW(ExtendedPath(path).c_str(), DELETE, sharing, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    return !file && ReasonOfOpenError(::GetLastError(), TRefusalReason::None) == TRefusalReason::HeldOpen;
}

// The write check's file is named at random: an append-only folder keeps
// the file of every check, and Wine hands out the same process ids again,
// so a name made of those would in time be found taken.
constexpr unsigned WriteCheckTries = 4;

std::wstring RandomName() {
    unsigned char bytes[8] = {};
    ::RtlGenRandom(bytes, sizeof bytes);
    std::wstring name;
    for (const unsigned char byte : bytes) {
        name += L"0123456789abcdef"[byte >> 4];
        name += L"0123456789abcdef"[byte & 15];
    }
    return name;
}

} // namespace

TRefusal ReadRefusal(const std::wstring& Path) {
    // The access and sharing of the program's own reads: sharing more would
    // open a file another program holds for writing, and find nothing.
    UniqueFileHandle file(::CreateFileW(ExtendedPath(Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return {};
    return Refused(ReasonOfOpenError(::GetLastError(), TRefusalReason::NoReadPermission), Path);
}

TRefusal FileWriteRefusal(const std::wstring& Path, bool WriterClearsReadOnly) {
    const std::wstring extended = ExtendedPath(Path);
    const DWORD attributes = ::GetFileAttributesW(extended.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return WriteOpenRefusal(Path);
    if (!WriterClearsReadOnly) return Refused(TRefusalReason::ReadOnly, Path);
    if (!::SetFileAttributesW(extended.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        const TRefusalReason reason = ReasonOfOpenError(::GetLastError(), TRefusalReason::NoWritePermission);
        return reason == TRefusalReason::None ? TRefusal{} : Refused(reason, Path);
    }
    const TRefusal refusal = WriteOpenRefusal(Path);
    ::SetFileAttributesW(extended.c_str(), attributes);
    return refusal;
}

TRefusal ChangeRefusal(const std::wstring& Path, bool WriterClearsReadOnly) {
    if (TRefusal read = ReadRefusal(Path)) return read;
    return FileWriteRefusal(Path, WriterClearsReadOnly);
}

TRefusal FolderWriteRefusal(const std::wstring& Folder) {
    const std::wstring folder = WithoutTrailingSeparator(Folder);
    const std::wstring base =
        (folder.empty() || IsPathSeparator(folder.back()) ? folder : folder + L"\\") + L"~qv-write-check-";
    for (unsigned attempt = 0; attempt < WriteCheckTries; ++attempt) {
        const std::wstring probeName = ExtendedPath(base + RandomName());
        UniqueFileHandle probe(::CreateFileW(probeName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (probe) {
            probe.reset();
            // Closed, it is gone, unless the folder lets no file go.
            if (::GetFileAttributesW(probeName.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
            return Refused(TRefusalReason::KeepsEveryFile, folder, true);
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
        const TRefusalReason reason = ReasonOfOpenError(error, TRefusalReason::NoWritePermission);
        if (reason == TRefusalReason::None || reason == TRefusalReason::HeldOpen) return {};
        return Refused(reason, folder, true);
    }
    // Every name taken: only a folder that keeps every file gathers check
    // files (a random source that failed gives one name again). It never
    // showed it takes a file, so it never passes.
    return Refused(TRefusalReason::KeepsEveryFile, folder, true);
}

TRefusal SaveRefusal(const std::wstring& Path, bool ChangesTheFile, DWORD Error) {
    TRefusal file = FileWriteRefusal(Path);
    if (file && (ChangesTheFile || file.Reason == TRefusalReason::HeldOpen)) return file;
    if (!ChangesTheFile && HeldFromReplace(Path, ShareAll)) return Refused(TRefusalReason::HeldOpen, Path);
    if (TRefusal folder = FolderWriteRefusal(ExtractFilePath(Path))) return folder;
    // Wine refuses the move over a file that is open at all, even by a
    // reader that shares its removal, with access denied: once the folder
    // takes files, that refusal is asked again sharing nothing.
    if (!ChangesTheFile && Error == ERROR_ACCESS_DENIED && HeldFromReplace(Path, 0))
        return Refused(TRefusalReason::HeldOpen, Path);
    if (IsDiskFull(Error)) return Refused(TRefusalReason::DiskFull, Path);
    return {};
}

std::wstring RefusalReasonText(const TRefusal& Refusal) {
    switch (Refusal.Reason) {
    case TRefusalReason::NoReadPermission: return L"파일을 읽을 권한이 없습니다. 파일의 권한을 확인하십시오.";
    // The system refuses a disk mounted read-only as it refuses a mode, and
    // tells them apart by nothing: the advice covers both.
    case TRefusalReason::NoWritePermission:
        return Refusal.Folder ? L"폴더에 쓸 권한이 없거나, 폴더가 읽기 전용 디스크(CD, 읽기 전용으로 연결된 USB "
                                L"메모리나 공유 폴더 등)에 있습니다. 저장할 때는 새 파일을 같은 폴더에 만든 뒤 바꾸어 "
                                L"넣으므로 폴더에 쓸 수 있어야 합니다. 폴더의 권한을 확인하고, 읽기 전용 디스크라면 "
                                L"쓸 수 있는 디스크로 옮긴 뒤 다시 하십시오."
                              : L"파일에 쓸 권한이 없거나, 파일이 읽기 전용 디스크(CD, 읽기 전용으로 연결된 USB "
                                L"메모리나 공유 폴더 등)에 있습니다. 파일의 권한을 확인하고, 읽기 전용 디스크라면 쓸 "
                                L"수 있는 디스크로 옮긴 뒤 다시 하십시오.";
    case TRefusalReason::ReadOnly:
        return Refusal.Folder ? L"읽기 전용 디스크라 쓸 수 없습니다."
                              : L"읽기 전용 파일입니다. 파일의 읽기 전용 속성(쓰기 권한)을 푼 뒤 다시 하십시오.";
    case TRefusalReason::HeldOpen:
        return L"다른 프로그램이 파일을 열고 있습니다. 그 프로그램을 닫은 뒤 다시 하십시오.";
    case TRefusalReason::DiskFull: return L"디스크의 남은 공간이 부족합니다. 공간을 비운 뒤 다시 하십시오.";
    case TRefusalReason::KeepsEveryFile:
        return L"이 폴더는 새 파일은 받지만 있는 파일을 지우거나 바꾸지 못하게 되어 있습니다(추가 전용 폴더). 저장할 "
               L"때는 새 파일을 같은 폴더에 만든 뒤 바꾸어 넣으므로 이 폴더에는 저장할 수 없습니다. 폴더의 속성을 "
               L"바꾸거나(chattr -a) 다른 폴더를 고르십시오.";
    default: return {};
    }
}

std::wstring RefusalMessage(const std::wstring& Head, const std::wstring& Shown, const TRefusal& Refusal) {
    std::wstring text = Head + L"\n  -> " + Shown + L"\n\n";
    if (Refusal.Folder)
        text += L"이 파일이 있는 폴더에 쓸 수 없습니다.\n  -> " + WithoutTrailingSeparator(ExtractFilePath(Shown)) + L"\n";
    return text + RefusalReasonText(Refusal);
}

} // namespace qv
