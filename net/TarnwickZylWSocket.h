// Non-blocking TCP/UDP socket driven by window messages, and the
// process-wide Windows Sockets services under it: the library loaded by name
// with its entry points, name resolution and the error texts.
//
// Windows Sockets posts network events (WSAAsyncSelect) and lookup results
// (WSAAsyncGetHostByName/Addr) to the component's hidden window; the
// component turns them into events. Outgoing data is queued in the send
// chain and written whenever the network accepts it. IPv4 only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Component.h"
#include "base/Exceptions.h"
#include "net/TarnwickZylLogger.h"
#include "net/TarnwickZylWSockBuf.h"
#include "net/TarnwickZylWndControl.h"

namespace qv {

class ESocketException : public Exception { using Exception::Exception; };

using TSocket = UINT_PTR;
constexpr TSocket InvalidSocket = ~TSocket(0);

// ---------------------------------------------------------------------------
// The socket library (process-wide)

// Loads and starts "wsock32.dll" (version ReqVerHigh.ReqVerLow) when needed
// and returns the entry Name (nullptr for ""). Load, start-up and missing
// entries raise ESocketException.
void* WSocketGetProc(const std::string& Name);
// The same for "ws2_32.dll" (only WSAIoctl comes from it).
void* WSocket2GetProc(const std::string& Name);
// Releases the library when it is loaded and no socket counts on it. The
// sockets never call it: the library stays loaded once loaded, so no thread
// can lose an entry point while it calls it. It runs at program end.
void WSocketUnloadWinsock();
bool WSocketIsLoaded();
// The count of live sockets and standalone calls.
void WSocketIncrementCount();
void WSocketDecrementCount();
int WSocketCount();
// Keeps the library counted while a standalone routine runs.
class TWSocketLibraryUse {
public:
    TWSocketLibraryUse() { WSocketIncrementCount(); }
    ~TWSocketLibraryUse() { WSocketDecrementCount(); }
    TWSocketLibraryUse(const TWSocketLibraryUse&) = delete;
    TWSocketLibraryUse& operator=(const TWSocketLibraryUse&) = delete;
};

uint8_t WSocketReqVerLow();
uint8_t WSocketReqVerHigh();

bool WSocketIsDottedIP(const std::string& S);
// Address in network order. ESocketException on failure.
uint32_t WSocketResolveHost(const std::string& Host);
// Port in host order; a numeric port above 65535 is an error.
uint16_t WSocketResolvePort(const std::string& Port, const std::string& Proto);
int WSocketResolveProto(const std::string& Proto);
std::string LocalHostName();
std::wstring WSocketErrorDesc(int ErrCode);
// WSocketErrorDesc(e) + " (#" + e + ")".
std::wstring WSocketGetErrorMsgFromErrorCode(int ErrCode);
// Dotted form of an address in network order.
std::string WSocketIPToStr(uint32_t Addr);

// ---------------------------------------------------------------------------
// The socket

enum class TSocketState {
    wsInvalidState, wsOpened, wsBound, wsConnecting, wsSocksConnected,
    wsConnected, wsAccepting, wsListening, wsClosed
};
enum class TSocketSendFlags { wsSendNormal = 0, wsSendUrgent = 1 };
enum class TSocketLingerOnOff { wsLingerOff, wsLingerOn, wsLingerNoSet };
enum class TSocketKeepAliveOnOff { wsKeepAliveOff, wsKeepAliveOnCustom, wsKeepAliveOnSystem };
enum class TWSocketOption { wsoNoReceiveLoop, wsoTcpNoDelay, wsoSIO_RCVALL };

using TWSocketOptions = TEnumSet<TWSocketOption>;

using TSocketErrorEvent = std::function<void(TObject* Sender, WORD ErrCode)>;
using TDataAvailable = TSocketErrorEvent;
using TDataSent = TSocketErrorEvent;
using TSessionClosed = TSocketErrorEvent;
using TSessionAvailable = TSocketErrorEvent;
using TSessionConnected = TSocketErrorEvent;
using TDnsLookupDone = TSocketErrorEvent;
using TSendData = std::function<void(TObject* Sender, int BytesSent)>;
using TChangeState = std::function<void(TObject* Sender, TSocketState OldState, TSocketState NewState)>;

// Connection statistics (only after CreateCounter).
class TWSocketCounter : public TObject {
public:
    virtual void SetConnected();
    double ConnectDT = 0;       // date-time of the connection (days since 1899-12-30)
    DWORD ConnectTick = 0;
    DWORD LastRecvTick = 0;
    DWORD LastSendTick = 0;
};

class TCustomWSocket : public TZylWndControl {
public:
    explicit TCustomWSocket(TObject* AOwner = nullptr);
    ~TCustomWSocket() override;

