// A peer program for the inter-process tests: a console program with its own
// window that asks a running Quenvarel2 for lyrics, as a music player would,
// and writes what it sends and receives to LOGFILE, one line per event:
//   qv_lyrics_peer.exe LOGFILE TARGET COMMAND...
// TARGET is the main window's handle (decimal); 0 lets the probe find it.
// Commands, run in order:
//   probe             broadcast "Started" with our window and lParam 0; log
//                     every answer within a second ("answer W L")
//   probe-other       the same broadcast with lParam 7 (not a probe)
//   version           a version query ("result 0xN")
//   ansi PATH         a request for PATH, reply in the 8-bit code page
//   unicode PATH      the same, reply in UTF-16
//   unicode-from FILE the same for the path FILE holds (UTF-8): one longer
//                     than a command line takes; logs "elapsed MS", the time
//                     from the send until the reply came
//   send-ansi PATH, send-unicode PATH
//                     the request only; the reply is logged when it comes
//   burst N PATH      N requests for PATH (UTF-16 replies) one after another,
//                     without waiting for their replies
//   nonul KIND        a request of KIND (3 or 13) whose data has no NUL
//   odd KIND          a path with an odd byte count
//   null KIND         lpData nil with a byte count of 8
//   big KIND BYTES PATH
//                     a request of exactly BYTES bytes: PATH ("-" for none)
//                     with its NUL when it fits, the rest 'a' bytes; logs
//                     "failed N" (the error) when the send itself fails
//                     or is not answered within 10 s
//   flood N PATH      N requests for PATH, each from a window of its own,
//                     sent back to back with a blocking send (the sender
//                     takes no message while it waits); then waits for the
//                     replies and logs "flood R1 R2 ..." (replies per window)
//                     and "slowest MS" (the longest send)
//   wait              waits until every accepted request has its reply
//   hang MS           takes no messages for MS milliseconds
//   hold PATH MS      holds PATH open for writing (sharing reading and
//                     writing) for MS milliseconds, as another program would
//   await PATH        waits (up to two minutes) until the file PATH exists
// A request logs "result N" (the message result) and, unless sent with
// send-, waits up to a minute for its reply. A reply logs
// "reply DWDATA CBDATA HEX" (the payload's bytes in hexadecimal).
#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

UINT MsgStartedId = 0;
FILE* Log = nullptr;
HWND Self = nullptr;
HWND Target = nullptr;
int Replies = 0;
std::vector<HWND> FloodWindows;
std::vector<int> FloodReplies;
int Accepted = 0;  // requests answered with result 1: each is owed a reply
bool Probing = false;

void WriteLine(const std::string& line) {
    std::fprintf(Log, "%s\n", line.c_str());
    std::fflush(Log);
}

std::string Hex(const void* data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

LRESULT CALLBACK PeerProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
        const size_t size = data->lpData ? data->cbData : 0;
        WriteLine("reply " + std::to_string(data->dwData) + " " + std::to_string(data->cbData) + " " +
                  Hex(data->lpData, size));
        ++Replies;
        for (size_t i = 0; i < FloodWindows.size(); ++i)
            if (FloodWindows[i] == hwnd) ++FloodReplies[i];
        return 1;
    }
    if (msg == MsgStartedId && Probing) {
        WriteLine("answer " + std::to_string(static_cast<unsigned long long>(w)) + " " + std::to_string(l));
        if (!Target && l == 1) Target = reinterpret_cast<HWND>(w);
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, w, l);
}

void Pump(unsigned ms) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end) return;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

bool WaitForReply(int count, unsigned ms) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (Replies < count) {
        if (::GetTickCount64() >= end) return false;
        Pump(20);
    }
    return true;
}

void Probe(LPARAM lParam) {
    Probing = true;
    DWORD recipients = BSM_APPLICATIONS;
    ::BroadcastSystemMessageW(BSF_POSTMESSAGE, &recipients, MsgStartedId, reinterpret_cast<WPARAM>(Self), lParam);
    Pump(1000);
    Probing = false;
}

