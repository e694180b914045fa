// Requests of peer programs (a music player asking for the lyrics of a
// file by WM_COPYDATA): reading a request without trusting its sizes, the
// queue of requests waiting to be served, and the replies.
#pragma once

#include <windows.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "base/TextConv.h"

namespace qv {

// The high word of a request's dwData.
enum TCopyDataRequest : WORD {
    cdrVersion = 0,   // answered with the program version as the message result
    cdrAnsi = 3,      // reply in the system's 8-bit code page
    cdrUnicode = 13,  // reply in UTF-16
};

// The longest path a request may name, in characters (the system's limit).
constexpr size_t MaxRequestPathLength = 32767;
// Requests waiting to be served; one beyond gets the empty reply at once.
constexpr size_t MaxWaitingRequests = 64;
// How long a reply waits for a peer that does not take it.
constexpr UINT ReplyTimeoutMs = 5000;

struct TPeerRequest {
    HWND Peer = nullptr;  // where the reply goes
    WORD Kind = cdrUnicode;
    std::wstring Path;
    bool Malformed = false;  // no readable path: served with the empty reply
};

WORD RequestKind(const COPYDATASTRUCT& Data);
bool IsFileRequest(WORD Kind);

// The NUL-terminated UTF-16 path at lpData, read within cbData only. False
// (and Path empty) for a null lpData, an odd cbData, no NUL within cbData or
// a path longer than MaxRequestPathLength.
bool ReadRequestPath(const COPYDATASTRUCT& Data, std::wstring& Path);

// A file request as it arrived: its kind, the peer (the message's wParam)
// and its path, marked malformed when the path could not be read.
TPeerRequest ReadPeerRequest(HWND Peer, const COPYDATASTRUCT& Data);

// Requests in arrival order, at most MaxWaitingRequests.
class TPeerRequestQueue {
public:
    bool Push(TPeerRequest Request);  // false when full
    bool Pop(TPeerRequest& Request);  // false when empty
    bool Empty() const { return FItems.empty(); }
    size_t Count() const { return FItems.size(); }

private:
    std::deque<TPeerRequest> FItems;
};

// What the main window knows of the user's work; UserAtWork adds what the
// system reports of the window's thread.
struct TUserWork {
    bool Busy = false;            // a search, a folder run or a save
    bool CommandRunning = false;  // a command or notification still being handled
    bool ButtonHeld = false;      // a spin button held down
    // Between WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE: a move or size the
    // window manager does (Wine's X11 driver hands it a title-bar drag)
    // leaves the thread in no modal state and holds no capture.
    bool MovingOrSizing = false;
};

// The one rule a peer's request waits by: the user is at work while the
// window knows of work (a move or size by the window manager included),
// while MainWindow is disabled (every modal window of the program disables
// it), while its thread is in a menu, a move or size loop or has the mouse
// captured, and while a drop-down list of the window is open. Serving a
// request then would change what the user has open.
bool UserAtWork(HWND MainWindow, const TUserWork& Work);

// Every display line followed by CR LF.
std::wstring ReplyText(const std::vector<std::wstring>& Lines);
// The bytes a reply carries: the text, then two NUL characters; in UTF-16
// (little-endian) or in the given 8-bit code page.
std::string UnicodeReplyPayload(const std::wstring& Text);
std::string AnsiReplyPayload(const std::wstring& Text, unsigned CodePage = CodePageSystem);

// Send a reply from window From to Peer (nothing when Peer is nil), giving
// up after ReplyTimeoutMs or at once when the peer is hung. An empty Text
// is the reply "nothing found".
void SendReplyAnsi(HWND Peer, HWND From, const std::wstring& Text, WORD Kind);
void SendReplyUnicode(HWND Peer, HWND From, const std::wstring& Text, WORD Kind);
// The reply in the form the request's kind asks for.
void SendReply(const TPeerRequest& Request, HWND From, const std::wstring& Text);

} // namespace qv