    // Logging
    virtual void SetLogger(TZylLogger* Value);
    virtual void DebugLog(TLogOption Option, const std::wstring& Msg);
    virtual bool CheckLogOptions(TLogOption Option);
    TZylLogger* ZylLogger() const { return FLogger; }

    virtual void AllocateSocketHWnd();
    virtual void DeallocateSocketHWnd();
    virtual void TryToSend();
    virtual void AssignDefaultValue();
    virtual void InternalClose(bool bShut, WORD Error);
    virtual void InternalAbort(WORD ErrCode);
    virtual void SetRemotePort(const std::wstring& Value);
    virtual void SetProto(const std::wstring& Value);
    // Bytes waiting to be read; -1 on failure (after SocketError).
    virtual int GetRcvdCount();
    virtual void SetBufSize(int Value);
    virtual int GetBufSize();
    virtual void SetSocketRcvBufSize(int Value);
    virtual void SetSocketSndBufSize(int Value);
    virtual void Bind();
    virtual int RealSend(const void* Data, int Len);
    // With OnError assigned: fires it (the caller reads LastError);
    // otherwise throws ESocketException(Msg).
    virtual void RaiseException(const std::wstring& Msg);
    virtual bool TriggerDataAvailable(WORD Error);
    virtual void TriggerSessionAvailable(WORD Error);
    virtual void TriggerSessionConnected(WORD Error);
    virtual void TriggerSessionConnectedSpecial(WORD Error);
    virtual void TriggerSessionClosed(WORD Error);
    virtual void TriggerDataSent(WORD Error);
    virtual void TriggerChangeState(TSocketState OldState, TSocketState NewState);
    virtual void TriggerDnsLookupDone(WORD Error);
    virtual void TriggerError();
    virtual int DoRecv(void* Buffer, int BufferSize, int Flags);
    virtual int DoRecvFrom(void* Buffer, int BufferSize, int Flags, void* From, int* FromLen);
    virtual void Do_FD_CONNECT(TMessage& Msg);
    virtual void Do_FD_READ(TMessage& Msg);
    virtual void Do_FD_WRITE(TMessage& Msg);
    virtual void Do_FD_ACCEPT(TMessage& Msg);
    virtual void Do_FD_CLOSE(TMessage& Msg);
    virtual void DupConnected();
    virtual void Connect();
    virtual void Close();
    // Closes from the message loop (after the messages already posted).
    virtual void CloseDelayed();
    void Abort() override;
    virtual void Flush();
    virtual void WaitForClose();
    virtual void Listen();
    virtual TSocket Accept();
    virtual int Receive(void* Buffer, int BufferSize);
    virtual std::wstring ReceiveStr();
    virtual std::string ReceiveStrA();
    virtual std::wstring ReceiveStrW(unsigned CodePage);
    virtual int ReceiveFrom(void* Buffer, int BufferSize, void* From, int* FromLen);
    // Queues Len bytes and starts sending; OnDataSent follows from the
    // message loop once the chain is empty. -1 when not connected.
    virtual int Send(const void* Data, int Len);
    virtual int Send(char Ch);
    virtual int SendTo(const void* Dest, int DestLen, const void* Data, int Len);
    virtual int SendStr(const std::string& Str);
    // Code page 1200 sends the UTF-16 units as they are.
    virtual int SendStr(const std::wstring& Str, unsigned CodePage);
    virtual int SendStr(const std::wstring& Str);
    virtual void DnsLookup(const std::wstring& HostName);
    virtual void ReverseDnsLookup(const std::wstring& HostAddr);
    virtual void ReverseDnsLookupSync(const std::wstring& HostAddr);
    virtual void CancelDnsLookup();
    virtual std::wstring GetPeerAddr();
    virtual std::wstring GetPeerPort();
    virtual int GetPeerName(void* Name, int NameLen);
    virtual std::wstring GetXPort();
    virtual std::wstring GetXAddr();
    virtual int GetSockName(void* saddr, int* saddrlen);
    virtual void Dup(TSocket NewHSocket);
    virtual void Shutdown(int How);
    virtual void Pause();
    virtual void Resume();
    virtual void PutDataInSendBuffer(const void* Data, int Len);
    virtual void CreateCounter();

