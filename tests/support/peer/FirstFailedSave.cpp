// A second program whose first C++ throw is a save that fails on a full disk
// (every WriteFile the program asks for fails with ERROR_DISK_FULL while it
// saves), so a test sees the first failure of a fresh process, whatever ran
// before in the test's own process:
//   qv_first_failed_save.exe lrc|tag TARGET LOGFILE
// lrc: writes a lyric file TARGET; tag: writes a lyric into the ID3v2 tag of
// the MP3 file TARGET. LOGFILE gets (UTF-8) the system error the save left,
// a line break, and what the program tells of it.
#include <windows.h>

#include <string>

#include "app/LrcWriter.h"
#include "base/AccessRefusal.h"
#include "base/TextConv.h"
#include "tags/Morvessel.h"
#include "tests/support/ImportPatch.h"
#include "tests/support/TestSupport.h"

namespace {

BOOL WINAPI FullDiskWriteFile(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
    if (written) *written = 0;
    ::SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

// The save, and the error it left.
DWORD FailingSave(const std::wstring& kind, const std::wstring& target, std::wstring& told) {
    void* previous = nullptr;
    qvtest::ScopedImport fullDisk("kernel32.dll", "WriteFile", reinterpret_cast<void*>(&FullDiskWriteFile), previous);
    if (!fullDisk.Patched()) {
        told = L"WriteFile is not imported";
        return ERROR_SUCCESS;
    }
    if (kind == L"lrc") {
        const bool saved = qv::WriteShownLrcFile({L"[00:01.00]line"}, qv::TLrcHeader{}, qv::TDuplicateRule::SaveAsIs,
                                                 qv::UTF_8, target);
        const DWORD error = ::GetLastError();
        told = saved ? L"saved" : qv::LrcSaveFailureMessage(target, target, error);
        return error;
    }
    qv::TID3v2Tag tag;
    tag.ReadFromFile(target);
    tag.SetSyncLyrics("kor", L"", L"[00:01:000]line");
    const bool saved = tag.WriteToFile(target) == qv::MP3ERR_None;
    const DWORD error = ::GetLastError();
    told = saved ? L"saved" : qv::RefusalReasonText(qv::SaveRefusal(target, true, error));
    return error;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    std::wstring told;
    const DWORD error = FailingSave(argv[1], argv[2], told);
    return qvtest::WriteFileBytes(argv[3], std::to_string(error) + "\n" + qv::WideToUtf8(told)) ? 0 : 1;
}
