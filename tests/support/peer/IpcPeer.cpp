// A second program for the inter-process tests: it registers the lyrics
// messages and logs every one it receives (one line each: name, wParam,
// lParam) until it gets WM_QUIT or a minute has passed.
//   qv_ipc_peer.exe LOGFILE READYFILE
// Without arguments it creates one window and ends: the test script uses
// that to bring up Wine's desktop before tests run side by side.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {
UINT Started, Terminated, DataTransfer;
FILE* Log = nullptr;

void Write(const char* name, WPARAM w, LPARAM l) {
    std::fprintf(Log, "%s %llu %lld\n", name, static_cast<unsigned long long>(w), static_cast<long long>(l));
    std::fflush(Log);
}

LRESULT CALLBACK PeerProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == Started) { Write("started", w, l); return 0; }
    if (msg == DataTransfer) { Write("data", w, l); return 0; }
    if (msg == Terminated) { Write("terminated", w, l); return 0; }
    return ::DefWindowProcW(hwnd, msg, w, l);
}
} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        HWND probe = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        ::DestroyWindow(probe);
        return probe ? 0 : 1;
    }
    Started = ::RegisterWindowMessageW(L"Process for Lyrics Data I/O Started");
    Terminated = ::RegisterWindowMessageW(L"Process for Lyrics Data I/O Terminated");
    DataTransfer = ::RegisterWindowMessageW(L"Process for Lyrics Data I/O Data Transfer");
    Log = _wfopen(argv[1], L"wb");
    if (!Log) return 3;
    WNDCLASSW wc{};
    wc.lpfnWndProc = PeerProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QvIpcPeer";
    ::RegisterClassW(&wc);
    HWND window = ::CreateWindowExW(0, wc.lpszClassName, L"peer", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                    wc.hInstance, nullptr);
    if (!window) return 4;
    ::SetTimer(window, 1, 60000, nullptr);  // give up after a minute
    FILE* ready = _wfopen(argv[2], L"w");
    if (ready) std::fclose(ready);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) break;
        ::DispatchMessageW(&msg);
    }
    std::fclose(Log);
    return 0;
}