    void WndProc(TMessage& Msg) override;
    int MsgHandlersCount() override;
    void AllocateMsgHandlers() override;
    void FreeMsgHandlers() override;
    void ThreadAttach() override;
    void ThreadDetach() override;
    void HandleBackGroundException(const std::exception& E) override;

    void SocketError(const std::wstring& sockfunc);
    void ChangeState(TSocketState NewState);
    void ASyncReceive(WORD Error, TWSocketOptions Options);
    void DeleteBufferedData();
    void SetLingerOption();
    void SetKeepAliveOption();
    bool SetTcpNoDelayOption();
    void PutStringInSendBuffer(const std::wstring& Str);

    // Properties
    std::wstring Addr() const { return FAddrStr; }
    void SetAddr(const std::wstring& Value);
    std::wstring Port() const { return FPortStr; }
    void SetPort(const std::wstring& Value) { SetRemotePort(Value); }
    std::wstring Proto() const { return FProtoStr; }
    std::wstring LocalAddr() const { return FLocalAddr; }
    void SetLocalAddr(const std::wstring& Value);
    std::wstring LocalPort() const { return FLocalPortStr; }
    void SetLocalPort(const std::wstring& Value);
    bool MultiCast() const { return FMultiCast; }
    void SetMultiCast(bool v) { FMultiCast = v; }
    std::wstring MultiCastAddrStr() const { return FMultiCastAddrStr; }
    void SetMultiCastAddrStr(const std::wstring& v) { FMultiCastAddrStr = v; }
    int MultiCastIpTTL() const { return FMultiCastIpTTL; }
    void SetMultiCastIpTTL(int v) { FMultiCastIpTTL = v; }
    int FlushTimeout() const { return FFlushTimeout; }
    void SetFlushTimeout(int v) { FFlushTimeout = v; }
    TSocketSendFlags SendFlags();
    void SetSendFlags(TSocketSendFlags v);
    TSocketLingerOnOff LingerOnOff() const { return FLingerOnOff; }
    void SetLingerOnOff(TSocketLingerOnOff v) { FLingerOnOff = v; }
    int LingerTimeout() const { return FLingerTimeout; }
    void SetLingerTimeout(int v) { FLingerTimeout = v; }
    TSocketKeepAliveOnOff KeepAliveOnOff() const { return FKeepAliveOnOff; }
    void SetKeepAliveOnOff(TSocketKeepAliveOnOff v) { FKeepAliveOnOff = v; }
    int KeepAliveTime() const { return FKeepAliveTime; }
    void SetKeepAliveTime(int v) { FKeepAliveTime = v; }
    int KeepAliveInterval() const { return FKeepAliveInterval; }
    void SetKeepAliveInterval(int v) { FKeepAliveInterval = v; }
    int LastError() const { return FLastError; }
    void SetLastError(int v) { FLastError = v; }
    bool ReuseAddr() const { return FReuseAddr; }
    void SetReuseAddr(bool v) { FReuseAddr = v; }
    TWSocketOptions ComponentOptions() const { return FComponentOptions; }
    void SetComponentOptions(TWSocketOptions v) { FComponentOptions = v; }
    int ListenBacklog() const { return FListenBacklog; }
    void SetListenBacklog(int v) { FListenBacklog = v; }
    uint8_t ReqVerLow() const { return WSocketReqVerLow(); }
    void SetReqVerLow(uint8_t v);
    uint8_t ReqVerHigh() const { return WSocketReqVerHigh(); }
    void SetReqVerHigh(uint8_t v);
    int BufSize() { return GetBufSize(); }
    int SocketRcvBufSize() const { return FSocketRcvBufSize; }
    int SocketSndBufSize() const { return FSocketSndBufSize; }