LRESULT Send(ULONG_PTR dwData, const void* data, DWORD size) {
    COPYDATASTRUCT copy{dwData, size, const_cast<void*>(data)};
    const LRESULT result =
        ::SendMessageW(Target, WM_COPYDATA, reinterpret_cast<WPARAM>(Self), reinterpret_cast<LPARAM>(&copy));
    WriteLine("result " + std::to_string(result));
    if (result == 1) ++Accepted;
    return result;
}

// A request of exactly `bytes` bytes: the path and its NUL as far as they
// fit, then 'a' bytes (no NUL among them).
void BigRequest(ULONG_PTR dwData, size_t bytes, const std::wstring& path) {
    std::string payload(bytes, 'a');
    if (path != L"-") {
        const size_t pathBytes = std::min(bytes, (path.size() + 1) * sizeof(wchar_t));
        std::memcpy(payload.data(), path.c_str(), pathBytes);
    }
    COPYDATASTRUCT copy{dwData, static_cast<DWORD>(bytes), payload.empty() ? nullptr : payload.data()};
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(Target, WM_COPYDATA, reinterpret_cast<WPARAM>(Self), reinterpret_cast<LPARAM>(&copy),
                               SMTO_NORMAL, 10000, &result)) {
        WriteLine("failed " + std::to_string(::GetLastError()));
        return;
    }
    WriteLine("result " + std::to_string(result));
    if (result == 1) ++Accepted;
}

void Flood(unsigned long count, const std::wstring& path) {
    ULONGLONG slowest = 0;
    for (unsigned long n = 0; n < count; ++n) {
        HWND window = ::CreateWindowExW(0, L"QvLyricsPeer", L"flood", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
        FloodWindows.push_back(window);
        FloodReplies.push_back(0);
        COPYDATASTRUCT copy{static_cast<ULONG_PTR>(13) << 16, static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)),
                            const_cast<wchar_t*>(path.c_str())};
        DWORD_PTR result = 0;
        const ULONGLONG start = ::GetTickCount64();
        const BOOL sent = ::SendMessageTimeoutW(Target, WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                                                reinterpret_cast<LPARAM>(&copy), SMTO_BLOCK, 60000, &result);
        slowest = std::max(slowest, ::GetTickCount64() - start);
        WriteLine(sent ? "result " + std::to_string(result) : "failed " + std::to_string(::GetLastError()));
        if (sent && result == 1) ++Accepted;
    }
    WaitForReply(Accepted, 60000);
    Pump(500);  // a reply too many would come now
    std::string counts = "flood";
    for (int replies : FloodReplies) counts += " " + std::to_string(replies);
    WriteLine(counts);
    WriteLine("slowest " + std::to_string(slowest));
    for (HWND window : FloodWindows) ::DestroyWindow(window);
    FloodWindows.clear();
    FloodReplies.clear();
}

void WaitForReplies() {
    if (!WaitForReply(Accepted, 60000)) WriteLine("no reply");
}

ULONG_PTR KindOf(const wchar_t* text) { return static_cast<ULONG_PTR>(std::wcstoul(text, nullptr, 10)) << 16; }

