// Holds a file open as another program would (a tagger saving a song, a
// download still writing it, a player reading a lyric), in the wineserver of
// the program it is started beside, where share modes live:
//   qv_file_holder.exe PATH ACCESS SHARING SECONDS [READYFILE]
// ACCESS: r, w or rw. SHARING: any of r, w, d (reading, writing, removal),
// or - for none. SECONDS: how long it holds PATH; 0 holds it until the
// program is killed. READYFILE, when given, is made once PATH is held.
// Exits 1 when PATH cannot be opened so, 2 on bad arguments.
#include <windows.h>

#include <string>

namespace {

bool Has(const std::wstring& letters, wchar_t letter) { return letters.find(letter) != std::wstring::npos; }

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5 && argc != 6) return 2;
    const std::wstring access = argv[2], sharing = argv[3];
    const DWORD wanted = (Has(access, L'r') ? GENERIC_READ : 0) | (Has(access, L'w') ? GENERIC_WRITE : 0);
    const DWORD shared = (Has(sharing, L'r') ? FILE_SHARE_READ : 0) | (Has(sharing, L'w') ? FILE_SHARE_WRITE : 0) |
                         (Has(sharing, L'd') ? FILE_SHARE_DELETE : 0);
    if (wanted == 0) return 2;
    const HANDLE file = ::CreateFileW(argv[1], wanted, shared, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    if (argc == 6) {
        const HANDLE ready = ::CreateFileW(argv[5], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (ready != INVALID_HANDLE_VALUE) ::CloseHandle(ready);
    }
    const DWORD seconds = std::wcstoul(argv[4], nullptr, 10);
    ::Sleep(seconds == 0 ? INFINITE : seconds * 1000);
    ::CloseHandle(file);
    return 0;
}