    // Run-time state
    TSocket HSocket() const { return FHSocket; }
    TSocketState State() const { return FState; }
    std::wstring DnsResult() const { return FDnsResult; }
    const std::vector<std::wstring>& DnsResultList() const { return FDnsResultList; }
    bool AllSent() const { return FAllSent; }
    int64_t BufferedByteCount() const { return FBufferedByteCount; }
    int64_t ReadCount() const { return FReadCount; }
    int64_t WriteCount() const { return FWriteCount; }
    bool Paused() const { return FPaused; }
    bool LastReadFilled() const { return FLastReadFilled; }
    TSocket AcceptedHSocket() const { return FASocket; }
    TWSocketCounter* Counter() const { return FCounter.get(); }
    TZylBufferHandler& BufHandler() { return *FBufHandler; }
    // The six message numbers, in the order they are taken.
    UINT MsgAsyncSelect() const { return FMsg_WM_ASYNCSELECT; }
    UINT MsgGetHostByName() const { return FMsg_WM_ASYNCGETHOSTBYNAME; }
    UINT MsgGetHostByAddr() const { return FMsg_WM_ASYNCGETHOSTBYADDR; }
    UINT MsgCloseDelayed() const { return FMsg_WM_CLOSE_DELAYED; }
    UINT MsgTestException() const { return FMsg_WM_WSOCKET_RELEASE; }
    UINT MsgTriggerDataAvailable() const { return FMsg_WM_TRIGGER_DATA_AVAILABLE; }

    TDataAvailable OnDataAvailable;
    TDataSent OnDataSent;
    TSendData OnSendData;
    TSessionClosed OnSessionClosed;
    TSessionAvailable OnSessionAvailable;
    TSessionConnected OnSessionConnected;
    TChangeState OnChangeState;
    TDnsLookupDone OnDnsLookupDone;
    TNotifyEvent OnError;

protected:
    void TriggerSendData(int BytesSent);
    // Stores a remote setting (Addr, Port, Proto) while closed; false when
    // nothing changed or the change was refused.
    bool AssignRemoteSetting(const std::wstring& Value, std::wstring& Str, bool& Assigned, bool& Resolved,
                             const wchar_t* Name);
    void ProcessNetworkEvent(TMessage& Msg);
    void WMAsyncGetHostByName(TMessage& Msg);
    void WMAsyncGetHostByAddr(TMessage& Msg);
    // Starts an asynchronous lookup (by name or by address) for this socket.
    bool StartLookup(bool byAddr, const std::string& key);
    void ForgetLookup();
    // Called once the handle is closed: network events still queued for it
    // would be taken for events of the next connection, which often gets
    // the same handle value back.
    void DropQueuedNetworkEvents();
    // The protocol, ports and remote address, resolved as Connect needs them.
    void ResolveForConnect();

