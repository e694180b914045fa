/*
 * Reads peer programs' WM_COPYDATA file requests without trusting their sizes, keeps them in a
 * bounded first-in-first-out queue, decides whether the user is busy enough that a request must
 * wait, and sends replies back by WM_COPYDATA. A request goes from ReadPeerRequest into
 * TPeerRequestQueue::Push; once UserAtWork turns false it comes out of Pop and is answered through
 * SendReply. SendReply picks the 8-bit or UTF-16 payload by the request's kind. Replies go through
 * SendMessageTimeoutW, so a slow or hung peer holds this thread for at most ReplyTimeoutMs.
 */
#include "app/PeerRequests.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <utility>

namespace qv {

namespace {

// The reply's dwData is Kind itself, while RequestKind reads a request's kind from dwData's high
// word. The message result is ignored, so an answer, a timeout and a hung peer all end the send
// the same way.
void SendPayload(HWND Peer, HWND From, const std::string& Payload, WORD Kind) {
    if (!Peer) return;
    COPYDATASTRUCT data{};
    data.dwData = Kind;
    data.cbData = static_cast<DWORD>(Payload.size());
    data.lpData = const_cast<char*>(Payload.data());
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(Peer, WM_COPYDATA, reinterpret_cast<WPARAM>(From), reinterpret_cast<LPARAM>(&data),
                          SMTO_ABORTIFHUNG, ReplyTimeoutMs, &ignored);
}

// An open drop-down list among the window's controls (its pages' included).
bool DropDownOpen(HWND window) {
    // EnumChildWindows visits every descendant, not only direct children, so a combo box on a page
    // nested in a child window is found too.
    bool open = false;
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            // Sixteen characters hold the combo box class name; a longer class name is cut short
            // and then fails the case-insensitive comparison, as it should.
            wchar_t name[16] = {};
            ::GetClassNameW(child, name, 16);
            if (::lstrcmpiW(name, WC_COMBOBOXW) != 0 || !::SendMessageW(child, CB_GETDROPPEDSTATE, 0, 0)) return TRUE;
            *reinterpret_cast<bool*>(data) = true;
            // Returning FALSE stops the enumeration at the first open list.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&open));
    return open;
}

// The modal states the system keeps for this thread: a menu (the menu bar,
// a popup or the system menu), the move or size loop of a title bar, and the
// mouse captured by a control (a held button, a dragged scroll box).
bool ThreadInModalState() {
    // cbSize must be set before the call. If the call fails, the thread is reported as not modal,
    // and only UserAtWork's other checks hold a request back.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(::GetCurrentThreadId(), &info)) return false;
    constexpr DWORD modal = GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE | GUI_INMOVESIZE;
    return (info.flags & modal) != 0 || info.hwndMenuOwner || info.hwndMoveSize || info.hwndCapture;
}

} // namespace

bool UserAtWork(HWND MainWindow, const TUserWork& Work) {
    // The states the window tracks itself are checked first; the system queries below run only
    // when none of them is set.
    if (Work.Busy || Work.CommandRunning || Work.ButtonHeld || Work.MovingOrSizing) return true;
    if (MainWindow && !::IsWindowEnabled(MainWindow)) return true;
    return ThreadInModalState() || (MainWindow && DropDownOpen(MainWindow));
}

WORD RequestKind(const COPYDATASTRUCT& Data) { return HIWORD(Data.dwData); }

bool IsFileRequest(WORD Kind) { return Kind == cdrAnsi || Kind == cdrUnicode; }

bool ReadRequestPath(const COPYDATASTRUCT& Data, std::wstring& Path) {
    Path.clear();
    // An odd byte count cannot hold whole UTF-16 units.
    if (!Data.lpData || Data.cbData % sizeof(wchar_t) != 0) return false;
    const size_t units = Data.cbData / sizeof(wchar_t);
    const wchar_t* text = static_cast<const wchar_t*>(Data.lpData);
    // The NUL is looked for within the longest path only, not through a
    // payload of any size.
    const wchar_t* end = std::wmemchr(text, L'\0', std::min(units, MaxRequestPathLength + 1));
    // No NUL was found in the first min(units, 32768) units: either the payload has no terminator,
    // or the path is too long. A 32767-character path takes 32768 units with its NUL, and that NUL
    // lies at index 32767, inside the search.
    if (!end) return false;
    const size_t length = static_cast<size_t>(end - text);
    // The characters are copied out, so Path stays valid after the sender's buffer is gone.
    Path.assign(text, length);
    return true;
}

TPeerRequest ReadPeerRequest(HWND Peer, const COPYDATASTRUCT& Data) {
    TPeerRequest request;
    request.Peer = Peer;
    request.Kind = RequestKind(Data);
    // A malformed request still keeps its Peer and Kind, so it can be answered with the empty
    // reply in the form it asked for.
    request.Malformed = !ReadRequestPath(Data, request.Path);
    return request;
}

bool TPeerRequestQueue::Push(TPeerRequest Request) {
    // The full check comes before the push, so the queue never holds more than MaxWaitingRequests.
    if (FItems.size() >= MaxWaitingRequests) return false;
    FItems.push_back(std::move(Request));
    return true;
}

bool TPeerRequestQueue::Pop(TPeerRequest& Request) {
    if (FItems.empty()) return false;
    // The front is moved out before pop_front, which gives arrival order.
    Request = std::move(FItems.front());
    FItems.pop_front();
    return true;
}

std::wstring ReplyText(const std::vector<std::wstring>& Lines) {
    std::wstring text;
    for (const std::wstring& line : Lines) {
        text += line;
        // Every line, the last included, ends in CR LF. No lines gives empty text.
        text += L"\r\n";
    }
    return text;
}

// Four zero bytes make two UTF-16 NULs. For example, L"A\r\n" becomes 6 bytes plus 4, so 10 bytes.
std::string UnicodeReplyPayload(const std::wstring& Text) { return WideToUtf16LE(Text) + std::string(4, '\0'); }

std::string AnsiReplyPayload(const std::wstring& Text, unsigned CodePage) {
    // Two zero bytes make two 8-bit NULs.
    return WideToAnsi(Text, CodePage) + std::string(2, '\0');
}

void SendReplyAnsi(HWND Peer, HWND From, const std::wstring& Text, WORD Kind) {
    if (Peer) SendPayload(Peer, From, AnsiReplyPayload(Text), Kind);
}

void SendReplyUnicode(HWND Peer, HWND From, const std::wstring& Text, WORD Kind) {
    if (Peer) SendPayload(Peer, From, UnicodeReplyPayload(Text), Kind);
}

// Every kind other than cdrAnsi, cdrUnicode among them, gets the UTF-16 reply.
void SendReply(const TPeerRequest& Request, HWND From, const std::wstring& Text) {
    if (Request.Kind == cdrAnsi)
        SendReplyAnsi(Request.Peer, From, Text, Request.Kind);
    else
        SendReplyUnicode(Request.Peer, From, Text, Request.Kind);
}

} // namespace qv
