// winsock2.h must come before windows.h; only its types and constants are
// used: every routine is called through an entry point loaded by name.
#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include "net/TarnwickZylWSocket.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "base/MessageLoop.h"
#include "base/TextConv.h"
#include "net/TarnwickZylLibrary.h"
#include "net/TarnwickZylUtils.h"

namespace qv {

// ===========================================================================
// The socket library

namespace {

// Both libraries are loaded by name at run time. wsock32.dll supplies the startup call and every
// routine but WSAIoctl, which Proc takes from ws2_32.dll.
const wchar_t* const WSock32Name = L"wsock32.dll";
const wchar_t* const WS2_32Name = L"ws2_32.dll";

// Indexes both ProcNames and the cached entry points in TLibraryState, and ProcCount, kept last,
// sizes those arrays. A new routine needs an id here and its name at the same position in
// ProcNames, because Proc looks a name up by its id.
enum TProcId {
    pWSAStartup, pWSACleanup, pWSASetLastError, pWSAGetLastError, pWSACancelAsyncRequest,
    pWSAAsyncGetHostByName, pWSAAsyncGetHostByAddr, pWSAAsyncSelect, pgetservbyname, pgetprotobyname,
    pgethostbyname, pgethostbyaddr, pgethostname, psocket, pshutdown, psetsockopt, pgetsockopt, psendto,
    psend, pntohs, plisten, pioctlsocket, pinet_ntoa, pinet_addr, phtons, pgetsockname, pgetpeername,
    pconnect, pclosesocket, pbind, paccept, precv, precvfrom, pWSAIoctl, ProcCount
};

const char* const ProcNames[ProcCount] = {
    "WSAStartup", "WSACleanup", "WSASetLastError", "WSAGetLastError", "WSACancelAsyncRequest",
    "WSAAsyncGetHostByName", "WSAAsyncGetHostByAddr", "WSAAsyncSelect", "getservbyname", "getprotobyname",
    "gethostbyname", "gethostbyaddr", "gethostname", "socket", "shutdown", "setsockopt", "getsockopt", "sendto",
    "send", "ntohs", "listen", "ioctlsocket", "inet_ntoa", "inet_addr", "htons", "getsockname", "getpeername",
    "connect", "closesocket", "bind", "accept", "recv", "recvfrom", "WSAIoctl"
};

// Library state shared by every socket of the process. Lock guards the module handles, the
// requested version and SocketCount. Procs is atomic so Proc can read a cached entry point without
// taking the lock. ReqVerLow and ReqVerHigh start at 1 and 1 and become the low and high byte of
// the version word passed to WSAStartup.
struct TLibraryState {
    TCriticalSection Lock;
    HMODULE WSock32 = nullptr;
    HMODULE WS2_32 = nullptr;
    std::atomic<void*> Procs[ProcCount] = {};
    uint8_t ReqVerLow = 1;
    uint8_t ReqVerHigh = 1;
    WSADATA Data{};
    int SocketCount = 0;
};

// Allocated once and never deleted, so the state still exists when LibraryFinalizer's destructor
// calls WSocketUnloadWinsock during static destruction.
TLibraryState& Library() {
    static auto* state = new TLibraryState;  // outlives every other unit
    return *state;
}

std::string Utf8(const std::wstring& s) { return WideToUtf8(s); }

[[noreturn]] void RaiseLibraryError(const std::wstring& text) { throw ESocketException(Utf8(text)); }

using WSAStartupFn = int(WINAPI*)(WORD, LPWSADATA);

// Under the library lock.
void LoadWSock32() {
    // Loads wsock32.dll and runs WSAStartup once; later calls return at the first test. The module
    // handle is stored only after startup succeeds, and each failing path frees the module before
    // throwing ESocketException, so the next call tries again from the start.
    TLibraryState& lib = Library();
    if (lib.WSock32) return;
    HMODULE module = ::LoadLibraryW(WSock32Name);
    if (!module) RaiseLibraryError(L"Unable to load wsock32.dll - " + SysErrorText(::GetLastError()));
    auto startup = reinterpret_cast<WSAStartupFn>(::GetProcAddress(module, "WSAStartup"));
    if (!startup) {
        const DWORD e = ::GetLastError();
        ::FreeLibrary(module);
        RaiseLibraryError(L"Procedure WSAStartup not found in wsock32.dll - " + SysErrorText(e));
    }
    const int rc = startup(MAKEWORD(lib.ReqVerLow, lib.ReqVerHigh), &lib.Data);
    if (rc != 0) {
        ::FreeLibrary(module);
        RaiseLibraryError(L"Winsock startup error wsock32.dll - " + SysErrorText(static_cast<DWORD>(rc)));
    }
    lib.WSock32 = module;
}

// Throws ESocketException naming the routine and the module when the entry point is missing, so a
// caller never gets a null pointer back.
void* GetProcFrom(HMODULE module, const wchar_t* moduleName, const std::string& Name) {
    void* p = reinterpret_cast<void*>(::GetProcAddress(module, Name.c_str()));
    if (!p)
        RaiseLibraryError(L"Procedure " + AnsiToWide(Name) + L" not found in " + moduleName + L" - " +
                          SysErrorText(::GetLastError()));
    return p;
}

// Returns the cached entry point of id and looks it up on the first call. The lookup goes through
// WSocketGetProc or WSocket2GetProc, which load the library when needed, so the first call of any
// wrapper also starts Winsock. WSocketUnloadWinsock clears the cache, and the next call loads the
// library again.
void* Proc(TProcId id) {
    TLibraryState& lib = Library();
    void* p = lib.Procs[id].load(std::memory_order_acquire);
    if (p) return p;
    p = id == pWSAIoctl ? WSocket2GetProc(ProcNames[id]) : WSocketGetProc(ProcNames[id]);
    lib.Procs[id].store(p, std::memory_order_release);
    return p;
}

// Casts the untyped entry point to the signature the caller names; each wrapper below passes the
// routine's Winsock signature with WINAPI.
template <typename Fn>
Fn P(TProcId id) {
    return reinterpret_cast<Fn>(Proc(id));
}

// Typed wrappers, one per routine taken from the library.
int WSAGetLastError_() { return P<int(WINAPI*)()>(pWSAGetLastError)(); }
void WSASetLastError_(int e) { P<void(WINAPI*)(int)>(pWSASetLastError)(e); }
int WSACancelAsyncRequest_(HANDLE h) { return P<int(WINAPI*)(HANDLE)>(pWSACancelAsyncRequest)(h); }
HANDLE WSAAsyncGetHostByName_(HWND w, u_int m, const char* name, char* buf, int len) {
    return P<HANDLE(WINAPI*)(HWND, u_int, const char*, char*, int)>(pWSAAsyncGetHostByName)(w, m, name, buf, len);
}
HANDLE WSAAsyncGetHostByAddr_(HWND w, u_int m, const char* addr, int alen, int type, char* buf, int len) {
    return P<HANDLE(WINAPI*)(HWND, u_int, const char*, int, int, char*, int)>(pWSAAsyncGetHostByAddr)(
        w, m, addr, alen, type, buf, len);
}
int WSAAsyncSelect_(SOCKET s, HWND w, u_int m, long events) {
    return P<int(WINAPI*)(SOCKET, HWND, u_int, long)>(pWSAAsyncSelect)(s, w, m, events);
}
servent* getservbyname_(const char* name, const char* proto) {
    return P<servent*(WINAPI*)(const char*, const char*)>(pgetservbyname)(name, proto);
}
protoent* getprotobyname_(const char* name) { return P<protoent*(WINAPI*)(const char*)>(pgetprotobyname)(name); }
hostent* gethostbyname_(const char* name) { return P<hostent*(WINAPI*)(const char*)>(pgethostbyname)(name); }
hostent* gethostbyaddr_(const char* addr, int len, int type) {
    return P<hostent*(WINAPI*)(const char*, int, int)>(pgethostbyaddr)(addr, len, type);
}
int gethostname_(char* name, int len) { return P<int(WINAPI*)(char*, int)>(pgethostname)(name, len); }
SOCKET socket_(int af, int type, int proto) { return P<SOCKET(WINAPI*)(int, int, int)>(psocket)(af, type, proto); }
int shutdown_(SOCKET s, int how) { return P<int(WINAPI*)(SOCKET, int)>(pshutdown)(s, how); }
int setsockopt_(SOCKET s, int level, int name, const void* value, int len) {
    return P<int(WINAPI*)(SOCKET, int, int, const char*, int)>(psetsockopt)(s, level, name,
                                                                              static_cast<const char*>(value), len);
}
int getsockopt_(SOCKET s, int level, int name, void* value, int* len) {
    return P<int(WINAPI*)(SOCKET, int, int, char*, int*)>(pgetsockopt)(s, level, name, static_cast<char*>(value),
                                                                       len);
}
int sendto_(SOCKET s, const void* data, int len, int flags, const void* to, int tolen) {
    return P<int(WINAPI*)(SOCKET, const char*, int, int, const sockaddr*, int)>(psendto)(
        s, static_cast<const char*>(data), len, flags, static_cast<const sockaddr*>(to), tolen);
}
int send_(SOCKET s, const void* data, int len, int flags) {
    return P<int(WINAPI*)(SOCKET, const char*, int, int)>(psend)(s, static_cast<const char*>(data), len, flags);
}
u_short ntohs_(u_short v) { return P<u_short(WINAPI*)(u_short)>(pntohs)(v); }
u_short htons_(u_short v) { return P<u_short(WINAPI*)(u_short)>(phtons)(v); }
int listen_(SOCKET s, int backlog) { return P<int(WINAPI*)(SOCKET, int)>(plisten)(s, backlog); }
int ioctlsocket_(SOCKET s, long cmd, u_long* arg) {
    return P<int(WINAPI*)(SOCKET, long, u_long*)>(pioctlsocket)(s, cmd, arg);
}
unsigned long inet_addr_(const char* s) { return P<unsigned long(WINAPI*)(const char*)>(pinet_addr)(s); }
int getsockname_(SOCKET s, void* name, int* len) {
    return P<int(WINAPI*)(SOCKET, sockaddr*, int*)>(pgetsockname)(s, static_cast<sockaddr*>(name), len);
}
int getpeername_(SOCKET s, void* name, int* len) {
    return P<int(WINAPI*)(SOCKET, sockaddr*, int*)>(pgetpeername)(s, static_cast<sockaddr*>(name), len);
}
int connect_(SOCKET s, const void* name, int len) {
    return P<int(WINAPI*)(SOCKET, const sockaddr*, int)>(pconnect)(s, static_cast<const sockaddr*>(name), len);
}
int closesocket_(SOCKET s) { return P<int(WINAPI*)(SOCKET)>(pclosesocket)(s); }
int bind_(SOCKET s, const void* name, int len) {
    return P<int(WINAPI*)(SOCKET, const sockaddr*, int)>(pbind)(s, static_cast<const sockaddr*>(name), len);
}
SOCKET accept_(SOCKET s, void* addr, int* len) {
    return P<SOCKET(WINAPI*)(SOCKET, sockaddr*, int*)>(paccept)(s, static_cast<sockaddr*>(addr), len);
}
int recv_(SOCKET s, void* buf, int len, int flags) {
    return P<int(WINAPI*)(SOCKET, char*, int, int)>(precv)(s, static_cast<char*>(buf), len, flags);
}
int recvfrom_(SOCKET s, void* buf, int len, int flags, void* from, int* fromlen) {
    return P<int(WINAPI*)(SOCKET, char*, int, int, sockaddr*, int*)>(precvfrom)(
        s, static_cast<char*>(buf), len, flags, static_cast<sockaddr*>(from), fromlen);
}
// Passes null for the overlapped structure and the completion routine, so the call finishes before
// it returns.
int WSAIoctl_(SOCKET s, DWORD code, void* in, DWORD inLen, void* out, DWORD outLen, DWORD* got) {
    return P<int(WINAPI*)(SOCKET, DWORD, void*, DWORD, void*, DWORD, DWORD*, void*, void*)>(pWSAIoctl)(
        s, code, in, inLen, out, outLen, got, nullptr, nullptr);
}

std::wstring ErrorText(int e) { return WSocketGetErrorMsgFromErrorCode(e); }

// Unloads the library when the program's statics are destroyed. WSocketUnloadWinsock does nothing
// while sockets are still counted, and any exception is dropped because a destructor at exit has
// nowhere to report it.
struct TLibraryFinalizer {
    ~TLibraryFinalizer() {
        try {
            WSocketUnloadWinsock();
        } catch (...) {
        }
    }
} LibraryFinalizer;

} // namespace

// Takes the library lock, loads wsock32.dll if needed, then returns the named entry point. An
// empty Name only loads the library and gives nullptr.
void* WSocketGetProc(const std::string& Name) {
    TLibraryState& lib = Library();
    std::lock_guard<TCriticalSection> guard(lib.Lock);
    LoadWSock32();
    if (Name.empty()) return nullptr;
    return GetProcFrom(lib.WSock32, WSock32Name, Name);
}

// Loads wsock32.dll first, since WSAStartup runs only in LoadWSock32, then ws2_32.dll on first
// use. Both handles stay until WSocketUnloadWinsock.
void* WSocket2GetProc(const std::string& Name) {
    TLibraryState& lib = Library();
    std::lock_guard<TCriticalSection> guard(lib.Lock);
    LoadWSock32();
    if (!lib.WS2_32) {
        lib.WS2_32 = ::LoadLibraryW(WS2_32Name);
        if (!lib.WS2_32) RaiseLibraryError(L"Unable to load ws2_32.dll - " + SysErrorText(::GetLastError()));
    }
    if (Name.empty()) return nullptr;
    return GetProcFrom(lib.WS2_32, WS2_32Name, Name);
}

// Releases the library only when it is loaded and no socket is counted; otherwise it does nothing.
// WSACleanup is taken straight from the module, not from the cache. Every cached entry point is
// then cleared, so no wrapper calls into a freed module.
void WSocketUnloadWinsock() {
    TLibraryState& lib = Library();
    std::lock_guard<TCriticalSection> guard(lib.Lock);
    if (!lib.WSock32 || lib.SocketCount != 0) return;
    auto cleanup = reinterpret_cast<int(WINAPI*)()>(::GetProcAddress(lib.WSock32, "WSACleanup"));
    if (cleanup) cleanup();
    if (lib.WS2_32) ::FreeLibrary(lib.WS2_32);
    ::FreeLibrary(lib.WSock32);
    lib.WS2_32 = nullptr;
    lib.WSock32 = nullptr;
    for (auto& p : lib.Procs) p.store(nullptr);
}

bool WSocketIsLoaded() {
    TLibraryState& lib = Library();
    std::lock_guard<TCriticalSection> guard(lib.Lock);
    return lib.WSock32 != nullptr;
}

void WSocketIncrementCount() {
    TLibraryState& lib = Library();
    std::lock_guard<TCriticalSection> guard(lib.Lock);
    ++lib.SocketCount;
}

// Stops at zero: an extra decrement leaves the count at 0.
void WSocketDecrementCount() {
    TLibraryState& lib = Library();
    std::lock_guard<TCriticalSection> guard(lib.Lock);
    if (lib.SocketCount > 0) --lib.SocketCount;
}

int WSocketCount() {
    TLibraryState& lib = Library();
    std::lock_guard<TCriticalSection> guard(lib.Lock);
    return lib.SocketCount;
}

// Read without the library lock; in this code the values change only through SetReqVerLow and
// SetReqVerHigh, which hold it.
uint8_t WSocketReqVerLow() { return Library().ReqVerLow; }
uint8_t WSocketReqVerHigh() { return Library().ReqVerHigh; }

bool WSocketIsDottedIP(const std::string& S) {
    size_t i = 0;
    const size_t n = S.size();
    while (i < n && S[i] == ' ') ++i;
    if (i < n && S[i] == '.') return false;
    int dots = 0;
    int value = 0;
    bool digits = false;
    for (; i < n; ++i) {
        const char c = S[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > 255) return false;
            digits = true;
        } else if (c == '.') {
            if (!digits) return false;
            if (++dots > 3) return false;
            if (i + 1 >= n || S[i + 1] < '0' || S[i + 1] > '9') return false;
            value = 0;
            digits = false;
        } else {
            break;
        }
    }
    while (i < n && S[i] == ' ') ++i;
    return i == n && dots == 3 && digits;
}

