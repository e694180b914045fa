// The SOCKS layer of the socket: connects to the proxy, greets it (SOCKS 5),
// authenticates with user and password when asked, sends the connect request
// and turns the proxy's reply into OnSessionConnected.
#include "net/TarnwickZylWSocket.h"

#include <algorithm>
#include <cstring>

#include "base/TextConv.h"
#include "net/TarnwickZylLibrary.h"
#include "net/TarnwickZylUtils.h"

namespace qv {

namespace {

// Names, user codes and passwords travel with a length byte.
constexpr size_t SocksFieldMax = 255;
// WSAECONNRESET: the code of a proxy that closed during the negotiation.
constexpr int SocksClosedError = 10054;

// Big-endian, as SOCKS requests carry ports, so FSocksDestPort is kept in host order.
void AppendPort(std::string& out, uint16_t port) {
    out += static_cast<char>(port >> 8);
    out += static_cast<char>(port & 0xFF);
}

// Unsigned view, so bytes 0x80 and above shift and compare as 128 to 255.
uint8_t Byte(const char* buf, int i) { return static_cast<uint8_t>(buf[i]); }

// Eight groups of two big-endian bytes joined by colons, lower-cased, with no shortening of zero
// runs.
std::wstring Ipv6Text(const char* p) {
    std::wstring s;
    for (int i = 0; i < 16; i += 2) {
        if (i) s += L':';
        s += IntToHex(static_cast<unsigned>(Byte(p, i) << 8 | Byte(p, i + 1)), 1);
    }
    return LowerCase(s);
}

std::wstring Ipv4Text(const char* p) {
    // Copied unchanged, so the reply's network byte order reaches WSocketIPToStr.
    uint32_t addr;  // network order
    std::memcpy(&addr, p, 4);
    return AnsiToWide(WSocketIPToStr(addr));
}

} // namespace

// FSocksState tells where negotiation stands: 0 none (plain socket behaviour), 1 connecting to the
// proxy or awaiting the SOCKS 5 greeting reply, 2 awaiting the authentication reply, 3 awaiting
// the connect reply.
void TCustomSocksWSocket::AssignDefaultValue() {
    TCustomWSocket::AssignDefaultValue();
    FSocksServer.clear();
    FSocksPort.clear();
    FSocksLevel = L"5";
    FSocksState = 0;
    FSocksRcvCount = 0;
    FSocksLeftover = 0;
    FSocksLeftoverPtr = 0;
}

void TCustomSocksWSocket::SetSocksLevel(const std::wstring& Value) {
    if (FState != TSocketState::wsClosed) {
        RaiseException(L"Can't change socks level if not closed");
        return;
    }
    // "4a" is accepted but stored upper-cased, so later tests only compare with "4A".
    if (Value == L"4" || Value == L"5" || Value == L"4A" || Value == L"4a") FSocksLevel = UpperCase(Value);
    else RaiseException(L"Invalid socks level. Must be 4, 4A or 5.");
}

void TCustomSocksWSocket::SetSocksServer(const std::wstring& Value) {
    if (FState != TSocketState::wsClosed) {
        RaiseException(L"Can't change socks server if not closed");
        return;
    }
    FSocksServer = Trim(Value);
}

void TCustomSocksWSocket::SetSocksPort(const std::wstring& Value) {
    if (FState != TSocketState::wsClosed) {
        RaiseException(L"Can't change socks port if not closed");
        return;
    }
    FSocksPort = Trim(Value);
}

void TCustomSocksWSocket::Connect() {
    // Without a proxy server the plain connect runs and none of the SOCKS states are entered.
    if (FSocksServer.empty()) {
        TCustomWSocket::Connect();
        return;
    }
    const std::wstring proto = LowerCase(FProtoStr);
    if (proto != L"tcp" && proto != L"6") {
        RaiseException(L"TCP is the only protocol supported thru socks server");
        return;
    }
    // A name the request cannot carry is refused rather than cut short.
    if (FSocksLevel != L"4" && UnicodeToAnsi(FAddrStr).size() > SocksFieldMax) {
        RaiseException(L"Connect: the destination name is too long for the socks server");
        return;
    }
    if (FSocksLevel == L"5" && FSocksAuthentication == TSocksAuthentication::socksAuthenticateUsercode &&
        (UnicodeToAnsi(FSocksUsercode).size() > SocksFieldMax ||
         UnicodeToAnsi(FSocksPassword).size() > SocksFieldMax)) {
        RaiseException(L"Connect: the socks user code or password is too long");
        return;
    }
    try {
        const uint16_t proxyPort = WSocketResolvePort(UnicodeToAnsi(FSocksPort), "tcp");
        // Byte swap to network order: port 1080 (0x0438) is stored as 0x3804.
        FSinPort = static_cast<uint16_t>((proxyPort >> 8) | (proxyPort << 8));  // network order
        FPortResolved = true;
        // The socket's own address and port are the proxy's, so the base Connect reaches the proxy
        // while FAddrStr and FPortStr keep naming the final destination.
        FSinAddr = WSocketResolveHost(UnicodeToAnsi(FSocksServer));
        FAddrResolved = true;
        // Destination port kept in host order; AppendPort writes it big-endian later.
        FSocksDestPort = WSocketResolvePort(UnicodeToAnsi(FPortStr), "tcp");
        // SOCKS 4 carries the destination as an address, looked up here.
        FSocksDestAddr = FSocksLevel == L"4" ? WSocketResolveHost(UnicodeToAnsi(FAddrStr)) : 0;
    } catch (const std::exception& E) {
        RaiseException(L"Connect: " + Utf8ToWide(E.what()));
        return;
    }
    // State 1 makes TriggerSessionConnected treat the coming connect event as the link to the
    // proxy.
    FSocksState = 1;
    FSocksRcvCount = 0;
    FSocksLeftover = 0;
    TCustomWSocket::Connect();
}

void TCustomSocksWSocket::Listen() {
    if (!FSocksServer.empty()) {
        RaiseException(L"Listening is not supported thru socks server");
        return;
    }
    TCustomWSocket::Listen();
}

void TCustomSocksWSocket::TriggerSocksConnected(WORD Error) {
    if (OnSocksConnected) OnSocksConnected(this, Error);
}

void TCustomSocksWSocket::TriggerSocksError(int Error, const std::wstring& Msg) {
    if (OnSocksError) OnSocksError(this, Error, Msg);
}

void TCustomSocksWSocket::TriggerSocksAuthState(TSocksAuthState AuthState) {
    if (OnSocksAuthState) OnSocksAuthState(this, AuthState);
}

void TCustomSocksWSocket::TriggerSessionConnected(WORD Error) {
    // Outside state 1 this is an ordinary connect event.
    if (FSocksState != 1) {
        TCustomWSocket::TriggerSessionConnected(Error);
        return;
    }
    // OnSocksConnected reports the proxy link; the user's session-connected event waits for the
    // SOCKS reply, or comes now with the error if the proxy could not be reached.
    TriggerSocksConnected(Error);
    if (Error != 0) {
        FSocksState = 0;
        TCustomWSocket::TriggerSessionConnected(Error);
        return;
    }
    if (FSocksLevel == L"5") {
        // Method 2 is user code and password, 0 is none; the greeting offers only that one method.
        FSocksAuthMethod = FSocksAuthentication == TSocksAuthentication::socksAuthenticateUsercode ? 2 : 0;
        const char greeting[3] = {5, 1, static_cast<char>(FSocksAuthMethod)};
        Send(greeting, 3);
    } else {
        // SOCKS 4 and 4A have no greeting, so the connect request goes out at once.
        SocksDoConnect();
    }
}

void TCustomSocksWSocket::TriggerSessionClosed(WORD Error) {
    if (FSocksState == 0) {
        TCustomWSocket::TriggerSessionClosed(Error);
        return;
    }
    // A close while the authentication reply is awaited also counts as failed authentication.
    if (FSocksState == 2) TriggerSocksAuthState(TSocksAuthState::socksAuthFailure);
    FSocksState = 0;
    // The proxy hung up before the tunnel stood: that is a failed connection,
    // reported as every other SOCKS failure, never as a quiet end.
    const WORD code = Error != 0 ? Error : static_cast<WORD>(SocksClosedError);
    TriggerSocksError(code, L"connection closed by the socks server");
    // The connect event comes before the close, so code waiting for a connect result gets a
    // failure first.
    TCustomWSocket::TriggerSessionConnected(code);
    TCustomWSocket::TriggerSessionClosed(code);
}

void TCustomSocksWSocket::SocksDoConnect() {
    // State 3 routes the next data to SocksConnectReply.
    FSocksState = 3;
    const std::string host = UnicodeToAnsi(FAddrStr);
    std::string request;
    if (FSocksLevel == L"5") {
        // Version 5, command 1 (connect), reserved 0, address type 3 (domain name), then the
        // length byte and the name, which Connect has kept to 255 bytes or fewer.
        request = {5, 1, 0, 3};
        request += static_cast<char>(host.size());
        request += host;
        AppendPort(request, FSocksDestPort);
    } else {
        request = {4, 1};
        AppendPort(request, FSocksDestPort);
        if (FSocksLevel == L"4A") {
            request += std::string("\0\0\0\1", 4);
        } else {
            // The resolved address, appended in the byte order in which it is stored.
            request.append(reinterpret_cast<const char*>(&FSocksDestAddr), 4);
        }
        request += UnicodeToAnsi(FSocksUsercode);
        // User code and host name each end with a zero byte.
        request += '\0';
        if (FSocksLevel == L"4A") {
            request += host;
            request += '\0';
        }
    }
    Send(request.data(), static_cast<int>(request.size()));
}

void TCustomSocksWSocket::SocksDoAuthenticate() {
    FSocksState = 2;
    TriggerSocksAuthState(TSocksAuthState::socksAuthStart);
    const std::string user = UnicodeToAnsi(FSocksUsercode);
    const std::string password = UnicodeToAnsi(FSocksPassword);
    // Sub-negotiation version 1, then user code and password, each behind its length byte.
    std::string request(1, '\1');
    request += static_cast<char>(user.size());
    request += user;
    request += static_cast<char>(password.size());
    request += password;
    Send(request.data(), static_cast<int>(request.size()));
}

void TCustomSocksWSocket::SocksDoError(int Error, const std::wstring& Msg) {
    TriggerSocksError(Error, Msg);
    // State 0 before closing, so a close event that follows takes the plain path instead of
    // reporting a second SOCKS error.
    FSocksState = 0;
    TCustomWSocket::TriggerSessionConnected(static_cast<WORD>(Error));
    InternalClose(true, static_cast<WORD>(Error));
}

bool TCustomSocksWSocket::TriggerDataAvailable(WORD Error) {
    // Once negotiation is over, data goes straight to the base class.
    if (FSocksState == 0) return TCustomWSocket::TriggerDataAvailable(Error);
    if (Error != 0) {
        SocksDoError(Error, L"data receive error");
        return true;
    }
    // Replies can arrive in pieces, so bytes accumulate in FSocksRcvBuf until the handler for the
    // current state finds a whole reply.
    const int room = static_cast<int>(sizeof FSocksRcvBuf) - FSocksRcvCount;
    if (room <= 0) {
        // Cannot happen with a well-formed reply; never read beyond the buffer.
        SocksDoError(20013, L"internal error");
        return true;
    }
    const int r = Receive(FSocksRcvBuf + FSocksRcvCount, room);
    // A negative result adds nothing, and the handler sees the same count as before.
    if (r >= 0) FSocksRcvCount += r;
    switch (FSocksState) {
    case 1: SocksGreetingReply(); break;
    case 2: SocksAuthReply(); break;
    case 3: SocksConnectReply(); break;
    default: SocksDoError(20013, L"internal error"); break;
    }
    return true;
}

void TCustomSocksWSocket::SocksGreetingReply() {
    // SOCKS 4 never sends a greeting, so a greeting reply cannot belong to it.
    if (!FSocksLevel.empty() && FSocksLevel[0] == L'4') {
        SocksDoError(20001, L"TWSocket logic error");
        return;
    }
    if (FSocksRcvCount < 2) return;
    // Reset before the checks, so any byte past the two-byte reply is dropped.
    FSocksRcvCount = 0;
    if (Byte(FSocksRcvBuf, 0) != 5) {
        SocksDoError(20002, L"socks version error");
        return;
    }
    switch (Byte(FSocksRcvBuf, 1)) {
    case 0:
        // Authentication was offered but the server chose none: reported as not required.
        if (FSocksAuthMethod == 2) TriggerSocksAuthState(TSocksAuthState::socksAuthNotRequired);
        SocksDoConnect();
        break;
    case 2: SocksDoAuthenticate(); break;
    default: SocksDoError(20003, L"authentification method not acceptable"); break;
    }
}

void TCustomSocksWSocket::SocksAuthReply() {
    // The version byte is checked as soon as it arrives, before the status.
    if (FSocksRcvCount >= 1 && Byte(FSocksRcvBuf, 0) != 1) {
        SocksDoError(20002, L"socks version error");
        return;
    }
    if (FSocksRcvCount < 2) return;
    if (Byte(FSocksRcvBuf, 1) != 0) {
        SocksDoError(20015, L"socks authentication failed");
        return;
    }
    // The server sends nothing more before the connect request, so extra bytes are an error.
    if (FSocksRcvCount > 2) {
        SocksDoError(20001, L"too much data availaible");
        return;
    }
    FSocksRcvCount = 0;
    TriggerSocksAuthState(TSocksAuthState::socksAuthSuccess);
    SocksDoConnect();
}

void TCustomSocksWSocket::SocksConnectReply() {
    if (FSocksLevel != L"5") {
        // A SOCKS 4 or 4A reply is always 8 bytes: version 0, code, port, IPv4 address.
        if (FSocksRcvCount < 8) return;
        if (Byte(FSocksRcvBuf, 0) != 0) {
            SocksDoError(20002, L"socks version error");
            return;
        }
        const uint8_t code = Byte(FSocksRcvBuf, 1);
        switch (code) {
        // 0x5A grants the request; the other codes become errors.
        case 0x5A:
            FBoundPort = std::to_wstring(Byte(FSocksRcvBuf, 2) << 8 | Byte(FSocksRcvBuf, 3));
            FBoundAddr = Ipv4Text(FSocksRcvBuf + 4);
            SocksReplyDone(8);
            break;
        case 0x5B: SocksDoError(20016, L"request rejected or failed"); break;
        case 0x5C: SocksDoError(20008, L"connection refused"); break;
        case 0x5D: SocksDoError(20015, L"authentification failed"); break;
        default: SocksDoError(20012, L"unassigned error #" + std::to_wstring(code)); break;
        }
        return;
    }
    if (FSocksRcvCount >= 1 && Byte(FSocksRcvBuf, 0) != 5) {
        SocksDoError(20002, L"socks version error");
        return;
    }
    // A failure ends the wait as soon as its code byte arrives, without the rest of the reply.
    // Example: code 5 gives error 20008 and "connection refused", the same code as the SOCKS 4
    // refusal.
    if (FSocksRcvCount >= 2 && Byte(FSocksRcvBuf, 1) != 0) {
        static const wchar_t* const texts[] = {
            L"general SOCKS server failure", L"connection not allowed by ruleset", L"network unreachable",
            L"host unreachable", L"connection refused", L"time to live expired", L"command not supported",
            L"address type not supported"};
        const uint8_t code = Byte(FSocksRcvBuf, 1);
        // The code is nonzero here, so texts[code - 1] is in range for codes 1 to 8.
        if (code <= 8) SocksDoError(20003 + code, texts[code - 1]);
        else SocksDoError(20012, L"unassigned error #" + std::to_wstring(code));
        return;
    }
    // Five bytes cover the address type and, for a name, its length byte.
    if (FSocksRcvCount < 5) return;
    int length = 0;  // the whole reply, by address type
    switch (Byte(FSocksRcvBuf, 3)) {
    // Header 4 and port 2 plus the address: 4 IPv4 bytes give 10; a name gives 7 + its length,
    // e.g. 18 for 11 bytes; 16 IPv6 bytes give 22.
    case 1: length = 10; break;
    case 3: length = 7 + Byte(FSocksRcvBuf, 4); break;
    case 4: length = 22; break;
    default: SocksDoError(20011, L"address type not supported"); return;
    }
    if (FSocksRcvCount < length) return;
    // The bound port is the last two bytes for every address type.
    const char* port = FSocksRcvBuf + length - 2;
    FBoundPort = std::to_wstring(Byte(port, 0) << 8 | Byte(port, 1));
    switch (Byte(FSocksRcvBuf, 3)) {
    case 1: FBoundAddr = Ipv4Text(FSocksRcvBuf + 4); break;
    case 3: FBoundAddr = AnsiToWide(std::string(FSocksRcvBuf + 5, Byte(FSocksRcvBuf, 4))); break;
    // Only type 4 reaches this default, since other types were refused above.
    default: FBoundAddr = Ipv6Text(FSocksRcvBuf + 4); break;
    }
    SocksReplyDone(length);
}

void TCustomSocksWSocket::SocksReplyDone(int ReplyLength) {
    FSocksState = 0;
    // Bytes received after the reply belong to the session. Example: 14 bytes received with a
    // 10-byte reply leave 4, served from index 10.
    FSocksLeftover = FSocksRcvCount - ReplyLength;
    FSocksLeftoverPtr = ReplyLength;
    FSocksRcvCount = 0;
    // The session is reported connected before any leftover data is offered.
    TCustomWSocket::TriggerSessionConnected(0);
    // The connect handler may have closed the socket; otherwise a data event is raised with
    // FSocksState 0, so it takes the base path.
    if (FHSocket != InvalidSocket) TriggerDataAvailable(0);
}

int TCustomSocksWSocket::GetRcvdCount() {
    // While leftovers remain, only they are reported, not the socket's own count.
    if (FSocksLeftover > 0) return FSocksLeftover;
    return TCustomWSocket::GetRcvdCount();
}

int TCustomSocksWSocket::DoRecv(void* Buffer, int BufferSize, int Flags) {
    if (FSocksLeftover <= 0) return TCustomWSocket::DoRecv(Buffer, BufferSize, Flags);
    // Leftovers and socket data never mix in one read. Example: 4 leftover bytes and BufferSize 3
    // give 3 now and 1 on the next call; only then does DoRecv reach the socket.
    const int n = std::min(BufferSize, FSocksLeftover);
    if (n <= 0) return 0;
    std::memcpy(Buffer, FSocksRcvBuf + FSocksLeftoverPtr, static_cast<size_t>(n));
    FSocksLeftover -= n;
    FSocksLeftoverPtr += n;
    return n;
}

} // namespace qv