    TSocket FHSocket = InvalidSocket;
    TSocketState FState = TSocketState::wsClosed;
    std::wstring FAddrStr, FPortStr, FProtoStr = L"tcp", FLocalAddr = L"0.0.0.0", FLocalPortStr = L"0";
    bool FAddrAssigned = false, FPortAssigned = false, FProtoAssigned = true;
    bool FAddrResolved = false, FPortResolved = false, FProtoResolved = false, FLocalPortResolved = false;
    int FProto = 6;     // protocol number
    int FType = 1;      // 1 stream, 2 datagram, 3 raw
    uint16_t FPortNum = 0;
    uint16_t FLocalPortNum = 0;
    uint32_t FSinAddr = 0;   // remote address, network order
    uint16_t FSinPort = 0;   // remote port, network order
    std::wstring FDnsResult;
    std::vector<std::wstring> FDnsResultList;
    uintptr_t FDnsLookupHandle = 0;   // pending asynchronous lookup (0 = none)
    bool FDnsLookupByAddr = false;
    long FSelectEvent = 0;
    bool FMultiCast = false;
    std::wstring FMultiCastAddrStr;
    int FMultiCastIpTTL = 1;
    int FFlushTimeout = 60;
    int FSendFlags = 0;
    TSocketLingerOnOff FLingerOnOff = TSocketLingerOnOff::wsLingerOn;
    int FLingerTimeout = 0;
    TSocketKeepAliveOnOff FKeepAliveOnOff = TSocketKeepAliveOnOff::wsKeepAliveOff;
    int FKeepAliveTime = 0, FKeepAliveInterval = 0;
    int FLastError = 0;
    bool FReuseAddr = false;
    TWSocketOptions FComponentOptions;
    int FListenBacklog = 5;
    bool FAllSent = true;
    int64_t FBufferedByteCount = 0;
    int64_t FReadCount = 0, FWriteCount = 0;
    bool FCloseInvoked = false;
    bool FPaused = false;
    bool FLastReadFilled = false;
    int FSocketRcvBufSize = 0, FSocketSndBufSize = 0;
    TSocket FASocket = InvalidSocket;
    std::unique_ptr<TZylBufferHandler> FBufHandler;
    std::unique_ptr<TWSocketCounter> FCounter;
    TZylLogger* FLogger = nullptr;
    UINT FMsg_WM_ASYNCSELECT = 0, FMsg_WM_ASYNCGETHOSTBYNAME = 0, FMsg_WM_ASYNCGETHOSTBYADDR = 0,
         FMsg_WM_CLOSE_DELAYED = 0, FMsg_WM_WSOCKET_RELEASE = 0, FMsg_WM_TRIGGER_DATA_AVAILABLE = 0;
    long FCurrentEvent = 0;   // the network-event bit being handled
    // While the send loop runs, RealSend leaves OnSendData to the loop, which
    // fires it once the bytes are off the chain.
    bool FHoldSendData = false;
    int FSendDataHeld = 0;
    bool FLibraryCounted = false;
    uint64_t FRecvCalls = 0;  // recv calls so far (the receive loop stops when a pass made none)
};

// ---------------------------------------------------------------------------
// The layers between TCustomWSocket and TWSocket: a TCP connection through a
// SOCKS 4, 4A or 5 proxy, incoming bytes cut into lines, and a blocking wait
// on top of the message loop. All are off until switched on; this program
// switches none of them on. Each layer's code has its own source file.

enum class TSocksAuthentication { socksNoAuthentication, socksAuthenticateUsercode };
enum class TSocksAuthState { socksAuthStart, socksAuthSuccess, socksAuthFailure, socksAuthNotRequired };
using TSocksErrorEvent = std::function<void(TObject* Sender, int Error, const std::wstring& Msg)>;
using TSocksAuthStateEvent = std::function<void(TObject* Sender, TSocksAuthState AuthState)>;

class TCustomSocksWSocket : public TCustomWSocket {
public:
    using TCustomWSocket::TCustomWSocket;

    void AssignDefaultValue() override;
    void Connect() override;
    void Listen() override;
    void TriggerSessionConnected(WORD Error) override;
    void TriggerSessionClosed(WORD Error) override;
    bool TriggerDataAvailable(WORD Error) override;
    int GetRcvdCount() override;
    int DoRecv(void* Buffer, int BufferSize, int Flags) override;

    virtual void TriggerSocksConnected(WORD Error);
    virtual void TriggerSocksError(int Error, const std::wstring& Msg);

    std::wstring SocksLevel() const { return FSocksLevel; }
    void SetSocksLevel(const std::wstring& Value);
    std::wstring SocksServer() const { return FSocksServer; }
    virtual void SetSocksServer(const std::wstring& Value);
    std::wstring SocksPort() const { return FSocksPort; }
    virtual void SetSocksPort(const std::wstring& Value);
    std::wstring SocksUsercode() const { return FSocksUsercode; }
    void SetSocksUsercode(const std::wstring& Value) { FSocksUsercode = Value; }
    std::wstring SocksPassword() const { return FSocksPassword; }
    void SetSocksPassword(const std::wstring& Value) { FSocksPassword = Value; }
    TSocksAuthentication SocksAuthentication() const { return FSocksAuthentication; }
    void SetSocksAuthentication(TSocksAuthentication v) { FSocksAuthentication = v; }
    // The address and port the proxy bound for the connection (from its reply).
    std::wstring BoundAddr() const { return FBoundAddr; }
    std::wstring BoundPort() const { return FBoundPort; }

    TSessionConnected OnSocksConnected;
    TSocksErrorEvent OnSocksError;
    TSocksAuthStateEvent OnSocksAuthState;