// Returns an IPv4 address in network byte order. Dotted text goes through inet_addr, anything else
// through a blocking gethostbyname, taking its first address. Empty text, or a lookup with no
// 4-byte address, throws ESocketException.
uint32_t WSocketResolveHost(const std::string& Host) {
    TWSocketLibraryUse use;
    if (Host.empty()) RaiseLibraryError(L"Winsock Resolve Host: '" + AnsiToWide(Host) + L"' Invalid Hostname.");
    if (WSocketIsDottedIP(Host)) {
        const std::string trimmed = Trim(Host);
        const unsigned long a = inet_addr_(trimmed.c_str());
        if (a == INADDR_NONE && trimmed != "255.255.255.255")
            RaiseLibraryError(L"Winsock Resolve Host: '" + AnsiToWide(Host) + L"' Invalid IP address.");
        return static_cast<uint32_t>(a);
    }
    hostent* he = gethostbyname_(Host.c_str());
    if (!he || he->h_length != 4 || !he->h_addr_list || !he->h_addr_list[0])
        RaiseLibraryError(L"Winsock Resolve Host: Cannot convert host address '" + AnsiToWide(Host) + L"' - " +
                          ErrorText(WSAGetLastError_()));
    uint32_t a;
    std::memcpy(&a, he->h_addr_list[0], 4);
    return a;
}

// Returns the port in host byte order. Text that starts with a digit is read from its leading
// digits ("80abc" gives 80), and the limit is checked after each digit, so "70000" throws at its
// fifth digit instead of wrapping. Other text is a service name looked up for Proto; the library
// gives s_port in network order, hence the ntohs.
uint16_t WSocketResolvePort(const std::string& Port, const std::string& Proto) {
    TWSocketLibraryUse use;
    if (Port.empty()) RaiseLibraryError(L"Winsock Resolve Port: Invalid Port.");
    if (Proto.empty()) RaiseLibraryError(L"Winsock Resolve Port: Invalid Proto.");
    if (Port[0] >= '0' && Port[0] <= '9') {
        // Only the leading digits count; a number that does not fit a port
        // is refused rather than wrapped.
        uint32_t value = 0;
        for (size_t i = 0; i < Port.size() && Port[i] >= '0' && Port[i] <= '9'; ++i) {
            value = value * 10 + static_cast<uint32_t>(Port[i] - '0');
            if (value > 65535)
                RaiseLibraryError(L"Winsock Resolve Port: Invalid Port '" + AnsiToWide(Port) + L"'.");
        }
        return static_cast<uint16_t>(value);
    }
    servent* se = getservbyname_(Port.c_str(), Proto.c_str());
    if (!se)
        RaiseLibraryError(L"Winsock Resolve Port: Cannot convert port '" + AnsiToWide(Port) + L"' - " +
                          ErrorText(WSAGetLastError_()));
    return ntohs_(static_cast<u_short>(se->s_port));
}

// Numeric text goes through atoi, so only its leading digits count. Names are trimmed and
// lowercased for the tcp, udp and raw shortcuts, which need no lookup; any other name goes to
// getprotobyname as given, untrimmed.
int WSocketResolveProto(const std::string& Proto) {
    TWSocketLibraryUse use;
    if (Proto.empty()) RaiseLibraryError(L"Winsock Resolve Proto: Invalid Protocol.");
    if (Proto[0] >= '0' && Proto[0] <= '9') return atoi(Proto);
    const std::string p = AnsiLowerCase(Trim(Proto));
    if (p == "tcp") return IPPROTO_TCP;
    if (p == "udp") return IPPROTO_UDP;
    if (p == "raw") return IPPROTO_RAW;
    protoent* pe = getprotobyname_(Proto.c_str());
    if (!pe)
        RaiseLibraryError(L"Winsock Resolve Proto: Cannot convert protocol '" + AnsiToWide(Proto) + L"' - " +
                          ErrorText(WSAGetLastError_()));
    return pe->p_proto;
}

// gethostname is offered 256 bytes and the 257th is kept as a terminator, so the result ends even
// when the name fills all the space.
std::string LocalHostName() {
    TWSocketLibraryUse use;
    char name[257] = {};
    if (gethostname_(name, 256) != 0) RaiseLibraryError(L"Winsock Get Host Name failed");
    name[256] = 0;
    return name;
}