void Request(ULONG_PTR dwData, const std::wstring& path, bool wait) {
    Send(dwData, path.c_str(), static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    if (wait) WaitForReplies();
}

// The UTF-8 text of a file.
std::wstring PathFrom(const wchar_t* file) {
    std::string bytes;
    if (FILE* in = _wfopen(file, L"rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
        std::fclose(in);
    }
    std::wstring path(bytes.size(), L'\0');
    path.resize(static_cast<size_t>(::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                                           path.data(), static_cast<int>(path.size()))));
    return path;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    Log = _wfopen(argv[1], L"wb");
    if (!Log) return 3;
    Target = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::wcstoull(argv[2], nullptr, 10)));
    MsgStartedId = ::RegisterWindowMessageW(L"Process for Lyrics Data I/O Started");

    WNDCLASSW wc{};
    wc.lpfnWndProc = PeerProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QvLyricsPeer";
    ::RegisterClassW(&wc);
    Self = ::CreateWindowExW(0, wc.lpszClassName, L"lyrics peer", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             wc.hInstance, nullptr);
    if (!Self) return 4;
    WriteLine("window " + std::to_string(reinterpret_cast<uintptr_t>(Self)));

    for (int i = 3; i < argc; ++i) {
        const std::wstring command = argv[i];
        const wchar_t* arg = i + 1 < argc ? argv[i + 1] : L"";
        if (command == L"probe") {
            Probe(0);
        } else if (command == L"probe-other") {
            Probe(7);
        } else if (command == L"version") {
            char hex[16];
            const LRESULT result = [&] {
                COPYDATASTRUCT copy{0, 0, nullptr};
                return ::SendMessageW(Target, WM_COPYDATA, reinterpret_cast<WPARAM>(Self),
                                      reinterpret_cast<LPARAM>(&copy));
            }();
            std::snprintf(hex, sizeof hex, "0x%08llX", static_cast<unsigned long long>(result));
            WriteLine(std::string("result ") + hex);
        } else if (command == L"ansi" || command == L"unicode" || command == L"send-ansi" ||
                   command == L"send-unicode") {
            const bool ansi = command.find(L"ansi") != std::wstring::npos;
            Request(static_cast<ULONG_PTR>(ansi ? 3 : 13) << 16, arg, command.rfind(L"send-", 0) != 0);
            ++i;
        } else if (command == L"unicode-from") {
            const ULONGLONG start = ::GetTickCount64();
            Request(static_cast<ULONG_PTR>(13) << 16, PathFrom(arg), true);
            WriteLine("elapsed " + std::to_string(::GetTickCount64() - start));
            ++i;
        } else if (command == L"burst") {
            const unsigned long count = std::wcstoul(arg, nullptr, 10);
            const std::wstring path = i + 2 < argc ? argv[i + 2] : L"";
            for (unsigned long n = 0; n < count; ++n) Request(static_cast<ULONG_PTR>(13) << 16, path, false);
            i += 2;
        } else if (command == L"nonul") {
            const wchar_t noNul[] = {L'C', L':', L'\\', L'x'};
            Send(KindOf(arg), noNul, sizeof noNul);
            WaitForReplies();
            ++i;
        } else if (command == L"odd") {
            const wchar_t path[] = L"C:\\x.mp3";
            Send(KindOf(arg), path, sizeof path - 1);
            WaitForReplies();
            ++i;
        } else if (command == L"null") {
            Send(KindOf(arg), nullptr, 8);
            WaitForReplies();
            ++i;
        } else if (command == L"big") {
            const size_t bytes = std::wcstoul(i + 2 < argc ? argv[i + 2] : L"0", nullptr, 10);
            BigRequest(KindOf(arg), bytes, i + 3 < argc ? argv[i + 3] : L"-");
            WaitForReplies();
            i += 3;
        } else if (command == L"flood") {
            Flood(std::wcstoul(arg, nullptr, 10), i + 2 < argc ? argv[i + 2] : L"");
            i += 2;
        } else if (command == L"wait") {
            WaitForReplies();
        } else if (command == L"await") {
            const ULONGLONG end = ::GetTickCount64() + 120000;
            while (::GetFileAttributesW(arg) == INVALID_FILE_ATTRIBUTES && ::GetTickCount64() < end) Pump(10);
            ++i;
        } else if (command == L"hold" && i + 2 < argc) {
            // Another program's handle open for writing on PATH (a tagger, a
            // copy, a player) for MS milliseconds, taking messages meanwhile.
            HANDLE file = ::CreateFileW(arg, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
            WriteLine(file == INVALID_HANDLE_VALUE ? "hold failed" : "holding");
            Pump(std::wcstoul(argv[i + 2], nullptr, 10));
            if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
            WriteLine("released");
            i += 2;
        } else if (command == L"hang") {
            WriteLine("hanging");
            ::Sleep(static_cast<DWORD>(std::wcstoul(arg, nullptr, 10)));
            ++i;
        } else {
            WriteLine("unknown command");
            return 5;
        }
    }
    WriteLine("done");
    ::DestroyWindow(Self);
    std::fclose(Log);
    return 0;
}