    // The largest SOCKS 5 reply: 4 bytes, a name of up to 255 bytes with its
    // length byte, and the port.
    static constexpr int SocksReplyMax = 4 + 1 + 255 + 2;

protected:
    void TriggerSocksAuthState(TSocksAuthState AuthState);
    void SocksDoConnect();
    void SocksDoAuthenticate();
    void SocksDoError(int Error, const std::wstring& Msg);
    void SocksReplyDone(int ReplyLength);
    void SocksGreetingReply();
    void SocksAuthReply();
    void SocksConnectReply();

    std::wstring FSocksLevel = L"5";
    std::wstring FSocksServer, FSocksPort, FSocksUsercode, FSocksPassword;
    TSocksAuthentication FSocksAuthentication = TSocksAuthentication::socksNoAuthentication;
    // 0 idle, 1 waiting for the proxy and its greeting reply, 2 authenticating,
    // 3 waiting for the connect reply.
    int FSocksState = 0;
    uint8_t FSocksAuthMethod = 0;  // the method asked for in the greeting
    // The reply being gathered, and behind it bytes that came with it.
    char FSocksRcvBuf[2 * SocksReplyMax] = {};
    int FSocksRcvCount = 0;
    int FSocksLeftover = 0, FSocksLeftoverPtr = 0;
    uint16_t FSocksDestPort = 0;  // host order
    uint32_t FSocksDestAddr = 0;  // network order (SOCKS 4)
    std::wstring FBoundAddr, FBoundPort;
};

using TLineLimitEvent = std::function<void(TObject* Sender, int RcvdLength, bool& ClearData)>;

class TCustomLineWSocket : public TCustomSocksWSocket {
public:
    using TCustomSocksWSocket::TCustomSocksWSocket;

    void WndProc(TMessage& Msg) override;
    bool TriggerDataAvailable(WORD Error) override;
    void TriggerSessionClosed(WORD Error) override;
    int GetRcvdCount() override;
    int DoRecv(void* Buffer, int BufferSize, int Flags) override;

    virtual void TriggerLineLimitExceeded(int Cnt, bool& ClearData);
    virtual void SetLineMode(bool Value);
    // Edits the received bytes in place (backspace, tab), echoing them with LineEcho.
    virtual void EditLine(std::string& Bytes);
    // Sends Str (in the system code page) and LineEnd; the bytes queued.
    virtual int SendLine(const std::wstring& Str);

    bool LineMode() const { return FLineMode; }
    int LineLimit() const { return FLineLimit; }
    void SetLineLimit(int v) { FLineLimit = v; }
    const std::string& LineEnd() const { return FLineEnd; }
    void SetLineEnd(const std::string& v) { FLineEnd = v; }
    bool LineEcho() const { return FLineEcho; }
    void SetLineEcho(bool v) { FLineEcho = v; }
    bool LineEdit() const { return FLineEdit; }
    void SetLineEdit(bool v) { FLineEdit = v; }
    bool LineReceived() const { return FLineReceived; }

    TLineLimitEvent OnLineLimitExceeded;

protected:
    // Offers the front of the buffer through OnDataAvailable until the reader
    // takes no more; false when a pass took nothing.
    bool OfferStored();

    bool FLineMode = false;
    int FLineLimit = 65536;
    std::string FLineEnd = "\r\n";
    bool FLineEcho = false, FLineEdit = false;
    std::string FRcvdBuf;    // bytes received and not yet taken
    int FLineLength = 0;     // bytes of the complete line offered to the reader
    bool FLineReceived = false;
    bool FLineClearData = false;
};

class TCustomSyncWSocket : public TCustomLineWSocket {
public:
    using TCustomLineWSocket::TCustomLineWSocket;

    static constexpr int WaitTimedOut = 12001;

    // DoneFlag := false, runs Proc, then waits for DoneFlag.
    virtual int Synchronize(const std::function<void()>& Proc, bool& DoneFlag);
    // Runs the message loop until DoneFlag is set (0), the time-out passes or
    // the component is terminated (WaitTimedOut).
    virtual int WaitUntilReady(bool& DoneFlag);

    int Timeout() const { return FTimeout; }
    void SetTimeout(int v) { FTimeout = v; }

protected:
    int FTimeout = 0;  // milliseconds; 0 waits without end
};

class TWSocket : public TCustomSyncWSocket {
public:
    using TCustomSyncWSocket::TCustomSyncWSocket;
};

} // namespace qv