std::string WSocketIPToStr(uint32_t Addr) {
    const auto* b = reinterpret_cast<const unsigned char*>(&Addr);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

// Any code outside the table gives "Not a WinSock error", and 0 gives "No Error".
std::wstring WSocketErrorDesc(int ErrCode) {
    switch (ErrCode) {
    case 0: return L"No Error";
    case 10004: return L"Interrupted system call";
    case 10009: return L"Bad file number";
    case 10013: return L"Permission denied";
    case 10014: return L"Bad address";
    case 10022: return L"Invalid argument";
    case 10024: return L"Too many open files";
    case 10035: return L"Operation would block";
    case 10036: return L"Operation now in progress";
    case 10037: return L"Operation already in progress";
    case 10038: return L"Socket operation on non-socket";
    case 10039: return L"Destination address required";
    case 10040: return L"Message too long";
    case 10041: return L"Protocol wrong type for socket";
    case 10042: return L"Protocol not available";
    case 10043: return L"Protocol not supported";
    case 10044: return L"Socket type not supported";
    case 10045: return L"Operation not supported on socket";
    case 10046: return L"Protocol family not supported";
    case 10047: return L"Address family not supported by protocol family";
    case 10048: return L"Address already in use";
    case 10049: return L"Address not available";
    case 10050: return L"Network is down";
    case 10051: return L"Network is unreachable";
    case 10052: return L"Network dropped connection on reset";
    case 10053: return L"Connection aborted";
    case 10054: return L"Connection reset by peer";
    case 10055: return L"No buffer space available";
    case 10056: return L"Socket is already connected";
    case 10057: return L"Socket is not connected";
    case 10058: return L"Can't send after socket shutdown";
    case 10059: return L"Too many references: can't splice";
    case 10060: return L"Connection timed out";
    case 10061: return L"Connection refused";
    case 10062: return L"Too many levels of symbolic links";
    case 10063: return L"File name too long";
    case 10064: return L"Host is down";
    case 10065: return L"No route to host";
    case 10066: return L"Directory not empty";
    case 10067: return L"Too many processes";
    case 10068: return L"Too many users";
    case 10069: return L"Disc quota exceeded";
    case 10070: return L"Stale NFS file handle";
    case 10071: return L"Too many levels of remote in path";
    case 10091: return L"Network sub-system is unusable";
    case 10092: return L"WinSock DLL cannot support this application";
    case 10093: return L"WinSock not initialized";
    case 11001: return L"Host not found";
    case 11002: return L"Non-authoritative host not found";
    case 11003: return L"Non-recoverable error";
    case 11004: return L"No Data";
    default: return L"Not a WinSock error";
    }
}

// For example, 10061 gives "Connection refused (#10061)".
std::wstring WSocketGetErrorMsgFromErrorCode(int ErrCode) {
    return WSocketErrorDesc(ErrCode) + L" (#" + std::to_wstring(ErrCode) + L")";
}

// ===========================================================================
// Pending asynchronous lookups
//
// Each lookup has its own reply buffer, which the socket library fills from
// another thread. A buffer is freed only when the reply for its handle has
// arrived: a cancelled or superseded lookup may still be answered (and its
// buffer written), so it stays here, without an owner, until then.

namespace {

constexpr int LookupBufferSize = MAXGETHOSTSTRUCT + 1;  // 1,025 bytes

// One entry per outstanding lookup handle in PendingLookups. The library writes the reply into
// Buffer, and Owner is the socket that will read it. Once Owner is cleared, the entry exists only
// so the buffer can be freed when the reply comes.
struct TPendingLookup {
    std::unique_ptr<char[]> Buffer;
    TCustomWSocket* Owner = nullptr;  // nullptr once cancelled or superseded
};

// Guards PendingLookups and StrandedBuffers; it is held only for short map updates and never
// across a library call.
std::mutex LookupLock;
// Allocated once and never freed, so lookups still pending at exit keep their buffers.
std::map<uintptr_t, TPendingLookup>& PendingLookups() {
    static auto* lookups = new std::map<uintptr_t, TPendingLookup>;
    return *lookups;
}
// Buffers whose handle was reused before their reply came: never freed.
std::vector<std::unique_ptr<char[]>>& StrandedBuffers() {
    static auto* stranded = new std::vector<std::unique_ptr<char[]>>;
    return *stranded;
}

// Clears the owner but keeps the entry and its buffer, since the library may still write there;
// TakeLookupReply frees it when the reply arrives.
void OrphanLookup(uintptr_t handle) {
    std::lock_guard<std::mutex> guard(LookupLock);
    auto it = PendingLookups().find(handle);
    if (it != PendingLookups().end()) it->second.Owner = nullptr;
}

// Takes the reply buffer of `handle` when it belongs to `owner`; a reply
// for an orphaned lookup frees its buffer and gives nullptr.
std::unique_ptr<char[]> TakeLookupReply(uintptr_t handle, TCustomWSocket* owner) {
    // Four outcomes. An unknown handle gives nullptr. An entry owned by another socket gives
    // nullptr and stays. An entry owned by owner is removed and its buffer returned. An orphaned
    // entry is removed and its buffer freed. A socket that passes nullptr, because the message is
    // not its current lookup, can therefore free orphaned entries but never takes another socket's
    // reply.
    std::lock_guard<std::mutex> guard(LookupLock);
    auto it = PendingLookups().find(handle);
    if (it == PendingLookups().end()) return nullptr;
    if (it->second.Owner && it->second.Owner != owner) return nullptr;  // someone else's
    std::unique_ptr<char[]> buffer = std::move(it->second.Buffer);
    const bool mine = it->second.Owner == owner;
    PendingLookups().erase(it);
    return mine ? std::move(buffer) : nullptr;
}

// The addresses of a host entry inside a reply buffer, each pointer checked
// to lie inside the buffer.
bool InBuffer(const char* buf, const void* p, size_t len) {
    // True when len bytes from p lie wholly inside the reply buffer; each pointer of the host
    // entry is followed only after this check.
    const char* c = static_cast<const char*>(p);
    return c >= buf && c + len <= buf + LookupBufferSize;
}

// Reads up to the terminator or the buffer end, whichever comes first; a pointer outside the
// buffer gives empty text.
std::string BufferString(const char* buf, const char* p) {
    if (!InBuffer(buf, p, 1)) return {};
    const char* end = buf + LookupBufferSize;
    const char* e = p;
    while (e < end && *e) ++e;
    return std::string(p, e);
}

// The reply starts with a hostent whose pointers point into the same buffer. Only 4-byte addresses
// are read. The list is walked while each slot, and the address it points to, lies inside the
// buffer, and each address becomes dotted text.
std::vector<std::wstring> HostEntryAddresses(const char* buf) {
    std::vector<std::wstring> out;
    const auto* he = reinterpret_cast<const hostent*>(buf);
    if (he->h_length != 4) return out;
    char** list = he->h_addr_list;
    for (int i = 0; InBuffer(buf, list + i, sizeof(char*)) && list[i]; ++i) {
        if (!InBuffer(buf, list[i], 4)) break;
        uint32_t a;
        std::memcpy(&a, list[i], 4);
        out.push_back(AnsiToWide(WSocketIPToStr(a)));
    }
    return out;
}

// Always holds at least one entry: the official name, possibly empty, followed by the aliases that
// lie inside the buffer. WMAsyncGetHostByAddr takes front() on that basis.
std::vector<std::wstring> HostEntryNames(const char* buf) {
    std::vector<std::wstring> out;
    const auto* he = reinterpret_cast<const hostent*>(buf);
    out.push_back(AnsiToWide(BufferString(buf, he->h_name)));
    char** aliases = he->h_aliases;
    for (int i = 0; InBuffer(buf, aliases + i, sizeof(char*)) && aliases[i]; ++i)
        out.push_back(AnsiToWide(BufferString(buf, aliases[i])));
    return out;
}

// The errors after which TryToSend treats the session as lost: it closes the socket and reports
// the session closed with the error, instead of raising through SocketError.
bool IsFatalSendError(int e) {
    return e == WSAECONNRESET || e == WSAENOTSOCK || e == WSAENOTCONN || e == WSAEINVAL || e == WSAECONNABORTED;
}

} // namespace

// ===========================================================================
// TWSocketCounter

void TWSocketCounter::SetConnected() {
    // Restarts the counter for a new session: the receive and send ticks go back to 0 until the
    // first transfer, and the connect moment is stored both as a tick count and as a day count.
    LastRecvTick = 0;
    LastSendTick = 0;
    ConnectTick = ::GetTickCount();
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    const uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts 100-nanosecond intervals, 864,000,000,000 per day, so the division gives
    // days since the FILETIME origin, and the subtraction moves the origin by 109,205 days.
    ConnectDT = static_cast<double>(t) / 864000000000.0 - 109205.0;  // days since 1899-12-30
}

// ===========================================================================
// TCustomWSocket

TCustomWSocket::TCustomWSocket(TObject* AOwner) : TZylWndControl(AOwner) {
    // Creates the hidden window before the buffer handler and counts the socket in SocketCount,
    // which keeps WSocketUnloadWinsock from unloading while this socket exists. FLibraryCounted
    // makes the destructor release only a count that was taken.
    FHSocket = InvalidSocket;
    AllocateSocketHWnd();
    FBufHandler = std::make_unique<TZylBufferHandler>(this);
    FBufHandler->SetBufSize(ZylDefaultBufSize);
    AssignDefaultValue();
    WSocketIncrementCount();
    FLibraryCounted = true;
}

// Tears down in order. The pending lookup is orphaned and cancelled, the session closed, any
// leftover handle closed directly and the library count released. The window is freed last because
// the earlier steps still post to or read from it. Each step's exceptions are swallowed so the
// later steps still run.
TCustomWSocket::~TCustomWSocket() {
    BeginDestroy();
    try {
        CancelDnsLookup();
    } catch (...) {
    }
    try {
        if (FState != TSocketState::wsClosed) Close();
    } catch (...) {
    }
    if (FHSocket != InvalidSocket) {  // never leave a handle behind
        try {
            closesocket_(FHSocket);
        } catch (...) {
        }
        FHSocket = InvalidSocket;
    }
    if (FLibraryCounted) WSocketDecrementCount();
    try {
        FreeWindowOnce();
    } catch (...) {
    }
}

void TCustomWSocket::SetLogger(TZylLogger* Value) { FLogger = Value; }

void TCustomWSocket::DebugLog(TLogOption Option, const std::wstring& Msg) {
    if (FLogger) FLogger->DoDebugLog(this, Option, Msg);
}

bool TCustomWSocket::CheckLogOptions(TLogOption Option) {
    return FLogger && FLogger->LogOptions().Contains(Option);
}

void TCustomWSocket::AllocateSocketHWnd() { AllocateHWnd(); }
void TCustomWSocket::DeallocateSocketHWnd() { DeallocateHWnd(); }

// Six more than the base class, one per RegisterMessage call in AllocateMsgHandlers; the two must
// stay in step.
int TCustomWSocket::MsgHandlersCount() { return TZylWndControl::MsgHandlersCount() + 6; }

// Each message number is registered with this socket's window handler, and WndProc compares
// incoming messages with these fields.
void TCustomWSocket::AllocateMsgHandlers() {
    TZylWndControl::AllocateMsgHandlers();
    FMsg_WM_ASYNCSELECT = FWndHandler->RegisterMessage(this);
    FMsg_WM_ASYNCGETHOSTBYNAME = FWndHandler->RegisterMessage(this);
    FMsg_WM_ASYNCGETHOSTBYADDR = FWndHandler->RegisterMessage(this);
    FMsg_WM_CLOSE_DELAYED = FWndHandler->RegisterMessage(this);
    FMsg_WM_WSOCKET_RELEASE = FWndHandler->RegisterMessage(this);
    FMsg_WM_TRIGGER_DATA_AVAILABLE = FWndHandler->RegisterMessage(this);
}

void TCustomWSocket::FreeMsgHandlers() {
    if (FWndHandler) {
        FWndHandler->UnregisterMessage(FMsg_WM_ASYNCSELECT);
        FWndHandler->UnregisterMessage(FMsg_WM_ASYNCGETHOSTBYNAME);
        FWndHandler->UnregisterMessage(FMsg_WM_ASYNCGETHOSTBYADDR);
        FWndHandler->UnregisterMessage(FMsg_WM_CLOSE_DELAYED);
        FWndHandler->UnregisterMessage(FMsg_WM_WSOCKET_RELEASE);
        FWndHandler->UnregisterMessage(FMsg_WM_TRIGGER_DATA_AVAILABLE);
    }
    TZylWndControl::FreeMsgHandlers();
}

// After the socket moves to another thread, its network events are directed again to the window
// with the same event mask.
void TCustomWSocket::ThreadAttach() {
    TZylWndControl::ThreadAttach();
    if (FHSocket != InvalidSocket) WSAAsyncSelect_(FHSocket, FHandle, FMsg_WM_ASYNCSELECT, FSelectEvent);
}

// Message 0 and no events switch the notifications off. This is done only on the owning thread,
// before the base class detaches the window.
void TCustomWSocket::ThreadDetach() {
    if (::GetCurrentThreadId() == FThreadId && FHSocket != InvalidSocket)
        WSAAsyncSelect_(FHSocket, FHandle, 0, 0);
    TZylWndControl::ThreadDetach();
}

// The handler may set canClose to false to keep the socket open; otherwise the socket is aborted.
// Exceptions from the handler or from Abort are dropped, since this runs inside WndProc's catch.
void TCustomWSocket::HandleBackGroundException(const std::exception& E) {
    bool canClose = true;
    if (OnBgException) {
        try {
            OnBgException(this, E, canClose);
        } catch (...) {
        }
    }
    if (canClose) {
        try {
            Abort();
        } catch (...) {
        }
    }
}

// Resets to a closed TCP socket with no remote address or port assigned. InternalClose calls this
// after a close, so Addr and Port must be set again before the next Connect or Listen. The
// protocol goes back to "tcp", the local address to any address and the local port to "0". The
// address and port text stay, but with the Assigned flags cleared, setting the same value again is
// accepted.
void TCustomWSocket::AssignDefaultValue() {
    FSinAddr = 0;
    FSinPort = 0;
    FAddrAssigned = false;
    FAddrResolved = false;
    FPortAssigned = false;
    FPortResolved = false;
    FProtoStr = L"tcp";
    FProtoAssigned = true;
    FProtoResolved = false;
    FProto = IPPROTO_TCP;
    FType = SOCK_STREAM;
    FLocalPortStr = L"0";
    FLocalPortResolved = false;
    FLocalAddr = L"0.0.0.0";
    FLingerOnOff = TSocketLingerOnOff::wsLingerOn;
    FLingerTimeout = 0;
    FHSocket = InvalidSocket;
    FSelectEvent = 0;
    FState = TSocketState::wsClosed;
    FAllSent = true;
    FPaused = false;
    FCloseInvoked = false;
    FFlushTimeout = 60;
}

// ---------------------------------------------------------------------------
// Properties

bool TCustomWSocket::AssignRemoteSetting(const std::wstring& Value, std::wstring& Str, bool& Assigned,
                                         bool& Resolved, const wchar_t* Name) {
    // Setting the value already assigned does nothing. Otherwise the socket must be closed. The
    // value is trimmed, empty text leaves it unassigned, and Resolved is cleared so
    // ResolveForConnect looks it up again. When OnError is set, RaiseException returns instead of
    // throwing, hence the explicit return.
    if (Assigned && Value == Str) return false;
    if (FState != TSocketState::wsClosed) {
        RaiseException(L"Cannot change " + std::wstring(Name) + L" if not closed");
        return false;
    }
    Str = Trim(Value);
    Assigned = !Str.empty();
    Resolved = false;
    return true;
}

void TCustomWSocket::SetAddr(const std::wstring& Value) {
    AssignRemoteSetting(Value, FAddrStr, FAddrAssigned, FAddrResolved, L"Addr");
}

void TCustomWSocket::SetRemotePort(const std::wstring& Value) {
    AssignRemoteSetting(Value, FPortStr, FPortAssigned, FPortResolved, L"Port");
}

void TCustomWSocket::SetProto(const std::wstring& Value) {
    AssignRemoteSetting(Value, FProtoStr, FProtoAssigned, FProtoResolved, L"Proto");
}

// No Assigned flag here: "0" asks for any free local port, and Bind writes back the port it got.
void TCustomWSocket::SetLocalPort(const std::wstring& Value) {
    if (FState != TSocketState::wsClosed) {
        RaiseException(L"Cannot change LocalPort if not closed");
        return;
    }
    FLocalPortStr = Trim(Value);
    FLocalPortResolved = false;
}

void TCustomWSocket::SetLocalAddr(const std::wstring& Value) {
    if (FState != TSocketState::wsClosed) {
        RaiseException(L"Cannot change LocalAddr if not closed");
        return;
    }
    // Empty text means any local address.
    FLocalAddr = Value.empty() ? std::wstring(L"0.0.0.0") : Trim(Value);
}

// FSendFlags holds the raw flag passed to send and sendto; only 0 and MSG_OOB map to a value.
TSocketSendFlags TCustomWSocket::SendFlags() {
    if (FSendFlags == 0) return TSocketSendFlags::wsSendNormal;
    if (FSendFlags == MSG_OOB) return TSocketSendFlags::wsSendUrgent;
    RaiseException(L"Invalid internal SendFlags");
    return TSocketSendFlags::wsSendNormal;
}

void TCustomWSocket::SetSendFlags(TSocketSendFlags v) {
    switch (v) {
    case TSocketSendFlags::wsSendNormal: FSendFlags = 0; break;
    case TSocketSendFlags::wsSendUrgent: FSendFlags = MSG_OOB; break;
    default: RaiseException(L"Invalid SendFlags");
    }
}

// The requested version is process-wide and goes to WSAStartup, so it can change only while the
// library is not loaded. Setting the current value is always allowed.
void TCustomWSocket::SetReqVerLow(uint8_t v) {
    TLibraryState& lib = Library();
    std::lock_guard<TCriticalSection> guard(lib.Lock);
    if (lib.ReqVerLow == v) return;
    if (lib.WSock32) {
        RaiseException(L"SetReqVerLow: WinSock version can't be changed now");
        return;
    }
    lib.ReqVerLow = v;
}

void TCustomWSocket::SetReqVerHigh(uint8_t v) {
    TLibraryState& lib = Library();
    std::lock_guard<TCriticalSection> guard(lib.Lock);
    if (lib.ReqVerHigh == v) return;
    if (lib.WSock32) {
        RaiseException(L"SetReqVerHigh: WinSock version can't be changed now");
        return;
    }
    lib.ReqVerHigh = v;
}

// Bytes waiting to be read, from FIONREAD, or -1 after the error has gone through SocketError.
int TCustomWSocket::GetRcvdCount() {
    u_long n = 0;
    if (ioctlsocket_(FHSocket, FIONREAD, &n) == SOCKET_ERROR) {
        SocketError(L"ioctlSocket");
        return -1;
    }
    return static_cast<int>(n);
}

void TCustomWSocket::SetBufSize(int Value) { FBufHandler->SetBufSize(Value); }
int TCustomWSocket::GetBufSize() { return FBufHandler->BufSize(); }

// The field changes only when the option was set; on failure SocketError reports it and the old
// value stays.
void TCustomWSocket::SetSocketRcvBufSize(int Value) {
    if (setsockopt_(FHSocket, SOL_SOCKET, SO_RCVBUF, &Value, sizeof Value) == SOCKET_ERROR) {
        SocketError(L"setsockopt(SO_RCVBUF)");
        return;
    }
    FSocketRcvBufSize = Value;
}

void TCustomWSocket::SetSocketSndBufSize(int Value) {
    if (setsockopt_(FHSocket, SOL_SOCKET, SO_SNDBUF, &Value, sizeof Value) == SOCKET_ERROR) {
        SocketError(L"setsockopt(SO_SNDBUF)");
        return;
    }
    FSocketSndBufSize = Value;
}

// ---------------------------------------------------------------------------
// Errors and events

void TCustomWSocket::RaiseException(const std::wstring& Msg) {
    // With an OnError handler, the handler is called with the socket only and the call returns;
    // otherwise ESocketException carries the message. Callers return right after, since they only
    // get back here in the first case.
    if (OnError) TriggerError();
    else throw ESocketException(Utf8(Msg));
}

// Reads the last Winsock error and builds a line such as "Connection refused (#10061 in Connect)".
// WSAECONNRESET and WSAENOTCONN mean the session is gone. The handle is closed and its queued
// events dropped. OnSessionClosed fires if the socket was open, and the state becomes closed
// before the error is raised. FLastError is set first, so an OnError handler can read it.
void TCustomWSocket::SocketError(const std::wstring& sockfunc) {
    const int e = WSAGetLastError_();
    const std::wstring line = WSocketErrorDesc(e) + L" (#" + std::to_wstring(e) + L" in " + sockfunc + L")";
    if (e == WSAECONNRESET || e == WSAENOTCONN) {
        if (FHSocket != InvalidSocket) closesocket_(FHSocket);
        FHSocket = InvalidSocket;
        DropQueuedNetworkEvents();
        if (FState != TSocketState::wsClosed) TriggerSessionClosed(static_cast<WORD>(e));
        ChangeState(TSocketState::wsClosed);
    }
    FLastError = e;
    RaiseException(line);
}

// OnChangeState fires only on a real change; setting the same state again is silent.
void TCustomWSocket::ChangeState(TSocketState NewState) {
    const TSocketState old = FState;
    FState = NewState;
    if (old != NewState) TriggerChangeState(old, NewState);
}

// Returns whether a handler ran; when none did, ASyncReceive reads and discards the data itself.
bool TCustomWSocket::TriggerDataAvailable(WORD Error) {
    if (!OnDataAvailable) return false;
    OnDataAvailable(this, Error);
    return true;
}

void TCustomWSocket::TriggerSessionAvailable(WORD Error) {
    if (OnSessionAvailable) OnSessionAvailable(this, Error);
}

void TCustomWSocket::TriggerSessionConnected(WORD Error) {
    // Only a successful stream connection restarts the counter; datagram sockets and failed
    // connects leave it as it was.
    if (FType == SOCK_STREAM && Error == 0 && FCounter) FCounter->SetConnected();
    TriggerSessionConnectedSpecial(Error);
}

void TCustomWSocket::TriggerSessionConnectedSpecial(WORD Error) {
    FReadCount = 0;
    FWriteCount = 0;
    if (OnSessionConnected) OnSessionConnected(this, Error);
}

void TCustomWSocket::TriggerSessionClosed(WORD Error) {
    if (OnSessionClosed) OnSessionClosed(this, Error);
}

void TCustomWSocket::TriggerDataSent(WORD Error) {
    if (CheckLogOptions(TLogOption::loWsockInfo))
        DebugLog(TLogOption::loWsockInfo, IntToHex(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu, 8) +
                                              L" TriggerDataSent " + std::to_wstring(FHSocket));
    if (OnDataSent) OnDataSent(this, Error);
}

void TCustomWSocket::TriggerChangeState(TSocketState OldState, TSocketState NewState) {
    if (OnChangeState) OnChangeState(this, OldState, NewState);
}

void TCustomWSocket::TriggerDnsLookupDone(WORD Error) {
    if (OnDnsLookupDone) OnDnsLookupDone(this, Error);
}

void TCustomWSocket::TriggerError() {
    if (OnError) OnError(this);
}

void TCustomWSocket::TriggerSendData(int BytesSent) {
    if (OnSendData) OnSendData(this, BytesSent);
}

// ---------------------------------------------------------------------------
// Receiving

int TCustomWSocket::DoRecv(void* Buffer, int BufferSize, int Flags) {
    // FRecvCalls counts every receive attempt so ASyncReceive can tell whether the data handler
    // read anything. FLastReadFilled is true when the read filled the whole buffer, a sign that
    // more may be waiting.
    ++FRecvCalls;
    const int r = recv_(FHSocket, Buffer, BufferSize, Flags);
    FLastReadFilled = r >= BufferSize;
    if (r >= 1 && FCounter) FCounter->LastRecvTick = ::GetTickCount();
    return r;
}

int TCustomWSocket::DoRecvFrom(void* Buffer, int BufferSize, int Flags, void* From, int* FromLen) {
    ++FRecvCalls;
    const int r = recvfrom_(FHSocket, Buffer, BufferSize, Flags, From, FromLen);
    FLastReadFilled = r >= BufferSize;
    if (r >= 1 && FCounter) FCounter->LastRecvTick = ::GetTickCount();
    return r;
}

int TCustomWSocket::Receive(void* Buffer, int BufferSize) {
    const int r = DoRecv(Buffer, BufferSize, 0);
    if (r < 0) FLastError = WSAGetLastError_();
    else FReadCount += r;
    return r;
}

int TCustomWSocket::ReceiveFrom(void* Buffer, int BufferSize, void* From, int* FromLen) {
    const int r = DoRecvFrom(Buffer, BufferSize, 0, From, FromLen);
    if (r < 0) FLastError = WSAGetLastError_();
    else FReadCount += r;
    return r;
}

// Sizes the read to FIONREAD; when that reports 0, up to 255 bytes are still tried. An error or an
// empty read gives empty text.
std::string TCustomWSocket::ReceiveStrA() {
    int n = GetRcvdCount();
    if (n < 0) return {};
    if (n == 0) n = 255;
    std::string s(static_cast<size_t>(n), '\0');
    const int r = Receive(s.data(), n);
    if (r < 1) return {};
    s.resize(static_cast<size_t>(r));
    return s;
}

std::wstring TCustomWSocket::ReceiveStrW(unsigned CodePage) { return AnsiToUnicode(ReceiveStrA(), CodePage); }

std::wstring TCustomWSocket::ReceiveStr() { return ReceiveStrW(CP_ACP); }

// Turns one read event into calls of OnDataAvailable until the data is gone. Each round calls the
// handler, or, with no handler, reads up to 1024 bytes and throws them away. The loop stops on
// wsoNoReceiveLoop, an error, a closed socket, a round that read nothing, or FIONREAD reporting 0.
// With 3,000 bytes waiting and a handler reading 1,024 at a time, three rounds run and then
// FIONREAD reports 0.
void TCustomWSocket::ASyncReceive(WORD Error, TWSocketOptions Options) {
    try {
        for (;;) {
            FLastError = 0;
            const uint64_t callsBefore = FRecvCalls;
            if (!TriggerDataAvailable(Error)) {
                char discard[1024];
                const int r = DoRecv(discard, sizeof discard, 0);
                if (r < 0) {
                    const int e = WSAGetLastError_();
                    // WSAEWOULDBLOCK only means nothing was left to read, so it is not kept as an
                    // error.
                    if (e == WSAEWOULDBLOCK) FLastError = 0;
                    else FLastError = e;
                    return;
                }
            }
            if (Options.Contains(TWSocketOption::wsoNoReceiveLoop)) return;
            if (FLastError != 0) {
                // -1 ends the loop without leaving an error behind.
                if (FLastError == -1) FLastError = 0;
                return;
            }
            if (FHSocket == InvalidSocket) return;
            // A handler that read nothing would see the same bytes forever:
            // the next FD_READ brings them again.
            if (FRecvCalls == callsBefore) return;
            u_long waiting = 0;
            if (ioctlsocket_(FHSocket, FIONREAD, &waiting) == SOCKET_ERROR) {
                FLastError = WSAGetLastError_();
                return;
            }
            if (waiting == 0) return;
        }
    } catch (...) {
        // An exception from the handler ends the loop and goes no further.
    }
}

// ---------------------------------------------------------------------------
// Network events

void TCustomWSocket::ProcessNetworkEvent(TMessage& Msg) {
    // wParam is the socket the event came for: events queued for an earlier handle, or arriving
    // while paused, are dropped. The low word of lParam holds the event bits and the high word
    // holds the error.
    const TSocket sock = static_cast<TSocket>(Msg.WParam);
    if (sock != FHSocket || FPaused) return;
    const WORD events = LOWORD(Msg.LParam);
    // A fixed order: connect comes before read so the session is reported before its data, and
    // close comes last so data that came with it is read first. The handle check stops the loop
    // once a handler has closed or replaced the socket.
    static const long order[] = {FD_CONNECT, FD_READ, FD_WRITE, FD_ACCEPT, FD_CLOSE};
    for (long bit : order) {
        if (!(events & bit)) continue;
        if (FHSocket != sock) break;  // an earlier handler closed the socket
        FCurrentEvent = bit;
        switch (bit) {
        case FD_CONNECT: Do_FD_CONNECT(Msg); break;
        case FD_READ: Do_FD_READ(Msg); break;
        case FD_WRITE: Do_FD_WRITE(Msg); break;
        case FD_ACCEPT: Do_FD_ACCEPT(Msg); break;
        case FD_CLOSE: Do_FD_CLOSE(Msg); break;
        }
    }
    FCurrentEvent = 0;
}

// A failed connect is still reported through OnSessionConnected with its error code, with the
// state briefly wsConnected, and the socket is then closed.
void TCustomWSocket::Do_FD_CONNECT(TMessage& Msg) {
    const WORD error = HIWORD(Msg.LParam);
    if (FState != TSocketState::wsConnected) {
        ChangeState(TSocketState::wsConnected);
        TriggerSessionConnected(error);
    }
    if (error != 0 && FState != TSocketState::wsClosed) Close();
}

// A read can be the first event of a session, so it also marks the socket connected.
void TCustomWSocket::Do_FD_READ(TMessage& Msg) {
    const WORD error = HIWORD(Msg.LParam);
    if (FState != TSocketState::wsConnected) {
        ChangeState(TSocketState::wsConnected);
        TriggerSessionConnected(error);
    }
    ASyncReceive(error, FComponentOptions);
}

void TCustomWSocket::Do_FD_WRITE(TMessage& Msg) {
    const TSocket sock = FHSocket;
    const TSocketState state = FState;
    TryToSend();
    // A send that failed for good has closed the session and reported it;
    // a session opened from that report has sent nothing yet.
    if (FAllSent && FHSocket == sock && FState == state) TriggerDataSent(HIWORD(Msg.LParam));
}

void TCustomWSocket::Do_FD_ACCEPT(TMessage& Msg) { TriggerSessionAvailable(HIWORD(Msg.LParam)); }

// Ignored while connecting and after the handle is gone. The remaining data is read with the
// receive loop forced on, then OnSessionClosed fires once. FCloseInvoked guards that event and
// also keeps the Close that follows from firing it again.
void TCustomWSocket::Do_FD_CLOSE(TMessage& Msg) {
    if (FState == TSocketState::wsConnecting || FHSocket == InvalidSocket) return;
    const TSocket sock = FHSocket;
    TWSocketOptions options = FComponentOptions;
    options.Exclude(TWSocketOption::wsoNoReceiveLoop);
    ASyncReceive(0, options);
    if (FHSocket != sock) return;  // the data handler closed it
    if (!FCloseInvoked) {
        FCloseInvoked = true;
        TriggerSessionClosed(HIWORD(Msg.LParam));
    }
    if (FHSocket == sock && FState != TSocketState::wsClosed) Close();
}

// The reply is used only when it answers this socket's current forward lookup. Any other reply
// still passes through TakeLookupReply, with nullptr as owner, so an orphaned buffer gets freed.
// On success the address list is stored and FDnsResult takes its first entry; OnDnsLookupDone
// fires with the error either way.
void TCustomWSocket::WMAsyncGetHostByName(TMessage& Msg) {
    const uintptr_t handle = static_cast<uintptr_t>(Msg.WParam);
    const bool current = handle != 0 && handle == FDnsLookupHandle && !FDnsLookupByAddr;
    std::unique_ptr<char[]> buffer = TakeLookupReply(handle, current ? this : nullptr);
    if (!current || !buffer) return;  // a cancelled, superseded or unknown lookup
    FDnsLookupHandle = 0;
    const WORD error = HIWORD(Msg.LParam);
    if (error == 0) {
        FDnsResultList = HostEntryAddresses(buffer.get());
        if (!FDnsResultList.empty()) FDnsResult = FDnsResultList.front();
    }
    TriggerDnsLookupDone(error);
}

// The reverse counterpart of WMAsyncGetHostByName; the names list is never empty, so front()
// always has an entry.
void TCustomWSocket::WMAsyncGetHostByAddr(TMessage& Msg) {
    const uintptr_t handle = static_cast<uintptr_t>(Msg.WParam);
    const bool current = handle != 0 && handle == FDnsLookupHandle && FDnsLookupByAddr;
    std::unique_ptr<char[]> buffer = TakeLookupReply(handle, current ? this : nullptr);
    if (!current || !buffer) return;
    FDnsLookupHandle = 0;
    const WORD error = HIWORD(Msg.LParam);
    if (error == 0) {
        FDnsResultList = HostEntryNames(buffer.get());
        FDnsResult = FDnsResultList.front();
    }
    TriggerDnsLookupDone(error);
}

// Routes this socket's registered messages and passes the rest to the base class. An exception
// from any handler ends here and goes to HandleBackGroundException, which aborts the socket unless
// OnBgException says otherwise.
void TCustomWSocket::WndProc(TMessage& Msg) {
    try {
        if (Msg.Msg == FMsg_WM_ASYNCSELECT) ProcessNetworkEvent(Msg);
        else if (Msg.Msg == FMsg_WM_ASYNCGETHOSTBYNAME) WMAsyncGetHostByName(Msg);
        else if (Msg.Msg == FMsg_WM_ASYNCGETHOSTBYADDR) WMAsyncGetHostByAddr(Msg);
        else if (Msg.Msg == FMsg_WM_CLOSE_DELAYED) Close();
        else if (Msg.Msg == FMsg_WM_WSOCKET_RELEASE) throw ESocketException("Test exception in WSocket");
        else TZylWndControl::WndProc(Msg);
    } catch (const std::exception& E) {
        HandleBackGroundException(E);
    } catch (...) {
        HandleBackGroundException(ESocketException("Unknown exception"));
    }
}

// ---------------------------------------------------------------------------
// Name lookups

void TCustomWSocket::ForgetLookup() {
    // Gives up ownership of the current lookup without freeing its buffer, which stays registered
    // until the library answers.
    if (!FDnsLookupHandle) return;
    OrphanLookup(FDnsLookupHandle);
    FDnsLookupHandle = 0;
}

// Starts an asynchronous lookup that answers to this socket's window, with a fresh reply buffer
// registered under the returned handle. If that handle value is already registered, its older
// buffer may still be written by a pending reply, so it moves to StrandedBuffers instead of being
// freed. Returns false when the library refused the request; WSAGetLastError then holds the
// reason.
bool TCustomWSocket::StartLookup(bool byAddr, const std::string& key) {
    auto buffer = std::make_unique<char[]>(LookupBufferSize);
    HANDLE h;
    if (byAddr) {
        // The reverse lookup takes the address as its four network-order bytes.
        const unsigned long a = inet_addr_(key.c_str());
        h = WSAAsyncGetHostByAddr_(FHandle, FMsg_WM_ASYNCGETHOSTBYADDR, reinterpret_cast<const char*>(&a), 4,
                                   AF_INET, buffer.get(), LookupBufferSize);
    } else {
        h = WSAAsyncGetHostByName_(FHandle, FMsg_WM_ASYNCGETHOSTBYNAME, key.c_str(), buffer.get(),
                                   LookupBufferSize);
    }
    if (!h) return false;
    const uintptr_t handle = reinterpret_cast<uintptr_t>(h);
    {
        std::lock_guard<std::mutex> guard(LookupLock);
        auto& pending = PendingLookups();
        auto it = pending.find(handle);
        if (it != pending.end()) StrandedBuffers().push_back(std::move(it->second.Buffer));
        pending[handle] = TPendingLookup{std::move(buffer), this};
    }
    FDnsLookupHandle = handle;
    FDnsLookupByAddr = byAddr;
    return true;
}

// Any lookup in progress is first cancelled and orphaned, and the old results cleared. A dotted
// address is answered at once, with no window and no message. Any other name starts an
// asynchronous lookup whose reply reaches WMAsyncGetHostByName.
void TCustomWSocket::DnsLookup(const std::wstring& HostName) {
    if (HostName.empty()) {
        // With an OnError handler, RaiseException returns, so OnDnsLookupDone also fires with
        // WSAEINVAL; without one, the exception leaves first.
        RaiseException(L"DNS lookup: invalid host name.");
        TriggerDnsLookupDone(WSAEINVAL);
        return;
    }
    if (FDnsLookupHandle) {
        WSACancelAsyncRequest_(reinterpret_cast<HANDLE>(FDnsLookupHandle));
        ForgetLookup();
    }
    FDnsResult.clear();
    FDnsResultList.clear();
    const std::string host = UnicodeToAnsi(HostName);
    if (WSocketIsDottedIP(host)) {
        const std::string trimmed = Trim(host);
        const unsigned long a = inet_addr_(trimmed.c_str());
        if (a != INADDR_NONE || trimmed == "255.255.255.255") {
            FDnsResult = AnsiToWide(WSocketIPToStr(static_cast<uint32_t>(a)));
            FDnsResultList.push_back(FDnsResult);
            TriggerDnsLookupDone(0);
            return;
        }
    }
    if (!FHandle) {
        RaiseException(L"DnsLookup: Window not assigned");
        return;
    }
    if (!StartLookup(false, host))
        RaiseException(HostName + L": can't start DNS lookup - " + ErrorText(WSAGetLastError_()));
}

// Unlike DnsLookup, nothing is answered at once; the address text is converted by inet_addr inside
// StartLookup.
void TCustomWSocket::ReverseDnsLookup(const std::wstring& HostAddr) {
    if (HostAddr.empty()) {
        RaiseException(L"Reverse DNS Lookup: Invalid host name.");
        TriggerDnsLookupDone(WSAEINVAL);
        return;
    }
    if (FDnsLookupHandle) {
        WSACancelAsyncRequest_(reinterpret_cast<HANDLE>(FDnsLookupHandle));
        ForgetLookup();
    }
    FDnsResult.clear();
    FDnsResultList.clear();
    if (!FHandle) {
        RaiseException(L"Reverse DNS Lookup: Window not assigned");
        return;
    }
    if (!StartLookup(true, Trim(UnicodeToAnsi(HostAddr))))
        RaiseException(HostAddr + L": can't start reverse DNS lookup - " + ErrorText(WSAGetLastError_()));
}

// Blocks in gethostbyaddr until the answer comes. The official name and the aliases are copied
// out, and OnDnsLookupDone fires before returning, with the Winsock error when no entry was found.
void TCustomWSocket::ReverseDnsLookupSync(const std::wstring& HostAddr) {
    if (HostAddr.empty()) {
        RaiseException(L"Reverse DNS Lookup: Invalid host name.");
        TriggerDnsLookupDone(WSAEINVAL);
        return;
    }
    FDnsResult.clear();
    FDnsResultList.clear();
    const unsigned long a = inet_addr_(Trim(UnicodeToAnsi(HostAddr)).c_str());
    hostent* he = gethostbyaddr_(reinterpret_cast<const char*>(&a), 4, AF_INET);
    if (!he) {
        TriggerDnsLookupDone(static_cast<WORD>(WSAGetLastError_()));
        return;
    }
    FDnsResult = AnsiToWide(he->h_name ? he->h_name : "");
    FDnsResultList.push_back(FDnsResult);
    for (char** p = he->h_aliases; p && *p; ++p) FDnsResultList.push_back(AnsiToWide(*p));
    TriggerDnsLookupDone(0);
}

// Removes the select messages already queued for this window, so events of a closed handle cannot
// reach the next socket opened here, which may get the same handle value. A thread can take
// messages only from its own queue, hence the thread check.
void TCustomWSocket::DropQueuedNetworkEvents() {
    if (!FHandle || !FMsg_WM_ASYNCSELECT || ::GetCurrentThreadId() != FThreadId) return;
    MSG m;
    while (PeekTakeMessage(m, FHandle, FMsg_WM_ASYNCSELECT, FMsg_WM_ASYNCSELECT, PM_REMOVE | PM_NOYIELD)) {
    }
}

// The lookup is orphaned before it is cancelled, so its buffer stays allocated whatever the
// library still writes. On success OnDnsLookupDone fires with WSAEINTR, except during destruction;
// a failed cancel goes through SocketError.
void TCustomWSocket::CancelDnsLookup() {
    if (!FDnsLookupHandle) return;
    const HANDLE h = reinterpret_cast<HANDLE>(FDnsLookupHandle);
    // The reply may still come (and fill the buffer): the lookup stays
    // registered without an owner until then.
    ForgetLookup();
    if (WSACancelAsyncRequest_(h) != 0) {
        SocketError(L"WSACancelAsyncRequest");
        return;
    }
    if (!FDestroying) TriggerDnsLookupDone(WSAEINTR);
}

// ---------------------------------------------------------------------------
// Connecting

void TCustomWSocket::ResolveForConnect() {
    // Resolves each part once and keeps the result until its setter clears the Resolved flag. The
    // protocol comes first because the port lookups need its name. It also fixes the socket type:
    // tcp gives a stream socket, udp a datagram socket and anything else a raw one. FPortNum is in
    // host order and FSinPort in network order. Resolver exceptions go to the caller.
    const std::string proto = UnicodeToAnsi(FProtoStr);
    if (!FProtoResolved) {
        FProto = WSocketResolveProto(proto);
        FType = FProto == IPPROTO_TCP ? SOCK_STREAM : FProto == IPPROTO_UDP ? SOCK_DGRAM : SOCK_RAW;
        FProtoResolved = true;
    }
    if (!FPortResolved) {
        FPortNum = WSocketResolvePort(UnicodeToAnsi(FPortStr), proto);
        FSinPort = htons_(FPortNum);
        FPortResolved = true;
    }
    if (!FLocalPortResolved) {
        FLocalPortNum = WSocketResolvePort(UnicodeToAnsi(FLocalPortStr), proto);
        FLocalPortResolved = true;
    }
    if (!FAddrResolved) {
        FSinAddr = WSocketResolveHost(UnicodeToAnsi(FAddrStr));
        FAddrResolved = true;
    }
}

// Runs the checks, resolves, clears unsent data from the previous session, creates the socket and
// reads its buffer sizes. It then sets the options and binding for the socket type. The event
// registration comes before connect, so the FD_CONNECT that completes a stream connection is not
// missed. A datagram socket needs no handshake and is connected at once.
void TCustomWSocket::Connect() {
    if (FHSocket != InvalidSocket && FState != TSocketState::wsClosed) {
        RaiseException(L"Connect: Socket already in use");
        return;
    }
    if (!FPortAssigned) {
        RaiseException(L"Connect: No Port Specified");
        return;
    }
    if (!FAddrAssigned) {
        RaiseException(L"Connect: No IP Address Specified");
        return;
    }
    if (!FProtoAssigned) {
        RaiseException(L"Connect: No Protocol Specified");
        return;
    }
    try {
        ResolveForConnect();
    } catch (const std::exception& E) {
        RaiseException(L"connect: " + Utf8ToWide(E.what()));
        return;
    }
    DeleteBufferedData();

    FHSocket = socket_(AF_INET, FType, FProto);
    if (FHSocket == INVALID_SOCKET) {
        FHSocket = InvalidSocket;
        SocketError(L"Connect (socket)");
        return;
    }
    int size = sizeof FSocketSndBufSize;
    if (getsockopt_(FHSocket, SOL_SOCKET, SO_SNDBUF, &FSocketSndBufSize, &size) == SOCKET_ERROR) {
        SocketError(L"getsockopt(SO_SNDBUF)");
        return;
    }
    size = sizeof FSocketRcvBufSize;
    if (getsockopt_(FHSocket, SOL_SOCKET, SO_RCVBUF, &FSocketRcvBufSize, &size) == SOCKET_ERROR) {
        SocketError(L"getsockopt(SO_RCVBUF)");
        return;
    }
    // An OnChangeState handler could close or reopen the socket here; the state check catches that
    // before any option is set.
    ChangeState(TSocketState::wsOpened);
    if (FState != TSocketState::wsOpened) {
        WSASetLastError_(WSAEINVAL);
        SocketError(L"Connect (Invalid operation in OnChangeState)");
        return;
    }

    if (FType == SOCK_DGRAM) {
        Bind();
        if (FMultiCast) {
            // A TTL of 1 is the system default for multicast, so only other values are set.
            if (FMultiCastIpTTL != 1) {
                const int ttl = FMultiCastIpTTL;
                if (setsockopt_(FHSocket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == SOCKET_ERROR) {
                    SocketError(L"setsockopt(IP_MULTICAST_TTL)");
                    return;
                }
            }
            if (!FMultiCastAddrStr.empty()) {
                in_addr iface{};
                iface.s_addr = inet_addr_(UnicodeToAnsi(FMultiCastAddrStr).c_str());
                if (setsockopt_(FHSocket, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface) == SOCKET_ERROR) {
                    SocketError(L"setsockopt(IP_MULTICAST_IF)");
                    return;
                }
            }
        }
        // Sending to the broadcast address requires SO_BROADCAST.
        if (FSinAddr == INADDR_BROADCAST) {
            const int on = 1;
            if (setsockopt_(FHSocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == SOCKET_ERROR) {
                SocketError(L"setsockopt(SO_BROADCAST)");
                return;
            }
        }
    } else {
        const int on = 1;
        if (setsockopt_(FHSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == SOCKET_ERROR) {
            SocketError(L"setsockopt(SO_REUSEADDR)");
            return;
        }
        if (FComponentOptions.Contains(TWSocketOption::wsoTcpNoDelay) && !SetTcpNoDelayOption()) return;
        SetLingerOption();
        SetKeepAliveOption();
        // A stream socket is bound here only when a local port or address was chosen; otherwise
        // connect binds it.
        if (FLocalPortNum != 0 || FLocalAddr != L"0.0.0.0") Bind();
    }

    FSelectEvent = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;
    // WSAAsyncSelect also makes the socket non-blocking, which is why connect below may return
    // WSAEWOULDBLOCK and finish later with FD_CONNECT.
    if (WSAAsyncSelect_(FHSocket, GetHandle(), FMsg_WM_ASYNCSELECT, FSelectEvent) == SOCKET_ERROR) {
        SocketError(L"WSAAsyncSelect");
        return;
    }
    if (FType == SOCK_DGRAM) {
        ChangeState(TSocketState::wsConnected);
        TriggerSessionConnected(0);
        return;
    }
    if (CheckLogOptions(TLogOption::loWsockInfo))
        DebugLog(TLogOption::loWsockInfo, L"TWSocket will connect to " + AnsiToWide(WSocketIPToStr(FSinAddr)) +
                                              L":" + std::to_wstring(FPortNum));
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = FSinPort;
    sin.sin_addr.s_addr = FSinAddr;
    if (connect_(FHSocket, &sin, sizeof sin) == SOCKET_ERROR) {
        const int e = WSAGetLastError_();
        if (e != WSAEWOULDBLOCK) {
            FLastError = e;
            SocketError(L"Connect");
            return;
        }
    }
    ChangeState(TSocketState::wsConnecting);
}

// The local port is resolved once and kept; the local address is resolved on every call. After
// binding, the port the system actually gave is read back, so a local port of "0" becomes the real
// number in FLocalPortNum and FLocalPortStr.
void TCustomWSocket::Bind() {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    try {
        if (!FLocalPortResolved) {
            FLocalPortNum = WSocketResolvePort(UnicodeToAnsi(FLocalPortStr), UnicodeToAnsi(FProtoStr));
            FLocalPortResolved = true;
        }
        sin.sin_port = htons_(FLocalPortNum);
        sin.sin_addr.s_addr = WSocketResolveHost(UnicodeToAnsi(FLocalAddr));
    } catch (const std::exception& E) {
        RaiseException(L"Bind socket failed - " + Utf8ToWide(E.what()));
        return;
    }
    if (bind_(FHSocket, &sin, sizeof sin) == SOCKET_ERROR) {
        FLastError = WSAGetLastError_();
        RaiseException(L"Bind socket failed - " + ErrorText(FLastError));
        return;
    }
    int len = sizeof sin;
    if (getsockname_(FHSocket, &sin, &len) == SOCKET_ERROR) {
        FLastError = WSAGetLastError_();
        RaiseException(L"Winsock get socket name failed - " + ErrorText(FLastError));
        return;
    }
    FLocalPortNum = ntohs_(sin.sin_port);
    FLocalPortStr = std::to_wstring(FLocalPortNum);
}

// wsLingerNoSet leaves the system default. With linger on, FLingerTimeout is the number of seconds
// closesocket may wait for unsent data. The default, on with 0 seconds, makes closesocket discard
// unsent data and reset the connection.
void TCustomWSocket::SetLingerOption() {
    if (FLingerOnOff == TSocketLingerOnOff::wsLingerNoSet) return;
    if (FHSocket == InvalidSocket) {
        RaiseException(L"Cannot set linger option at this time");
        return;
    }
    linger l{};
    l.l_onoff = FLingerOnOff == TSocketLingerOnOff::wsLingerOn ? 1 : 0;
    l.l_linger = static_cast<u_short>(FLingerTimeout);
    if (setsockopt_(FHSocket, SOL_SOCKET, SO_LINGER, &l, sizeof l) == SOCKET_ERROR) SocketError(L"setsockopt(SO_LINGER)");
}

// wsKeepAliveOnCustom sets the idle time and the probe interval, in milliseconds, through
// SIO_KEEPALIVE_VALS. Any other on value only switches SO_KEEPALIVE on with the system timings.
void TCustomWSocket::SetKeepAliveOption() {
    if (FKeepAliveOnOff == TSocketKeepAliveOnOff::wsKeepAliveOff) return;
    if (FKeepAliveOnOff == TSocketKeepAliveOnOff::wsKeepAliveOnCustom) {
        tcp_keepalive values{};
        values.onoff = 1;
        values.keepalivetime = static_cast<u_long>(FKeepAliveTime);
        values.keepaliveinterval = static_cast<u_long>(FKeepAliveInterval);
        DWORD got = 0;
        if (WSAIoctl_(FHSocket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &got) == SOCKET_ERROR)
            SocketError(L"WSocket_WSAIoctl(SIO_KEEPALIVE_VALS)");
        return;
    }
    const int on = 1;
    if (setsockopt_(FHSocket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == SOCKET_ERROR)
        SocketError(L"setsockopt(SO_KEEPALIVE)");
}

bool TCustomWSocket::SetTcpNoDelayOption() {
    // Any nonzero int turns the option on, and -1 is nonzero.
    const int value = FComponentOptions.Contains(TWSocketOption::wsoTcpNoDelay) ? -1 : 0;
    if (setsockopt_(FHSocket, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == SOCKET_ERROR) {
        SocketError(L"setsockopt(IPPROTO_TCP, TCP_NODELAY)");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Sending

void TCustomWSocket::PutDataInSendBuffer(const void* Data, int Len) {
    // Copies the data into the chain under the buffer lock and marks the socket as having unsent
    // data; the network write happens later in TryToSend.
    if (Len < 1 || !Data) return;
    std::lock_guard<TZylBufferHandler> guard(*FBufHandler);
    FBufHandler->Write(Data, Len);
    FBufferedByteCount += Len;
    FAllSent = false;
}

void TCustomWSocket::PutStringInSendBuffer(const std::wstring& Str) {
    const std::string bytes = UnicodeToAnsi(Str);
    PutDataInSendBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

void TCustomWSocket::DeleteBufferedData() {
    std::lock_guard<TZylBufferHandler> guard(*FBufHandler);
    FBufHandler->DeleteAllData();
    FBufferedByteCount = 0;
}

// Datagram sockets send to the resolved remote address, stream sockets to their connection. A
// successful send updates the counters. Inside TryToSend the OnSendData report waits in
// FSendDataHeld until the bytes are removed from the chain.
int TCustomWSocket::RealSend(const void* Data, int Len) {
    int n;
    if (FType == SOCK_DGRAM) {
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = FSinPort;
        sin.sin_addr.s_addr = FSinAddr;
        n = sendto_(FHSocket, Data, Len, FSendFlags, &sin, sizeof sin);
    } else {
        n = send_(FHSocket, Data, Len, FSendFlags);
    }
    if (n > 0) {
        FWriteCount += n;
        if (FCounter) FCounter->LastSendTick = ::GetTickCount();
        if (FHoldSendData) FSendDataHeld = n;
        else TriggerSendData(n);
    }
    return n;
}

// Sends the chain block by block under the buffer lock until it is empty, the library refuses with
// WSAEWOULDBLOCK (the next FD_WRITE resumes), a send returns 0, or an error occurs. A fatal error
// leaves the loop, releasing the lock, and the session is closed below; other errors go to
// SocketError. FAllSent becomes true only when the chain is found empty.
void TCustomWSocket::TryToSend() {
    int fatal = 0;
    {
        std::lock_guard<TZylBufferHandler> guard(*FBufHandler);
        if (FHSocket == InvalidSocket || FBufHandler->IsEmpty()) {
            FAllSent = true;
            return;
        }
        for (;;) {
            const char* data = nullptr;
            const int len = FBufHandler->Peek(data);
            if (len < 1) {
                FAllSent = true;
                return;
            }
            // Holding the report keeps OnSendData from running while the sent bytes are still at
            // the head of the chain; the catch clears the hold if the send throws.
            FHoldSendData = true;
            FSendDataHeld = 0;
            int n;
            try {
                n = RealSend(data, len);
            } catch (...) {
                FHoldSendData = false;
                throw;
            }
            FHoldSendData = false;
            if (n == 0) return;
            if (n < 0) {
                const int e = WSAGetLastError_();
                if (e == WSAEWOULDBLOCK) return;
                if (IsFatalSendError(e)) {
                    fatal = e;
                    break;
                }
                SocketError(L"TryToSend failed");
                return;
            }
            // The count is kept at 0 or above.
            FBufferedByteCount = FBufferedByteCount > n ? FBufferedByteCount - n : 0;
            FBufHandler->Remove(n);
            // OnSendData comes only now: its handler may queue more data or
            // close the socket.
            if (const int held = std::exchange(FSendDataHeld, 0); held > 0) {
                const TSocket sock = FHSocket;
                TriggerSendData(held);
                if (FHSocket != sock || FHSocket == InvalidSocket) return;
            }
            // A short send does not bring another FD_WRITE (only a refused
            // one does), so go round: the next send takes more or is
            // refused with WSAEWOULDBLOCK.
        }
    }
    if (CheckLogOptions(TLogOption::loWsockErr))
        DebugLog(TLogOption::loWsockErr, IntToHex(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu, 8) +
                                             L" Winsock Send failed - " + ErrorText(fatal));
    // FCloseInvoked is set first so Close does not fire OnSessionClosed with error 0; the event
    // then fires once, with the send error.
    FCloseInvoked = true;
    Close();
    TriggerSessionClosed(static_cast<WORD>(fatal));
}

// Queues the data and tries to send it at once. Returns Len when data was queued rather than the
// bytes that went out, and -1 when the socket is not connected. When everything went out, a
// synthetic FD_WRITE with error 0 is posted, so OnDataSent arrives from the message loop after
// Send has returned.
int TCustomWSocket::Send(const void* Data, int Len) {
    if (FState != TSocketState::wsConnected && FState != TSocketState::wsSocksConnected) {
        WSASetLastError_(WSAENOTCONN);
        SocketError(L"Send");
        return -1;
    }
    FAllSent = false;
    int result = 0;
    if (Len > 0) {
        PutDataInSendBuffer(Data, Len);
        result = Len;
    }
    TryToSend();
    if (FAllSent && FHSocket != InvalidSocket)
        ::PostMessageW(FHandle, FMsg_WM_ASYNCSELECT, static_cast<WPARAM>(FHSocket), MAKELONG(FD_WRITE, 0));
    return result;
}

int TCustomWSocket::Send(char Ch) { return Send(&Ch, 1); }

// Bypasses the send chain: the datagram goes straight to Dest and OnSendData fires at once.
int TCustomWSocket::SendTo(const void* Dest, int DestLen, const void* Data, int Len) {
    const int n = sendto_(FHSocket, Data, Len, FSendFlags, Dest, DestLen);
    if (n > 0) {
        FWriteCount += n;
        if (FCounter) FCounter->LastSendTick = ::GetTickCount();
        TriggerSendData(n);
        if (FAllSent && FType == SOCK_DGRAM)
            ::PostMessageW(FHandle, FMsg_WM_ASYNCSELECT, static_cast<WPARAM>(FHSocket), MAKELONG(FD_WRITE, 0));
    }
    return n;
}

int TCustomWSocket::SendStr(const std::string& Str) {
    if (Str.empty()) return 0;
    return Send(Str.data(), static_cast<int>(Str.size()));
}

int TCustomWSocket::SendStr(const std::wstring& Str, unsigned CodePage) {
    if (Str.empty()) return 0;
    // Code page 1200 sends the UTF-16 units as they are, two bytes each, so three characters send
    // six bytes.
    if (CodePage == 1200) return Send(Str.data(), static_cast<int>(Str.size() * sizeof(wchar_t)));
    const std::string bytes = UnicodeToAnsi(Str, CodePage);
    return Send(bytes.data(), static_cast<int>(bytes.size()));
}

int TCustomWSocket::SendStr(const std::wstring& Str) { return SendStr(Str, CP_ACP); }

// Blocks until the chain is empty or the socket closes. It pumps messages so network events are
// still handled, and waits up to 10 ms for input between attempts.
void TCustomWSocket::Flush() {
    while (FHSocket != InvalidSocket && !FAllSent) {
        TryToSend();
        MessagePump();
        if (!FAllSent) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// ---------------------------------------------------------------------------
// Closing

void TCustomWSocket::Shutdown(int How) {
    if (CheckLogOptions(TLogOption::loWsockInfo))
        DebugLog(TLogOption::loWsockInfo, IntToHex(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu, 8) +
                                              L" TCustomWSocket.Shutdown " + std::to_wstring(How) + L" " +
                                              std::to_wstring(FHSocket));
    // Only an open handle is shut down, and the result is not checked.
    if (FHSocket != InvalidSocket) shutdown_(FHSocket, How);
}

// Closes the handle and moves the socket to wsClosed; a handle that is already gone only resets
// the state. A lingering closesocket may fail with WSAEWOULDBLOCK. It is then retried up to 500
// times with a message pump and a 10 ms sleep, about five seconds, before the handle is treated as
// closed. Any other error except WSANOTINITIALISED drops the handle and is raised through
// SocketError.
void TCustomWSocket::InternalClose(bool bShut, WORD Error) {
    if (FHSocket == InvalidSocket) {
        if (FState != TSocketState::wsClosed) {
            ChangeState(TSocketState::wsClosed);
            AssignDefaultValue();
        }
        return;
    }
    if (FState == TSocketState::wsClosed) return;
    // Shutting the send side first lets the peer see the end of the data stream before the handle
    // goes.
    if (bShut) Shutdown(SD_SEND);
    // A lingering close may ask to be tried again; it is tried a bounded
    // number of times.
    for (int attempt = 0;; ++attempt) {
        if (closesocket_(FHSocket) == 0) break;
        const int e = WSAGetLastError_();
        FLastError = e;
        if (e == WSAEWOULDBLOCK && attempt < 500) {
            MessagePump();
            ::Sleep(10);
            continue;
        }
        if (e == WSANOTINITIALISED || e == WSAEWOULDBLOCK) break;
        FHSocket = InvalidSocket;
        DropQueuedNetworkEvents();
        SocketError(L"Disconnect (closesocket)");
        return;
    }
    FHSocket = InvalidSocket;
    DropQueuedNetworkEvents();
    ChangeState(TSocketState::wsClosed);
    // During destruction, or when the close was already reported, the defaults are restored with
    // no second OnSessionClosed.
    if (FDestroying || FCloseInvoked) {
        AssignDefaultValue();
        return;
    }
    FCloseInvoked = true;
    TriggerSessionClosed(Error);
    // A handler that already opened the next session keeps it.
    if (FHSocket == InvalidSocket && FState == TSocketState::wsClosed) AssignDefaultValue();
}

// Cancels any lookup and throws away unsent data. A connected TCP socket gets linger off, so
// closesocket returns without waiting. The socket is then closed without the send-side shutdown.
void TCustomWSocket::InternalAbort(WORD ErrCode) {
    CancelDnsLookup();
    DeleteBufferedData();
    if (FState == TSocketState::wsConnected && FProto == IPPROTO_TCP) {
        FLingerOnOff = TSocketLingerOnOff::wsLingerOff;
        SetLingerOption();
    }
    InternalClose(false, ErrCode);
}

void TCustomWSocket::Close() { InternalClose(true, 0); }

// Posts a message to the socket's own window, so the close runs from WndProc after the current
// handler has returned to the message loop.
void TCustomWSocket::CloseDelayed() { ::PostMessageW(GetHandle(), FMsg_WM_CLOSE_DELAYED, 0, 0); }

void TCustomWSocket::Abort() { InternalAbort(0); }

// Keeps pumping messages and offering waiting data to OnDataAvailable until the close completes,
// FIONREAD fails, or a receive fails with an error other than WSAEWOULDBLOCK. Each round waits up
// to 10 ms for input.
void TCustomWSocket::WaitForClose() {
    while (FHSocket != InvalidSocket && FState != TSocketState::wsClosed) {
        MessagePump();
        u_long waiting = 0;
        if (ioctlsocket_(FHSocket, FIONREAD, &waiting) == SOCKET_ERROR) break;
        if (waiting > 0) TriggerDataAvailable(0);
        if (FHSocket == InvalidSocket) break;
        char ch;
        const int r = DoRecv(&ch, 1, 0);
        if (r < 1 && WSAGetLastError_() != WSAEWOULDBLOCK) break;
        MessagePump();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// ---------------------------------------------------------------------------
// Server side

void TCustomWSocket::Listen() {
    if (!FPortAssigned) {
        RaiseException(L"listen: port not assigned");
        return;
    }
    if (!FProtoAssigned) {
        RaiseException(L"listen: protocol not assigned");
        return;
    }
    if (!FAddrAssigned) {
        RaiseException(L"listen: address not assigned");
        return;
    }
    try {
        ResolveForConnect();
    } catch (const std::exception& E) {
        RaiseException(L"listen: " + Utf8ToWide(E.what()));
        return;
    }
    DeleteBufferedData();
    FHSocket = socket_(AF_INET, FType, FProto);
    if (FHSocket == INVALID_SOCKET) {
        FHSocket = InvalidSocket;
        SocketError(L"socket");
        return;
    }
    if (FReuseAddr) {
        const int on = 1;
        if (setsockopt_(FHSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == SOCKET_ERROR) {
            SocketError(L"setsockopt(SO_REUSEADDR)");
            return;
        }
    }
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = FSinPort;
    sin.sin_addr.s_addr = FSinAddr;
    if (bind_(FHSocket, &sin, sizeof sin) == SOCKET_ERROR) {
        SocketError(L"listen: bind");
        return;
    }
    // Port "0" asks for any free port: tell the caller which one it got.
    int len = sizeof sin;
    if (getsockname_(FHSocket, &sin, &len) == 0) {
        FPortNum = ntohs_(sin.sin_port);
        FSinPort = sin.sin_port;
        FPortStr = std::to_wstring(FPortNum);
    }
    ChangeState(TSocketState::wsBound);
    if (FType == SOCK_DGRAM) {
        FSelectEvent = FD_READ | FD_WRITE;
    } else {
        if (listen_(FHSocket, FListenBacklog) == SOCKET_ERROR) {
            SocketError(L"listen");
            return;
        }
        FSelectEvent = FD_ACCEPT;
    }
    if (WSAAsyncSelect_(FHSocket, GetHandle(), FMsg_WM_ASYNCSELECT, FSelectEvent) == SOCKET_ERROR) {
        SocketError(L"WSAASyncSelect");
        return;
    }
    ChangeState(TSocketState::wsListening);
}

// Allowed only while listening. Returns the new connection's handle, which is also kept in
// FASocket; Dup of another socket can take it over.
TSocket TCustomWSocket::Accept() {
    if (FState != TSocketState::wsListening) {
        WSASetLastError_(WSAEINVAL);
        SocketError(L"not a listening socket");
        return InvalidSocket;
    }
    sockaddr_in sin{};
    int len = sizeof sin;
    const SOCKET s = accept_(FHSocket, &sin, &len);
    if (s == INVALID_SOCKET) {
        SocketError(L"Accept");
        return InvalidSocket;
    }
    FASocket = s;
    return s;
}

// Takes over an existing handle, such as one from Accept. 0 and InvalidSocket are refused, and an
// open session is closed first. The new handle gets this socket's options and event registration
// before the socket counts as connected.
void TCustomWSocket::Dup(TSocket NewHSocket) {
    if (NewHSocket == 0 || NewHSocket == InvalidSocket) {
        WSASetLastError_(WSAEINVAL);
        SocketError(L"Dup");
        return;
    }
    if (FState != TSocketState::wsClosed) {
        if (FHSocket != InvalidSocket && closesocket_(FHSocket) == SOCKET_ERROR) {
            SocketError(L"Dup (closesocket)");
            return;
        }
        DropQueuedNetworkEvents();
        ChangeState(TSocketState::wsClosed);
    }
    FHSocket = NewHSocket;
    int size = sizeof FSocketSndBufSize;
    getsockopt_(FHSocket, SOL_SOCKET, SO_SNDBUF, &FSocketSndBufSize, &size);
    size = sizeof FSocketRcvBufSize;
    getsockopt_(FHSocket, SOL_SOCKET, SO_RCVBUF, &FSocketRcvBufSize, &size);
    if (FComponentOptions.Contains(TWSocketOption::wsoTcpNoDelay) && !SetTcpNoDelayOption()) return;
    SetLingerOption();
    SetKeepAliveOption();
    FSelectEvent = FD_READ | FD_WRITE | FD_CLOSE;
    if (WSAAsyncSelect_(FHSocket, GetHandle(), FMsg_WM_ASYNCSELECT, FSelectEvent) == SOCKET_ERROR) {
        SocketError(L"WSAAsyncSelect");
        return;
    }
    DupConnected();
}

// Restarts the counter and the byte counts and sets wsConnected, without firing
// OnSessionConnected.
void TCustomWSocket::DupConnected() {
    if (FCounter) FCounter->SetConnected();
    FReadCount = 0;
    FWriteCount = 0;
    ChangeState(TSocketState::wsConnected);
}

// ---------------------------------------------------------------------------
// Addresses

std::wstring TCustomWSocket::GetPeerAddr() {
    // Answers "error" rather than raising when not connected; a failing getpeername goes through
    // SocketError and also answers "error".
    if (FState != TSocketState::wsConnected) return L"error";
    sockaddr_in sin{};
    int len = sizeof sin;
    if (getpeername_(FHSocket, &sin, &len) != 0) {
        SocketError(L"GetPeerName");
        return L"error";
    }
    return AnsiToWide(WSocketIPToStr(sin.sin_addr.s_addr));
}

std::wstring TCustomWSocket::GetPeerPort() {
    if (FState != TSocketState::wsConnected) return L"error";
    sockaddr_in sin{};
    int len = sizeof sin;
    if (getpeername_(FHSocket, &sin, &len) != 0) {
        SocketError(L"GetPeerPort");
        return L"error";
    }
    return std::to_wstring(ntohs_(sin.sin_port));
}

// Gives -1 when not connected, otherwise the getpeername result. NameLen is a copy, so the length
// the library writes back stays inside this method.
int TCustomWSocket::GetPeerName(void* Name, int NameLen) {
    if (FState != TSocketState::wsConnected) return -1;
    return getpeername_(FHSocket, Name, &NameLen);
}

namespace {
// The states in which the handle has a local name: bound, listening or connected.
bool HasLocalName(TSocketState s) {
    return s == TSocketState::wsBound || s == TSocketState::wsConnected || s == TSocketState::wsListening;
}
} // namespace

std::wstring TCustomWSocket::GetXPort() {
    if (!HasLocalName(FState)) return L"error";
    sockaddr_in sin{};
    int len = sizeof sin;
    if (getsockname_(FHSocket, &sin, &len) != 0) return L"error";
    return std::to_wstring(ntohs_(sin.sin_port));
}

std::wstring TCustomWSocket::GetXAddr() {
    if (!HasLocalName(FState)) return L"error";
    sockaddr_in sin{};
    int len = sizeof sin;
    if (getsockname_(FHSocket, &sin, &len) != 0) return L"error";
    return AnsiToWide(WSocketIPToStr(sin.sin_addr.s_addr));
}

int TCustomWSocket::GetSockName(void* saddr, int* saddrlen) { return getsockname_(FHSocket, saddr, saddrlen); }

// Stops the network notifications and sets FPaused, which also makes ProcessNetworkEvent drop
// events already queued; Resume registers FSelectEvent again.
void TCustomWSocket::Pause() {
    FPaused = true;
    if (FHSocket != InvalidSocket) WSAAsyncSelect_(FHSocket, FHandle, 0, 0);
}

void TCustomWSocket::Resume() {
    FPaused = false;
    if (FHSocket != InvalidSocket) WSAAsyncSelect_(FHSocket, FHandle, FMsg_WM_ASYNCSELECT, FSelectEvent);
}

// The counter is optional: tick and time stamps are recorded only after this has been called.
void TCustomWSocket::CreateCounter() { FCounter = std::make_unique<TWSocketCounter>(); }

} // namespace qv
